// SPDX-License-Identifier: Apache-2.0
// Register-level model of the mid-range chips as their flash algorithms meet
// it: code flash (linear, or Melko's two halves), data flash, the
// configuration area, the clock generator and the flash sequencer (the
// sequencer family's; its choices are in chips/sequencer/sequencer.hpp).
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - The configuration program command takes 16-byte aligned units that lie
//   wholly in the area, in code flash P/E mode only.
// - PRCR bit 0 guards SCKSCR, SCKDIVCR, HOCOCR and MOCOCR, bit 1 guards OPCCR
//   and SOPCCR. A guarded write of the value the register already holds
//   changes nothing and is not refused.
// - The main oscillator, the 32 768 Hz sources and the PLL always run.
// - Mulvo and Mosna: OFS1 lies in code flash (erasing its block changes the
//   HOCO), and their code and data flash sizes are this model's choice.
//
// As on the silicon, SCKDIVCR keeps only its 3-bit fields: bit 31 and the bits
// between are reserved and read 0.
#pragma once

#include <cstdint>

#include "chips/mid_range/registers.hpp"
#include "chips/sequencer/sequencer_chip.hpp"

namespace orvel::chips::mid_range {

struct MrChipConfig {
    ChipKind kind = ChipKind::mardo_mekta_mivo_mirsa;
    // 128 KB or 256 KB (Mardo to Mirsa), 512 KB or 1 MB (Melko), any whole
    // number of 32 KB blocks above 64 KB (Mulvo, Mosna).
    std::uint32_t code_flash_size = 0x40000;
    BankMode bank_mode = BankMode::linear;   // dual: two halves (Melko)
    std::uint32_t main_osc_hz = 24'000'000;  // the `clk` a host passes to Init
    // The fastest core clock, in high-speed mode: 100 MHz on Mardo and Mivo,
    // 200 MHz on Mekta and Mirsa; the family's highest on the others.
    std::uint64_t max_core_clock_hz = 240'000'000;
    ClockRegisters clock{};
    FlashControlRegisters flash_control{.fpckar = 50};  // the clock figure at 50 MHz
    std::uint32_t ofs1 = 0xFFFFFFFF;  // the OFS1 word; HOCO field 0x600 (none)
    ClockTiming clock_timing{};
    SequencerTiming sequencer_timing{};
};

class MrChip final : public SequencerChip {
public:
    // Throws std::invalid_argument for a code flash size the block layout cannot tile.
    explicit MrChip(const MrChipConfig& config = {});

    ChipKind kind() const { return kind_; }
    const ChipTraits& traits() const { return traits_of(kind_); }

private:
    ChipKind kind_;
};

}  // namespace orvel::chips::mid_range
