// SPDX-License-Identifier: Apache-2.0
#include "chips/low_power/low_power_chip.hpp"

#include <array>

#include "chips/low_power/registers.hpp"

namespace orvel::chips::low_power {
namespace {

// Routes each register access to the clock generator or the flash controller, split at the DFLCTL
// address. Before either acts on it, the controller checks the gap the previous access asked for
// and whether this one breaks an FPMCR sequence. Clock writes feed back into the timeline's core
// clock, and controller writes can close the arrays to the core.
bool is_clock_register(const Register& reg) { return reg.address < DFLCTL.address; }

}  // namespace

// The controller keeps pointers to the arrays and a reference to the clock generator, so those
// members must stay declared before it.
LpChip::LpChip(const LpChipConfig& config)
    : ChipModel(all_registers),
      variant_(config.variant),
      code_flash_("code flash", code_flash_base, config.code_flash_size, {{0x0, code_block}}),
      config_area_("configuration area", config_area_base, config_area_size),
      data_flash_("data flash", data_flash_base, config.data_flash_size, {{0x0, data_block}}),
      clock_(config.clock, config.main_osc_hz, config.ofs1, config.clock_timing, timeline(), violation_log()),
      controller_(config.variant, {&code_flash_, &data_flash_, &config_area_}, config.controller,
                  config.controller_timing, clock_, timeline(), violation_log()) {
    attach(code_flash_);
    attach(config_area_);
    attach(data_flash_);
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    const std::array<std::uint8_t, 4> ofs1{static_cast<std::uint8_t>(config.ofs1), static_cast<std::uint8_t>(config.ofs1 >> 8),
                                           static_cast<std::uint8_t>(config.ofs1 >> 16),
                                           static_cast<std::uint8_t>(config.ofs1 >> 24)};
    code_flash_.overwrite(ofs1_address, ofs1);
    timeline().set_core_clock(clock_.system_clock_hz().value_or(0));
}

std::uint32_t LpChip::read_register(const Register& reg, unsigned /*width*/) {
    controller_.check_gap(reg, AccessKind::read);
    // Reads have no exemption: even reading FPMCR back breaks a sequence under way.
    controller_.interrupt_sequence(reg, AccessKind::read);
    return is_clock_register(reg) ? clock_.read(reg) : controller_.read(reg);
}

void LpChip::write_register(const Register& reg, unsigned /*width*/, std::uint32_t value) {
    controller_.check_gap(reg, AccessKind::write);
    // Writes to these two registers can be steps of the sequence itself, so the controller's own
    // write handling judges them.
    if (reg.address != MODE_KEY.address && reg.address != FPMCR.address)
        controller_.interrupt_sequence(reg, AccessKind::write);
    if (is_clock_register(reg)) {
        clock_.write(reg, value);
        // Any clock write may change the source or divider; no system clock counts as 0 Hz.
        timeline().set_core_clock(clock_.system_clock_hz().value_or(0));
    } else {
        controller_.write(reg, value);
        // Closed at once; opened again when a read finds the controller
        // settled in read mode.
        if (!controller_.arrays_readable()) set_arrays_readable(false);
    }
}

bool LpChip::arrays_readable() { return controller_.arrays_readable(); }

}  // namespace orvel::chips::low_power
