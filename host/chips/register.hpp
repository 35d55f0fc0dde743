// SPDX-License-Identifier: Apache-2.0
// A chip register as the models see it: a fixed address, a name for messages,
// and the access widths it answers for reads and for writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvel::chips {

// A set of access widths in bytes: bit value 1, 2 or 4 stands for an 8-, 16-
// or 32-bit access.
using Widths = std::uint8_t;
inline constexpr Widths no_access = 0;
inline constexpr Widths bits8 = 1;
inline constexpr Widths bits16 = 2;
inline constexpr Widths bits32 = 4;

constexpr bool allows(Widths widths, unsigned width) {
    return (width == 1 || width == 2 || width == 4) && (widths & width) != 0;
}

struct Register {
    std::string_view name;
    std::uint32_t address;
    Widths read;
    Widths write;
};

}  // namespace orvel::chips
