// SPDX-License-Identifier: Apache-2.0
// Hexadecimal figures in the host's messages, reports and files: "0x" and at
// least `digits` hex digits, eight by default (an address or a word); 2 for a
// byte, 4 for a halfword, 1 for a size or an offset shown as short as it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvel {

enum class HexLetters { upper, lower };

inline std::string hex(std::uint64_t value, int digits = 8, HexLetters letters = HexLetters::upper) {
    char text[24];
    std::snprintf(text, sizeof text, letters == HexLetters::upper ? "0x%0*llX" : "0x%0*llx", digits,
                  static_cast<unsigned long long>(value));
    return text;
}

}  // namespace orvel
