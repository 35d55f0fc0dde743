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
#include "chips/lp/clock_generator.hpp"
#include "chips/register.hpp"

namespace orvel::chips::lp {

enum class Variant { lorin, lesta };

// Controller registers at power-on.
struct ControllerRegisters {
    std::uint8_t dflctl = 0;
    std::uint8_t fpmcr = 0x08;
    std::uint8_t fasr = 0;
    std::uint8_t fisr = 0x00;

    friend bool operator==(const ControllerRegisters&, const ControllerRegisters&) = default;
};

struct ControllerTiming {
    emu::Picoseconds pe_mode_change = 0;    // a change of the P/E mode entry register
    std::uint32_t done_after_reads = 0;     // status reads that show an operation unfinished after its start
    std::uint32_t cleared_after_reads = 0;  // status reads that still show it done after the command is cleared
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
                                                        std::string(reg.name));
    }

    void set_fault_plan(const FaultPlan& plan) { faults_.set(plan); }
    // A standing internal error: shown, and keeping operations from taking
    // effect, until withdrawn; the flash reset does not clear it.
    void set_internal_fault(bool on) { internal_fault_ = on; }

    std::span<const Operation> operations() const { return operations_; }
    void clear_operations() { operations_.clear(); }
    std::uint16_t mode() const { return pe_mode_.mode(); }
    ControllerRegisters registers() const { return {dflctl_, fpmcr_, fasr_, fisr_}; }

private:
    enum class Sequence { idle, key, value, complement };
    enum class Handshake { idle, started, acknowledged };
    struct Channel {  // one of the two command registers and its done bit
        Handshake state = Handshake::idle;
        std::uint8_t code = 0;
        bool done_seen = false;
        std::uint32_t busy_reads = 0;
        std::uint32_t clearing_reads = 0;
        bool never_done = false;
    };

    bool done(const Channel& channel) const;
    std::uint16_t error_bits() const;
    void break_sequence(const std::string& what);
    void write_fpmcr(std::uint8_t value);
    void write_mode(std::uint32_t value);
    void write_command(Channel& channel, bool extra, std::uint8_t value);
    void start(Channel& channel, bool extra, std::uint8_t code);
    bool carry_out(const Operation& operation, const DueFaults& due);
    std::string describe(const Operation& operation) const;
    std::optional<std::string> program_problem(std::uint32_t unit, FlashArray*& target, std::uint32_t& address) const;
    std::optional<std::string> range_problem(bool erase, FlashArray*& target, std::uint32_t& first,
                                             std::uint32_t& last) const;
    std::optional<std::string> mode_problem(bool code_flash) const;
    std::vector<std::uint32_t> extra_area_words(std::uint8_t code) const;
    void check_clock(const Operation& operation);
    void refuse(const std::string& text);
    void complain(std::string text);

    Variant variant_;
    FlashLayout layout_;
    ControllerTiming timing_;
    const ClockGenerator& clock_;
    ViolationLog& violations_;
    FaultSchedule faults_;
    PeModeEntry pe_mode_;

    std::uint8_t dflctl_;
    std::uint8_t fpmcr_;
    std::uint8_t fasr_;
    std::uint8_t fisr_;
    Sequence sequence_ = Sequence::idle;
    std::uint8_t sequence_value_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
    std::uint16_t data_low_ = 0;
    std::uint16_t data_high_ = 0;
    std::uint16_t errors_ = 0;
    bool internal_fault_ = false;
    bool in_reset_ = false;
    bool lock_reported_ = false;
    Channel command_;
    Channel extra_;
    std::vector<Operation> operations_;
};

}  // namespace orvel::chips::lp
