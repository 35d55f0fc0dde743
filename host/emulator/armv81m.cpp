// SPDX-License-Identifier: Apache-2.0
#include "emulator/armv81m.hpp"

namespace orvel::emu {
namespace {

constexpr unsigned kStackPointer = 13;
constexpr unsigned kZeroRegister = 15;  // in the selects, register field 15 reads as zero

// The branch offset of WLS and LE: imm32 = ZeroExtend(immh:imml:'0'), with
// immh in bits 10..1 and imml in bit 11 of the second halfword.
std::uint32_t loop_offset(std::uint16_t second) {
    const std::uint32_t immh = (second >> 1) & 0x3FF;
    const std::uint32_t imml = (second >> 11) & 1;
    return (immh << 2) | (imml << 1);
}

Armv81mStep write(std::uint32_t next_pc, unsigned reg, std::uint32_t value) { return {next_pc, reg, value}; }
Armv81mStep go(std::uint32_t next_pc) { return {next_pc, std::nullopt, 0}; }

// CSEL family: 1110 1010 0101 Rn | 10 op:2 Rd:4 cond:4 Rm:4.
std::optional<Armv81mStep> conditional_select(std::uint32_t pc, std::uint16_t first, std::uint16_t second,
                                              const CoreRegisters& regs) {
    const unsigned rn = first & 0xF;
    const unsigned op = (second >> 12) & 0x3;
    const unsigned rd = (second >> 8) & 0xF;
    const unsigned cond = (second >> 4) & 0xF;
    const unsigned rm = second & 0xF;
    // Rm = SP is another instruction (the vector extension's long shifts).
    if (rm == kStackPointer || rd == kStackPointer || rd == 15 || rn == kStackPointer || cond >= 14) {
        return std::nullopt;
    }
    const std::uint32_t n = rn == kZeroRegister ? 0 : regs.r[rn];
    const std::uint32_t m = rm == kZeroRegister ? 0 : regs.r[rm];
    std::uint32_t otherwise = m;
    switch (op) {
        case 0: break;                          // CSEL
        case 1: otherwise = m + 1; break;       // CSINC
        case 2: otherwise = ~m; break;          // CSINV
        default: otherwise = 0u - m; break;     // CSNEG
    }
    return write(pc + 4, rd, condition_passed(cond, regs.apsr) ? n : otherwise);
}

}  // namespace

bool condition_passed(unsigned cond, std::uint32_t apsr) {
    const bool n = (apsr >> 31) & 1;
    const bool z = (apsr >> 30) & 1;
    const bool c = (apsr >> 29) & 1;
    const bool v = (apsr >> 28) & 1;
    bool result = false;
    switch (cond >> 1) {
        case 0: result = z; break;               // EQ / NE
        case 1: result = c; break;               // CS / CC
        case 2: result = n; break;               // MI / PL
        case 3: result = v; break;               // VS / VC
        case 4: result = c && !z; break;         // HI / LS
        case 5: result = n == v; break;          // GE / LT
        case 6: result = n == v && !z; break;    // GT / LE
        default: return true;                    // AL (and NV, which also always passes)
    }
    return (cond & 1) != 0 ? !result : result;
}

std::optional<Armv81mStep> execute_armv81m(std::uint32_t pc, std::uint16_t first, std::uint16_t second,
                                           const CoreRegisters& regs) {
    if ((first & 0xFFF0) == 0xEA50 && (second & 0xC000) == 0x8000) return conditional_select(pc, first, second, regs);

    const unsigned rn = first & 0xF;
    const std::uint32_t next = pc + 4;
    // DLS LR, Rn: 1111 0000 0100 Rn | 1110 0000 0000 0001.
    if ((first & 0xFFF0) == 0xF040 && second == 0xE001) {
        if (rn == kStackPointer || rn == 15) return std::nullopt;
        return write(next, kLinkRegister, regs.r[rn]);
    }
    if ((second & 0xF001) != 0xC001) return std::nullopt;
    // WLS LR, Rn, label: 1111 0000 0100 Rn | 1100 imml immh 1. A zero count
    // skips the loop.
    if ((first & 0xFFF0) == 0xF040) {
        if (rn == kStackPointer || rn == 15) return std::nullopt;
        if (regs.r[rn] == 0) return go(next + loop_offset(second));
        return write(next, kLinkRegister, regs.r[rn]);
    }
    // LE LR, label (0xF00F) and LE label (0xF02F, loop forever, LR unused):
    // with LR <= 1 the loop ends and LR stays as it is.
    if (first == 0xF00F) {
        const std::uint32_t count = regs.r[kLinkRegister];
        if (count <= 1) return go(next);
        return write(next - loop_offset(second), kLinkRegister, count - 1);
    }
    if (first == 0xF02F) return go(next - loop_offset(second));
    return std::nullopt;
}

}  // namespace orvel::emu
