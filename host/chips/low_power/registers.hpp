// SPDX-License-Identifier: Apache-2.0
// Register map, write keys and memory map of the low-power chips (Lorin,
// Lesta), whose flash controller is driven through dedicated address, data
// and command registers; the registers as the driver's description gives
// them (drivers/low_power/registers.hpp).
#pragma once

#include <array>
#include <cstdint>

#include "chips/clock_parts.hpp"
#include "chips/pe_mode.hpp"
#include "chips/register.hpp"
#include "drivers/low_power/registers.hpp"

namespace orvel::chips::low_power {

namespace described = chip_registers::low_power;

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte (PRCR's is the clock generators' prcr_key, the entry
// register's the shared pe_mode_key). FPMCR takes a value only after the
// unlock key.
using chips::pe_mode_key;
inline constexpr std::uint8_t fpmcr_unlock_key = described::MODE_KEY::FPMCR_UNLOCK;

// Clock generator, operating mode control and register write protection:
// the shared clock registers, and these chips' own. SCKSCR takes 8-bit
// stores as well as 16-bit ones.
using chips::HOCOCR;
using chips::MOCOCR;
using chips::OPCCR;
using chips::OSC_STABLE;
using chips::SCKDIVCR;
inline constexpr Register PRCR = describe<described::PRCR>();
inline constexpr Register SCKSCR = describe<described::SCKSCR>();
inline constexpr Register SOPCCR = describe<described::SOPCCR>();

// Flash controller.
inline constexpr Register DFLCTL = describe<described::DFLCTL>();
inline constexpr Register FPMCR = describe<described::FPMCR>();
inline constexpr Register FASR = describe<described::FASR>();
inline constexpr Register START_LOW = describe<described::START_ADDRESS_LOW>();
inline constexpr Register START_HIGH = describe<described::START_ADDRESS_HIGH>();
inline constexpr Register COMMAND = describe<described::COMMAND>();
inline constexpr Register END_LOW = describe<described::END_ADDRESS_LOW>();
inline constexpr Register END_HIGH = describe<described::END_ADDRESS_HIGH>();
inline constexpr Register FLASH_RESET = describe<described::FLASH_RESET>();
inline constexpr Register OPERATION_STATUS = describe<described::OPERATION_STATUS>();
inline constexpr Register DATA_LOW = describe<described::WRITE_DATA_LOW>();
inline constexpr Register DATA_HIGH = describe<described::WRITE_DATA_HIGH>();
inline constexpr Register MODE_KEY = describe<described::MODE_KEY>();
inline constexpr Register FISR = describe<described::FISR>();
inline constexpr Register EXTRA_COMMAND = describe<described::EXTRA_COMMAND>();
inline constexpr Register ERROR_STATUS = describe<described::ERROR_STATUS>();
inline constexpr Register PE_MODE = describe<described::PE_MODE_ENTRY>();

inline constexpr auto clock_registers = registers_of(described::ClockRegisters{});
inline constexpr auto controller_registers = registers_of(described::ControllerRegisters{});
inline constexpr auto all_registers = [] {
    std::array<Register, clock_registers.size() + controller_registers.size()> all{};
    std::size_t next = 0;
    for (const Register& reg : clock_registers) all[next++] = reg;
    for (const Register& reg : controller_registers) all[next++] = reg;
    return all;
}();

// Controller bits.
inline constexpr std::uint8_t operation_done = described::OPERATION_STATUS::DONE::mask;
inline constexpr std::uint8_t extra_operation_done = described::OPERATION_STATUS::EXTRA_DONE::mask;
inline constexpr std::uint16_t erase_error = described::ERROR_STATUS::ERASE_ERROR::mask;
inline constexpr std::uint16_t program_error = described::ERROR_STATUS::PROGRAM_ERROR::mask;
inline constexpr std::uint16_t blank_check_error = described::ERROR_STATUS::BLANK_CHECK_ERROR::mask;
inline constexpr std::uint16_t internal_error = described::ERROR_STATUS::INTERNAL_ERROR::mask;
inline constexpr std::uint8_t command_start = described::COMMAND::START;
inline constexpr std::uint8_t fisr_clock_figure = described::FISR::CLOCK_FIGURE::mask;

// Modes, as written to the entry register (low byte) and read back (the
// shared ones), and the FPMCR value that goes with each.
using chips::code_pe_mode;
using chips::data_pe_mode;
using chips::read_mode;
inline constexpr std::uint8_t fpmcr_read = described::FPMCR::READ_MODE;
inline constexpr std::uint8_t fpmcr_code_pe = described::FPMCR::CODE_FLASH_PE;
inline constexpr std::uint8_t fpmcr_data_pe = described::FPMCR::DATA_FLASH_PE;

// Command codes of the flash command register (the low bits of the start byte).
inline constexpr std::uint8_t command_program = described::COMMAND::PROGRAM;
inline constexpr std::uint8_t command_blank_check_code = described::COMMAND::BLANK_CHECK_CODE;
inline constexpr std::uint8_t command_blank_check_data = described::COMMAND::BLANK_CHECK_DATA;
inline constexpr std::uint8_t command_sector_erase = described::COMMAND::SECTOR_ERASE;
inline constexpr std::uint8_t command_area_erase = described::COMMAND::AREA_ERASE;

// Memory map, and the controller's own (P/E) addresses.
inline constexpr std::uint32_t code_flash_base = 0x00000000;
inline constexpr std::uint32_t ofs1_address = described::OFS1::address;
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
