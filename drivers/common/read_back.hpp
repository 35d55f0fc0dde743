// SPDX-License-Identifier: Apache-2.0
// The read-back through the memory map that every driver's Verify and direct
// blank check use, and Verify's failure value.
#pragma once

#include <cstdint>

namespace drivers {

// Read-back goes through a stack buffer of this size.
inline constexpr std::uint32_t READ_CHUNK = 128;

// What Verify returns when the range is refused or differs from the buffer:
// 1, except where adr + sz is 1 (Verify(0, 1)), whose success value that is;
// there 0, which a host cannot take for success either.
[[gnu::always_inline]] inline std::uint32_t verify_failure(std::uint32_t adr, std::uint32_t sz) {
    return adr + sz != 1 ? 1 : 0;
}

// Copies flash bytes into a buffer, one byte read at a time.
[[gnu::always_inline]] inline void read_page(std::uint32_t udw_addr, std::uint32_t udw_sz, std::uint8_t* ubp_buf) {
    const volatile std::uint8_t* flash = reinterpret_cast<const volatile std::uint8_t*>(udw_addr);
    for (std::uint32_t i = 0; i < udw_sz; ++i) ubp_buf[i] = flash[i];
}

}  // namespace drivers
