/*
 * Builds the chip from its flash arrays, clock generator and flash sequencer, and routes each
 * register access to one of the last two by address. The clock reads OFS1 from the code flash
 * configuration area, and the sequencer works on pointers to the arrays and on the clock. The
 * arrays must therefore be constructed before both, and the clock before the sequencer.
 */
#include "chips/hp/hp_chip.hpp"

#include <algorithm>

#include "chips/hp/registers.hpp"

namespace orvel::chips::hp {
namespace {

// Every code flash area or half: eight 8 KB blocks, then 32 KB blocks.
const std::vector<FlashArray::BlockRun> code_blocks{{0x0, 0x2000}, {0x10000, 0x8000}};
// A single run, so the whole data flash consists of 64-byte blocks.
const std::vector<FlashArray::BlockRun> data_blocks{{0x0, 0x40}};

// Linear mode gives one area, dual mode two equal halves at separate bases. The 32 KB run fills
// whatever follows the first 64 KB: 61 blocks in an area of 0x1F8000 bytes, 29 in a half of
// 0xF8000.
std::vector<FlashArray> make_code_flash(CodeFlashSize size, BankMode mode) {
    const bool two_mb = size == CodeFlashSize::two_mb;
    std::vector<FlashArray> areas;
    if (mode == BankMode::linear) {
        areas.emplace_back("code flash", code_flash_base, two_mb ? 0x1F8000 : 0x100000, code_blocks);
    } else {
        const std::uint32_t half = two_mb ? 0xF8000 : 0x80000;
        areas.emplace_back("code flash lower half", code_flash_base, half, code_blocks);
        areas.emplace_back("code flash upper half", upper_half_base, half, code_blocks);
    }
    return areas;
}

FlashLayout layout_of(std::vector<FlashArray>& code_flash, FlashArray& code_config, FlashArray& data_flash,
                      FlashArray& data_config) {
    FlashLayout layout{{}, &code_config, &data_flash, &data_config};
    // These pointers lead into the vector itself, so it must not grow or be replaced while the
    // layout is in use.
    for (FlashArray& area : code_flash) layout.code_flash.push_back(&area);
    return layout;
}

}  // namespace

// Members are initialized in the order of their declaration in the class, whatever the order of
// this list; moving them there can hand clock_ or sequencer_ an array that does not exist yet.
HpChip::HpChip(const HpChipConfig& config)
    : ChipModel(all_registers),
      code_flash_(make_code_flash(config.code_flash_size, config.bank_mode)),
      code_config_("code flash configuration area", code_config_base, code_config_size),
      data_flash_("data flash", data_flash_base, data_flash_size, data_blocks),
      data_config_("data flash configuration area", data_config_base, data_config_size),
      clock_(config.clock, config.main_osc_hz, config.clock_timing, code_config_, violation_log()),
      sequencer_(layout_of(code_flash_, code_config_, data_flash_, data_config_), config.flash_control,
                 config.sequencer_timing, clock_, violation_log()) {
    for (FlashArray& area : code_flash_) attach(area);
    attach(code_config_);
    attach(data_flash_);
    attach(data_config_);
    // Low byte first, the order in which ClockGenerator::hoco_hz() picks the word apart.
    const std::uint8_t ofs1[4] = {static_cast<std::uint8_t>(config.ofs1), static_cast<std::uint8_t>(config.ofs1 >> 8),
                                  static_cast<std::uint8_t>(config.ofs1 >> 16),
                                  static_cast<std::uint8_t>(config.ofs1 >> 24)};
    // Setting OFS1 after the clock was built is fine, as the clock looks it up on each use.
    code_config_.overwrite(ofs1_address, ofs1);
}

std::uint32_t HpChip::read_register(const Register& reg, unsigned /*width*/) {
    const bool clock = std::ranges::any_of(clock_registers, [&](const Register& r) { return r.address == reg.address; });
    // An address that is not in clock_registers goes to the sequencer.
    return clock ? clock_.read(reg) : sequencer_.read(reg);
}

// Only the sequencer gets the width: each writable clock register has a single write width,
// whereas the command issuing area takes two.
void HpChip::write_register(const Register& reg, unsigned width, std::uint32_t value) {
    const bool clock = std::ranges::any_of(clock_registers, [&](const Register& r) { return r.address == reg.address; });
    if (clock)
        clock_.write(reg, value);
    else
        sequencer_.write(reg, width, value);
}

}  // namespace orvel::chips::hp
