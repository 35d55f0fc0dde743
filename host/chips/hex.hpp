// SPDX-License-Identifier: Apache-2.0
// Hexadecimal figures for the one-line messages of the chip models.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvel::chips {

// "0x" and at least `digits` upper-case hex digits.
inline std::string hex(std::uint32_t value, int digits = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace orvel::chips
