// SPDX-License-Identifier: Apache-2.0
#include "chips/mid_range/mid_range_chip.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvel::chips::mid_range {
namespace {

// Checks the size of one area, not the total: in dual mode each half must be above 64 KB and a
// whole number of 32 KB blocks. So 0x20000 bytes pass as linear but throw as dual, where each half
// is only 0x10000.
std::vector<FlashArray> make_code_flash(std::uint32_t size, BankMode mode) {
    const std::uint32_t area = mode == BankMode::dual ? size / 2 : size;
    if (area <= 0x10000 || area % 0x8000 != 0)
        throw std::invalid_argument("mid-range chip: code flash of " + std::to_string(size) +
                                    " bytes does not fit its block layout");
    return code_flash_areas(code_flash_base, upper_half_base, area, mode);
}

// Turns the configuration and the fixed traits of its chip group into the parts the base class is
// built from. Sizes and addresses that differ between groups come from the traits, the rest from
// the caller.
ChipParts parts_of(const MrChipConfig& config) {
    const ChipTraits& traits = traits_of(config.kind);
    const auto described_registers = registers_of(described::AllRegisters{});
    std::vector<Register> registers(described_registers.begin(), described_registers.end());
    // The same flag also chooses the sequencer's register set below; the two must agree on whether
    // FMEPROT exists.
    if (traits.has_fmeprot) registers.push_back(describe<described::FMEPROT>());
    return {
        .register_map = std::move(registers),
        .clock_design = clock_design(traits),
        .clock = config.clock,
        .clock_timing = config.clock_timing,
        .max_core_clock_hz = config.max_core_clock_hz,
        .main_osc_hz = config.main_osc_hz,
        .code_flash = make_code_flash(config.code_flash_size, config.bank_mode),
        .code_config = FlashArray("configuration area", config_area_base, traits.config_area_size),
        .data_flash = data_flash_array(traits.data_flash_base, traits.data_flash_size),
        .data_config = std::nullopt,
        .traits = {.registers = sequencer_registers_with(traits.has_fmeprot),
                   .data_flash_sequencer_base = traits.data_flash_sequencer_base,
                   .config_unit_alignment = config_unit,
                   .config_unit_may_pass_area_end = false,
                   .flash_clock_max_hz = traits.flash_clock_max_hz},
        .flash_control = config.flash_control,
        .timing = config.sequencer_timing,
        .ofs1_address = traits.ofs1_address,
        .ofs1 = config.ofs1,
    };
}

}  // namespace

// A bad code flash size throws inside parts_of(), before the base class is constructed.
MrChip::MrChip(const MrChipConfig& config) : SequencerChip(parts_of(config)), kind_(config.kind) {}

}  // namespace orvel::chips::mid_range
