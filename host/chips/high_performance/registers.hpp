// SPDX-License-Identifier: Apache-2.0
// Register map, memory map and clock design of the high-performance chips
// (Holva, Hadro, Hutsi, Hemli, Hevra): where they put the sequencer family's
// registers, and the clock registers of their own.
#pragma once

#include <array>
#include <cstdint>

#include "chips/register.hpp"
#include "chips/sequencer/clock_generator.hpp"
#include "chips/sequencer/registers.hpp"

namespace orvel::chips::high_performance {

// The register vocabulary of the sequencer family (bits, keys, modes,
// commands, the shared clock registers) is these chips' own.
using namespace sequencer;

inline constexpr Register PRCR{"PRCR", 0x4001E3FA, bits16, bits16};
inline constexpr Register PLLCCR2{"PLLCCR2", 0x4001E04C, bits16, no_access};

inline constexpr SequencerRegisters sequencer_registers = place_sequencer_registers(
    {.fwepror = 0x4001EA54, .command_area = 0x40100000, .block = 0x4011E000, .fckmhz = 0x4011C040, .has_fmeprot = true});

// Memory map.
inline constexpr std::uint32_t code_flash_base = 0x02000000;
inline constexpr std::uint32_t upper_half_base = 0x02200000;
inline constexpr std::uint32_t code_config_base = 0x0300A100;
inline constexpr std::uint32_t code_config_size = 0x200;
inline constexpr std::uint32_t ofs1_address = 0x0300A200;
inline constexpr std::uint32_t data_flash_base = 0x27000000;
inline constexpr std::uint32_t data_flash_size = 0x3000;
inline constexpr std::uint32_t data_config_base = 0x27030080;  // Hemli and Hevra use it from 0x27030098
inline constexpr std::uint32_t data_config_size = 0x2E0;

// The fastest core clock of every high-performance chip, in high-speed mode.
inline constexpr std::uint64_t max_core_clock_hz = 240'000'000;

// A configuration unit may start at any 8-byte boundary of its area.
inline constexpr std::uint32_t config_unit_alignment = 8;

// HOCO frequency by OFS1 bits 11:9; 0 = the field gives none.
inline constexpr std::array<std::uint32_t, 8> hoco_by_field{16'000'000, 18'000'000, 20'000'000, 0,
                                                            32'000'000, 0,          0,          48'000'000};

// PLLCCR2 divides the PLL output; every guarded write is refused while PRCR
// protects it; SCKDIVCR keeps every bit (the flash divider field has four);
// SCKSCR code 2 selects no source.
inline constexpr ClockDesign clock_design{.prcr = PRCR,
                                          .pllccr2 = PLLCCR2,
                                          .sopccr = std::nullopt,
                                          .unchanged_guarded_write_passes = false,
                                          .sckdivcr_fields = 0xFFFFFFFF,
                                          .hoco_by_field = hoco_by_field,
                                          .pll_multiplier_field = 0xFF,
                                          .pll_multiplier_halved = true,
                                          .has_loco = false};

}  // namespace orvel::chips::high_performance
