// SPDX-License-Identifier: Apache-2.0
// The registers of the low-power chips (Lorin, Lesta): the clock registers
// of their own, the option setting word, and the flash controller, driven
// through dedicated address, data and command registers. The driver
// (drivers/low_power/FlashPrg.cpp) and the chip model (host/chips/low_power/)
// both use these descriptions.
//
// Freestanding, constexpr only.
#pragma once

#include <cstdint>

#include "drivers/common/clock_registers.hpp"
#include "drivers/common/pe_mode_entry.hpp"
#include "frame/registers.hpp"

namespace chip_registers::low_power {

using frame::Bit;
using frame::Field;

// Clock generator, operating mode and protection.
using PRCR = clocks::Prcr<0x4001E3FE>;
// Read as a byte; written as a byte or (the Lorin driver's clock change) a halfword.
struct SCKSCR : frame::Register<0x4001E026, frame::bits8, frame::bits8 | frame::bits16> {
    static constexpr const char* name = "SCKSCR";
    // Source codes.
    static constexpr std::uint8_t HOCO = 0;
    static constexpr std::uint8_t MOCO = 1;
    static constexpr std::uint8_t SUBCLOCK = 2;
    static constexpr std::uint8_t MAIN_OSC = 3;
    static constexpr std::uint8_t SUBCLOCK_2 = 4;  // the sub-clock again
    static constexpr std::uint8_t SOURCE_BITS = 7;  // the code bits the Lesta driver tests
};
struct SCKDIVCR : clocks::SckdivcrRegister {
    // The system clock: the source shifted right by the field (7 selects none).
    using SYSTEM = Field<24, 3>;
    using SYSTEM_BYTE = Field<24, 8>;  // the Lorin driver takes the whole byte as the shift
    // Settings of every divider at once.
    static constexpr std::uint32_t UNDIVIDED = 0x00000000;
    static constexpr std::uint32_t BY_2 = 0x01000101;
    static constexpr std::uint32_t BY_4 = 0x02000202;
};
using clocks::HOCOCR;
using clocks::MOCOCR;
using clocks::OPCCR;
using clocks::OSCSF;
using clocks::SOPCCR;

// The option setting word in code flash. The chip reads it at reset: its
// HOCO field as found then sets the HOCO frequency.
struct OFS1 : frame::ReadOnly<0x00000404, std::uint32_t> {
    static constexpr const char* name = "OFS1";
    using HOCO_FREQUENCY = Field<12, 3>;
    // HOCO frequency by that field; 0: the field selects none.
    static constexpr std::uint32_t HOCO_HZ[8] = {24000000, 0, 32000000, 0, 48000000, 64000000, 0, 0};
    static constexpr std::uint32_t MOCO_FALLBACK = 7;  // a clock change selects MOCO
    static constexpr std::uint32_t HALVED = 5;         // 64 MHz, run at 32 MHz
};

// Flash controller.
struct DFLCTL : frame::ReadWrite<0x407EC090, std::uint8_t> {
    static constexpr const char* name = "DFLCTL";
    using ENABLE = Bit<0>;  // the data flash (and the extra-area commands) enabled
};
// The flash mode, written only through the protected sequence: MODE_KEY,
// value, complement, value.
struct FPMCR : frame::ReadWrite<0x407EC100, std::uint8_t> {
    static constexpr const char* name = "FPMCR";
    static constexpr std::uint8_t READ_MODE = 0x08;
    static constexpr std::uint8_t CODE_FLASH_PE = 0x02;
    static constexpr std::uint8_t DATA_FLASH_PE = 0x10;
};
struct FASR : frame::ReadWrite<0x407EC104, std::uint8_t> {
    static constexpr const char* name = "FASR";
    using CONFIG_AREA = Bit<0>;  // operations address the configuration area
};
struct START_ADDRESS_LOW : frame::ReadWrite<0x407EC108, std::uint16_t> {
    static constexpr const char* name = "START_ADDRESS_LOW";
    static constexpr const char* title = "flash start address register (bits 15:0)";
};
struct START_ADDRESS_HIGH : frame::ReadWrite<0x407EC110, std::uint16_t> {
    static constexpr const char* name = "START_ADDRESS_HIGH";
    static constexpr const char* title = "flash start address register (bits 31:16)";
};
// The start byte is START OR the code; then the code, then 0.
struct COMMAND : frame::WriteOnly<0x407EC114, std::uint8_t> {
    static constexpr const char* name = "COMMAND";
    static constexpr const char* title = "flash command register";
    static constexpr std::uint8_t START = 0x80;
    static constexpr std::uint8_t PROGRAM = 0x01;
    static constexpr std::uint8_t BLANK_CHECK_CODE = 0x03;
    static constexpr std::uint8_t BLANK_CHECK_DATA = 0x0B;
    static constexpr std::uint8_t SECTOR_ERASE = 0x04;
    static constexpr std::uint8_t AREA_ERASE = 0x06;
};
struct END_ADDRESS_LOW : frame::ReadWrite<0x407EC118, std::uint16_t> {
    static constexpr const char* name = "END_ADDRESS_LOW";
    static constexpr const char* title = "flash end address register (bits 15:0)";
};
struct END_ADDRESS_HIGH : frame::ReadWrite<0x407EC120, std::uint16_t> {
    static constexpr const char* name = "END_ADDRESS_HIGH";
    static constexpr const char* title = "flash end address register (bits 31:16)";
};
struct FLASH_RESET : frame::ReadWrite<0x407EC124, std::uint8_t> {
    static constexpr const char* name = "FLASH_RESET";
    static constexpr const char* title = "flash reset register";
};
struct OPERATION_STATUS : frame::ReadOnly<0x407EC12C, std::uint8_t> {
    static constexpr const char* name = "OPERATION_STATUS";
    static constexpr const char* title = "flash operation status register";
    using DONE = Bit<6>;        // of the command register's operation
    using EXTRA_DONE = Bit<7>;  // of the extra-area command register's
};
struct WRITE_DATA_LOW : frame::ReadWrite<0x407EC130, std::uint16_t> {
    static constexpr const char* name = "WRITE_DATA_LOW";
    static constexpr const char* title = "flash write data register (low halfword)";
};
struct WRITE_DATA_HIGH : frame::ReadWrite<0x407EC138, std::uint16_t> {
    static constexpr const char* name = "WRITE_DATA_HIGH";
    static constexpr const char* title = "flash write data register (high halfword)";
};
struct MODE_KEY : frame::WriteOnly<0x407EC180, std::uint8_t> {
    static constexpr const char* name = "MODE_KEY";
    static constexpr const char* title = "flash mode key register";
    static constexpr std::uint8_t FPMCR_UNLOCK = 0xA5;
};
struct FISR : frame::ReadWrite<0x407EC1D8, std::uint8_t> {
    static constexpr const char* name = "FISR";
    using CLOCK_FIGURE = Field<0, 6>;  // the other bits are kept
};
struct EXTRA_COMMAND : frame::WriteOnly<0x407EC1DC, std::uint8_t> {
    static constexpr const char* name = "EXTRA_COMMAND";
    static constexpr const char* title = "extra-area command register";
};
struct ERROR_STATUS : frame::ReadOnly<0x407EC1F0, std::uint16_t> {
    static constexpr const char* name = "ERROR_STATUS";
    static constexpr const char* title = "flash error status register";
    using ERASE_ERROR = Bit<0>;
    using PROGRAM_ERROR = Bit<1>;
    using BLANK_CHECK_ERROR = Bit<3>;
    using INTERNAL_ERROR = Bit<4>;
};
struct PE_MODE_ENTRY : pe_mode_entry::Register<0x407EFFB0> {
    static constexpr const char* name = "PE_MODE_ENTRY";
};

// Every register the chip model answers, the clock registers first.
using ClockRegisters = frame::RegisterList<PRCR, SCKDIVCR, SCKSCR, HOCOCR, MOCOCR, OSCSF, OPCCR, SOPCCR>;
using ControllerRegisters =
    frame::RegisterList<DFLCTL, FPMCR, FASR, START_ADDRESS_LOW, START_ADDRESS_HIGH, COMMAND, END_ADDRESS_LOW,
                        END_ADDRESS_HIGH, FLASH_RESET, OPERATION_STATUS, WRITE_DATA_LOW, WRITE_DATA_HIGH, MODE_KEY,
                        FISR, EXTRA_COMMAND, ERROR_STATUS, PE_MODE_ENTRY>;

}  // namespace chip_registers::low_power
