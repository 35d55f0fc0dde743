// SPDX-License-Identifier: Apache-2.0
// The registers of the mid-range chips (Mardo, Mekta, Mivo, Mirsa, Melko,
// Mulvo, Mosna): where they place the sequencer family's registers (Mulvo
// and Mosna without FMEPROT), their own clock registers and the option
// setting word. The driver (drivers/mid_range/FlashPrg.cpp) and the chip
// model (host/chips/mid_range/) both use these descriptions.
//
// Freestanding, constexpr only.
#pragma once

#include <cstdint>

#include "drivers/common/clock_registers.hpp"
#include "drivers/sequencer/registers.hpp"
#include "frame/registers.hpp"

namespace chip_registers::mid_range {

using frame::Field;

// Flash sequencer: block, command issuing area, FWEPROR.
using SequencerRegisters = sequencer::Registers<0x407FE000, 0x407E0000, 0x4001E416>;
using FWEPROR = SequencerRegisters::FWEPROR;
using FACI = SequencerRegisters::FACI;
using FASTAT = SequencerRegisters::FASTAT;
using FSADDR = SequencerRegisters::FSADDR;
using FEADDR = SequencerRegisters::FEADDR;
using FMEPROT = SequencerRegisters::FMEPROT;  // not on Mulvo and Mosna
using FSTATR = SequencerRegisters::FSTATR;
using FENTRYR = SequencerRegisters::FENTRYR;
using FBCSTAT = SequencerRegisters::FBCSTAT;
using FPCKAR = SequencerRegisters::FPCKAR;

// Clock generator, operating mode and protection. SCKDIVCR keeps only its
// 3-bit divider fields; the other bits read 0.
using PRCR = clocks::Prcr<0x4001E3FE>;
using SCKSCR = sequencer::SCKSCR;  // code 2 selects LOCO
using SCKDIVCR = sequencer::Sckdivcr<3>;
inline constexpr std::uint32_t SCKDIVCR_KEPT = 0x77777777;
using PLLCCR = sequencer::Pllccr<6>;  // multiplier (field + 1) / 2 on Mardo to Mirsa, else field + 1
using clocks::HOCOCR;
using clocks::MOCOCR;
using clocks::OPCCR;
using clocks::OSCSF;
using clocks::SOPCCR;

// The option setting word: in the configuration area, or (Mulvo, Mosna) in
// code flash.
template <std::uint32_t Address>
struct Ofs1 : frame::ReadOnly<Address, std::uint32_t> {
    static constexpr const char* name = "OFS1";
    using HOCO_FREQUENCY = Field<9, 2>;  // all set: no HOCO frequency
    // HOCO frequency by that field; 0: the field gives none.
    static constexpr std::uint32_t HOCO_HZ[4] = {16000000, 18000000, 20000000, 0};
};
inline constexpr std::uint32_t OFS1_IN_CONFIG_AREA = 0x0100A200;
inline constexpr std::uint32_t OFS1_IN_CODE_FLASH = 0x00000404;

// Every register the chip model answers (FMEPROT where the chip has it).
using AllRegisters = frame::RegisterList<PRCR, SCKDIVCR, SCKSCR, PLLCCR, HOCOCR, MOCOCR, OSCSF, OPCCR, SOPCCR,
                                         FWEPROR, FACI, FASTAT, FSADDR, FEADDR, FSTATR, FENTRYR, FBCSTAT, FPCKAR>;

}  // namespace chip_registers::mid_range
