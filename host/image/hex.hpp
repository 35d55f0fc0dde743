// SPDX-License-Identifier: Apache-2.0
// Hexadecimal figures in the host's messages, reports and files: "0x" and at
// least `digits` hex digits, eight by default (an address or a word); 2 for a
// byte, 4 for a halfword, 1 for a size or an offset shown as short as it goes.
// The digits alone serve the record formats and instruction words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvel {

enum class HexLetters { upper, lower };

// At least `digits` hex digits without "0x": "0A", "4770".
inline std::string hex_digits(std::uint64_t value, int digits, HexLetters letters = HexLetters::upper) {
    char text[24];
    std::snprintf(text, sizeof text, letters == HexLetters::upper ? "%0*llX" : "%0*llx", digits,
                  static_cast<unsigned long long>(value));
    return text;
}

inline std::string hex(std::uint64_t value, int digits = 8, HexLetters letters = HexLetters::upper) {
    return "0x" + hex_digits(value, digits, letters);
}

}  // namespace orvel
