// SPDX-License-Identifier: Apache-2.0
// The clock generator registers that every chip kind has at the same
// address and width, the register write protection key, and the
// frequencies of the sources they share. Each chip kind adds its PRCR
// (placed by Prcr), its SCKSCR and its own (drivers/<driver>/registers.hpp).
//
// Freestanding, constexpr only: the drivers and the chip models include it.
#pragma once

#include <cstdint>

#include "frame/registers.hpp"

namespace chip_registers::clocks {

using frame::Bit;
using frame::Field;

// PRCR: written only with its key in the high byte; each bit opens a group
// of registers.
inline constexpr std::uint8_t PRCR_KEY = 0xA5;
struct PrcrFields {
    using CLOCK = Bit<0>;  // SCKSCR, SCKDIVCR, HOCOCR, MOCOCR writable
    using MODE = Bit<1>;   // the operating mode registers writable
    static constexpr std::uint8_t CLOCK_AND_MODE = CLOCK::mask | MODE::mask;
};
template <std::uint32_t Address>
struct Prcr : frame::KeyedRegister<Address, PRCR_KEY>, PrcrFields {
    static constexpr const char* name = "PRCR";
};

// The system clock dividers; which fields a chip has is its own.
struct SckdivcrRegister : frame::ReadWrite<0x4001E020, std::uint32_t> {
    static constexpr const char* name = "SCKDIVCR";
};

// An oscillator's control register: bit 0 stops it.
template <std::uint32_t Address>
struct OscillatorControl : frame::ReadWrite<Address, std::uint8_t> {
    using STOP = Bit<0>;
    static constexpr std::uint8_t RUNNING = 0;
    static constexpr std::uint8_t STOPPED = 1;
};
struct HOCOCR : OscillatorControl<0x4001E036> {
    static constexpr const char* name = "HOCOCR";
};
struct MOCOCR : OscillatorControl<0x4001E038> {
    static constexpr const char* name = "MOCOCR";
};

struct OSCSF : frame::ReadOnly<0x4001E03C, std::uint8_t> {
    static constexpr const char* name = "OSCSF";
    static constexpr const char* title = "oscillator stabilization flag register";
    using HOCO_STABLE = Bit<0>;
};

// An operating mode register: a write starts a transition, shown in bit 4
// until it ends.
template <std::uint32_t Address, unsigned ModeBits>
struct ModeControl : frame::ReadWrite<Address, std::uint8_t> {
    using MODE = Field<0, ModeBits>;  // 0: the chip's full-speed mode
    using TRANSITION = Bit<4>;
};
struct OPCCR : ModeControl<0x4001E0A0, 2> {
    static constexpr const char* name = "OPCCR";
};
// Where a chip has it: mode 1 is sub-oscillator speed mode.
struct SOPCCR : ModeControl<0x4001E0AA, 1> {
    static constexpr const char* name = "SOPCCR";
};

// Frequencies every chip kind's sources share: MOCO, and the 32 768 Hz of
// the sub-clock oscillator and LOCO.
inline constexpr std::uint32_t MOCO_HZ = 8000000;
inline constexpr std::uint32_t SLOW_SOURCE_HZ = 32768;

}  // namespace chip_registers::clocks
