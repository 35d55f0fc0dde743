// SPDX-License-Identifier: Apache-2.0
// The registers of the high-performance chips (Holva, Hadro, Hutsi, Hemli,
// Hevra): where they place the sequencer family's registers, and their own
// clock registers and option setting word. The driver
// (drivers/high_performance/FlashPrg.cpp) and the chip model
// (host/chips/high_performance/) both use these descriptions.
//
// Freestanding, constexpr only.
#pragma once

#include <cstdint>

#include "drivers/common/clock_registers.hpp"
#include "drivers/sequencer/registers.hpp"
#include "frame/registers.hpp"

namespace chip_registers::high_performance {

using frame::Field;

// Flash sequencer: block, command issuing area, FWEPROR.
using SequencerRegisters = sequencer::Registers<0x4011E000, 0x40100000, 0x4001EA54>;
using FWEPROR = SequencerRegisters::FWEPROR;
using FACI = SequencerRegisters::FACI;
using FASTAT = SequencerRegisters::FASTAT;
using FSADDR = SequencerRegisters::FSADDR;
using FEADDR = SequencerRegisters::FEADDR;
using FMEPROT = SequencerRegisters::FMEPROT;
using FSTATR = SequencerRegisters::FSTATR;
using FENTRYR = SequencerRegisters::FENTRYR;
using FBCSTAT = SequencerRegisters::FBCSTAT;
using FPCKAR = SequencerRegisters::FPCKAR;
// The sequencer's own figure of the flash clock, in whole MHz.
struct FCKMHZ : frame::ReadWrite<0x4011C040, std::uint8_t> {
    static constexpr const char* name = "FCKMHZ";
};

// Clock generator, operating mode and protection. SCKDIVCR keeps every bit:
// its divider fields have four.
using PRCR = clocks::Prcr<0x4001E3FA>;
using SCKSCR = sequencer::SCKSCR;  // code 2 selects no source
using SCKDIVCR = sequencer::Sckdivcr<4>;
using PLLCCR = sequencer::Pllccr<8>;  // multiplier (field + 1) / 2
struct PLLCCR2 : frame::ReadOnly<0x4001E04C, std::uint16_t> {
    static constexpr const char* name = "PLLCCR2";
    using DIVIDER = Field<0, 4>;  // the PLL output divided by the field + 1
};
using clocks::HOCOCR;
using clocks::MOCOCR;
using clocks::OPCCR;
using clocks::OSCSF;

// The option setting word in the code flash configuration area.
struct OFS1 : frame::ReadOnly<0x0300A200, std::uint32_t> {
    static constexpr const char* name = "OFS1";
    using HOCO_FREQUENCY = Field<9, 3>;
    // HOCO frequency by that field; 0: the field gives none.
    static constexpr std::uint32_t HOCO_HZ[8] = {16000000, 18000000, 20000000, 0, 32000000, 0, 0, 48000000};
    // Field 7: a clock change goes to MOCO, not HOCO.
    static constexpr std::uint32_t MOCO_FALLBACK = 7;
};

// Every register the chip model answers.
using AllRegisters = frame::RegisterList<PRCR, SCKDIVCR, SCKSCR, PLLCCR, HOCOCR, MOCOCR, OSCSF, OPCCR, PLLCCR2,
                                         FWEPROR, FACI, FASTAT, FSADDR, FEADDR, FSTATR, FENTRYR, FBCSTAT, FPCKAR,
                                         FCKMHZ, FMEPROT>;

}  // namespace chip_registers::high_performance
