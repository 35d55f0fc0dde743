// SPDX-License-Identifier: Apache-2.0
// The registers of the command-issuing flash sequencer and the clock
// registers of the chips that have one (high-performance and mid-range):
// the sequencer's registers at fixed offsets from a block that each chip
// kind places (Registers<...>), the commands of its command issuing area,
// its write units, keys, status bits and modes. The drivers
// (drivers/sequencer/steps.hpp) and the chip models (host/chips/sequencer/)
// both use these descriptions.
//
// Freestanding, constexpr only.
#pragma once

#include <cstdint>

#include "drivers/common/clock_registers.hpp"
#include "drivers/common/pe_mode_entry.hpp"
#include "frame/registers.hpp"

namespace chip_registers::sequencer {

using frame::Bit;
using frame::Field;

// Write keys, in the high byte of each 16-bit write.
inline constexpr std::uint8_t FPCKAR_KEY = 0x1E;
inline constexpr std::uint8_t FMEPROT_KEY = 0xD9;
// (FENTRYR's is pe_mode_entry::KEY, PRCR's clocks::PRCR_KEY.)

// The fields and values of the sequencer's registers, wherever a chip
// places them.
struct FastatFields {
    // The command lock that any error leaves (an access error among them).
    using ACCESS_ERROR = Bit<4>;
};
struct FmeprotFields {
    using PROTECTED = Bit<0>;  // P/E mode entry protected
};
struct FstatrFields {
    using READY = Bit<15>;
    using ILLEGAL_STATE = Bit<14>;
    using ERASE_ERROR = Bit<13>;
    using PROGRAM_ERROR = Bit<12>;
    using BUFFER_FULL = Bit<10>;
};
struct FbcstatFields {
    using NOT_BLANK = Bit<0>;
};
// Command bytes and halfword counts (8-bit), data halfwords (16-bit).
struct FaciCommands {
    static constexpr std::uint8_t PROGRAM = 0xE8;
    static constexpr std::uint8_t CONFIG_PROGRAM = 0x40;
    static constexpr std::uint8_t BLOCK_ERASE = 0x20;
    static constexpr std::uint8_t BLANK_CHECK = 0x71;
    static constexpr std::uint8_t FINAL = 0xD0;
    static constexpr std::uint8_t CONFIG_PROGRAM_HALFWORDS = 0x08;
};
struct FweprorValues {
    static constexpr std::uint8_t PERMITTED = 0x01;
};

// The sequencer's registers of one chip kind: all but FWEPROR and the
// command issuing area at fixed offsets from Block.
template <std::uint32_t Block, std::uint32_t CommandArea, std::uint32_t FweprorAddress>
struct Registers {
    struct FASTAT : frame::ReadOnly<Block + 0x010, std::uint8_t>, FastatFields {
        static constexpr const char* name = "FASTAT";
        static constexpr const char* title = "flash access status register";
    };
    struct FSADDR : frame::ReadWrite<Block + 0x030, std::uint32_t> {
        static constexpr const char* name = "FSADDR";
        static constexpr const char* title = "flash start address register";
    };
    struct FEADDR : frame::ReadWrite<Block + 0x034, std::uint32_t> {
        static constexpr const char* name = "FEADDR";
        static constexpr const char* title = "flash end address register";
    };
    // Where the chip has it.
    struct FMEPROT : frame::KeyedRegister<Block + 0x044, FMEPROT_KEY>, FmeprotFields {
        static constexpr const char* name = "FMEPROT";
    };
    struct FSTATR : frame::ReadOnly<Block + 0x080, std::uint32_t>, FstatrFields {
        static constexpr const char* name = "FSTATR";
        static constexpr const char* title = "flash status register";
    };
    struct FENTRYR : pe_mode_entry::Register<Block + 0x084> {
        static constexpr const char* name = "FENTRYR";
    };
    struct FBCSTAT : frame::ReadOnly<Block + 0x0D4, std::uint8_t>, FbcstatFields {
        static constexpr const char* name = "FBCSTAT";
        static constexpr const char* title = "blank check status register";
    };
    // The flash clock in whole MHz.
    struct FPCKAR : frame::KeyedRegister<Block + 0x0E4, FPCKAR_KEY> {
        static constexpr const char* name = "FPCKAR";
    };
    struct FACI : frame::Register<CommandArea, frame::no_access, frame::bits8 | frame::bits16>, FaciCommands {
        static constexpr const char* name = "FACI";
        static constexpr const char* title = "command issuing area";
    };
    struct FWEPROR : frame::ReadWrite<FweprorAddress, std::uint8_t>, FweprorValues {
        static constexpr const char* name = "FWEPROR";
    };
};

// Write units: bytes of one program command in code flash and data flash,
// and of one configuration program command.
inline constexpr std::uint32_t CODE_UNIT = 128;
inline constexpr std::uint32_t DATA_UNIT = 4;
inline constexpr std::uint32_t CONFIG_UNIT = 16;

// The clock registers of these chips beside the common ones
// (drivers/common/clock_registers.hpp).
struct SCKSCR : frame::Register<0x4001E026, frame::bits8, frame::bits16> {  // read as a byte, written as a halfword
    static constexpr const char* name = "SCKSCR";
    // Source codes.
    static constexpr std::uint8_t HOCO = 0;
    static constexpr std::uint8_t MOCO = 1;
    static constexpr std::uint8_t LOCO = 2;  // where the chip has it, else no source
    static constexpr std::uint8_t MAIN_OSC = 3;
    static constexpr std::uint8_t SUBCLOCK = 4;
    static constexpr std::uint8_t PLL = 5;
};
// The divider fields of SCKDIVCR, DividerBits wide where each stands
// (the chip's other bits read 0): below 8 a field divides by 1 << f, from
// 8 by 3 << (f - 8).
template <unsigned DividerBits>
struct Sckdivcr : clocks::SckdivcrRegister {
    using SYSTEM = Field<24, DividerBits>;  // ICLK
    using FLASH = Field<28, DividerBits>;   // the flash clock
};
// The PLL input divider, source and multiplier (MultiplierBits wide).
template <unsigned MultiplierBits>
struct Pllccr : frame::ReadOnly<0x4001E028, std::uint16_t> {
    static constexpr const char* name = "PLLCCR";
    using DIVIDER = Field<0, 2>;  // divides by the field + 1
    using FROM_HOCO = Bit<4>;     // else from the main oscillator
    using MULTIPLIER = Field<8, MultiplierBits>;
};

}  // namespace chip_registers::sequencer
