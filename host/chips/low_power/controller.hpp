// SPDX-License-Identifier: Apache-2.0
// The flash controller of the low-power chips: P/E mode entry with the
// protected FPMCR sequence, the address, data and command registers, the
// operation handshakes, the error status and reset, and the erase, program
// and blank check rules applied to the flash arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/pe_mode.hpp"
#include "chips/low_power/clock_generator.hpp"
#include "chips/register.hpp"

namespace orvel::chips::low_power {

enum class Variant { lorin, lesta };

// Controller registers at power-on.
struct ControllerRegisters {
    std::uint8_t dflctl = 0;
    std::uint8_t fpmcr = 0x08;
    std::uint8_t fasr = 0;
    std::uint8_t fisr = 0x00;

    friend bool operator==(const ControllerRegisters&, const ControllerRegisters&) = default;
};

// How long the controller takes, and the gaps it needs between two accesses.
struct ControllerTiming {
    emu::Picoseconds pe_mode_change = 10 * emu::kPicosecondsPerMicrosecond;  // a change of the P/E mode entry register
    // From the last FPMCR write of its sequence to the next register access:
    // read mode, and the P/E modes.
    emu::Picoseconds read_mode_settling = 15 * emu::kPicosecondsPerMicrosecond;
    emu::Picoseconds pe_mode_settling = 2 * emu::kPicosecondsPerMicrosecond;
    // From the entry register taking data flash P/E mode to the next access.
    emu::Picoseconds data_flash_entry = 1 * emu::kPicosecondsPerMicrosecond;
    // From a command register cleared after its operation to its done flag
    // reading 0: meanwhile no command is started and no mode changed.
    emu::Picoseconds done_flag_drop = 1 * emu::kPicosecondsPerMicrosecond;
    std::uint32_t done_after_reads = 0;     // status reads that show an operation unfinished after its start
    std::uint32_t cleared_after_reads = 0;  // and these status reads still show it done after the command is cleared
};

// The arrays the controller erases, programs and blank-checks.
struct FlashLayout {
    FlashArray* code_flash;
    FlashArray* data_flash;
    FlashArray* config_area;
};

enum class OperationKind { program, blank_check, sector_erase, area_erase, extra_area };

struct Operation {
    OperationKind kind;
    std::uint8_t code;       // the command (or extra-area command) code
    std::uint32_t start;     // the flash start address register: P/E address (0 for extra-area commands)
    std::uint32_t end;       // the flash end address register for erases and blank checks, else 0
    std::uint32_t data;      // the write data register: low halfword, high halfword above it
    bool carried_out;        // false when refused, failed or never finished
};

class Controller {
public:
    Controller(Variant variant, const FlashLayout& layout, const ControllerRegisters& initial,
               ControllerTiming timing, const ClockGenerator& clock, const emu::EmulatedTime& time, ViolationLog& violations);

    std::uint32_t read(const Register& reg);
    void write(const Register& reg, std::uint32_t value);
    // Any register access but the next write of an FPMCR sequence breaks the
    // sequence; the chip tells the controller of every other access.
    void interrupt_sequence(const Register& reg, AccessKind kind) {
        if (sequence_ != Sequence::idle) break_sequence(std::string(kind == AccessKind::read ? "a read of " : "a write to ") +
                                                        std::string(reg.title));
    }
    // Every register access of the chip, before it takes effect: the gap the
    // access before it asked for has to have passed.
    void check_gap(const Register& reg, AccessKind kind);

    // Read mode, settled, with FPMCR for read mode: the arrays can be read.
    bool arrays_readable() const;

    void set_fault_plan(const FaultPlan& plan) { faults_.set(plan); }
    // The error bits set now or read by the driver since the last command
    // began (the driver clears them with a flash reset before it returns).
    std::vector<std::string_view> error_bits_set() const;
    // A standing internal error: shown, and keeping operations from taking
    // effect, until withdrawn; the flash reset does not clear it.
    void set_internal_fault(bool on) { internal_fault_ = on; }

    std::span<const Operation> operations() const { return operations_; }
    void clear_operations() { operations_.clear(); }
    void keep_operations(bool keep) { keep_operations_ = keep; }
    std::uint16_t mode() const { return pe_mode_.mode(); }
    bool changing_mode() const { return pe_mode_.changing(); }
    ControllerRegisters registers() const { return {dflctl_, fpmcr_, fasr_, fisr_}; }
    // The clock figure the controller works with: FISR as last written in a P/E mode.
    std::uint8_t clock_figure_in_force() const;

private:
    enum class Sequence { idle, key, value, complement };
    // The write data register since the last command: a unit is the low
    // halfword, then (for 4-byte units) the high one.
    enum class WriteData { stale, low, low_then_high, high_first };
    // A gap the next register access must keep after `after`.
    struct Gap {
        emu::Picoseconds since;
        emu::Picoseconds length;
        std::string after;
    };
    // Address registers written since the P/E mode was entered.
    struct AddressesWritten {
        bool start_low = false;
        bool start_high = false;
        bool end_low = false;
        bool end_high = false;
    };
    enum class Handshake { idle, started, acknowledged };
    struct Channel {  // one of the two command registers and its done bit
        Handshake state = Handshake::idle;
        std::uint8_t code = 0;
        bool done_seen = false;
        std::uint32_t busy_reads = 0;
        bool never_done = false;
        // Cleared after its operation: the done flag still shows until
        // done_flag_drop has passed since then and these reads are made.
        std::optional<emu::Picoseconds> cleared_at{};
        std::uint32_t clearing_reads = 0;
    };

    bool done(const Channel& channel) const;
    // Cleared after its operation, its done flag not yet dropped.
    bool dropping(const Channel& channel) const;
    // Why no command may start nor the mode change now: a done flag that has
    // not yet dropped after its command was cleared.
    std::optional<ChipFault> flag_still_up() const;
    std::uint16_t error_bits() const;
    void break_sequence(const std::string& what);
    void write_fpmcr(std::uint8_t value);
    void write_mode(std::uint32_t value);
    void write_command(Channel& channel, bool extra, std::uint8_t value);
    void start(Channel& channel, bool extra, std::uint8_t code);
    bool carry_out(const Operation& operation, const DueFaults& due);
    std::string describe(const Operation& operation) const;
    std::optional<ChipFault> program_problem(std::uint32_t unit, FlashArray*& target, std::uint32_t& address) const;
    std::optional<ChipFault> range_problem(bool erase, FlashArray*& target, std::uint32_t& first,
                                           std::uint32_t& last) const;
    std::optional<ChipFault> mode_problem(bool code_flash) const;
    std::optional<ChipFault> order_problem(OperationKind kind) const;
    bool in_settled_pe_mode() const { return mode() != read_mode && !pe_mode_.changing(); }
    void ask_gap(emu::Picoseconds length, std::string after);
    std::vector<std::uint32_t> extra_area_words(std::uint8_t code) const;
    void check_clock(const Operation& operation);
    void refuse(const std::string& text, Violation kind);
    void complain(std::string text, Violation kind);

    Variant variant_;
    FlashLayout layout_;
    ControllerTiming timing_;
    const ClockGenerator& clock_;
    const emu::EmulatedTime& time_;
    ViolationLog& violations_;
    FaultSchedule faults_;
    PeModeEntry pe_mode_;

    std::uint8_t dflctl_;
    std::uint8_t fpmcr_;
    std::uint8_t fasr_;
    std::uint8_t fisr_;
    std::uint8_t fisr_in_force_;
    Sequence sequence_ = Sequence::idle;
    std::optional<Gap> gap_;
    WriteData write_data_ = WriteData::stale;
    AddressesWritten addresses_;
    std::uint8_t sequence_value_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
    std::uint16_t data_low_ = 0;
    std::uint16_t data_high_ = 0;
    std::uint16_t errors_ = 0;
    std::uint16_t errors_read_ = 0;  // what the status showed since the last command began; a flash reset clears errors_
    bool internal_fault_ = false;
    bool in_reset_ = false;
    bool lock_reported_ = false;
    Channel command_;
    Channel extra_;
    std::vector<Operation> operations_;
    bool keep_operations_ = true;
};

}  // namespace orvel::chips::low_power
