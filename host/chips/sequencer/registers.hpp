// SPDX-License-Identifier: Apache-2.0
// What the chips with the command-issuing flash sequencer (the high-performance
// and mid-range chips) have in common: the sequencer's registers at the same
// offsets, write keys, status bits, modes, command bytes and write units, and
// the clock registers both put at the same addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chips/clock_parts.hpp"
#include "chips/pe_mode.hpp"
#include "chips/register.hpp"

namespace orvel::chips::sequencer {

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte (PRCR's is the clock generators' prcr_key).
inline constexpr std::uint8_t fpckar_key = 0x1E;
inline constexpr std::uint8_t fmeprot_key = 0xD9;

// Clock generator and operating mode control: the shared clock registers,
// and these chips' own; each chip adds PRCR and its own.
using chips::HOCOCR;
using chips::MOCOCR;
using chips::OPCCR;
using chips::OSC_STABLE;
using chips::SCKDIVCR;
inline constexpr Register SCKSCR{"SCKSCR", 0x4001E026, bits8, bits16};
inline constexpr Register PLLCCR{"PLLCCR", 0x4001E028, bits16, no_access};

// The sequencer's registers on one chip.
struct SequencerRegisters {
    Register fwepror;
    Register command_area;
    Register access_status;
    Register start_address;
    Register end_address;
    Register flash_status;
    Register pe_mode;
    Register blank_status;
    Register fpckar;
    std::optional<Register> fckmhz;   // on the chips that have it
    std::optional<Register> fmeprot;  // on the chips that have it

    // The registers there are, for the chip's register map.
    std::vector<Register> present() const {
        std::vector<Register> all{fwepror,  command_area, access_status, start_address, end_address,
                                  flash_status, pe_mode,  blank_status,  fpckar};
        if (fckmhz) all.push_back(*fckmhz);
        if (fmeprot) all.push_back(*fmeprot);
        return all;
    }
};

// Where a chip puts them: FWEPROR, the command issuing area and FCKMHZ each at
// an address of their own; the others at fixed offsets from a block base.
struct SequencerPlacement {
    std::uint32_t fwepror;
    std::uint32_t command_area;
    std::uint32_t block;
    std::optional<std::uint32_t> fckmhz;
    bool has_fmeprot;
};

constexpr SequencerRegisters place_sequencer_registers(const SequencerPlacement& at) {
    SequencerRegisters placed{
        .fwepror = {"FWEPROR", at.fwepror, bits8, bits8},
        .command_area = {"command issuing area", at.command_area, no_access, bits8 | bits16},
        .access_status = {"flash access status register", at.block + 0x010, bits8, no_access},
        .start_address = {"flash start address register", at.block + 0x030, bits32, bits32},
        .end_address = {"flash end address register", at.block + 0x034, bits32, bits32},
        .flash_status = {"flash status register", at.block + 0x080, bits32, no_access},
        .pe_mode = {"flash P/E mode entry register", at.block + 0x084, bits16, bits16},
        .blank_status = {"blank check status register", at.block + 0x0D4, bits8, no_access},
        .fpckar = {"FPCKAR", at.block + 0x0E4, bits16, bits16},
        .fckmhz = std::nullopt,
        .fmeprot = std::nullopt,
    };
    if (at.fckmhz) placed.fckmhz = Register{"FCKMHZ", *at.fckmhz, bits8, bits8};
    if (at.has_fmeprot) placed.fmeprot = Register{"FMEPROT", at.block + 0x044, bits16, bits16};
    return placed;
}

// PLLCCR: the PLL runs from HOCO, else from the main oscillator.
inline constexpr std::uint16_t pll_from_hoco = 1u << 4;

// Sequencer register bits.
inline constexpr std::uint16_t fmeprot_protected = 1u << 0;
inline constexpr std::uint8_t fwepror_permitted = 0x01;
inline constexpr std::uint32_t status_ready = 1u << 15;
inline constexpr std::uint32_t status_illegal_state = 1u << 14;
inline constexpr std::uint32_t status_erase_error = 1u << 13;
inline constexpr std::uint32_t status_program_error = 1u << 12;
inline constexpr std::uint32_t status_buffer_full = 1u << 10;
// Flash access status: the command lock that any error leaves (an access
// error among them).
inline constexpr std::uint8_t command_lock = 1u << 4;
inline constexpr std::uint8_t not_blank = 1u << 0;

// Sequencer modes, and the P/E mode entry register's key: the shared ones.
using chips::code_pe_mode;
using chips::data_pe_mode;
using chips::pe_mode_key;
using chips::read_mode;

// Command bytes.
inline constexpr std::uint8_t command_block_erase = 0x20;
inline constexpr std::uint8_t command_program = 0xE8;
inline constexpr std::uint8_t command_config_program = 0x40;
inline constexpr std::uint8_t command_blank_check = 0x71;
inline constexpr std::uint8_t command_final = 0xD0;
inline constexpr std::uint8_t config_program_halfwords = 0x08;

// Write units of the program commands.
inline constexpr std::uint32_t code_flash_unit = 128;
inline constexpr std::uint32_t data_flash_unit = 4;
inline constexpr std::uint32_t config_unit = 16;

}  // namespace orvel::chips::sequencer
