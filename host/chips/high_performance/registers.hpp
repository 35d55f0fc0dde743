// SPDX-License-Identifier: Apache-2.0
// Register map, memory map and clock design of the high-performance chips
// (Holva, Hadro, Hutsi, Hemli, Hevra), the registers as the driver's
// description gives them (drivers/high_performance/registers.hpp): where they
// put the sequencer family's registers, and the clock registers of their own.
#pragma once

#include <span>
#include <cstdint>

#include "chips/register.hpp"
#include "chips/sequencer/clock_generator.hpp"
#include "chips/sequencer/registers.hpp"
#include "drivers/high_performance/registers.hpp"

namespace orvel::chips::high_performance {

// The register vocabulary of the sequencer family (bits, keys, modes,
// commands, the shared clock registers) is these chips' own.
using namespace sequencer;

namespace described = chip_registers::high_performance;

inline constexpr Register PRCR = describe<described::PRCR>();
inline constexpr Register PLLCCR2 = describe<described::PLLCCR2>();

inline constexpr SequencerRegisters sequencer_registers = sequencer_registers_of<described::SequencerRegisters>(
    describe<described::FCKMHZ>(), true);

// Memory map.
inline constexpr std::uint32_t code_flash_base = 0x02000000;
inline constexpr std::uint32_t upper_half_base = 0x02200000;
inline constexpr std::uint32_t code_config_base = 0x0300A100;
inline constexpr std::uint32_t code_config_size = 0x200;
inline constexpr std::uint32_t ofs1_address = described::OFS1::address;
inline constexpr std::uint32_t data_flash_base = 0x27000000;
inline constexpr std::uint32_t data_flash_size = 0x3000;
inline constexpr std::uint32_t data_config_base = 0x27030080;  // Hemli and Hevra use it from 0x27030098
inline constexpr std::uint32_t data_config_size = 0x2E0;

// The fastest core clock of every high-performance chip, in high-speed mode.
inline constexpr std::uint64_t max_core_clock_hz = 240'000'000;

// A configuration unit may start at any 8-byte boundary of its area.
inline constexpr std::uint32_t config_unit_alignment = 8;

// HOCO frequency by the OFS1 field; 0 = the field gives none.
inline constexpr std::span<const std::uint32_t> hoco_by_field = described::OFS1::HOCO_HZ;

// PLLCCR2 divides the PLL output; every guarded write is refused while PRCR
// protects it; SCKDIVCR keeps every bit (the flash divider field has four);
// SCKSCR code 2 selects no source.
inline constexpr ClockDesign clock_design{.prcr = PRCR,
                                          .pllccr2 = PLLCCR2,
                                          .sopccr = std::nullopt,
                                          .unchanged_guarded_write_passes = false,
                                          .sckdivcr_fields = 0xFFFFFFFF,
                                          .hoco_by_field = hoco_by_field,
                                          .pll_multiplier_field = described::PLLCCR::MULTIPLIER::max,
                                          .pll_multiplier_halved = true,
                                          .has_loco = false};

}  // namespace orvel::chips::high_performance
