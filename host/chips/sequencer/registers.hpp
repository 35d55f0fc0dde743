// SPDX-License-Identifier: Apache-2.0
// What the chips with the command-issuing flash sequencer (the high-performance
// and mid-range chips) have in common, as the models take it from the
// sequencer family's register descriptions (drivers/sequencer/registers.hpp):
// the sequencer's registers as each chip kind places them, write keys,
// status bits, modes, command bytes and write units, and the clock registers
// both put at the same addresses.
#pragma once

#include <cstdint>
#include <optional>

#include "chips/clock_parts.hpp"
#include "chips/pe_mode.hpp"
#include "chips/register.hpp"
#include "drivers/sequencer/registers.hpp"

namespace orvel::chips::sequencer {

namespace described = chip_registers::sequencer;

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte (PRCR's is the clock generators' prcr_key).
inline constexpr std::uint8_t fpckar_key = described::FPCKAR_KEY;
inline constexpr std::uint8_t fmeprot_key = described::FMEPROT_KEY;

// Clock generator and operating mode control: the shared clock registers,
// and these chips' own; each chip adds PRCR and its own.
using chips::HOCOCR;
using chips::MOCOCR;
using chips::OPCCR;
using chips::OSC_STABLE;
using chips::SCKDIVCR;
inline constexpr Register SCKSCR = describe<described::SCKSCR>();
// (Where the chips differ, in the multiplier's width, is their clock design.)
inline constexpr Register PLLCCR = describe<described::Pllccr<8>>();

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
};

// The entries of a chip kind's placement of the sequencer's registers
// (Placed: a described::Registers<...>), with FCKMHZ where the chip has it
// (an address of its own) and FMEPROT where it has that.
template <typename Placed>
constexpr SequencerRegisters sequencer_registers_of(std::optional<Register> fckmhz, bool has_fmeprot) {
    return {
        .fwepror = describe<typename Placed::FWEPROR>(),
        .command_area = describe<typename Placed::FACI>(),
        .access_status = describe<typename Placed::FASTAT>(),
        .start_address = describe<typename Placed::FSADDR>(),
        .end_address = describe<typename Placed::FEADDR>(),
        .flash_status = describe<typename Placed::FSTATR>(),
        .pe_mode = describe<typename Placed::FENTRYR>(),
        .blank_status = describe<typename Placed::FBCSTAT>(),
        .fpckar = describe<typename Placed::FPCKAR>(),
        .fckmhz = fckmhz,
        .fmeprot = has_fmeprot ? std::optional(describe<typename Placed::FMEPROT>()) : std::nullopt,
    };
}

// PLLCCR: the PLL runs from HOCO, else from the main oscillator.
inline constexpr std::uint16_t pll_from_hoco = described::Pllccr<8>::FROM_HOCO::mask;

// Sequencer register bits.
inline constexpr std::uint16_t fmeprot_protected = described::FmeprotFields::PROTECTED::mask;
inline constexpr std::uint8_t fwepror_permitted = described::FweprorValues::PERMITTED;
inline constexpr std::uint32_t status_ready = described::FstatrFields::READY::mask;
inline constexpr std::uint32_t status_illegal_state = described::FstatrFields::ILLEGAL_STATE::mask;
inline constexpr std::uint32_t status_erase_error = described::FstatrFields::ERASE_ERROR::mask;
inline constexpr std::uint32_t status_program_error = described::FstatrFields::PROGRAM_ERROR::mask;
inline constexpr std::uint32_t status_buffer_full = described::FstatrFields::BUFFER_FULL::mask;
// Flash access status: the command lock that any error leaves (an access
// error among them).
inline constexpr std::uint8_t command_lock = described::FastatFields::ACCESS_ERROR::mask;
inline constexpr std::uint8_t not_blank = described::FbcstatFields::NOT_BLANK::mask;

// Sequencer modes, and the P/E mode entry register's key: the shared ones.
using chips::code_pe_mode;
using chips::data_pe_mode;
using chips::pe_mode_key;
using chips::read_mode;

// Command bytes.
inline constexpr std::uint8_t command_block_erase = described::FaciCommands::BLOCK_ERASE;
inline constexpr std::uint8_t command_program = described::FaciCommands::PROGRAM;
inline constexpr std::uint8_t command_config_program = described::FaciCommands::CONFIG_PROGRAM;
inline constexpr std::uint8_t command_blank_check = described::FaciCommands::BLANK_CHECK;
inline constexpr std::uint8_t command_final = described::FaciCommands::FINAL;
inline constexpr std::uint8_t config_program_halfwords = described::FaciCommands::CONFIG_PROGRAM_HALFWORDS;

// Write units of the program commands.
inline constexpr std::uint32_t code_flash_unit = described::CODE_UNIT;
inline constexpr std::uint32_t data_flash_unit = described::DATA_UNIT;
inline constexpr std::uint32_t config_unit = described::CONFIG_UNIT;

}  // namespace orvel::chips::sequencer
