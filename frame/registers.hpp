// SPDX-License-Identifier: Apache-2.0
// Memory-mapped chip registers as typed, fixed locations: every access is a
// volatile access of the register's own width.
#pragma once

#include <cstdint>

namespace frame {

template <typename Width, std::uint32_t Address>
struct Register {
    using value_type = Width;
    static constexpr std::uint32_t address = Address;

    [[gnu::always_inline]] static Width read() { return *reinterpret_cast<volatile Width*>(Address); }
    [[gnu::always_inline]] static void write(Width value) { *reinterpret_cast<volatile Width*>(Address) = value; }
};

// A 16-bit register that takes a write only with its key in the high byte.
template <std::uint32_t Address, std::uint8_t Key>
struct KeyedRegister : Register<std::uint16_t, Address> {
    [[gnu::always_inline]] static void write_keyed(std::uint8_t low) {
        Register<std::uint16_t, Address>::write(static_cast<std::uint16_t>(Key << 8 | low));
    }
};

}  // namespace frame
