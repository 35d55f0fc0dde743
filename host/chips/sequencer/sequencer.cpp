// SPDX-License-Identifier: Apache-2.0
#include "chips/sequencer/sequencer.hpp"

#include <algorithm>
#include <stdexcept>

#include "image/hex.hpp"

namespace orvel::chips::sequencer {
namespace {

std::string command_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::block_erase: return "block erase";
        case CommandKind::program: return "program";
        case CommandKind::config_program: return "configuration program";
        case CommandKind::blank_check: return "blank check";
    }
    // The switch has no default, so a kind without a case of its own falls out of it and is named
    // by this neutral word.
    return "command";
}

// Picks the class under which execute() asks for the next due fault. Configuration programs share
// the class of ordinary programs, so both draw on the same due faults; a blank check belongs to
// neither erase nor program.
CommandClass class_of(CommandKind kind) {
    switch (kind) {
        case CommandKind::block_erase: return CommandClass::erase;
        case CommandKind::program:
        case CommandKind::config_program: return CommandClass::program;
        case CommandKind::blank_check: return CommandClass::other;
    }
    return CommandClass::other;
}

// "a 16", "an 8": a figure with the article it is read with.
std::string with_article(std::uint32_t figure) {
    const std::string digits = std::to_string(figure);
    // A leading 8 covers 8, 80 and 800, while 11 and 18 must match whole: 8 gives "an 8", 18 gives
    // "an 18", 16 gives "a 16".
    const bool vowel_sound = digits.front() == '8' || figure == 11 || figure == 18;
    return (vowel_sound ? "an " : "a ") + digits;
}

// The limit itself is allowed. The report in check_flash_clock() spells this figure out as "4", so
// the two must change together.
constexpr std::uint64_t flash_clock_min_hz = 4'000'000;

// Passes the layout through so that it can stand in the constructor's initialiser list, where a
// bad layout throws before any command can use its pointers. A null data_config is let through:
// target_problem() tests for it on each configuration program.
const FlashLayout& checked(const FlashLayout& layout) {
    if (layout.code_flash.empty() || layout.code_config == nullptr || layout.data_flash == nullptr)
        throw std::invalid_argument("flash sequencer: the layout lacks code flash, its configuration area or data flash");
    return layout;
}

}  // namespace

// FPCKAR and FMEPROT start with their low byte only, as write_keyed() stores them, so the key byte
// never shows in a read. On a chip without FMEPROT the value is 0, which leaves the protection bit
// clear in write_mode().
Sequencer::Sequencer(const SequencerTraits& traits, const FlashLayout& layout, const FlashControlRegisters& initial,
                     SequencerTiming timing, const ClockGenerator& clock, const emu::EmulatedTime& time,
                     ViolationLog& violations)
    : traits_(traits),
      layout_(checked(layout)),
      timing_(timing),
      clock_(clock),
      violations_(violations),
      pe_mode_("sequencer", violations, time, timing.pe_mode_change),
      fckmhz_(initial.fckmhz),
      fpckar_(initial.fpckar & 0xFF),
      fmeprot_(traits.registers.fmeprot ? initial.fmeprot & 0xFF : 0),
      fwepror_(initial.fwepror) {
    const SequencerRegisters& r = traits_.registers;
    std::vector<std::pair<std::uint32_t, Role>> roles{
        {r.fwepror.address, Role::fwepror},           {r.command_area.address, Role::command_area},
        {r.access_status.address, Role::access_status}, {r.start_address.address, Role::start_address},
        {r.end_address.address, Role::end_address},   {r.flash_status.address, Role::flash_status},
        {r.pe_mode.address, Role::pe_mode},           {r.blank_status.address, Role::blank_status},
        {r.fpckar.address, Role::fpckar}};
    // The optional registers come last in the list, so should one share an address with a register
    // above, the one above keeps it.
    if (r.fckmhz) roles.emplace_back(r.fckmhz->address, Role::fckmhz);
    if (r.fmeprot) roles.emplace_back(r.fmeprot->address, Role::fmeprot);
    // Where two roles share an address, the first listed keeps it.
    std::ranges::reverse(roles);
    roles_ = AddressMap<Role>(roles);
}

// Forgets errors, the lock report, both countdowns and a half-entered command. The mode, the
// register values, the blank check result and the flags for written addresses stay as they are.
void Sequencer::clear_errors() {
    illegal_state_ = erase_error_ = program_error_ = access_error_ = never_ready_ = lock_reported_ = false;
    busy_reads_ = buffer_full_reads_ = 0;
    pending_.reset();
}

// A sequencer that never becomes ready is not listed, because that state has no error bit of its
// own. The views point at string literals, so they stay valid after the call.
std::vector<std::string_view> Sequencer::error_bits_set() const {
    std::vector<std::string_view> set;
    if (illegal_state_) set.emplace_back("illegal state");
    if (erase_error_) set.emplace_back("erase error");
    if (program_error_) set.emplace_back("program error");
    if (access_error_) set.emplace_back("access error");
    return set;
}

// False means that the address belongs to no sequencer register, and value is then left untouched.
bool Sequencer::read(const Register& reg, std::uint32_t& value) {
    const auto role = role_of(reg.address);
    if (!role) return false;
    value = read(*role);
    return true;
}

std::uint32_t Sequencer::read(Role role) {
    if (role == Role::flash_status) [[likely]] return read_status();  // every poll: no jump through the table
    switch (role) {
        case Role::fwepror: return fwepror_;
        case Role::fckmhz: return fckmhz_;
        case Role::fpckar: return fpckar_;
        case Role::fmeprot: return fmeprot_;
        case Role::pe_mode: return pe_mode_.read_back();
        case Role::start_address: return start_address_;
        case Role::end_address: return end_address_;
        case Role::flash_status: return read_status();
        // Whatever error caused the lock, the same single bit is shown; the kind of error has to
        // be read from the flash status, which in turn does not show an access error.
        case Role::access_status: return locked() ? command_lock : 0;
        case Role::blank_status:
            // An early read is reported but still answered. carry_out() stores the result as soon
            // as the final byte is taken, so the value is not held back until the sequencer is
            // ready.
            if (busy()) note_early_blank_status_read();
            return blank_status_;
        case Role::command_area: return 0;  // write-only
    }
    return 0;
}

void Sequencer::note_early_blank_status_read() {
    violations_.record(Violation::status_read_early, "blank check status register read before the sequencer is ready");
}

// Busy time is counted in reads of this register, so reading it changes state. With busy_reads_ at
// 2, two reads lack the ready bit and the third shows it. An extra read elsewhere would shorten
// the wait that a driver sees.
std::uint32_t Sequencer::read_status() {
    std::uint32_t status = 0;
    if (busy_reads_ > 0)
        --busy_reads_;
    else if (!never_ready_)
        status |= status_ready;
    // Counts down separately from the busy reads: with a count of 1, this read shows the buffer
    // full and the next one shows it free. Until the count is 0, another data halfword is refused.
    if (buffer_full_reads_ > 0) {
        --buffer_full_reads_;
        status |= status_buffer_full;
    }
    if (illegal_state_) status |= status_illegal_state;
    if (erase_error_) status |= status_erase_error;
    if (program_error_) status |= status_program_error;
    return status;
}

// True means only that the address is one of the sequencer's. A write with the wrong key, to a
// read-only register or refused as a command also returns true.
bool Sequencer::write(const Register& reg, unsigned width, std::uint32_t value) {
    const auto role = role_of(reg.address);
    if (!role) return false;
    if (*role == Role::command_area) [[likely]] {  // every data halfword: no jump through the table
        write_command_area(width, value);
        return true;
    }
    switch (*role) {
        case Role::fwepror: fwepror_ = static_cast<std::uint8_t>(value); break;
        case Role::fckmhz: fckmhz_ = static_cast<std::uint8_t>(value); break;
        case Role::fpckar: write_keyed(reg, fpckar_key, fpckar_, value); break;
        case Role::fmeprot: write_keyed(reg, fmeprot_key, fmeprot_, value); break;
        case Role::pe_mode: write_mode(value); break;
        case Role::start_address:
            write_address(start_address_, start_address_written_, "flash start address register", value);
            break;
        case Role::end_address:
            write_address(end_address_, end_address_written_, "flash end address register", value);
            break;
        case Role::command_area: write_command_area(width, value); break;
        case Role::access_status:
        case Role::flash_status:
        case Role::blank_status: break;  // read-only
    }
    return true;
}

// The whole value above the low byte must equal the key, so a value wider than 16 bits never
// matches. Were the key 0xAB, 0xAB32 would store 0x32, while 0x0032 would leave the register alone
// and be reported.
void Sequencer::write_keyed(const Register& reg, std::uint8_t key, std::uint16_t& stored, std::uint32_t value) {
    if (value >> 8 == key)
        stored = value & 0xFF;
    else
        violations_.record(Violation::wrong_key, std::string(reg.title) + " := " + hex(value, 4) + " ignored: wrong write key");
}

void Sequencer::write_address(std::uint32_t& reg, bool& written, const char* name, std::uint32_t value) {
    // The write is reported yet still takes effect. execute() reads the address registers only at
    // the final byte, so the command being entered will work on the new address.
    if (pending_)
        violations_.record(Violation::address_written_mid_command,
                           std::string(name) + " := " + hex(value) + " written in the middle of a command");
    reg = value;
    written = true;
}

// Gathers the reasons against a mode change and leaves the decision to the mode register. Being
// busy and being refused entry are handed over separately, and both may be set at once.
void Sequencer::write_mode(std::uint32_t value) {
    PeModeEntry::Hold hold;
    if (busy()) hold.busy = ChipFault{Violation::controller_busy, "the sequencer is busy"};
    // FMEPROT is looked at first, so where both registers forbid entry, only its reason is passed
    // on.
    if ((fmeprot_ & fmeprot_protected) != 0)
        hold.entry_refused = ChipFault{Violation::pe_entry_protected, "FMEPROT protects P/E mode entry"};
    else if (fwepror_ != fwepror_permitted)
        hold.entry_refused =
            ChipFault{Violation::pe_entry_not_permitted, "FWEPROR " + hex(fwepror_, 2) + " does not permit P/E"};
    // Going back to read mode drops a half-entered command; otherwise the next byte written would
    // be taken as its continuation instead of as a new command.
    if (pe_mode_.write(value, hold) && mode() == read_mode) pending_.reset();
}

// Once the sequencer is locked, only the first complaint is worth a line:
// what follows is the same fault's wake.
void Sequencer::complain(std::string text, Violation kind) {
    // Callers set their error bit before they complain, so the first complaint finds the sequencer
    // locked but not yet reported and gets through. An error set without a complaint, as by a due
    // fault, leaves the flag clear, and the next complaint is then recorded.
    if (locked() && lock_reported_) return;
    violations_.record(kind, std::move(text));
    lock_reported_ = locked();
}

// The error bit must be set before complain(), which otherwise would not note that the lock has
// been reported. Dropping the pending command ends the lifetime of the object behind any reference
// to it, so callers return straight after a refusal.
void Sequencer::refuse(std::string text, Violation kind) {
    illegal_state_ = true;
    pending_.reset();
    complain(std::move(text), kind);
}

void Sequencer::write_command_area(unsigned width, std::uint32_t value) {
    // The path of every data halfword, taken as the checks below would take it.
    if (pending_ && pending_->expect == Expect::data && width == 2 && !busy() && buffer_full_reads_ == 0) [[likely]]
        return take_halfword(*pending_, value);
    write_command_area_in_full(width, value);
}

// Stores the low byte first: 0x1234 becomes 0x34, 0x12. Callers must have checked the width, the
// busy state and the buffer before this.
void Sequencer::take_halfword(Pending& pending, std::uint32_t value) {
    pending.data[pending.size++] = static_cast<std::uint8_t>(value);
    pending.data[pending.size++] = static_cast<std::uint8_t>(value >> 8);
    // Only an ordinary program fills the buffer; the halfwords of a configuration program can
    // follow each other without a status read between them.
    if (pending.kind == CommandKind::program) buffer_full_reads_ = timing_.buffer_free_after_reads;
    // The count is at least 1 here, because a count of 0 goes straight to Expect::final, so the
    // decrement cannot wrap.
    if (--pending.halfwords_left == 0) pending.expect = Expect::final;
}

void Sequencer::write_command_area_in_full(unsigned width, std::uint32_t value) {
    const auto refuse_write = [&](const char* reason, Violation kind) {
        // Two hex digits per byte: an 8-bit write is shown with 2 digits, a 16-bit write with 4.
        refuse("command area := " + hex(value, static_cast<int>(2 * width)) + ": " + reason, kind);
    };
    // Tested before anything else, so a write while busy is refused whatever its width or place in
    // a command, and it locks the sequencer as any refusal does.
    if (busy()) return refuse_write("the sequencer is busy", Violation::controller_busy);
    if (!pending_) {
        if (width != 1) return refuse_write("16-bit write where a command byte is due", Violation::write_width_wrong);
        // Only the first byte of a command is held against a mode change in progress; the later
        // steps do not ask again.
        if (pe_mode_.changing())
            return refuse("command area := " + hex(value, 2) + ": the change to " + pe_mode_name(mode()) +
                              " is in progress",
                          Violation::mode_change_in_progress);
        return begin(static_cast<std::uint8_t>(value));
    }
    Pending& pending = *pending_;
    switch (pending.expect) {
        case Expect::count:
            if (width != 1) return refuse_write("16-bit write where the halfword count is due", Violation::write_width_wrong);
            // A configuration program's count is fixed and checked at once. An ordinary program's
            // count is taken as given, and its length is judged by target_problem() after the
            // final byte. A count of 64 collects 128 bytes, which passes only where the write unit
            // is 128.
            if (pending.kind == CommandKind::config_program && value != config_program_halfwords)
                return refuse_write("a configuration program command takes 8 halfwords", Violation::halfword_count_wrong);
            pending.halfwords_left = value;
            // With no data to wait for, a count of 0 leaves only the final byte due.
            pending.expect = value == 0 ? Expect::final : Expect::data;
            return;
        case Expect::data:
            if (width != 2) return refuse_write("8-bit write where a data halfword is due", Violation::write_width_wrong);
            if (buffer_full_reads_ > 0) return refuse_write("written while the data buffer is full", Violation::data_buffer_full);
            return take_halfword(pending, value);
        case Expect::final:
            if (width != 1 || value != command_final)
                return refuse_write("the final 0xD0 is due", Violation::final_command_missing);
            // execute() clears the pending command, so the reference above must not be used after
            // this call.
            return execute();
    }
}

// Erase and blank check wait for the final byte at once; the two program commands first take a
// count, then data. A missing address is reported but does not stop the command, which then uses
// what the register holds.
void Sequencer::begin(std::uint8_t code) {
    // A command starts at the addresses written for it; stale ones would
    // erase or program where the last command did.
    const auto expect_then = [this, code](CommandKind kind, Expect expect) {
        // Named only for a complaint: every command begins here.
        const auto what = [&] { return command_name(kind) + " command (" + hex(code, 2) + ")"; };
        if (!start_address_written_)
            violations_.record(Violation::address_not_written,
                               what() + " begun without the flash start address register written for it");
        if (kind == CommandKind::blank_check && !end_address_written_)
            violations_.record(Violation::address_not_written,
                               what() + " begun without the flash end address register written for it");
        // Each command uses up the address writes made for it, even if it is refused later, so the
        // next one needs its own. A byte that is no command does not get here and leaves the flags
        // alone.
        start_address_written_ = end_address_written_ = false;
        pending_ = Pending{kind, expect, 0, {}};
    };
    switch (code) {
        case command_block_erase: return expect_then(CommandKind::block_erase, Expect::final);
        case command_program: return expect_then(CommandKind::program, Expect::count);
        case command_config_program: return expect_then(CommandKind::config_program, Expect::count);
        case command_blank_check: return expect_then(CommandKind::blank_check, Expect::final);
        default: return refuse("command area := " + hex(code, 2) + ": not a command", Violation::not_a_command);
    }
}

void Sequencer::execute() {
    const Pending& pending = *pending_;
    // Copies what the command needs before the reset below destroys the pending one. The end
    // address is kept only for a blank check and is 0 for the others.
    IssuedCommand command{pending.kind, start_address_, pending.kind == CommandKind::blank_check ? end_address_ : 0,
                          {pending.data.begin(), pending.data.begin() + static_cast<std::ptrdiff_t>(pending.size)},
                          false};
    pending_.reset();
    // A locked sequencer carries nothing out and does not ask for a due fault, so an ignored
    // command uses none up. It is still recorded, with carried_out left false.
    if (locked()) {
        complain(describe(command) + " ignored: an earlier error locks the sequencer", Violation::locked_by_error);
    } else {
        check_flash_clock(command);
        command.carried_out = carry_out(command, faults_.next(class_of(command.kind)));
    }
    // The busy time follows refused and ignored commands as well as successful ones. When the
    // sequencer is never to be ready, the count is left alone, since read_status() then withholds
    // the ready bit anyway.
    if (!never_ready_) busy_reads_ = timing_.ready_after_reads;
    if (keep_commands_) commands_.push_back(std::move(command));
}

std::string Sequencer::describe(const IssuedCommand& command) {
    std::string what = command_name(command.kind) + " at " + hex(command.address);
    if (command.kind == CommandKind::blank_check) what += " to " + hex(command.end_address);
    return what;
}

// Applies one complete command; false when it did not take effect.
bool Sequencer::carry_out(const IssuedCommand& command, const DueFaults& due) {
    // Sets the error bit of a due fault and gives the false that carry_out() returns. Nothing is
    // recorded as a violation, because the driver did nothing wrong.
    const auto fail = [](bool& bit) {
        bit = true;
        return false;
    };
    // These three faults strike before the target is examined, and the first one due wins. Erase
    // and program errors are applied further down, only to a command that has passed its checks.
    if (due.never_ready) return fail(never_ready_);
    if (due.access_error) return fail(access_error_);
    if (due.illegal_state) return fail(illegal_state_);
    FlashArray* target = nullptr;
    std::uint32_t address = 0;
    // The target and address can be relied on only when no problem comes back; after a refusal the
    // target may be null.
    if (const auto problem = target_problem(command, target, address)) {
        refuse(describe(command) + " refused: " + problem->text, problem->kind);
        return false;
    }
    switch (command.kind) {
        case CommandKind::block_erase:
            if (due.erase_error) return fail(erase_error_);
            target->erase_block(address);
            return true;
        case CommandKind::program:
            if (due.program_error) return fail(program_error_);
            if (target->program(address, command.data) == FlashArray::Outcome::not_erased) {
                program_error_ = true;
                complain(describe(command) + " refused: the bytes are not erased", Violation::not_erased);
                return false;
            }
            return true;
        case CommandKind::config_program: {
            // A unit that reaches past the area (where the traits allow it)
            // has no cells for those bytes, so they must be padding.
            const auto inside = static_cast<std::size_t>(
                std::min<std::uint64_t>(command.data.size(), target->end() - address));
            const std::span<const std::uint8_t> data(command.data);
            if (!std::ranges::all_of(data.subspan(inside), [](std::uint8_t b) { return b == FlashArray::erased; })) {
                program_error_ = true;
                complain(describe(command) + " refused: data past the end of the area at " +
                             hex(static_cast<std::uint32_t>(target->end())),
                         Violation::data_past_area_end);
                return false;
            }
            if (due.program_error) return fail(program_error_);
            // Unlike an ordinary program, this does not require the cells to be erased first, and
            // it writes only the bytes that lie inside the area.
            target->overwrite(address, data.first(inside));
            return true;
        }
        case CommandKind::blank_check:
            // Both addresses belong to the range, hence the + 1: equal addresses check one byte. A
            // range that is not blank is a result, not an error, so the command still counts as
            // carried out.
            blank_status_ = target->is_erased(address, command.end_address - command.address + 1) ? 0 : not_blank;
            return true;
    }
    return false;
}

// The whole length must lie in one array. A range that runs from one array into the next gives
// null, even if the two adjoin.
FlashArray* Sequencer::code_flash_at(std::uint32_t address, std::uint32_t length) const {
    const auto found = std::ranges::find_if(layout_.code_flash, [&](FlashArray* a) { return a->contains(address, length); });
    return found == layout_.code_flash.end() ? nullptr : *found;
}

// Data flash P/E mode takes data flash addresses relative to the sequencer
// base of the chip's data flash.
std::optional<std::uint32_t> Sequencer::data_flash_address(std::uint32_t sequencer_address,
                                                           std::uint32_t length) const {
    // Below the base this difference wraps, but the first test on the next line rejects that case.
    // The 64-bit sum keeps an offset near the top of the 32-bit range from wrapping back inside
    // the array.
    const std::uint64_t offset = std::uint64_t{sequencer_address} - traits_.data_flash_sequencer_base;
    if (sequencer_address < traits_.data_flash_sequencer_base || offset + length > layout_.data_flash->size())
        return std::nullopt;
    // An address 0x40 above the sequencer base becomes the chip address 0x40 above the data flash
    // base.
    return layout_.data_flash->base() + static_cast<std::uint32_t>(offset);
}

// What makes the command wrong for the present mode and address; sets the
// array it works on and the chip address it starts at.
std::optional<ChipFault> Sequencer::target_problem(const IssuedCommand& command, FlashArray*& target,
                                                   std::uint32_t& chip_address) const {
    if (mode() == read_mode) return ChipFault{Violation::in_read_mode, "the sequencer is in read mode"};
    // With read mode ruled out, any mode other than code flash P/E is treated as data flash P/E.
    const bool code = mode() == code_pe_mode;
    const std::uint32_t start = command.address;
    const std::string region = code ? "code flash" : "data flash";
    // Code flash addresses are used as they stand, data flash addresses are translated. On failure
    // the target is null, so each caller must test the result before using it.
    const auto locate = [&](std::uint32_t length) {
        if (code) {
            target = code_flash_at(start, length);
            chip_address = start;
            return target != nullptr;
        }
        const auto address = data_flash_address(start, length);
        target = address ? layout_.data_flash : nullptr;
        chip_address = address.value_or(0);
        return address.has_value();
    };
    switch (command.kind) {
        case CommandKind::block_erase:
            // One byte is enough to find the array; the next check then demands that the address
            // is exactly the start of a block.
            if (!locate(1)) return ChipFault{Violation::no_flash_there, "no " + region + " block there in " + pe_mode_name(mode())};
            if (!target->block_at(chip_address)) return ChipFault{Violation::not_on_block_boundary, "not the start of a block"};
            return std::nullopt;
        case CommandKind::program: {
            const std::uint32_t unit = code ? code_flash_unit : data_flash_unit;
            if (command.data.size() != unit)
                return ChipFault{Violation::data_length_wrong, std::to_string(command.data.size()) + " bytes where the " +
                                                                   region + " write unit is " + std::to_string(unit)};
            if (!locate(unit)) return ChipFault{Violation::no_flash_there, "no " + region + " there in " + pe_mode_name(mode())};
            // Alignment is judged on the translated chip address, which for data flash differs
            // from the address written to the register.
            if (chip_address % unit != 0)
                return ChipFault{Violation::not_on_unit_boundary,
                                 "not on a " + std::to_string(unit) + "-byte write unit boundary"};
            return std::nullopt;
        }
        case CommandKind::config_program: {
            // In data flash P/E mode the command needs a configuration area of its own there; a
            // layout without one gives null and the refusal below. The address is not translated
            // in either mode.
            target = code ? layout_.code_config : layout_.data_config;
            if (target == nullptr)
                return ChipFault{Violation::wrong_pe_mode, "a configuration program needs code flash P/E mode"};
            chip_address = start;
            // Where a unit may pass the end, only its first byte has to lie inside the area, and
            // carry_out() then checks that the bytes beyond are padding.
            const std::uint32_t inside = traits_.config_unit_may_pass_area_end ? 1 : config_unit;
            if (!target->contains(start, inside))
                return ChipFault{Violation::no_flash_there, "outside the " + std::string(target->name())};
            if (start % traits_.config_unit_alignment != 0)
                return ChipFault{Violation::not_on_unit_boundary,
                                 "not on " + with_article(traits_.config_unit_alignment) + "-byte boundary"};
            return std::nullopt;
        }
        case CommandKind::blank_check:
            if (code) return ChipFault{Violation::wrong_pe_mode, "a blank check needs data flash P/E mode"};
            // Must come before the length is worked out, since end minus start would wrap for a
            // reversed range.
            if (command.end_address < start)
                return ChipFault{Violation::range_reversed, "the end address lies below the start address"};
            if (!locate(command.end_address - start + 1))
                return ChipFault{Violation::no_flash_there, "the range is not all data flash"};
            return std::nullopt;
    }
    return ChipFault{Violation::not_a_command, "unknown command"};
}

// The flash clock must lie in the flash's range and FCKMHZ (where the chip has
// it) and FPCKAR must hold it in whole MHz, rounded up. A wrong clock is
// reported, not refused. The texts are made only for a report: every command
// passes here.
void Sequencer::check_flash_clock(const IssuedCommand& command) {
    const auto hz = clock_.flash_clock_hz();
    // Both limits are themselves allowed. With no usable clock source there is no figure to
    // compare, so this check is skipped.
    if (hz && (*hz < flash_clock_min_hz || *hz > traits_.flash_clock_max_hz))
        violations_.record(Violation::flash_clock_out_of_range, describe(command) + ": the flash clock of " + std::to_string(*hz) + " Hz lies outside 4 to " +
                           std::to_string(traits_.flash_clock_max_hz / hz_per_mhz) + " MHz");
    // Runs even when there is no flash clock, so it has to stay ahead of the early return below.
    for (const ChipFault& fault : clock_.programming_faults())
        violations_.record(fault.kind, describe(command) + ": " + fault.text);
    if (!hz) return;
    const std::uint64_t mhz = whole_mhz(*hz);
    const auto clock = [&] {
        return " but the flash clock is " + std::to_string(*hz) + " Hz (" + std::to_string(mhz) + " MHz)";
    };
    // Each register is compared on its own, so one wrong clock setting can give two reports. For a
    // clock of 47.5 MHz both must hold 48.
    if (traits_.registers.fckmhz && fckmhz_ != mhz)
        violations_.record(Violation::clock_figure_wrong,
                           describe(command) + ": FCKMHZ holds " + std::to_string(fckmhz_) + clock());
    if (fpckar_ != mhz)
        violations_.record(Violation::clock_figure_wrong,
                           describe(command) + ": FPCKAR holds " + std::to_string(fpckar_) + clock());
}

}  // namespace orvel::chips::sequencer
