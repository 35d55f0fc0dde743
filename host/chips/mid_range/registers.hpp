// SPDX-License-Identifier: Apache-2.0
// Register map, memory map and clock design of the mid-range chips: Mardo,
// Mekta, Mivo and Mirsa, Melko, and Mulvo and Mosna. All put the sequencer
// family's registers at the same addresses, except that Mulvo and Mosna have
// no FMEPROT.
#pragma once

#include <span>
#include <cstdint>

#include "chips/register.hpp"
#include "chips/sequencer/clock_generator.hpp"
#include "chips/sequencer/registers.hpp"
#include "drivers/mid_range/registers.hpp"

namespace orvel::chips::mid_range {

// The register vocabulary of the sequencer family (bits, keys, modes,
// commands, the shared clock registers) is these chips' own.
using namespace sequencer;

// The three groups of chips, which differ in their memory map and clocks.
enum class ChipKind { mardo_mekta_mivo_mirsa, melko, mulvo_mosna };

namespace described = chip_registers::mid_range;

inline constexpr Register SOPCCR = describe<described::SOPCCR>();
inline constexpr Register PRCR = describe<described::PRCR>();

// The sequencer's registers, with FMEPROT (Mulvo and Mosna lack it).
constexpr SequencerRegisters sequencer_registers_with(bool has_fmeprot) {
    return sequencer_registers_of<described::SequencerRegisters>(std::nullopt, has_fmeprot);
}
inline constexpr SequencerRegisters sequencer_registers = sequencer_registers_with(true);

// SCKDIVCR keeps only its 3-bit fields; the other bits read 0.
inline constexpr std::uint32_t sckdivcr_fields = described::SCKDIVCR_KEPT;

// HOCO frequency by the OFS1 field; all set means none.
inline constexpr std::span<const std::uint32_t> hoco_by_field = described::Ofs1<0>::HOCO_HZ;

// Memory map.
inline constexpr std::uint32_t code_flash_base = 0x00000000;
inline constexpr std::uint32_t upper_half_base = 0x00200000;  // Melko in dual bank mode
inline constexpr std::uint32_t config_area_base = 0x0100A100;

// What sets each group apart: memory map, clock limits and registers.
struct ChipTraits {
    std::uint32_t config_area_size;
    std::uint32_t ofs1_address;  // in the configuration area, or (Mulvo, Mosna) in code flash
    std::uint32_t data_flash_base;
    std::uint32_t data_flash_size;
    // The flash start address register value of the first data flash byte.
    std::uint32_t data_flash_sequencer_base;
    std::uint64_t flash_clock_max_hz;
    bool pll_multiplier_halved;  // (field + 1) / 2, else field + 1
    bool has_fmeprot;
};

inline constexpr ChipTraits mardo_mekta_mivo_mirsa_traits{0x200,      described::OFS1_IN_CONFIG_AREA, 0x08000000, 0x1000,
                                                          0x08000000, 50'000'000,                     true,       true};
inline constexpr ChipTraits melko_traits{
    0x200, described::OFS1_IN_CONFIG_AREA, 0x08000000, 0x2000, 0x08000000, 50'000'000, false, true};
// The data flash size of Mulvo and Mosna is this model's choice: no image
// depends on it.
inline constexpr ChipTraits mulvo_mosna_traits{
    0x80, described::OFS1_IN_CODE_FLASH, 0x40100000, 0x2000, 0x00000000, 60'000'000, false, false};

constexpr const ChipTraits& traits_of(ChipKind kind) {
    switch (kind) {
        case ChipKind::melko: return melko_traits;
        case ChipKind::mulvo_mosna: return mulvo_mosna_traits;
        case ChipKind::mardo_mekta_mivo_mirsa: break;
    }
    return mardo_mekta_mivo_mirsa_traits;
}

// SOPCCR as a second mode register; a guarded write of the value a register
// already holds passes quietly; SCKSCR code 2 selects LOCO.
constexpr ClockDesign clock_design(const ChipTraits& traits) {
    return {.prcr = PRCR,
            .pllccr2 = std::nullopt,
            .sopccr = SOPCCR,
            .unchanged_guarded_write_passes = true,
            .sckdivcr_fields = sckdivcr_fields,
            .hoco_by_field = hoco_by_field,
            .pll_multiplier_field = described::PLLCCR::MULTIPLIER::max,
            .pll_multiplier_halved = traits.pll_multiplier_halved,
            .has_loco = true};
}

}  // namespace orvel::chips::mid_range
