// SPDX-License-Identifier: Apache-2.0
#include "chips/chip_model.hpp"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "image/hex.hpp"

namespace orvel::chips {
namespace {

// Answers the register accesses of a modelled chip and gives access to its flash arrays. An access
// is looked up by address, its width checked against what the register allows, and then passed to
// read_register or write_register; otherwise it is refused through stop(), whose reason waits
// until take_stop_reason() fetches it. The trace counts refused accesses too. Arrays have to be
// attached before flash(), save_contents() or load_contents() can reach them, and the order of
// attaching is also their order in a contents file.
constexpr std::uint32_t window_size = 0x1000;
constexpr std::array<char, 8> contents_magic{'O', 'R', 'V', 'L', 'F', 'L', 'S', '1'};

// Widths other than 1, 2 and 4 are named in bytes, so 2 gives "16-bit" and 3 gives "3-byte".
std::string access_words(unsigned width) {
    return width == 1 || width == 2 || width == 4 ? std::to_string(width * 8) + "-bit" : std::to_string(width) + "-byte";
}

// Widths of 1 and 2 bytes give "8 or 16-bit". With no width allowed only "-bit" would be left,
// which is why width_problem deals with no_access first.
std::string width_list(Widths widths) {
    std::string text;
    for (unsigned width : {1u, 2u, 4u}) {
        if (!allows(widths, width)) continue;
        if (!text.empty()) text += " or ";
        text += std::to_string(width * 8);
    }
    return text + "-bit";
}

std::string width_problem(const Register& reg, AccessKind kind, unsigned width) {
    const bool reading = kind == AccessKind::read;
    const Widths widths = reading ? reg.read : reg.write;
    const std::string what = access_words(width) + (reading ? " read of " : " write to ") + std::string(reg.title) +
                             " (" + hex(reg.address) + ")";
    if (widths == no_access) return what + ": the register is " + (reading ? "write-only" : "read-only");
    return what + ": the register is " + (reading ? "read" : "written") + " " + width_list(widths);
}

// The lowest byte goes first whatever the host's byte order, as get_word expects: 0x4011E084 is
// written as 84 E0 11 40.
void put_word(std::ostream& out, std::uint32_t value) {
    const std::array<char, 4> bytes{static_cast<char>(value), static_cast<char>(value >> 8),
                                    static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    out.write(bytes.data(), bytes.size());
}

std::uint32_t get_word(std::istream& in, const char* what) {
    // Unsigned bytes, since a signed char of 0x84 would widen to 0xFFFFFF84 and spoil the upper
    // bits of the word.
    std::array<unsigned char, 4> bytes{};
    if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size()))
        throw std::runtime_error(std::string("flash contents: the file ends before ") + what);
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

std::string_view describe(Violation kind) {
    switch (kind) {
        case Violation::wrong_key: return "wrong write key";
        case Violation::write_protected: return "write-protected register";
        case Violation::clock_unusable: return "unusable system clock";
        case Violation::oscillator_not_settled: return "oscillator not settled";
        case Violation::clock_over_mode_maximum: return "clock over the operating mode's maximum";
        case Violation::flash_clock_out_of_range: return "flash clock out of range";
        case Violation::clock_figure_wrong: return "wrong clock figure";
        case Violation::wait_too_short: return "wait too short";
        case Violation::mode_change_in_progress: return "mode change in progress";
        case Violation::flash_read_closed: return "flash read while closed";
        case Violation::unlock_key_missing: return "unlock key missing";
        case Violation::sequence_interrupted: return "register sequence interrupted";
        case Violation::sequence_value_wrong: return "wrong value in a register sequence";
        case Violation::write_data_missing: return "write data missing";
        case Violation::write_data_high_first: return "write data high halfword first";
        case Violation::address_not_written: return "address not written";
        case Violation::address_written_mid_command: return "address written in the middle of a command";
        case Violation::status_read_early: return "status read before ready";
        case Violation::operating_mode_unfit: return "operating mode unfit for writing the flash";
        case Violation::controller_busy: return "flash unit busy";
        case Violation::done_flag_still_up: return "done flag not yet dropped";
        case Violation::done_not_seen: return "operation not seen done";
        case Violation::held_in_reset: return "controller held in reset";
        case Violation::locked_by_error: return "locked by an earlier error";
        case Violation::reset_outside_pe_mode: return "flash reset outside a P/E mode";
        case Violation::not_a_mode: return "not a mode";
        case Violation::pe_mode_left_not_via_read_mode: return "P/E mode left other than through read mode";
        case Violation::pe_entry_protected: return "P/E mode entry protected";
        case Violation::pe_entry_not_permitted: return "P/E not permitted";
        case Violation::flash_disabled: return "flash not enabled";
        case Violation::in_read_mode: return "command in read mode";
        case Violation::wrong_pe_mode: return "command in the wrong P/E mode";
        case Violation::pe_mode_setting_wrong: return "mode setting for another P/E mode";
        case Violation::area_selection_wrong: return "other area selected";
        case Violation::not_a_command: return "not a command";
        case Violation::write_width_wrong: return "command area write of the wrong width";
        case Violation::halfword_count_wrong: return "wrong halfword count";
        case Violation::final_command_missing: return "final command byte missing";
        case Violation::data_buffer_full: return "data buffer full";
        case Violation::data_length_wrong: return "write data of the wrong length";
        case Violation::no_flash_there: return "no flash there";
        case Violation::not_on_block_boundary: return "not on a block boundary";
        case Violation::not_on_unit_boundary: return "not on a write unit boundary";
        case Violation::range_reversed: return "range ending below its start";
        case Violation::data_past_area_end: return "data past the end of the area";
        case Violation::not_erased: return "bytes not erased";
    }
    // The switch has no default, so a compiler can warn about an enumerator without a text; this
    // line serves a value outside the enumeration.
    return "violation";
}

std::ostream& operator<<(std::ostream& out, Violation kind) { return out << describe(kind); }

void ChipModel::change_arrays_readable(bool readable) {
    // Set before the gate is looked at, so the state is kept even when there is no gate to tell.
    arrays_open_ = readable;
    if (gate_ == nullptr) return;
    for (const emu::DirectMemory& memory : memories_) gate_->set_readable(memory, readable);
}

bool ChipModel::read_of_closed_memory(std::uint32_t address) {
    // The arrays may have become readable without the gate having been told. Then the gate is
    // opened here and true is returned; otherwise the read is recorded as a violation and a stop
    // is requested.
    if (arrays_readable()) {
        set_arrays_readable(true);
        return true;
    }
    violations_.record(Violation::flash_read_closed,
                       "flash read at " + hex(address) + " while the flash controller is in P/E mode or changing mode");
    stop("flash read at " + hex(address) + " while the flash controller is in P/E mode or changing mode");
    return false;
}

ChipModel::ChipModel(std::span<const Register> registers) : registers_(registers.begin(), registers.end()) {
    // Sorting comes first for two reasons. It puts the registers of one window next to each other,
    // so comparing with the last window is enough to avoid duplicates. It also moves the elements,
    // while the map built below holds pointers into registers_, which must therefore not be sorted
    // or resized afterwards.
    std::ranges::sort(registers_, {}, &Register::address);
    std::vector<std::pair<std::uint32_t, const Register*>> entries;
    for (const Register& reg : registers_) {
        // Rounds down to the start of the window: 0x4011E084 gives 0x4011E000.
        const std::uint32_t base = reg.address / window_size * window_size;
        if (windows_.empty() || windows_.back().base != base) windows_.push_back({base, window_size});
        entries.emplace_back(reg.address, &reg);
    }
    register_at_ = AddressMap<const Register*>(entries);
}

// Only the pointer is kept, so the array must outlive its use by the model.
void ChipModel::attach(FlashArray& array) {
    arrays_.push_back(&array);
    memories_.push_back(array.direct_memory());
}


// An address without a register is still printed, with "?" for the name, as in "W16 ? 0x4011E084 =
// 0xAA01".
std::string ChipModel::trace_line(const RegisterAccess& access) const {
    const Register* reg = find(access.address);
    return std::string(access.kind == AccessKind::read ? "R" : "W") + std::to_string(access.width * 8) + " " +
           std::string(reg != nullptr ? reg->name : "?") + " " + hex(access.address) + " = " + hex(access.value, 1);
}

void ChipModel::stop(std::string reason) {
    // The first reason is kept, as later ones may merely follow from it; a further call before
    // take_stop_reason() only sets the pending flag again.
    if (!stop_reason_) stop_reason_ = std::move(reason);
    stop_pending_ = true;
}

// A read is traced once answered, a write before it is carried out. An access
// that keeps its trace entry, stamped with its time, takes the longer way: the
// usual one is only counted.
std::uint32_t ChipModel::read(std::uint32_t address, unsigned width) {
    if (trace_.keeps_entries()) return read_and_stamp(address, width);
    const std::uint32_t value = answer_read(address, width);
    trace_.count(AccessKind::read);
    return value;
}

std::uint32_t ChipModel::read_and_stamp(std::uint32_t address, unsigned width) {
    // The answer comes first because the entry needs its value; the time stamp is thus the one
    // after the answer. A refused read is recorded with the value 0.
    const std::uint32_t value = answer_read(address, width);
    trace_.record({AccessKind::read, address, width, value, time_.earliest(), time_.latest()});
    return value;
}

std::uint32_t ChipModel::answer_read(std::uint32_t address, unsigned width) {
    const Register* reg = find(address);
    if (reg != nullptr && allows(reg->read, width)) [[likely]]
        return read_register(*reg, width);
    refuse_access(reg, AccessKind::read, address, width);
    // The caller needs some value even though the access was refused; the stop request is what
    // tells it apart from a register that reads 0.
    return 0;
}

void ChipModel::write(std::uint32_t address, unsigned width, std::uint32_t value) {
    // Drops the bits above the access width, so trace and register see the same value: a 2-byte
    // write of 0xFFFFAA01 becomes 0xAA01. Width 4 is left out because shifting a 32-bit value by
    // 32 is undefined.
    if (width < 4) value &= (1u << (8 * width)) - 1;
    if (trace_.keeps_entries()) return stamp_and_write(address, width, value);
    trace_.count(AccessKind::write);
    carry_out_write(address, width, value);
}

void ChipModel::stamp_and_write(std::uint32_t address, unsigned width, std::uint32_t value) {
    // Recorded before the write takes effect, so the stamp is the time at which the write began,
    // and a refused write has its entry too.
    trace_.record({AccessKind::write, address, width, value, time_.earliest(), time_.latest()});
    carry_out_write(address, width, value);
}

void ChipModel::carry_out_write(std::uint32_t address, unsigned width, std::uint32_t value) {
    const Register* reg = find(address);
    if (reg != nullptr && allows(reg->write, width)) [[likely]]
        return write_register(*reg, width, value);
    refuse_access(reg, AccessKind::write, address, width);
}

void ChipModel::refuse_access(const Register* reg, AccessKind kind, std::uint32_t address, unsigned width) {
    // A register that was found can only have been refused for its width, so width_problem
    // explains that case.
    if (reg == nullptr)
        stop(access_words(width) + (kind == AccessKind::read ? " read at " : " write at ") + hex(address) +
             ": no register there");
    else
        stop(width_problem(*reg, kind, width));
}

std::optional<std::string> ChipModel::take_stop_reason() {
    stop_pending_ = false;
    // Leaves the reason empty, so that the next stop() can store its own.
    return std::exchange(stop_reason_, std::nullopt);
}

// The start address alone picks the array; the length is passed on to that array's bytes().
std::span<std::uint8_t> ChipModel::flash(std::uint32_t address, std::uint32_t length) {
    for (FlashArray* array : arrays_)
        if (array->contains(address)) return array->bytes(address, length);
    throw std::out_of_range("no flash array at " + hex(address));
}

// Writes the 8 magic bytes, the array count, then base, size and data of each array. One array of
// 0x100 bytes takes 8 + 4 + 4 + 4 + 256 = 276 bytes.
void ChipModel::save_contents(std::ostream& out) const {
    out.write(contents_magic.data(), contents_magic.size());
    put_word(out, static_cast<std::uint32_t>(arrays_.size()));
    for (const FlashArray* array : arrays_) {
        put_word(out, array->base());
        put_word(out, array->size());
        const auto bytes = std::as_const(*array).bytes(array->base(), array->size());
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A stream that has failed stays failed, so one test here covers the writes above.
    if (!out) throw std::runtime_error("flash contents: the file could not be written");
}

void ChipModel::load_contents(std::istream& in) {
    std::array<char, contents_magic.size()> magic{};
    if (!in.read(magic.data(), magic.size()) || magic != contents_magic)
        throw std::runtime_error("flash contents: not a flash contents file");
    if (const std::uint32_t count = get_word(in, "the array count"); count != arrays_.size())
        throw std::runtime_error("flash contents: " + std::to_string(count) + " arrays, this chip has " +
                                 std::to_string(arrays_.size()));
    // Everything is read and checked before an array is touched, so a file that is refused leaves
    // the flash as it was.
    std::vector<std::vector<std::uint8_t>> loaded;
    for (const FlashArray* array : arrays_) {
        const std::uint32_t base = get_word(in, "an array header");
        const std::uint32_t size = get_word(in, "an array header");
        // Arrays must match in order as well as in place and size. Checking before the buffer is
        // made also keeps a damaged size from setting how much memory is allocated.
        if (base != array->base() || size != array->size())
            throw std::runtime_error("flash contents: array " + hex(base) + " + " + hex(size, 1) + " where this chip has " +
                                     std::string(array->name()) + " at " + hex(array->base()) + " + " +
                                     hex(array->size(), 1));
        auto& bytes = loaded.emplace_back(size);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
            throw std::runtime_error("flash contents: the file ends inside " + std::string(array->name()));
    }
    // Bytes left over mean that the file does not have the layout save_contents() writes, so it is
    // refused while the arrays are still unchanged.
    if (in.peek() != std::istream::traits_type::eof())
        throw std::runtime_error("flash contents: bytes after the last array");
    for (std::size_t i = 0; i < arrays_.size(); ++i) arrays_[i]->overwrite(arrays_[i]->base(), loaded[i]);
}

}  // namespace orvel::chips
