// SPDX-License-Identifier: Apache-2.0
#include "chips/high_performance/high_performance_chip.hpp"

namespace orvel::chips::high_performance {
namespace {

// Gives the size of one area, not of the whole code flash: in linear mode there is a single area,
// in dual mode the figure holds for each half. The two_mb sizes stay 32 KB below the round figure:
// 0x1F8000 is 2 MB less 0x8000, and 0xF8000 is 1 MB less 0x8000.
std::uint32_t code_area_size(CodeFlashSize size, BankMode mode) {
    const bool two_mb = size == CodeFlashSize::two_mb;
    if (mode == BankMode::linear) return two_mb ? 0x1F8000 : 0x100000;
    return two_mb ? 0xF8000 : 0x80000;
}

// Joins the fixed figures of registers.hpp with the choices in the config. The designated
// initializers must keep the order in which ChipParts declares its members, or this does not
// compile.
ChipParts parts_of(const HpChipConfig& config) {
    // Held in a named object so that begin() and end() below belong to the same range.
    const auto registers = registers_of(described::AllRegisters{});
    return {
        .register_map = {registers.begin(), registers.end()},
        .clock_design = clock_design,
        .clock = config.clock,
        .clock_timing = config.clock_timing,
        .max_core_clock_hz = max_core_clock_hz,
        .main_osc_hz = config.main_osc_hz,
        .code_flash = code_flash_areas(code_flash_base, upper_half_base,
                                       code_area_size(config.code_flash_size, config.bank_mode), config.bank_mode),
        .code_config = FlashArray("code flash configuration area", code_config_base, code_config_size),
        .data_flash = data_flash_array(data_flash_base, data_flash_size),
        .data_config = FlashArray("data flash configuration area", data_config_base, data_config_size),
        .traits = {.registers = sequencer_registers,
                   .data_flash_sequencer_base = data_flash_base,
                   .config_unit_alignment = config_unit_alignment,
                   .config_unit_may_pass_area_end = true,
                   .flash_clock_max_hz = 60'000'000},
        .flash_control = config.flash_control,
        .timing = config.sequencer_timing,
        .ofs1_address = ofs1_address,
        .ofs1 = config.ofs1,
    };
}

}  // namespace

// The class adds no behaviour of its own; what sets this chip apart is the data from parts_of().
HpChip::HpChip(const HpChipConfig& config) : SequencerChip(parts_of(config)) {}

}  // namespace orvel::chips::high_performance
