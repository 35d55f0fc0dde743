// SPDX-License-Identifier: Apache-2.0
// The command-issuing flash sequencer: P/E mode entry with its protections,
// the command issuing area, status bits, and the erase, program and blank
// check rules applied to the flash arrays. One model serves every chip that
// has it; what sets a chip apart is data (SequencerTraits, FlashLayout).
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - A locked sequencer (see below) ignores later commands until
//   clear_errors(), so that no command after an error reads as done.
// - A program command onto bytes that are not erased is refused with the
//   program error bit; nothing is written.
// - The configuration program command rewrites its 16 bytes whatever they held
//   (the areas have no erase).
// - FWEPROR is not guarded by PRCR.
//
// What it does as the silicon does:
// - Every error bit (illegal state, erase error, program error, access
//   error) comes with the command lock, bit 4 of the flash access status
//   register, which the drivers' error check tests first: an illegal state
//   (a command in the wrong mode, at the wrong address, in the wrong form or
//   while busy) is itself one of the errors that lock the sequencer, and
//   the lock ends only as the error bits are cleared.
// - The start and end address registers hold what is written to them, and
//   the sequencer takes them only as a command runs: the order of the two
//   writes does not matter.
//
// What it requires in time and order, as the silicon does:
// - A change of P/E mode takes SequencerTiming::pe_mode_change; the entry
//   register reads back the mode before it meanwhile, and a command started
//   before it ends is refused, and so is another write of the register.
// - The flash arrays are closed to the core from the first write that leaves
//   read mode until read mode has been reached again.
// - Each command's address registers (the start address, and for a blank
//   check the end address) are written for it, before its first byte.
// - The blank check status is read only once the sequencer is ready.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chips/address_map.hpp"
#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/pe_mode.hpp"
#include "chips/register.hpp"
#include "chips/sequencer/clock_generator.hpp"
#include "chips/sequencer/registers.hpp"

namespace orvel::chips::sequencer {

// Flash clock and permission registers at power-on. The chips' defaults:
// P/E entry protected and not permitted.
struct FlashControlRegisters {
    std::uint8_t fckmhz = 0;  // where the chip has FCKMHZ
    std::uint16_t fpckar = 0;
    std::uint16_t fmeprot = fmeprot_protected;  // where the chip has FMEPROT
    std::uint8_t fwepror = 0x02;
};

struct SequencerTiming {
    emu::Picoseconds pe_mode_change = 5 * emu::kPicosecondsPerMicrosecond;  // a change of the P/E mode entry register
    std::uint32_t ready_after_reads = 0;        // status reads that show busy after a command
    std::uint32_t buffer_free_after_reads = 0;  // status reads that show the data buffer full after a halfword
};

// What one chip's sequencer has of its own.
struct SequencerTraits {
    SequencerRegisters registers;
    // The flash start address register value of the first data flash byte.
    std::uint32_t data_flash_sequencer_base;
    std::uint32_t config_unit_alignment;  // where a configuration unit may start
    // Whether a configuration unit may start so close to the end of its area
    // that it reaches past it; the bytes past the end must then be padding.
    bool config_unit_may_pass_area_end;
    std::uint64_t flash_clock_max_hz;  // the lowest is 4 MHz on every chip
};

// The arrays the sequencer erases and programs.
struct FlashLayout {
    std::vector<FlashArray*> code_flash;  // the linear area, or the lower and upper half
    FlashArray* code_config;              // programmed in code flash P/E mode
    FlashArray* data_flash;
    FlashArray* data_config;  // programmed in data flash P/E mode; nullptr where the chip has none
};

enum class CommandKind { block_erase, program, config_program, blank_check };

struct IssuedCommand {
    CommandKind kind;
    std::uint32_t address;           // flash start address register
    std::uint32_t end_address;       // flash end address register for a blank check, else 0
    std::vector<std::uint8_t> data;  // the bytes of the data halfwords, in order
    bool carried_out;                // false when refused, failed or never finished
};

class Sequencer {
public:
    // Throws std::invalid_argument for a layout without code flash, code flash
    // configuration area or data flash.
    Sequencer(const SequencerTraits& traits, const FlashLayout& layout, const FlashControlRegisters& initial,
              SequencerTiming timing, const ClockGenerator& clock, const emu::EmulatedTime& time, ViolationLog& violations);

    const SequencerRegisters& registers() const { return traits_.registers; }
    // An access of one of the sequencer's registers; false for a register
    // that is not the sequencer's (one lookup answers both). The value read
    // comes back through `value`: an optional return would pass through
    // memory on every status poll.
    bool read(const Register& reg, std::uint32_t& value);
    bool write(const Register& reg, unsigned width, std::uint32_t value);

    // Counts start afresh with each plan.
    void set_fault_plan(const FaultPlan& plan) { faults_.set(plan); }
    void raise_illegal_state() { illegal_state_ = true; }
    void raise_access_error() { access_error_ = true; }
    // What a status clear would do (the driver never issues one): error bits,
    // command lock and a hung command are cleared.
    void clear_errors();
    std::vector<std::string_view> error_bits_set() const;

    std::span<const IssuedCommand> commands() const { return commands_; }
    void clear_commands() { commands_.clear(); }
    void keep_commands(bool keep) { keep_commands_ = keep; }
    std::uint16_t mode() const { return pe_mode_.mode(); }
    // Whether the core may read the flash arrays now.
    bool arrays_readable() const { return pe_mode_.in_read_mode(); }

private:
    enum class Role {
        fwepror, command_area, access_status, start_address, end_address, flash_status,
        pe_mode, blank_status, fpckar, fckmhz, fmeprot,
    };
    enum class Expect { count, data, final };
    // A command's count is one byte: 255 data halfwords at most.
    static constexpr std::size_t most_data_bytes = 2 * 255;
    struct Pending {
        CommandKind kind;
        Expect expect;
        std::uint32_t halfwords_left = 0;
        std::array<std::uint8_t, most_data_bytes> data{};
        std::size_t size = 0;  // of data
    };

    std::optional<Role> role_of(std::uint32_t address) const {
        const Role* role = roles_.find(address);
        return role == nullptr ? std::nullopt : std::optional<Role>(*role);
    }
    bool busy() const { return never_ready_ || busy_reads_ > 0; }
    bool locked() const { return illegal_state_ || erase_error_ || program_error_ || access_error_; }
    std::uint32_t read(Role role);
    std::uint32_t read_status();
    [[gnu::noinline, gnu::cold]] void note_early_blank_status_read();
    void write_keyed(const Register& reg, std::uint8_t key, std::uint16_t& stored, std::uint32_t value);
    void write_mode(std::uint32_t value);
    void write_command_area(unsigned width, std::uint32_t value);
    void take_halfword(Pending& pending, std::uint32_t value);
    // Every case of a command area write, refusals included.
    [[gnu::noinline]] void write_command_area_in_full(unsigned width, std::uint32_t value);
    void begin(std::uint8_t code);
    void execute();
    // "program at 0x00010000", "blank check at 0x08000000 to 0x0800003F": a
    // command as its complaints name it.
    static std::string describe(const IssuedCommand& command);
    bool carry_out(const IssuedCommand& command, const DueFaults& due);
    std::optional<ChipFault> target_problem(const IssuedCommand& command, FlashArray*& target,
                                            std::uint32_t& chip_address) const;
    FlashArray* code_flash_at(std::uint32_t address, std::uint32_t length) const;
    std::optional<std::uint32_t> data_flash_address(std::uint32_t sequencer_address, std::uint32_t length) const;
    void check_flash_clock(const IssuedCommand& command);
    void complain(std::string text, Violation kind);
    void refuse(std::string text, Violation kind);
    void write_address(std::uint32_t& reg, bool& written, const char* name, std::uint32_t value);

    SequencerTraits traits_;
    AddressMap<Role> roles_;
    FlashLayout layout_;
    SequencerTiming timing_;
    const ClockGenerator& clock_;
    ViolationLog& violations_;
    FaultSchedule faults_;
    PeModeEntry pe_mode_;

    std::uint8_t fckmhz_;
    std::uint16_t fpckar_;
    std::uint16_t fmeprot_;
    std::uint8_t fwepror_;
    std::uint32_t start_address_ = 0;
    std::uint32_t end_address_ = 0;
    // Written since the last command began.
    bool start_address_written_ = false;
    bool end_address_written_ = false;
    std::uint8_t blank_status_ = 0;
    bool illegal_state_ = false;
    bool erase_error_ = false;
    bool program_error_ = false;
    bool access_error_ = false;
    bool never_ready_ = false;
    bool lock_reported_ = false;
    std::uint32_t busy_reads_ = 0;
    std::uint32_t buffer_full_reads_ = 0;
    std::optional<Pending> pending_;
    std::vector<IssuedCommand> commands_;
    bool keep_commands_ = true;
};

}  // namespace orvel::chips::sequencer
