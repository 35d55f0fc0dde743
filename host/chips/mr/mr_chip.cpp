/*
 * Builds a chip from flash arrays, a clock generator and a flash sequencer, and routes each
 * register access to one of the latter two by address. The constructor sizes the arrays from the
 * configuration and the chip's traits, then attaches them to the base model. The clock generator
 * is given the array that holds OFS1, and the sequencer is given pointers to the arrays and the
 * clock generator, so the members have to be built in that order.
 */
#include "chips/mr/mr_chip.hpp"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace orvel::chips::mr {
namespace {

// Every code flash area or half: eight 8 KB blocks, then 32 KB blocks.
const std::vector<FlashArray::BlockRun> code_blocks{{0x0, 0x2000}, {0x10000, 0x8000}};
const std::vector<FlashArray::BlockRun> data_blocks{{0x0, 0x40}};

std::vector<FlashArray> make_code_flash(std::uint32_t size, BankMode mode) {
    const std::uint32_t area = mode == BankMode::dual ? size / 2 : size;
    // An area must reach past the eight 8 KB blocks into at least one whole 32 KB block. In dual
    // mode 0x80000 gives halves of 0x40000 and passes, while 0x20000 gives halves of 0x10000 and
    // is refused.
    if (area <= 0x10000 || area % 0x8000 != 0)
        throw std::invalid_argument("mid-range chip: code flash of " + std::to_string(size) +
                                    " bytes does not fit its block layout");
    std::vector<FlashArray> areas;
    if (mode == BankMode::linear) {
        areas.emplace_back("code flash", code_flash_base, area, code_blocks);
    } else {
        areas.emplace_back("code flash lower half", code_flash_base, area, code_blocks);
        areas.emplace_back("code flash upper half", upper_half_base, area, code_blocks);
    }
    return areas;
}

// The layout keeps pointers to the vector's elements, so code_flash must not grow or be replaced
// while the layout is in use.
FlashLayout layout_of(std::vector<FlashArray>& code_flash, FlashArray& config_area, FlashArray& data_flash) {
    FlashLayout layout{{}, &config_area, &data_flash};
    for (FlashArray& area : code_flash) layout.code_flash.push_back(&area);
    return layout;
}

// The array that holds OFS1: the configuration area, or the first code flash area.
FlashArray& ofs1_array(const ChipTraits& traits, std::vector<FlashArray>& code_flash, FlashArray& config_area) {
    // 0x0100A200 lies within the 0x200 bytes from 0x0100A100; 0x00000404 lies outside the area and
    // so falls to the first code flash array.
    return config_area.contains(traits.ofs1_address, 4) ? config_area : code_flash.front();
}

bool is_clock_register(const Register& reg) {
    return std::ranges::any_of(clock_registers, [&](const Register& r) { return r.address == reg.address; });
}

}  // namespace

MrChip::MrChip(const MrChipConfig& config)
    : ChipModel(mr::traits_of(config.kind).has_fmeprot ? std::span<const Register>(registers_with_fmeprot)
                                                        : std::span<const Register>(registers_without_fmeprot)),
      kind_(config.kind),
      traits_(mr::traits_of(config.kind)),
      code_flash_(make_code_flash(config.code_flash_size, config.bank_mode)),
      config_area_("configuration area", config_area_base, traits_.config_area_size),
      data_flash_("data flash", traits_.data_flash_base, traits_.data_flash_size, data_blocks),
      clock_(config.clock, config.main_osc_hz, config.clock_timing, traits_, ofs1_array(traits_, code_flash_, config_area_),
             violation_log()),
      sequencer_(layout_of(code_flash_, config_area_, data_flash_), traits_, config.flash_control,
                 config.sequencer_timing, clock_, violation_log()) {
    for (FlashArray& area : code_flash_) attach(area);
    attach(config_area_);
    attach(data_flash_);
    // Lowest byte first: an OFS1 word of 0xFFFFF9FF is stored as FF F9 FF FF.
    const std::uint8_t ofs1[4] = {static_cast<std::uint8_t>(config.ofs1), static_cast<std::uint8_t>(config.ofs1 >> 8),
                                  static_cast<std::uint8_t>(config.ofs1 >> 16),
                                  static_cast<std::uint8_t>(config.ofs1 >> 24)};
    ofs1_array(traits_, code_flash_, config_area_).overwrite(traits_.ofs1_address, ofs1);
}

std::uint32_t MrChip::read_register(const Register& reg, unsigned /*width*/) {
    return is_clock_register(reg) ? clock_.read(reg) : sequencer_.read(reg);
}

void MrChip::write_register(const Register& reg, unsigned width, std::uint32_t value) {
    if (is_clock_register(reg))
        clock_.write(reg, value);
    else
        sequencer_.write(reg, width, value);
}

}  // namespace orvel::chips::mr
