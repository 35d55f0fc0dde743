// SPDX-License-Identifier: Apache-2.0
// The Armv8.1-M Mainline instructions that the emulated core (an Armv8-M
// Mainline model) lacks and that the compiler emits for Armv8.1-M: the
// low-overhead loop instructions DLS, WLS and LE, and the conditional
// selects CSEL, CSINC, CSINV and CSNEG (with their aliases CSET, CSETM,
// CINC, CINV and CNEG). The emulator executes them here when the core
// reports them as undefined.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orvel::emu {

inline constexpr unsigned kLinkRegister = 14;

// What the instructions read: r0 to r14 and the APSR (flags in bits 31..28).
struct CoreRegisters {
    std::array<std::uint32_t, 15> r{};
    std::uint32_t apsr = 0;
};

// The effect of one executed instruction.
struct Armv81mStep {
    std::uint32_t next_pc = 0;
    std::optional<unsigned> written_register;  // at most one register changes
    std::uint32_t written_value = 0;
};

// Executes the 32-bit instruction (first, second halfword) at pc outside an
// IT block. nullopt when it is none of the instructions above, or an
// encoding the architecture leaves UNPREDICTABLE (SP or PC operands, the AL
// and NV conditions of a select), or a tail-predicated loop instruction
// (DLSTP, WLSTP, LETP, LCTP: they need the vector extension).
std::optional<Armv81mStep> execute_armv81m(std::uint32_t pc, std::uint16_t first, std::uint16_t second,
                                           const CoreRegisters& registers);

// The condition test of the architecture for cond 0..15 against APSR.NZCV.
bool condition_passed(unsigned cond, std::uint32_t apsr);

// True when the halfword starts a 32-bit Thumb instruction.
constexpr bool is_wide_thumb(std::uint16_t first) { return (first & 0xE000) == 0xE000 && (first & 0x1800) != 0; }

}  // namespace orvel::emu
