// SPDX-License-Identifier: Apache-2.0
#include "chips/low_power/controller.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "chips/low_power/registers.hpp"
#include "image/hex.hpp"

namespace orvel::chips::low_power {
namespace {

// Emulates the flash controller behind its registers, turning the driver's register writes into
// changes of the flash arrays. Writing a command takes the path write_command, start, carry_out,
// and the arrays change within that one write; the done flag then follows through counted status
// reads and elapsed time. The driver has to enter a P/E mode, write the addresses and then the
// data, low half first, start the command, see it done and clear it. Refusals and failures gather
// in errors_, which blocks further commands until a reset, and wrong use is also recorded in the
// violation log.
std::string operation_name(OperationKind kind) {
    switch (kind) {
        case OperationKind::program: return "program";
        case OperationKind::blank_check: return "blank check";
        case OperationKind::sector_erase: return "sector erase";
        case OperationKind::area_erase: return "area erase";
        case OperationKind::extra_area: return "extra-area command";
    }
    return "operation";
}

// An address is written a halfword register at a time (shift 0: bits 15:0,
// 16: bits 31:16); each write keeps the other half.
void write_half(std::uint32_t& address, unsigned shift, std::uint16_t half) {
    // With address 0xFE000400, shift 16 and half 0x0001 the result is 0x00010400. The half is
    // widened before the shift so that it is not shifted as a signed int.
    address = (address & ~(std::uint32_t{0xFFFF} << shift)) | std::uint32_t{half} << shift;
}

// The word of the write data registers as bytes in memory order: the low
// halfword's first.
std::array<std::uint8_t, 4> data_bytes(std::uint16_t low, std::uint16_t high) {
    // Low 0x2211 and high 0x4433 give 11 22 33 44. A program command takes just the first bytes of
    // this, as many as its unit has.
    return {static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(high),
            static_cast<std::uint8_t>(high >> 8)};
}

// Both blank check codes become one kind; carry_out tells them apart again by the code kept in the
// operation. An empty result makes start refuse the command.
std::optional<OperationKind> command_kind(std::uint8_t code) {
    switch (code) {
        case command_program: return OperationKind::program;
        case command_blank_check_code:
        case command_blank_check_data: return OperationKind::blank_check;
        case command_sector_erase: return OperationKind::sector_erase;
        case command_area_erase: return OperationKind::area_erase;
    }
    return std::nullopt;
}

// Chooses which of the injected faults may strike a command. Extra-area commands count as
// programming, so a due program error hits them too.
CommandClass class_of(OperationKind kind) {
    switch (kind) {
        case OperationKind::sector_erase:
        case OperationKind::area_erase: return CommandClass::erase;
        case OperationKind::program:
        case OperationKind::extra_area: return CommandClass::program;
        case OperationKind::blank_check: return CommandClass::other;
    }
    return CommandClass::other;
}

// The figure the controller needs for a system clock: whole MHz rounded up,
// halved and offset above 32 MHz.
std::uint32_t clock_figure(std::uint64_t hz) {
    // A clock of 32 MHz gives 31, and 48 MHz gives 24 + 15 = 39.
    const std::uint64_t mhz = whole_mhz(hz);
    return static_cast<std::uint32_t>(mhz >= 33 ? mhz / 2 + 15 : mhz - 1);
}

}  // namespace

// The initial FISR value is in force from the start, unlike a later write, which needs a settled
// P/E mode for that. DFLCTL and FASR keep bit 0 alone.
Controller::Controller(Variant variant, const FlashLayout& layout, const ControllerRegisters& initial,
                       ControllerTiming timing, const ClockGenerator& clock, const emu::EmulatedTime& time,
                     ViolationLog& violations)
    : variant_(variant),
      layout_(layout),
      timing_(timing),
      clock_(clock),
      time_(time),
      violations_(violations),
      pe_mode_("controller", violations, time, timing.pe_mode_change),
      dflctl_(initial.dflctl & 1u),
      fpmcr_(initial.fpmcr),
      fasr_(initial.fasr & 1u),
      fisr_(initial.fisr),
      fisr_in_force_(initial.fisr) {}

// Leaving P/E mode by the entry register is not enough: the arrays stay unreadable until the FPMCR
// sequence has also set the read value.
bool Controller::arrays_readable() const { return pe_mode_.in_read_mode() && fpmcr_ == fpmcr_read; }

// This can differ from the figure in fisr_, which holds the last value written whether or not it
// took effect.
std::uint8_t Controller::clock_figure_in_force() const { return fisr_in_force_ & fisr_clock_figure; }

// There is room for one pending gap; a new one replaces a gap that no access has checked yet.
void Controller::ask_gap(emu::Picoseconds length, std::string after) {
    gap_ = Gap{time_.latest(), length, std::move(after)};
}

void Controller::check_gap(const Register& reg, AccessKind kind) {
    if (!gap_) return;
    // The gap is taken out before it is judged, so just the first access after it is measured and
    // a short wait gives one record.
    const Gap gap = *std::exchange(gap_, std::nullopt);
    // An access after exactly the required time passes.
    if (const emu::Picoseconds passed = time_.since(gap.since); passed < gap.length)
        violations_.record(Violation::wait_too_short,
                           std::string(kind == AccessKind::read ? "a read of " : "a write to ") + std::string(reg.title) +
                               " only " + emu::format_time(passed) + " after " + gap.after + ", which needs " +
                               emu::format_time(gap.length));
}

// Gives the done flag as the status register shows it. An idle channel can still show it for a
// while after being cleared.
bool Controller::done(const Channel& channel) const {
    if (channel.state == Handshake::idle) return dropping(channel);
    // An injected never-ready fault holds the flag down even when no busy reads remain.
    return !channel.never_done && channel.busy_reads == 0;
}

bool Controller::dropping(const Channel& channel) const {
    // Without a clearing time the flag was not up when the channel was cleared, so there is
    // nothing to drop.
    if (!channel.cleared_at) return false;
    // Both conditions hold the flag up: it drops once the reads are used up and the time has
    // passed.
    return channel.clearing_reads > 0 || time_.since(*channel.cleared_at) < timing_.done_flag_drop;
}

// A driver that goes on too early would take the old flag for the completion of its next command,
// so starts, mode changes and the end of the FPMCR sequence ask here first.
std::optional<ChipFault> Controller::flag_still_up() const {
    if (dropping(command_))
        return ChipFault{Violation::done_flag_still_up, "the done flag of the flash command register has not yet dropped"};
    if (dropping(extra_))
        return ChipFault{Violation::done_flag_still_up,
                         "the done flag of the extra-area command register has not yet dropped"};
    return std::nullopt;
}

std::uint16_t Controller::error_bits() const {
    // The internal fault is kept apart from errors_, so the reset, which zeroes errors_, does not
    // remove it.
    return static_cast<std::uint16_t>(errors_ | (internal_fault_ ? internal_error : 0));
}

std::vector<std::string_view> Controller::error_bits_set() const {
    // Bits the driver has already read are included, so an error can still be named after a reset
    // has cleared it. The next start forgets them.
    const std::uint16_t bits = static_cast<std::uint16_t>(error_bits() | errors_read_);
    std::vector<std::string_view> set;
    if ((bits & erase_error) != 0) set.emplace_back("erase error");
    if ((bits & program_error) != 0) set.emplace_back("program error");
    if ((bits & blank_check_error) != 0) set.emplace_back("blank check error");
    if ((bits & internal_error) != 0) set.emplace_back("internal error");
    return set;
}

// Reading has effects: the error status remembers what was seen, and the operation status moves
// both handshakes along.
std::uint32_t Controller::read(const Register& reg) {
    switch (reg.address) {
        case DFLCTL.address: return dflctl_;
        case FPMCR.address: return fpmcr_;
        case FASR.address: return fasr_;
        // After a successful program command this shows the next unit, as carry_out moves the
        // start address on.
        case START_LOW.address: return start_ & 0xFFFF;
        case START_HIGH.address: return start_ >> 16;
        case END_LOW.address: return end_ & 0xFFFF;
        case END_HIGH.address: return end_ >> 16;
        case FLASH_RESET.address: return in_reset_ ? 1 : 0;
        case DATA_LOW.address: return data_low_;
        case DATA_HIGH.address: return data_high_;
        case FISR.address: return fisr_;
        case ERROR_STATUS.address: {
            const std::uint16_t bits = error_bits();
            // Kept for error_bits_set, since the driver may reset the controller before anyone
            // asks which error it saw.
            errors_read_ |= bits;
            return bits;
        }
        case PE_MODE.address: return pe_mode_.read_back();
        case OPERATION_STATUS.address: {
            std::uint32_t status = 0;
            for (auto [channel, bit] : {std::pair{&command_, operation_done}, std::pair{&extra_, extra_operation_done}}) {
                // The status is taken before the counters move. With two busy reads, the first two
                // reads show the operation running and the third shows it done.
                if (done(*channel)) status |= bit;
                if (channel->state == Handshake::idle) {
                    // The read that uses up the last count still reports the flag as up.
                    if (channel->clearing_reads > 0) --channel->clearing_reads;
                } else if (channel->busy_reads > 0 && !channel->never_done) {
                    --channel->busy_reads;
                } else if (done(*channel)) {
                    // Set only by a read that returned the flag. The read that brings the busy
                    // count to zero did not, so it must not count as having seen completion.
                    channel->done_seen = true;
                }
            }
            return status;
        }
        default: return 0;
    }
}

// Registers take the low byte or halfword of the value; only the mode entry register gets it
// whole.
void Controller::write(const Register& reg, std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    const auto half = static_cast<std::uint16_t>(value);
    switch (reg.address) {
        case DFLCTL.address: dflctl_ = byte & 1u; break;
        case FPMCR.address: write_fpmcr(byte); break;
        case MODE_KEY.address:
            // A key in mid-sequence ends the running sequence with a record; if it is the right
            // key, a new sequence begins at once.
            if (sequence_ != Sequence::idle) break_sequence("a new unlock key");
            if (byte == fpmcr_unlock_key)
                sequence_ = Sequence::key;
            else
                violations_.record(Violation::wrong_key, "flash mode key register := " + hex(byte, 2) + " ignored: wrong unlock key");
            break;
        case FASR.address: fasr_ = byte & 1u; break;
        // The two halves are noted separately, because order_problem demands both since the last
        // mode change.
        case START_LOW.address: write_half(start_, 0, half); addresses_.start_low = true; break;
        case START_HIGH.address: write_half(start_, 16, half); addresses_.start_high = true; break;
        case END_LOW.address: write_half(end_, 0, half); addresses_.end_low = true; break;
        case END_HIGH.address: write_half(end_, 16, half); addresses_.end_high = true; break;
        case DATA_LOW.address:
            data_low_ = half;
            // A low half written after the high one does not repair the order: high_first stays
            // until the next command makes the data stale.
            if (write_data_ != WriteData::high_first) write_data_ = WriteData::low;
            break;
        case DATA_HIGH.address:
            data_high_ = half;
            // The high half completes the word only directly after a low one. A program command
            // then has its four bytes in register order.
            write_data_ = write_data_ == WriteData::low ? WriteData::low_then_high : WriteData::high_first;
            break;
        case FISR.address:
            fisr_ = byte;
            // Outside a settled P/E mode the value can be read back but does not take effect, and
            // check_clock later compares the figure still in force.
            if (in_settled_pe_mode()) fisr_in_force_ = byte;
            break;
        case COMMAND.address: write_command(command_, false, byte); break;
        case EXTRA_COMMAND.address: write_command(extra_, true, byte); break;
        case FLASH_RESET.address:
            // Only entering reset needs a settled P/E mode; writing 0 to release it is accepted in
            // any mode.
            if ((byte & 1u) != 0 && !in_settled_pe_mode()) {
                violations_.record(Violation::reset_outside_pe_mode,
                                   "flash reset register := " + hex(byte, 2) + " ignored: the controller resets only in a P/E mode");
                break;
            }
            in_reset_ = (byte & 1u) != 0;
            // Entering reset clears the errors, both handshakes and the complaint lock. Addresses,
            // write data and the P/E mode are left as they are.
            if (in_reset_) {
                errors_ = 0;
                lock_reported_ = false;
                command_ = {};
                extra_ = {};
            }
            break;
        case PE_MODE.address: write_mode(value); break;
        default: break;
    }
}

// FPMCR itself changes only at the last step of a sequence, so abandoning one needs no restoring.
void Controller::break_sequence(const std::string& what) {
    sequence_ = Sequence::idle;
    violations_.record(Violation::sequence_interrupted, "FPMCR sequence broken by " + what + ": FPMCR stays " + hex(fpmcr_, 2));
}

// Unlock key, value, complement, value: any other order leaves FPMCR as it is.
void Controller::write_fpmcr(std::uint8_t value) {
    // For the value 0x12 the writes after the key are 0x12, 0xED, 0x12.
    const std::string what = "FPMCR := " + hex(value, 2);
    switch (sequence_) {
        case Sequence::idle:
            violations_.record(Violation::unlock_key_missing, what + " ignored: the unlock key was not written first");
            return;
        case Sequence::key:
            // Any value is accepted at this step; whether it fits the mode is judged when a
            // command runs.
            sequence_value_ = value;
            sequence_ = Sequence::value;
            return;
        case Sequence::value:
            // The cast is needed because ~ works on an int: without it the complement of 0x12
            // would be 0xFFFFFFED and match no byte.
            if (value == static_cast<std::uint8_t>(~sequence_value_)) {
                sequence_ = Sequence::complement;
                return;
            }
            break;
        case Sequence::complement:
            if (value == sequence_value_) {
                // The sequence is used up even if a done flag then blocks the change, so another
                // attempt has to start with the key.
                sequence_ = Sequence::idle;
                if (const auto up = flag_still_up()) {
                    violations_.record(up->kind, what + " ignored: " + up->text + ": FPMCR stays " + hex(fpmcr_, 2));
                    return;
                }
                fpmcr_ = value;
                // The two directions need different settling times, and the gap makes check_gap
                // measure the next access against the right one.
                if (value == fpmcr_read)
                    ask_gap(timing_.read_mode_settling, "the FPMCR sequence of read mode");
                else
                    ask_gap(timing_.pe_mode_settling, "the FPMCR sequence of " + hex(value, 2));
                return;
            }
            break;
    }
    // Wrong second and third values end up here. The offending byte is not taken as the start of a
    // new sequence.
    sequence_ = Sequence::idle;
    violations_.record(Violation::sequence_value_wrong, what + " breaks the FPMCR sequence of " + hex(sequence_value_, 2) + ": FPMCR stays " +
                       hex(fpmcr_, 2));
}

// Gathers the reasons against a change and hands them to pe_mode_, which decides whether the
// written value takes effect.
void Controller::write_mode(std::uint32_t value) {
    PeModeEntry::Hold hold;
    // An uncleared operation is named before a flag that is still dropping, since only one reason
    // can be passed on.
    if (command_.state != Handshake::idle || extra_.state != Handshake::idle)
        hold.busy = ChipFault{Violation::controller_busy, "an operation is not cleared"};
    else
        hold.busy = flag_still_up();
    // Without the data flash enabled, only entry to its own P/E mode is held back; read mode and
    // code flash P/E mode stay open.
    if ((value & 0xFF) == data_pe_mode && dflctl_ == 0)
        hold.entry_refused = ChipFault{Violation::flash_disabled, "DFLCTL does not enable the data flash"};
    // A change of the chip's operating mode refuses the write outright, before pe_mode_ sees it.
    if (const auto transition = clock_.mode_transition()) {
        violations_.record(Violation::mode_change_in_progress,
                           "P/E mode entry register := " + hex(value, 4) + " ignored: " + *transition);
        return;
    }
    const std::uint16_t before = mode();
    // A refused write or one that names the present mode leaves the noted addresses valid and
    // starts no gap.
    if (!pe_mode_.write(value, hold) || mode() == before) return;
    // Addresses count for one stay in a mode, so both must be written again after each change.
    addresses_ = {};
    if (mode() == data_pe_mode) ask_gap(timing_.data_flash_entry, "the entry register took data flash P/E mode");
}

// A channel goes from idle to started by a start byte, to acknowledged by the same code without
// the start bit, and back to idle by 0. Writing 0 straight after the start is also accepted.
void Controller::write_command(Channel& channel, bool extra, std::uint8_t value) {
    // Built only for a complaint: this is the path of every unit.
    const auto note = [&](std::string_view problem, Violation kind) {
        violations_.record(kind, std::string(extra ? "extra-area command register" : "flash command register") + " := " +
                                     hex(value, 2) + std::string(problem));
    };
    // Reset blocks every write to the command registers, including the 0 that clears.
    if (in_reset_) return note(" ignored: the controller is held in reset", Violation::held_in_reset);
    if ((value & command_start) != 0) {
        if (channel.state != Handshake::idle)
            return note(" ignored: the previous operation is not cleared", Violation::controller_busy);
        if (const auto up = flag_still_up()) return note(" ignored: " + up->text, up->kind);
        return start(channel, extra, value & 0x7F);
    }
    if (value == 0) {
        // Clearing too early is recorded but still carried out, so the channel is free afterwards.
        if (channel.state != Handshake::idle && !channel.done_seen)
            note(": cleared before the operation was seen complete", Violation::done_not_seen);
        // The flag must be sampled before the state becomes idle, because done() answers by a
        // different rule for an idle channel. If it was up, its drop begins now; if not, there is
        // nothing to wait for.
        const bool flag_up = channel.state != Handshake::idle && done(channel);
        channel.cleared_at = flag_up ? std::optional(time_.latest()) : std::nullopt;
        channel.clearing_reads = flag_up ? timing_.cleared_after_reads : 0;
        channel.state = Handshake::idle;
        return;
    }
    // The code is accepted once: repeated in the acknowledged state, it falls through to the
    // complaint below.
    if (channel.state == Handshake::started && value == channel.code) {
        if (!channel.done_seen) note(": written before the operation was seen complete", Violation::done_not_seen);
        channel.state = Handshake::acknowledged;
        return;
    }
    note(" ignored: neither a start, the running operation's code nor 0", Violation::not_a_command);
}

// Runs the checks that hold for every command, then carry_out for those of its kind. Refused
// commands occupy the channel too, so the driver still has to see them done and clear them.
void Controller::start(Channel& channel, bool extra, std::uint8_t code) {
    errors_read_ = 0;
    channel = Channel{Handshake::started, code, false, timing_.done_after_reads, false};
    const std::optional<OperationKind> kind = extra ? OperationKind::extra_area : command_kind(code);
    // An unknown code is logged as a program operation, merely because the record needs a kind;
    // its carried_out stays false.
    Operation operation{kind.value_or(OperationKind::program), code, extra ? 0 : start_, 0,
                        std::uint32_t{data_low_} | std::uint32_t{data_high_} << 16, false};
    // The end stays 0 for the other kinds, which do not use the end registers.
    if (kind == OperationKind::blank_check || kind == OperationKind::sector_erase || kind == OperationKind::area_erase)
        operation.end = end_;
    // The first reason that applies is the one reported, so the order sets what the driver's
    // author gets to read.
    if (!kind) {
        refuse("flash command register := " + hex(code | command_start, 2) + ": not a command", Violation::not_a_command);
    } else if (error_bits() != 0) {
        // Refused with the internal error, the bit every error check of the
        // drivers tests: an operation that did not run never reads as done.
        complain(describe(operation) + " ignored: the controller holds an error", Violation::locked_by_error);
        errors_ |= internal_error;
    } else if (pe_mode_.changing()) {
        refuse(describe(operation) + " refused: the change to " + pe_mode_name(mode()) + " is in progress",
               Violation::mode_change_in_progress);
    } else if (const auto transition = clock_.mode_transition()) {
        refuse(describe(operation) + " refused: " + *transition, Violation::mode_change_in_progress);
    } else {
        // Clock faults are recorded but do not stop the operation, which goes on to the checks of
        // its kind.
        check_clock(operation);
        // Asked for only here, so commands refused above do not reach the injected faults.
        const DueFaults due = faults_.next(class_of(*kind));
        channel.never_done = due.never_ready;
        operation.carried_out = carry_out(operation, due);
    }
    // Refused commands use up the data as well: every command that writes needs its data registers
    // written anew.
    write_data_ = WriteData::stale;
    if (keep_operations_) operations_.push_back(operation);
}

// What a command needs written before it: its unit's data, low halfword
// first; for the flash command register, the addresses since the P/E mode
// was entered (a program run then goes on from where the controller is).
std::optional<ChipFault> Controller::order_problem(OperationKind kind) const {
    if (kind == OperationKind::program || kind == OperationKind::extra_area) {
        // In data flash P/E mode a program command takes one byte, so the low half alone is
        // enough. Extra-area commands need the full word in any mode.
        const bool one_byte = kind == OperationKind::program && mode() == data_pe_mode;
        const bool fresh = write_data_ == WriteData::low_then_high || (one_byte && write_data_ == WriteData::low);
        if (!fresh)
            return write_data_ == WriteData::high_first
                       ? ChipFault{Violation::write_data_high_first,
                                   "the write data's high halfword was written before its low one"}
                       : ChipFault{Violation::write_data_missing, "no write data written since the last command"};
    }
    // The command code alone selects the configuration words, so no address is needed.
    if (kind == OperationKind::extra_area) return std::nullopt;
    if (!addresses_.start_low || !addresses_.start_high)
        return ChipFault{Violation::address_not_written,
                         "the start address was not written since " + pe_mode_name(mode()) + " was entered"};
    // A program command covers one unit from the start address and has no end to check.
    if (kind != OperationKind::program && (!addresses_.end_low || !addresses_.end_high))
        return ChipFault{Violation::address_not_written,
                         "the end address was not written since " + pe_mode_name(mode()) + " was entered"};
    return std::nullopt;
}

// "program 0x01 at 0x00000800", "sector erase 0x04 at 0xFE000400 to 0xFE0007FF".
std::string Controller::describe(const Operation& operation) const {
    std::string what = operation_name(operation.kind) + " " + hex(operation.code, 2);
    if (operation.kind == OperationKind::extra_area) return what;
    what += " at " + hex(operation.start);
    if (operation.kind != OperationKind::program) what += " to " + hex(operation.end);
    return what;
}

// The mode is tested before FPMCR, because the FPMCR value that counts as right depends on the
// mode needed.
std::optional<ChipFault> Controller::mode_problem(bool code_flash) const {
    if (mode() == read_mode) return ChipFault{Violation::in_read_mode, "the controller is in read mode"};
    const std::uint16_t needed = code_flash ? code_pe_mode : data_pe_mode;
    if (mode() != needed)
        return ChipFault{Violation::wrong_pe_mode, "it needs " + pe_mode_name(needed) + ", not " + pe_mode_name(mode())};
    const std::uint8_t fpmcr_needed = code_flash ? fpmcr_code_pe : fpmcr_data_pe;
    if (fpmcr_ != fpmcr_needed)
        return ChipFault{Violation::pe_mode_setting_wrong, "FPMCR holds " + hex(fpmcr_, 2) + " where " +
                                                               pe_mode_name(mode()) + " needs " + hex(fpmcr_needed, 2)};
    return std::nullopt;
}

std::optional<ChipFault> Controller::program_problem(std::uint32_t unit, FlashArray*& target,
                                                    std::uint32_t& address) const {
    const bool code = mode() == code_pe_mode;
    // The array wanted is derived from the present mode, as one program command serves both
    // arrays. In read mode the argument does not matter: that answer comes first.
    if (auto problem = mode_problem(code || mode() == read_mode)) return problem;
    if (fasr_ != 0) return ChipFault{Violation::area_selection_wrong, "FASR selects the configuration area"};
    if (start_ % unit != 0)
        return ChipFault{Violation::not_on_unit_boundary, "not on a " + std::to_string(unit) + "-byte write unit boundary"};
    target = code ? layout_.code_flash : layout_.data_flash;
    // Data flash has a different address in P/E mode than in normal reads: data_flash_pe_base +
    // 0x400 becomes data_flash_base + 0x400.
    address = code ? start_ : start_ - data_flash_pe_base + data_flash_base;
    // A start below the P/E base would wrap round in the subtraction, so it is caught before the
    // array is asked.
    if ((!code && start_ < data_flash_pe_base) || !target->contains(address, unit))
        return ChipFault{Violation::no_flash_there,
                         std::string("no ") + (code ? "code" : "data") + " flash at P/E address " + hex(start_)};
    return std::nullopt;
}

std::optional<ChipFault> Controller::range_problem(bool erase, FlashArray*& target, std::uint32_t& first,
                                                  std::uint32_t& last) const {
    const bool code = mode() == code_pe_mode;
    if (auto problem = mode_problem(code || mode() == read_mode)) return problem;
    if (fasr_ != 0) return ChipFault{Violation::area_selection_wrong, "FASR selects the configuration area"};
    // The end address is inclusive, so equal addresses are a valid range of one byte. The test
    // also keeps the length below from wrapping.
    if (end_ < start_) return ChipFault{Violation::range_reversed, "the end address lies below the start address"};
    target = code ? layout_.code_flash : layout_.data_flash;
    const std::uint32_t base = code ? 0 : data_flash_pe_base;
    // For 0x0800 to 0x0FFF the length is 0x800. The part relative to the base is moved to the
    // addresses the array itself uses.
    if (start_ < base || !target->contains(start_ - base + target->base(), end_ - start_ + 1))
        return ChipFault{Violation::no_flash_there, std::string("the range is not all ") + (code ? "code" : "data") + " flash"};
    first = start_ - base + target->base();
    last = end_ - base + target->base();
    // A blank check may cover any range, an erase only whole blocks. The byte after the range must
    // begin a block, except at the end of the array, where no block follows.
    if (erase && (!target->block_at(first) || (last + 1 != target->end() && !target->block_at(last + 1))))
        return ChipFault{Violation::not_on_block_boundary, "the range does not start and end on block boundaries"};
    return std::nullopt;
}

// The configuration-area words each extra-area command writes. The Lorin
// chip keeps the setting of code 0x02 in two words, both rewritten.
std::vector<std::uint32_t> Controller::extra_area_words(std::uint8_t code) const {
    if (code == 0x02) {
        if (variant_ == Variant::lorin) return {config_area_base + 0x08, config_area_base + 0x10};
        return {config_area_base + 0x10};
    }
    // Consecutive codes lie 8 bytes apart: 0x05 gives offset 0x18 + 16 = 0x28.
    if (code >= 0x03 && code <= 0x06) return {config_area_base + 0x18 + 8u * (code - 0x03u)};
    // An empty list marks the code as unknown, which carry_out turns into a refusal.
    return {};
}

// Applies one operation; false when it did not take effect.
bool Controller::carry_out(const Operation& operation, const DueFaults& due) {
    // Sets an error bit without a record, as an injected fault is no misuse by the driver.
    const auto fail = [this](std::uint16_t bit) {
        errors_ |= bit;
        return false;
    };
    // No error bit is set: to the driver the operation just does not finish.
    if (due.never_ready) return false;
    if (due.illegal_state) return fail(internal_error);
    const auto refused = [&](const ChipFault& problem) {
        refuse(describe(operation) + " refused: " + problem.text, problem.kind);
        return false;
    };
    // Runs after the mode and address checks of each kind, so a wrong mode is reported rather than
    // an address missing because of it.
    const auto out_of_order = [&] {
        const auto problem = order_problem(operation.kind);
        if (problem) refused(*problem);
        return problem.has_value();
    };
    FlashArray* target = nullptr;
    switch (operation.kind) {
        case OperationKind::program: {
            const std::uint32_t unit = mode() == data_pe_mode ? data_flash_unit : code_flash_unit;
            std::uint32_t address = 0;
            if (const auto problem = program_problem(unit, target, address)) return refused(*problem);
            if (out_of_order()) return false;
            // An injected error strikes only a command that would otherwise have been tried, and
            // leaves the array and the start address alone.
            if (due.program_error) return fail(program_error);
            const auto bytes = data_bytes(data_low_, data_high_);
            if (target->program(address, std::span(bytes).first(unit)) == FlashArray::Outcome::not_erased) {
                // This is reported through complain, not refuse, because it has to show as a
                // program error and not as the internal error.
                complain(describe(operation) + " refused: the bytes are not erased", Violation::not_erased);
                return fail(program_error);
            }
            start_ += unit;  // the controller moves on to the next unit
            return true;
        }
        case OperationKind::blank_check: {
            const bool code_check = operation.code == command_blank_check_code;
            // Read mode is let through to range_problem, which names it as the cause instead of a
            // mismatch of command and mode.
            if (code_check != (mode() == code_pe_mode) && mode() != read_mode)
                return refused({Violation::wrong_pe_mode,
                                "command " + hex(operation.code, 2) + " is not the blank check of " + pe_mode_name(mode())});
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (const auto problem = range_problem(false, target, first, last)) return refused(*problem);
            if (out_of_order()) return false;
            // Finding data is a result, not a failure: the bit is set, yet the operation counts as
            // carried out.
            if (!target->is_erased(first, last - first + 1)) errors_ |= blank_check_error;
            return true;
        }
        case OperationKind::sector_erase:
        case OperationKind::area_erase: {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (const auto problem = range_problem(true, target, first, last)) return refused(*problem);
            if (out_of_order()) return false;
            if (due.erase_error) return fail(erase_error);
            // Blocks may differ in size, so each step asks for the size of the present one. The
            // 64-bit counter can pass the top of the 32-bit range without wrapping, which would
            // keep the loop going.
            for (std::uint64_t block = first; block <= last; block += *target->block_at(static_cast<std::uint32_t>(block)))
                target->erase_block(static_cast<std::uint32_t>(block));
            return true;
        }
        case OperationKind::extra_area: {
            // Extra-area commands run in code flash P/E mode, though they write neither of the two
            // flash arrays.
            if (const auto problem = mode_problem(true)) return refused(*problem);
            // The opposite of the other commands, which demand that FASR does not select this
            // area.
            if (fasr_ == 0) return refused({Violation::area_selection_wrong, "FASR does not select the configuration area"});
            if (dflctl_ == 0) return refused({Violation::flash_disabled, "DFLCTL does not enable the configuration area"});
            const auto words = extra_area_words(operation.code);
            if (words.empty()) return refused({Violation::not_a_command, "not an extra-area command"});
            if (out_of_order()) return false;
            if (due.program_error) return fail(program_error);
            const auto bytes = data_bytes(data_low_, data_high_);
            // Where a code has two words, both receive the same four bytes. They are overwritten
            // without an erase check.
            for (std::uint32_t word : words) layout_.config_area->overwrite(word, bytes);
            return true;
        }
    }
    return false;
}

void Controller::check_clock(const Operation& operation) {
    const std::vector<ChipFault> faults = clock_.programming_faults();
    // The faults come without context, so each is prefixed with the operation it affects.
    for (const ChipFault& fault : faults) violations_.record(fault.kind, describe(operation) + ": " + fault.text);
    const auto hz = clock_.system_clock_hz();
    // Without a system clock there is no figure to compare; that fault was already recorded above.
    if (!hz) return;
    const std::uint32_t figure = clock_figure(*hz);
    // Compares the figure in force, not the last one written. If the two differ, the message says
    // "in force" so that it does not seem to contradict FISR.
    if (clock_figure_in_force() != figure)
        violations_.record(Violation::clock_figure_wrong,
                           describe(operation) + ": FISR holds clock figure " + std::to_string(clock_figure_in_force()) +
                               (clock_figure_in_force() == (fisr_ & fisr_clock_figure) ? "" : " in force") +
                               " but the system clock of " + std::to_string(*hz) + " Hz needs " + std::to_string(figure));
}

void Controller::refuse(const std::string& text, Violation kind) {
    // The bit is set before the complaint, so that complain sees an error held and silences the
    // ones that follow.
    errors_ |= internal_error;
    complain(text, kind);
}

// Once the controller holds an error, only the first complaint is worth a
// line: what follows until the reset is that fault's wake.
void Controller::complain(std::string text, Violation kind) {
    // Both conditions are needed: a complaint made while no error is held must not silence the
    // next one.
    if (error_bits() != 0 && lock_reported_) return;
    violations_.record(kind, std::move(text));
    lock_reported_ = error_bits() != 0;
}

}  // namespace orvel::chips::low_power
