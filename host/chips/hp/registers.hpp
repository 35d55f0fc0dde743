// Register map, write keys and memory map of the high-performance chips
// (Holva, Hadro, Hutsi, Hemli, Hevra).
#pragma once

#include <array>
#include <cstdint>

#include "chips/register.hpp"

namespace orvel::chips::hp {

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte.
inline constexpr std::uint8_t prcr_key = 0xA5;
// The value travels in the low byte: 0x1E3C carries 60 (0x3C) for FPCKAR.
inline constexpr std::uint8_t fpckar_key = 0x1E;
// With this key, 0xD901 sets the protection bit of FMEPROT and 0xD900 clears it.
inline constexpr std::uint8_t fmeprot_key = 0xD9;
// The low byte is one of the sequencer modes below: 0xAA01 asks for code_pe_mode, 0xAA80 for
// data_pe_mode and 0xAA00 for read_mode.
inline constexpr std::uint8_t pe_mode_key = 0xAA;

// Clock generator, operating mode control and register write protection.
inline constexpr Register PRCR{"PRCR", 0x4001E3FA, bits16, bits16};
inline constexpr Register SCKDIVCR{"SCKDIVCR", 0x4001E020, bits32, bits32};
// Read as a byte but written as a halfword, so the two access widths differ.
inline constexpr Register SCKSCR{"SCKSCR", 0x4001E026, bits8, bits16};
// Read-only, like PLLCCR2. Allowing writes here would not be enough: ClockGenerator::write() has
// no case for either and would drop the value.
inline constexpr Register PLLCCR{"PLLCCR", 0x4001E028, bits16, no_access};
inline constexpr Register HOCOCR{"HOCOCR", 0x4001E036, bits8, bits8};
inline constexpr Register MOCOCR{"MOCOCR", 0x4001E038, bits8, bits8};
inline constexpr Register OSC_STABLE{"oscillator stabilization flag register", 0x4001E03C, bits8, no_access};
inline constexpr Register PLLCCR2{"PLLCCR2", 0x4001E04C, bits16, no_access};
inline constexpr Register OPCCR{"OPCCR", 0x4001E0A0, bits8, bits8};

// Flash sequencer and its clock and permission registers.
inline constexpr Register FWEPROR{"FWEPROR", 0x4001EA54, bits8, bits8};
// Write-only, and the only register here that accepts two write widths, which makes the width part
// of what the sequencer is told.
inline constexpr Register COMMAND_AREA{"command issuing area", 0x40100000, no_access, bits8 | bits16};
inline constexpr Register FCKMHZ{"FCKMHZ", 0x4011C040, bits8, bits8};
inline constexpr Register ACCESS_STATUS{"flash access status register", 0x4011E010, bits8, no_access};
inline constexpr Register START_ADDRESS{"flash start address register", 0x4011E030, bits32, bits32};
inline constexpr Register END_ADDRESS{"flash end address register", 0x4011E034, bits32, bits32};
inline constexpr Register FMEPROT{"FMEPROT", 0x4011E044, bits16, bits16};
inline constexpr Register FLASH_STATUS{"flash status register", 0x4011E080, bits32, no_access};
inline constexpr Register PE_MODE{"flash P/E mode entry register", 0x4011E084, bits16, bits16};
inline constexpr Register BLANK_STATUS{"blank check status register", 0x4011E0D4, bits8, no_access};
inline constexpr Register FPCKAR{"FPCKAR", 0x4011E0E4, bits16, bits16};

// HpChip routes by this list. A clock register left out of it would reach the sequencer, and one
// added to it needs a case in ClockGenerator::read(), or it reads as 0.
inline constexpr std::array clock_registers{PRCR, SCKDIVCR, SCKSCR, PLLCCR, HOCOCR, MOCOCR, OSC_STABLE, PLLCCR2, OPCCR};
inline constexpr std::array sequencer_registers{FWEPROR,    COMMAND_AREA, FCKMHZ,    ACCESS_STATUS,
                                                START_ADDRESS, END_ADDRESS, FMEPROT,  FLASH_STATUS,
                                                PE_MODE,    BLANK_STATUS, FPCKAR};
inline constexpr auto all_registers = [] {
    // The size follows from the two lists, now 9 + 11 = 20 registers, so a new entry in either one
    // is picked up without a change here.
    std::array<Register, clock_registers.size() + sequencer_registers.size()> all{};
    std::size_t next = 0;
    for (const Register& reg : clock_registers) all[next++] = reg;
    for (const Register& reg : sequencer_registers) all[next++] = reg;
    return all;
}();

// Register bits.
inline constexpr std::uint16_t prcr_clock = 1u << 0;  // clock generator registers writable
// The PRCR bits combine under the key: 0xA503 opens both groups, 0xA500 closes them again.
inline constexpr std::uint16_t prcr_mode = 1u << 1;   // operating mode register writable
// Set means stopped, so a control value of 0 is a running oscillator. At power-on that is MOCO (0)
// and not HOCO (1).
inline constexpr std::uint8_t oscillator_stopped = 1u << 0;
inline constexpr std::uint8_t hoco_stable = 1u << 0;
// Mask of the mode field; mode 0 is high-speed mode, the one that programming_faults() accepts.
inline constexpr std::uint8_t opccr_mode = 0x03;
// Lies outside the opccr_mode mask, so the mode can be compared while a transition is still shown.
inline constexpr std::uint8_t opccr_transition = 1u << 4;
inline constexpr std::uint16_t fmeprot_protected = 1u << 0;
inline constexpr std::uint8_t fwepror_permitted = 0x01;
inline constexpr std::uint32_t status_ready = 1u << 15;
// The illegal state, erase and program error bits are neighbours, 14 to 12, and make 0x7000
// together. The access error is not among them: it has its own 8-bit status register.
inline constexpr std::uint32_t status_illegal_state = 1u << 14;
inline constexpr std::uint32_t status_erase_error = 1u << 13;
inline constexpr std::uint32_t status_program_error = 1u << 12;
inline constexpr std::uint32_t status_buffer_full = 1u << 10;
inline constexpr std::uint8_t access_error = 1u << 4;
inline constexpr std::uint8_t not_blank = 1u << 0;

// Sequencer modes, as written (low byte) and read back.
inline constexpr std::uint16_t read_mode = 0x0000;
inline constexpr std::uint16_t code_pe_mode = 0x0001;
inline constexpr std::uint16_t data_pe_mode = 0x0080;

// Command bytes.
inline constexpr std::uint8_t command_block_erase = 0x20;
inline constexpr std::uint8_t command_program = 0xE8;
inline constexpr std::uint8_t command_config_program = 0x40;
inline constexpr std::uint8_t command_blank_check = 0x71;
inline constexpr std::uint8_t command_final = 0xD0;
// Eight halfwords are the 16 bytes of config_unit; the two figures must change together.
inline constexpr std::uint8_t config_program_halfwords = 0x08;

// Memory map.
inline constexpr std::uint32_t code_flash_base = 0x02000000;
// The upper half starts 0x200000 above the lower one whatever the chip size, so dual mode leaves a
// gap: a lower half of 0xF8000 bytes ends at 0x020F8000.
inline constexpr std::uint32_t upper_half_base = 0x02200000;
inline constexpr std::uint32_t code_config_base = 0x0300A100;
inline constexpr std::uint32_t code_config_size = 0x200;
// Must stay inside the code flash configuration area, at offset 0x100 of its 0x200 bytes, because
// the clock generator reads the word from that array.
inline constexpr std::uint32_t ofs1_address = 0x0300A200;
inline constexpr std::uint32_t data_flash_base = 0x27000000;
// 12 KB, which makes 192 blocks of 64 bytes.
inline constexpr std::uint32_t data_flash_size = 0x3000;
inline constexpr std::uint32_t data_config_base = 0x27030080;  // Hemli and Hevra use it from 0x27030098
// The area ends at 0x27030360, so a 16-byte unit that starts at 0x27030358 reaches 8 bytes past
// it.
inline constexpr std::uint32_t data_config_size = 0x2E0;

// Write units of the program commands.
inline constexpr std::uint32_t code_flash_unit = 128;
// Sixteen of these units fill one 64-byte data flash block.
inline constexpr std::uint32_t data_flash_unit = 4;
inline constexpr std::uint32_t config_unit = 16;
// Half of config_unit, so two valid units can overlap by 8 bytes.
inline constexpr std::uint32_t config_unit_alignment = 8;

}  // namespace orvel::chips::hp
