// SPDX-License-Identifier: Apache-2.0
// Register-level model of the high-performance chips (Holva, Hadro, Hutsi,
// Hemli, Hevra) as their flash algorithms meet it: code flash, data flash and
// both configuration areas, the clock generator and the flash sequencer (the
// sequencer family's; its choices are in chips/sequencer/sequencer.hpp).
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - The configuration program command takes any 8-byte aligned start in an
//   area, in the P/E mode of its flash. Bytes of the unit past the area's end
//   (the last 16-byte page of the Hemli and Hevra data flash configuration
//   area, 0x27030360 to 0x27030367) have no cells: they must be 0xFF, else the
//   command fails with the program error bit and writes nothing. Those
//   addresses read as 0xFF.
// - PRCR bit 0 guards SCKSCR, SCKDIVCR, HOCOCR and MOCOCR, bit 1 guards
//   OPCCR; every guarded write is refused while PRCR protects it.
// - The main oscillator, the 32 768 Hz source and the PLL always run.
#pragma once

#include <cstdint>

#include "chips/high_performance/registers.hpp"
#include "chips/sequencer/sequencer_chip.hpp"

namespace orvel::chips::high_performance {

enum class CodeFlashSize { one_mb, two_mb };

struct HpChipConfig {
    CodeFlashSize code_flash_size = CodeFlashSize::one_mb;
    BankMode bank_mode = BankMode::linear;
    std::uint32_t main_osc_hz = 24'000'000;  // the `clk` a host passes to Init
    ClockRegisters clock{};
    FlashControlRegisters flash_control{.fckmhz = 60, .fpckar = 60};  // the clock figures at 60 MHz
    std::uint32_t ofs1 = 0xFFFFFFFF;  // the word at 0x0300A200; HOCO field 7 (48 MHz)
    ClockTiming clock_timing{};
    SequencerTiming sequencer_timing{};
};

class HpChip final : public SequencerChip {
public:
    explicit HpChip(const HpChipConfig& config = {});
};

}  // namespace orvel::chips::high_performance
