// SPDX-License-Identifier: Apache-2.0
// A chip register as the models see it: its name, the words its messages
// use for it, a fixed address, and the access widths it answers for reads
// and for writes. Made from the register descriptions the drivers use
// (frame/registers.hpp, drivers/<driver>/registers.hpp): describe<T>() and
// registers_of(RegisterList) turn a description into the model's entry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/registers.hpp"

namespace orvel::chips {

// A set of access widths in bytes: bit value 1, 2 or 4 stands for an 8-, 16-
// or 32-bit access.
using frame::Widths;
using frame::bits16;
using frame::bits32;
using frame::bits8;
using frame::no_access;

constexpr bool allows(Widths widths, unsigned width) {
    return (width == 1 || width == 2 || width == 4) && (widths & width) != 0;
}

struct Register {
    std::string_view name;   // the chip's name of it ("FENTRYR")
    std::string_view title;  // as messages name it ("flash P/E mode entry register")
    std::uint32_t address;
    Widths read;
    Widths write;
};

namespace detail {
template <typename Description>
constexpr std::string_view title_of() {
    if constexpr (requires { Description::title; })
        return Description::title;
    else
        return Description::name;
}
}  // namespace detail

// The model's entry of a register description.
template <typename Description>
constexpr Register describe() {
    return {Description::name, detail::title_of<Description>(), Description::address, Description::read_widths,
            Description::write_widths};
}

// The entries of every register of a list.
template <typename... Descriptions>
constexpr std::array<Register, sizeof...(Descriptions)> registers_of(frame::RegisterList<Descriptions...>) {
    return {describe<Descriptions>()...};
}

}  // namespace orvel::chips
