// SPDX-License-Identifier: Apache-2.0
// The flash P/E mode entry register, alike on every chip kind: written with
// its key in the high byte and a mode in the low byte, read back as the mode
// in force. Each controller places it (drivers/<driver>/registers.hpp).
//
// Freestanding, constexpr only.
#pragma once

#include <cstdint>

#include "frame/registers.hpp"

namespace chip_registers::pe_mode_entry {

inline constexpr std::uint8_t KEY = 0xAA;

// Modes, as written (low byte) and read back.
struct Modes {
    static constexpr std::uint8_t READ_MODE = 0x00;
    static constexpr std::uint8_t CODE_FLASH_PE = 0x01;
    static constexpr std::uint8_t DATA_FLASH_PE = 0x80;
};

template <std::uint32_t Address>
struct Register : frame::KeyedRegister<Address, KEY>, Modes {
    static constexpr const char* title = "flash P/E mode entry register";
};

}  // namespace chip_registers::pe_mode_entry
