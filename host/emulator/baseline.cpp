// SPDX-License-Identifier: Apache-2.0
#include "emulator/baseline.hpp"

#include "emulator/armv81m.hpp"

namespace orvel::emu {
namespace {

constexpr bool matches(std::uint16_t halfword, std::uint16_t mask, std::uint16_t pattern) {
    return (halfword & mask) == pattern;
}

bool narrow_in_baseline(std::uint16_t first) {
    // IT (1011 1111 cond mask, mask not 0) is Mainline only; the hints beside
    // it (mask 0) and every other 16-bit encoding are Baseline.
    return !(matches(first, 0xFF00, 0xBF00) && (first & 0x000F) != 0);
}

bool wide_in_baseline(std::uint16_t first, std::uint16_t second) {
    if (matches(first, 0xF800, 0xF000) && matches(second, 0xD000, 0xD000)) return true;  // BL
    if (matches(first, 0xF800, 0xF000) && matches(second, 0xD000, 0x9000)) return true;  // B.W, unconditional
    if (matches(first, 0xFFE0, 0xF380) && matches(second, 0xD000, 0x8000)) return true;  // MSR
    if (first == 0xF3EF && matches(second, 0xD000, 0x8000)) return true;                 // MRS
    if (first == 0xF3BF && matches(second, 0xFF00, 0x8F00)) return true;                 // DSB, DMB, ISB
    if (matches(first, 0xFBF0, 0xF240) && matches(second, 0x8000, 0x0000)) return true;  // MOVW
    if (matches(first, 0xFBF0, 0xF2C0) && matches(second, 0x8000, 0x0000)) return true;  // MOVT
    if (matches(first, 0xFFD0, 0xFB90) && matches(second, 0xF0F0, 0xF0F0)) return true;  // SDIV, UDIV
    if (matches(first, 0xFFE0, 0xE840)) return true;                                     // LDREX, STREX, TT
    if (matches(first, 0xFFE0, 0xE8C0) && !matches(second, 0xFFE0, 0xF000)) return true;  // byte/half exclusives, LDA, STL (not TBB/TBH)
    if (first == 0xE97F && second == 0xE97F) return true;                                // SG
    if (matches(first, 0xFFF0, 0xF7F0) && matches(second, 0xF000, 0xA000)) return true;  // UDF.W
    return false;
}

}  // namespace

bool in_armv8m_baseline(std::uint16_t first, std::uint16_t second) {
    return is_wide_thumb(first) ? wide_in_baseline(first, second) : narrow_in_baseline(first);
}

}  // namespace orvel::emu
