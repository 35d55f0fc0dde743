// SPDX-License-Identifier: Apache-2.0
// The part every register-level chip model shares: dispatch of bus accesses
// to named registers with their widths, the access trace, the stop reason for
// an access the chip cannot answer, the log of refused requests, and the flash
// arrays with their load and save.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chips/access_trace.hpp"
#include "chips/address_map.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/register.hpp"
#include "emulator/bus.hpp"

namespace orvel::chips {

// What a caller did that the chip refuses or would not survive, one kind for
// each rule the chip models check; the log's line for it gives the registers
// and values.
enum class Violation : std::uint8_t {
    wrong_key,                 // a keyed register written with the wrong key
    write_protected,           // a register written while its protection is closed
    clock_unusable,            // the system clock on a stopped oscillator or on no source
    oscillator_not_settled,    // an oscillator used, or its stable flag trusted, before its start-up time
    clock_over_mode_maximum,   // the core clock above what the operating mode allows, at any instant
    flash_clock_out_of_range,  // the flash clock outside its range when an operation starts
    clock_figure_wrong,        // the controller's clock figure does not match the clock
    wait_too_short,            // a required time between two register accesses not kept
    mode_change_in_progress,   // a mode written, or an operation started, while a mode change runs
    flash_read_closed,         // the array read while the controller is in P/E mode or changing mode

    // A step of a required register sequence missing or out of order.
    unlock_key_missing,           // a sequence's value written without its unlock key first
    sequence_interrupted,         // another access between the steps of a sequence
    sequence_value_wrong,         // a step of a sequence with a value other than the sequence's
    write_data_missing,           // a command without its write data written since the last one
    write_data_high_first,        // the write data's high halfword written before its low one
    address_not_written,          // a command without its start or end address written for it
    address_written_mid_command,  // an address register written while a command is being given
    status_read_early,            // a status read before the flash unit is ready to give it

    // From here on, requests the flash unit cannot take as made in its present
    // state (is_refused_request).
    operating_mode_unfit,            // an operation in an operating mode that cannot write the flash
    controller_busy,                 // a mode or command while the flash unit is busy
    done_flag_still_up,              // a mode or command before the last done flag has dropped
    done_not_seen,                   // a command register changed before its operation was seen done
    held_in_reset,                   // a command while the controller is held in reset
    locked_by_error,                 // a command while an earlier error locks the flash unit
    reset_outside_pe_mode,           // the flash reset asked for outside a P/E mode
    not_a_mode,                      // a mode value that is no mode of the flash unit
    pe_mode_left_not_via_read_mode,  // one P/E mode changed for another without read mode between
    pe_entry_protected,              // a P/E mode entry while its protection register forbids it
    pe_entry_not_permitted,          // a P/E mode entry its permission register does not permit
    flash_disabled,                  // the data flash or its area used while not enabled
    in_read_mode,                    // a command in read mode
    wrong_pe_mode,                   // a command in the P/E mode that cannot carry it out
    pe_mode_setting_wrong,           // a command while a mode setting register holds another mode's value
    area_selection_wrong,            // a command on one area while the other is selected
    not_a_command,                   // a command code that is no command
    write_width_wrong,               // a command area write of the wrong width for the step due
    halfword_count_wrong,            // a data halfword count the command cannot take
    final_command_missing,           // another value where the final command byte is due
    data_buffer_full,                // write data while the data buffer is full
    data_length_wrong,               // write data of another length than the write unit
    no_flash_there,                  // an address or range outside the flash of the mode
    not_on_block_boundary,           // an erase that does not start or end on a block boundary
    not_on_unit_boundary,            // a program off its write unit's boundary
    range_reversed,                  // a range that ends below its start
    data_past_area_end,              // data beyond the end of the area it programs
    not_erased,                      // a program onto bytes that are not erased
};

// "wrong write key", "oscillator not settled", ...: the kind for people.
std::string_view describe(Violation kind);
std::ostream& operator<<(std::ostream& out, Violation kind);

// A request the flash unit turned down or could not take as made, as a
// caller outside its contract may see; the rest are slips the caller's
// protocol must never make.
constexpr bool is_refused_request(Violation kind) { return kind >= Violation::operating_mode_unfit; }

// A violation found before it is logged: its kind and its line.
struct ChipFault {
    Violation kind;
    std::string text;
};

// One line per request the chip refused or a rule the caller broke, each
// with its kind; a clean run leaves it empty.
class ViolationLog {
public:
    void record(Violation kind, std::string text) {
        kinds_.push_back(kind);
        entries_.push_back(std::move(text));
    }
    const std::vector<std::string>& entries() const { return entries_; }
    const std::vector<Violation>& kinds() const { return kinds_; }
    void clear() {
        entries_.clear();
        kinds_.clear();
    }

private:
    std::vector<std::string> entries_;
    std::vector<Violation> kinds_;
};

class ChipModel : public emu::ChipBus {
public:
    ~ChipModel() override = default;
    ChipModel(const ChipModel&) = delete;
    ChipModel& operator=(const ChipModel&) = delete;

    std::span<const emu::DirectMemory> memories() const final { return memories_; }
    std::span<const emu::RegisterWindow> windows() const final { return windows_; }
    std::uint32_t read(std::uint32_t address, unsigned width) final;
    void write(std::uint32_t address, unsigned width, std::uint32_t value) final;
    std::optional<std::string> take_stop_reason() final;
    const bool* stop_pending() const final { return &stop_pending_; }

    AccessTrace& trace() { return trace_; }
    // Whether the model keeps what tests look at afterwards: the entries of
    // the access trace and the commands it carried out. A tool's run keeps
    // neither, so that its memory does not grow with the firmware; the
    // counts go on either way.
    void keep_records(bool keep) {
        trace_.keep_entries(keep);
        keep_command_records(keep);
    }
    const AccessTrace& trace() const { return trace_; }
    // The register at an address, as the chip's register descriptions name
    // it; nullptr where there is none.
    const Register* register_at(std::uint32_t address) const { return find(address); }
    // An access of the trace with the register's name: "W16 FENTRYR 0x4011E084
    // = 0xAA01" ("R32 ? 0x4011E000 = 0x0" where the chip has no register).
    std::string trace_line(const RegisterAccess& access) const;
    const std::vector<std::string>& violations() const { return violations_.entries(); }
    const std::vector<Violation>& violation_kinds() const { return violations_.kinds(); }
    void clear_violations() { violations_.clear(); }
    emu::EmulatedTime* emulated_time() final { return &time_; }
    const emu::EmulatedTime& time() const { return time_; }
    void connect(emu::MemoryGate* gate) final { gate_ = gate; }
    bool read_of_closed_memory(std::uint32_t address) final;

    // Faults the chip produces from now on, counted afresh: every model routes
    // the plan to the part that runs its commands, so that tools can inject
    // faults without knowing the model.
    virtual void set_fault_plan(const FaultPlan& plan) = 0;
    // The flash controller's error bits that are set now, named as the
    // drivers test them ("program error", ...): what a failed call left.
    virtual std::vector<std::string_view> error_bits_set() const { return {}; }

    // Flash bytes for tests and tools; std::out_of_range unless the range lies
    // inside one array.
    std::span<std::uint8_t> flash(std::uint32_t address, std::uint32_t length);

    // The contents of every array, in a file of this model's layout. Both throw
    // std::runtime_error with a one-line reason; a failed load changes nothing.
    void save_contents(std::ostream& out) const;
    void load_contents(std::istream& in);

protected:
    // Every register the chip answers; the model keeps its own copy.
    explicit ChipModel(std::span<const Register> registers);
    // Arrays must outlive the model; call once per array from the constructor.
    void attach(FlashArray& array);

    ViolationLog& violation_log() { return violations_; }
    emu::EmulatedTime& timeline() { return time_; }
    // Closes or opens every flash array to the core's reads; a read of a
    // closed array asks arrays_readable() and fails unless it says yes.
    void set_arrays_readable(bool readable) {
        if (readable != arrays_open_) change_arrays_readable(readable);
    }
    virtual bool arrays_readable() { return true; }
    virtual void keep_command_records(bool) {}

    virtual std::uint32_t read_register(const Register& reg, unsigned width) = 0;
    virtual void write_register(const Register& reg, unsigned width, std::uint32_t value) = 0;

private:
    const Register* find(std::uint32_t address) const { return register_at_.find_or(address, nullptr); }
    // What a refused access stops the call with: no register there, or a
    // width it does not have. Out of line: the path of every access stays short.
    [[gnu::noinline]] void refuse_access(const Register* reg, AccessKind kind, std::uint32_t address, unsigned width);
    // Both defined in chip_model.cpp, the only place that calls them.
    [[gnu::always_inline]] inline std::uint32_t answer_read(std::uint32_t address, unsigned width);
    [[gnu::noinline]] std::uint32_t read_and_stamp(std::uint32_t address, unsigned width);
    [[gnu::always_inline]] inline void carry_out_write(std::uint32_t address, unsigned width, std::uint32_t value);
    [[gnu::noinline]] void stamp_and_write(std::uint32_t address, unsigned width, std::uint32_t value);
    void change_arrays_readable(bool readable);
    void stop(std::string reason);

    std::vector<Register> registers_;  // sorted by address
    std::vector<emu::RegisterWindow> windows_;
    // The register at each address, in registers_: every access finds its
    // register at once.
    AddressMap<const Register*> register_at_;
    std::vector<FlashArray*> arrays_;
    std::vector<emu::DirectMemory> memories_;
    AccessTrace trace_;
    ViolationLog violations_;
    emu::EmulatedTime time_;
    emu::MemoryGate* gate_ = nullptr;
    bool arrays_open_ = true;
    std::optional<std::string> stop_reason_;
    bool stop_pending_ = false;  // stop_reason_ holds a reason
};

}  // namespace orvel::chips
