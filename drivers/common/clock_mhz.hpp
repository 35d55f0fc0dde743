// SPDX-License-Identifier: Apache-2.0
// A clock in whole MHz, as the flash controllers' clock registers take it.
#pragma once

#include <cstdint>

namespace drivers {

// Rounded up: a controller told a lower clock than it runs at times its
// operations too short.
[[gnu::always_inline]] inline std::uint8_t mhz_rounded_up(std::uint32_t hz) {
    constexpr std::uint32_t hz_per_mhz = 1000000;
    return static_cast<std::uint8_t>((hz + hz_per_mhz - 1) / hz_per_mhz);
}

}  // namespace drivers
