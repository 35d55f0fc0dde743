// SPDX-License-Identifier: Apache-2.0
// Register map, write keys and memory map of the low-power chips (Lorin,
// Lesta), whose flash controller is driven through dedicated address, data
// and command registers.
#pragma once

#include <array>
#include <cstdint>

#include "chips/clock_parts.hpp"
#include "chips/pe_mode.hpp"
#include "chips/register.hpp"

namespace orvel::chips::low_power {

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte (PRCR's is the clock generators' prcr_key, the entry
// register's the shared pe_mode_key). FPMCR takes a value only after the
// unlock key.
using chips::pe_mode_key;
inline constexpr std::uint8_t fpmcr_unlock_key = 0xA5;

// Clock generator, operating mode control and register write protection:
// the shared clock registers, and these chips' own. SCKSCR takes 8-bit
// stores as well as 16-bit ones.
using chips::HOCOCR;
using chips::MOCOCR;
using chips::OPCCR;
using chips::OSC_STABLE;
using chips::SCKDIVCR;
inline constexpr Register PRCR{"PRCR", 0x4001E3FE, bits16, bits16};
inline constexpr Register SCKSCR{"SCKSCR", 0x4001E026, bits8, bits8 | bits16};
inline constexpr Register SOPCCR{"SOPCCR", 0x4001E0AA, bits8, bits8};

// Flash controller.
inline constexpr Register DFLCTL{"DFLCTL", 0x407EC090, bits8, bits8};
inline constexpr Register FPMCR{"FPMCR", 0x407EC100, bits8, bits8};
inline constexpr Register FASR{"FASR", 0x407EC104, bits8, bits8};
inline constexpr Register START_LOW{"flash start address register (bits 15:0)", 0x407EC108, bits16, bits16};
inline constexpr Register START_HIGH{"flash start address register (bits 31:16)", 0x407EC110, bits16, bits16};
inline constexpr Register COMMAND{"flash command register", 0x407EC114, no_access, bits8};
inline constexpr Register END_LOW{"flash end address register (bits 15:0)", 0x407EC118, bits16, bits16};
inline constexpr Register END_HIGH{"flash end address register (bits 31:16)", 0x407EC120, bits16, bits16};
inline constexpr Register FLASH_RESET{"flash reset register", 0x407EC124, bits8, bits8};
inline constexpr Register OPERATION_STATUS{"flash operation status register", 0x407EC12C, bits8, no_access};
inline constexpr Register DATA_LOW{"flash write data register (low halfword)", 0x407EC130, bits16, bits16};
inline constexpr Register DATA_HIGH{"flash write data register (high halfword)", 0x407EC138, bits16, bits16};
inline constexpr Register MODE_KEY{"flash mode key register", 0x407EC180, no_access, bits8};
inline constexpr Register FISR{"FISR", 0x407EC1D8, bits8, bits8};
inline constexpr Register EXTRA_COMMAND{"extra-area command register", 0x407EC1DC, no_access, bits8};
inline constexpr Register ERROR_STATUS{"flash error status register", 0x407EC1F0, bits16, no_access};
inline constexpr Register PE_MODE{"flash P/E mode entry register", 0x407EFFB0, bits16, bits16};

inline constexpr std::array clock_registers{PRCR, SCKDIVCR, SCKSCR, HOCOCR, MOCOCR, OSC_STABLE, OPCCR, SOPCCR};
inline constexpr std::array controller_registers{DFLCTL,   FPMCR,     FASR,     START_LOW, START_HIGH,
                                                 COMMAND,  END_LOW,   END_HIGH, FLASH_RESET, OPERATION_STATUS,
                                                 DATA_LOW, DATA_HIGH, MODE_KEY, FISR,      EXTRA_COMMAND,
                                                 ERROR_STATUS, PE_MODE};
inline constexpr auto all_registers = [] {
    std::array<Register, clock_registers.size() + controller_registers.size()> all{};
    std::size_t next = 0;
    for (const Register& reg : clock_registers) all[next++] = reg;
    for (const Register& reg : controller_registers) all[next++] = reg;
    return all;
}();

// Controller bits.
inline constexpr std::uint8_t operation_done = 1u << 6;
inline constexpr std::uint8_t extra_operation_done = 1u << 7;
inline constexpr std::uint16_t erase_error = 1u << 0;
inline constexpr std::uint16_t program_error = 1u << 1;
inline constexpr std::uint16_t blank_check_error = 1u << 3;
inline constexpr std::uint16_t internal_error = 1u << 4;
inline constexpr std::uint8_t command_start = 0x80;
inline constexpr std::uint8_t fisr_clock_figure = 0x3F;

// Modes, as written to the entry register (low byte) and read back (the
// shared ones), and the FPMCR value that goes with each.
using chips::code_pe_mode;
using chips::data_pe_mode;
using chips::read_mode;
inline constexpr std::uint8_t fpmcr_read = 0x08;
inline constexpr std::uint8_t fpmcr_code_pe = 0x02;
inline constexpr std::uint8_t fpmcr_data_pe = 0x10;

// Command codes of the flash command register (the low bits of the start byte).
inline constexpr std::uint8_t command_program = 0x01;
inline constexpr std::uint8_t command_blank_check_code = 0x03;
inline constexpr std::uint8_t command_blank_check_data = 0x0B;
inline constexpr std::uint8_t command_sector_erase = 0x04;
inline constexpr std::uint8_t command_area_erase = 0x06;

// Memory map, and the controller's own (P/E) addresses.
inline constexpr std::uint32_t code_flash_base = 0x00000000;
inline constexpr std::uint32_t ofs1_address = 0x00000404;
inline constexpr std::uint32_t config_area_base = 0x01010000;
inline constexpr std::uint32_t config_area_size = 0x34;
inline constexpr std::uint32_t data_flash_base = 0x40100000;
inline constexpr std::uint32_t data_flash_pe_base = 0xFE000000;
inline constexpr std::uint32_t code_block = 0x800;
inline constexpr std::uint32_t data_block = 0x400;
inline constexpr std::uint32_t code_flash_unit = 4;
inline constexpr std::uint32_t data_flash_unit = 1;
inline constexpr std::uint32_t config_unit = 4;

}  // namespace orvel::chips::low_power
