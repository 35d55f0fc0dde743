// SPDX-License-Identifier: Apache-2.0
#include "emulator/algorithm_host.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "image/hex.hpp"

namespace orvel::emu {
namespace {

// Places a flash algorithm image in emulated RAM and calls its entry points as a debug host would.
// The constructor lays out code, data, return trap, guarded stack and page buffer. The wrappers
// such as init() and program_page() gather arguments, and call() sets the registers, runs the
// machine to the trap and has check_after_call() look for damage the code left behind. Registers
// and RAM persist between calls, so init() must come first: it alone sets r9 and SP. After a
// failed call the saved registers are put back.
constexpr std::uint32_t kStackPattern = 0xCDCDCDCD;
// Bytes kept below the stack limit and filled with the stack pattern. A call that runs over its
// stack leaves its mark here before it reaches anything placed lower.
constexpr std::uint32_t kGuardSize = 256;
constexpr std::uint8_t kShadowPattern = 0xEE;  // where PrgData would be when it is placed apart
constexpr std::uint32_t kBufferAlignment = 16;
// bkpt #0; b .-2 — never executed: the run stops when the PC gets here.
constexpr std::array<std::uint8_t, 4> kReturnTrap{0x00, 0xBE, 0xFD, 0xE7};
// Index i stands for register i + 4; check_after_call() relies on this order when it names a
// register that was lost.
constexpr std::array<Reg, 8> kCalleeSaved{Reg::r4, Reg::r5, Reg::r6, Reg::r7, Reg::r8, Reg::r9, Reg::r10, Reg::r11};

// The emulator's messages give addresses and words in lower-case hex.
constexpr HexLetters word_letters = HexLetters::lower;

// Each stop kind has its own case and there is no default, so a compiler can warn when a new kind
// is added. The return after the switch serves values outside the enumeration.
CallError error_of(StopKind kind) {
    switch (kind) {
        case StopKind::returned: return CallError::none;
        case StopKind::fault: return CallError::fault;
        case StopKind::unmapped_access: return CallError::unmapped_access;
        case StopKind::flash_write: return CallError::flash_write;
        case StopKind::invalid_instruction: return CallError::invalid_instruction;
        case StopKind::budget_exceeded: return CallError::budget_exceeded;
        case StopKind::chip_stop: return CallError::chip_stop;
    }
    return CallError::fault;
}

// The result of a call that was never started: no instruction has run, and the machine's registers
// are as they were.
CallResult refused(std::string message) {
    CallResult result;
    result.error = CallError::not_callable;
    result.message = std::move(message);
    return result;
}

// In 64 bits, so that rounding near the top of the 32-bit address space does not wrap. With an
// alignment of 16, 0x1231 goes down to 0x1230 and up to 0x1240.
std::uint64_t align_down(std::uint64_t value, std::uint32_t alignment) { return value - value % alignment; }
std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) { return align_down(value + alignment - 1, alignment); }

std::string register_name(unsigned index) { return "r" + std::to_string(index); }

// The fewest cycles an instruction takes on the image's core, and what its
// architecture refuses, from the image's own build attributes.
CoreProfile core_of(const image::FlmImage& image) {
    // An image without the CPU_arch attribute matches neither test and keeps the default profile.
    CoreProfile core;
    const std::optional<std::uint32_t> arch = image.attributes.number(image::tag::CPU_arch);
    if (arch == image::cpu_arch::v8_1_M_mainline) core.half_cycles_per_instruction = 1;  // dual issue
    if (arch == image::cpu_arch::v8_M_baseline) core.baseline = true;
    return core;
}


}  // namespace

std::string to_string(const CallResult& result) {
    if (!result.completed()) {
        return "error: " + result.message + " (after " + std::to_string(result.instructions) + " instructions)";
    }
    std::string text = "completed, r0 = " + hex(result.r0, 8, word_letters) + ", " + std::to_string(result.instructions) +
                       " instructions, stack " + std::to_string(result.stack_depth) + " bytes";
    if (result.emulated_time != 0) text += ", at least " + format_time(result.emulated_time);
    return text;
}

AlgorithmHost::AlgorithmHost(const image::FlmImage& image, ChipBus& bus, const Placement& placement)
    : image_(image), machine_(bus, placement.ram_base, placement.ram_size, core_of(image)) {
    const auto segment_size = static_cast<std::uint32_t>(image_.load_bytes.size());
    const std::uint32_t data_offset = image_.static_base_offset;
    // The image runs on any boundary of its code's alignment, and on no other.
    const std::optional<image::Section> code = image_.find_section("PrgCode");
    // At least 4, which also serves an image that has no PrgCode section.
    const std::uint32_t code_alignment = std::max<std::uint32_t>(code ? code->alignment : 0, 4);
    if (placement.code_address % code_alignment != 0) {
        throw std::invalid_argument("code address " + hex(placement.code_address, 8, word_letters) + " is not on " +
                                    (code_alignment == 8 ? "an 8" : "a " + std::to_string(code_alignment)) +
                                    "-byte boundary");
    }
    // The guard size and the allocation below are multiples of 8 as well, so stack_top ends on the
    // 8-byte boundary that the Arm calling convention wants for SP at a call.
    if (placement.stack_size == 0 || placement.stack_size % 8 != 0) {
        throw std::invalid_argument("stack size " + std::to_string(placement.stack_size) + " is not a multiple of 8");
    }
    layout_.code_address = placement.code_address;
    // The whole segment is reserved even when PrgData goes elsewhere, so that nothing else lands
    // in the gap beside the code, which is watched for stray writes. Fixed addresses are reserved
    // before anything is allocated, because allocate() takes whatever is still free.
    reserve(placement.code_address, segment_size, "segment 1");
    if (placement.data_address) {
        if (*placement.data_address % 4 != 0) {
            throw std::invalid_argument("data address " + hex(*placement.data_address, 8, word_letters) + " is not on a 4-byte boundary");
        }
        data_apart_ = true;
        layout_.static_base = *placement.data_address;
        reserve(layout_.static_base, segment_size - data_offset, "PrgData");
    } else {
        // Without an address of its own, the data follows the code at the offset the image was
        // linked with.
        layout_.static_base = placement.code_address + data_offset;
    }

    const std::optional<std::uint32_t> trap = allocate(kReturnTrap.size(), 4);
    // Guard and stack are one block, which keeps the guard directly below the stack. With a block
    // at 0x20000C00 and a stack of 0x200 bytes, the limit is 0x20000D00 and the top 0x20000F00.
    const std::optional<std::uint32_t> stack = allocate(kGuardSize + placement.stack_size, 8);
    if (!trap || !stack) throw std::invalid_argument("no room in RAM for the return trap and the stack");
    layout_.trap_address = *trap;
    layout_.guard_bottom = *stack;
    layout_.stack_limit = *stack + kGuardSize;
    layout_.stack_top = layout_.stack_limit + placement.stack_size;

    const std::uint32_t page_size = image_.flash_device().szPage;
    // A page buffer that does not fit is no error here: its size is left unset, and buffer_for()
    // tries to find room when a call needs it.
    if (const std::optional<std::uint32_t> page = allocate(std::max<std::uint32_t>(page_size, 1), kBufferAlignment)) {
        layout_.page_buffer = *page;
        layout_.page_buffer_size = page_size;
    }

    // Segment 1 with its zero-initialised part, PrgData apart if asked.
    const std::span<const std::uint8_t> bytes(image_.load_bytes);
    if (data_apart_) {
        machine_.write_ram(layout_.code_address, bytes.first(data_offset));
        machine_.write_ram(layout_.static_base, bytes.subspan(data_offset));
        // The gap gets a known pattern, so that code reaching its data relative to the PC instead
        // of r9 gives itself away.
        const std::vector<std::uint8_t> shadow(segment_size - data_offset, kShadowPattern);
        machine_.write_ram(layout_.code_address + data_offset, shadow);
    } else {
        machine_.write_ram(layout_.code_address, bytes);
    }
    machine_.write_ram(layout_.trap_address, kReturnTrap);
    // Recognisable values in the callee-saved registers, so that a call
    // that loses one is caught even before the first Init.
    for (unsigned i = 4; i <= 12; ++i) machine_.set_reg(static_cast<Reg>(i), 0xC0DE0000u | i);
}

void AlgorithmHost::reserve(std::uint32_t address, std::uint32_t size, const char* what) {
    if (!machine_.in_ram(address, size)) {
        throw std::invalid_argument(std::string(what) + " (" + std::to_string(size) + " bytes at " + hex(address, 8, word_letters) +
                                    ") does not fit in RAM");
    }
    // The end is computed in 64 bits, as address plus size may pass 0xFFFFFFFF.
    const std::uint64_t end = std::uint64_t{address} + size;
    for (const auto& [begin, taken_end] : used_) {
        // Ranges include their begin and not their end, so a range that starts at 0x20000400 may
        // follow one that ends there.
        if (address < taken_end && begin < end) {
            throw std::invalid_argument(std::string(what) + " at " + hex(address, 8, word_letters) + " overlaps what is placed at " +
                                        hex(begin, 8, word_letters));
        }
    }
    used_.emplace_back(address, static_cast<std::uint32_t>(end));
    // allocate() walks the gaps between neighbours and needs the ranges in address order.
    std::sort(used_.begin(), used_.end());
}

// The highest free place in RAM, so that buffers and the stack stay clear
// of code placed low.
std::optional<std::uint32_t> AlgorithmHost::allocate(std::uint32_t size, std::uint32_t alignment) {
    std::uint64_t gap_end = std::uint64_t{machine_.ram_base()} + machine_.ram_size();
    // Goes from the top gap downwards. The round at rend() is wanted: it covers the gap between
    // the start of RAM and the lowest range.
    for (auto it = used_.rbegin();; ++it) {
        const std::uint64_t gap_begin = it == used_.rend() ? machine_.ram_base() : it->second;
        // Compared as a sum, since gap_end - size could wrap below zero in unsigned arithmetic.
        if (gap_end >= gap_begin + size) {
            const std::uint64_t candidate = align_down(gap_end - size, alignment);
            // Rounding down may leave the gap, so the start is tested again. With a gap from
            // 0x20000800 to 0x20001000, 0x104 bytes aligned to 8 go from 0x20000EFC down to
            // 0x20000EF8, which still fits.
            if (candidate >= gap_begin) {
                const auto address = static_cast<std::uint32_t>(candidate);
                // This changes used_ and so invalidates the iterator; the loop must be left right
                // after it.
                reserve(address, size, "buffer");
                return address;
            }
        }
        if (it == used_.rend()) return std::nullopt;
        gap_end = it->first;
    }
}

std::uint32_t AlgorithmHost::allocate_buffer(std::uint32_t size) {
    // A request for 0 bytes still takes 16, so that each buffer has an address of its own. Unlike
    // allocate(), this throws when there is no room.
    const std::optional<std::uint32_t> address =
        allocate(static_cast<std::uint32_t>(align_up(std::max<std::uint32_t>(size, 1), kBufferAlignment)),
                 kBufferAlignment);
    if (!address) throw std::length_error("no room in target RAM for a buffer of " + std::to_string(size) + " bytes");
    return *address;
}

void AlgorithmHost::write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    machine_.write_ram(address, bytes);
}

std::vector<std::uint8_t> AlgorithmHost::read_ram(std::uint32_t address, std::uint32_t size) const {
    const std::span<const std::uint8_t> bytes = machine_.ram(address, size);
    return {bytes.begin(), bytes.end()};
}

// Taken before a call and used twice: to check that the call preserved these registers, and to put
// them back if it failed.
AlgorithmHost::Snapshot AlgorithmHost::snapshot() const {
    Snapshot s;
    for (std::size_t i = 0; i < kCalleeSaved.size(); ++i) s.callee_saved[i] = machine_.reg(kCalleeSaved[i]);
    s.sp = machine_.reg(Reg::sp);
    return s;
}

void AlgorithmHost::restore(const Snapshot& saved) {
    for (std::size_t i = 0; i < kCalleeSaved.size(); ++i) machine_.set_reg(kCalleeSaved[i], saved.callee_saved[i]);
    machine_.set_reg(Reg::sp, saved.sp);
}

void AlgorithmHost::fill_stack_pattern(std::uint32_t sp) {
    // Everything below SP is free at a call; above stack_top (or with SP
    // outside the stack) the whole stack is.
    const std::uint32_t end = sp > layout_.guard_bottom && sp <= layout_.stack_top ? sp : layout_.stack_top;
    // The fill starts at the guard's bottom, so one pass prepares both the overflow check and the
    // depth measurement.
    std::vector<std::uint8_t> pattern(end - layout_.guard_bottom);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(kStackPattern >> (8 * (i % 4)));
    machine_.write_ram(layout_.guard_bottom, pattern);
}

// Looks from the lowest address upwards for the first byte that lost the pattern, the deepest one
// written. With 768 bytes below SP and the first change at index 736, the depth is 32. Space
// reserved but not written, or written with the pattern's own value, does not count.
std::uint32_t AlgorithmHost::measure_stack_depth(std::uint32_t sp) const {
    if (sp <= layout_.guard_bottom || sp > layout_.stack_top) return 0;
    const std::span<const std::uint8_t> stack = machine_.ram(layout_.guard_bottom, sp - layout_.guard_bottom);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (stack[i] != static_cast<std::uint8_t>(kStackPattern >> (8 * (i % 4)))) {
            return static_cast<std::uint32_t>(align_up(stack.size() - i, 4));
        }
    }
    return 0;
}

// Called only for a run that reached the trap. The first damage found ends the checks and replaces
// the result's error, which makes call() treat the run as failed. Memory is checked before
// registers, so an overflow is reported as such and not as the lost register it may have caused.
void AlgorithmHost::check_after_call(const Snapshot& before, CallResult& result) const {
    const auto fail = [&](CallError error, std::string message) {
        result.error = error;
        result.message = std::move(message);
    };
    const std::span<const std::uint8_t> guard = machine_.ram(layout_.guard_bottom, kGuardSize);
    // From the guard's top down, so the address reported is the written byte nearest the stack
    // limit.
    for (std::size_t i = guard.size(); i-- > 0;) {
        if (guard[i] != static_cast<std::uint8_t>(kStackPattern >> (8 * (i % 4)))) {
            return fail(CallError::stack_overflow, "stack overflow: written at " + hex(layout_.guard_bottom + i, 8, word_letters) +
                                                       ", below the stack limit " + hex(layout_.stack_limit, 8, word_letters));
        }
    }
    // Only the code is compared with the image; PrgData is left out, as the algorithm may change
    // its variables.
    const std::span<const std::uint8_t> expected_code =
        std::span<const std::uint8_t>(image_.load_bytes).subspan(image_.code_offset, image_.code_size);
    const std::span<const std::uint8_t> code = machine_.ram(layout_.code_address + image_.code_offset, image_.code_size);
    // Compared whole first, the usual case after every call; the first change
    // is looked for only when there is one.
    const bool unchanged = code.empty() || std::memcmp(code.data(), expected_code.data(), code.size()) == 0;
    // The test for an empty code range comes first because an empty span may hold a null pointer,
    // which memcmp must not be given even for a length of 0.
    if (!unchanged) {
        const auto changed = std::mismatch(code.begin(), code.end(), expected_code.begin());
        return fail(CallError::code_changed,
                    "code changed at " + hex(layout_.code_address + image_.code_offset +
                                             static_cast<std::uint32_t>(changed.first - code.begin()), 8, word_letters));
    }
    // The trap lies outside the image, so the code comparison above does not cover it.
    const std::span<const std::uint8_t> trap = machine_.ram(layout_.trap_address, kReturnTrap.size());
    if (!std::equal(trap.begin(), trap.end(), kReturnTrap.begin())) {
        return fail(CallError::code_changed, "return trap at " + hex(layout_.trap_address, 8, word_letters) + " overwritten");
    }
    if (data_apart_) {
        const std::uint32_t shadow_address = layout_.code_address + image_.static_base_offset;
        const std::span<const std::uint8_t> shadow = machine_.ram(
            shadow_address, static_cast<std::uint32_t>(image_.load_bytes.size()) - image_.static_base_offset);
        const auto written = std::find_if(shadow.begin(), shadow.end(), [](std::uint8_t b) { return b != kShadowPattern; });
        if (written != shadow.end()) {
            return fail(CallError::code_changed,
                        "written at " + hex(shadow_address + static_cast<std::uint32_t>(written - shadow.begin()), 8, word_letters) +
                            ", PrgData's place beside the code, not through r9");
        }
    }
    const std::uint32_t sp = machine_.reg(Reg::sp);
    if (sp != before.sp) {
        return fail(CallError::register_not_preserved, "SP not preserved: " + hex(before.sp, 8, word_letters) + " before, " + hex(sp, 8, word_letters) + " after");
    }
    for (std::size_t i = 0; i < kCalleeSaved.size(); ++i) {
        const std::uint32_t now = machine_.reg(kCalleeSaved[i]);
        if (now != before.callee_saved[i]) {
            // Index 0 is r4, hence the 4 added for the name.
            return fail(CallError::register_not_preserved, register_name(static_cast<unsigned>(i) + 4) +
                                                               " not preserved: " + hex(before.callee_saved[i], 8, word_letters) +
                                                               " before, " + hex(now, 8, word_letters) + " after");
        }
    }
}

// Runs one entry point to its return. Only init() passes set_frame; the other calls go on with the
// r9 and SP that the machine holds, as on a real target between host calls.
CallResult AlgorithmHost::call(std::uint32_t entry_offset, std::span<const std::uint32_t> args, Budget budget,
                               bool set_frame) {
    // The calling convention passes four words in r0 to r3; arguments on the stack are not
    // supported.
    if (args.size() > 4) return refused("more than four arguments");
    // Entry offsets carry the Thumb bit, so an even one cannot be run on a Cortex-M core.
    if ((entry_offset & 1) == 0) return refused("entry point at offset " + hex(entry_offset, 8, word_letters) + " is not Thumb code");
    if (entry_offset >= image_.load_bytes.size()) {
        return refused("entry point at offset " + hex(entry_offset, 8, word_letters) + " lies outside segment 1");
    }
    if (set_frame) {
        machine_.set_reg(Reg::r9, layout_.static_base);
        machine_.set_reg(Reg::sp, layout_.stack_top);
    }
    // Taken after the frame is set, so the checks and a restore refer to the values this call
    // really started with.
    const Snapshot before = snapshot();
    fill_stack_pattern(before.sp);
    static constexpr std::array<Reg, 4> kArguments{Reg::r0, Reg::r1, Reg::r2, Reg::r3};
    // Argument registers not in use are cleared, so that a call cannot depend on what the one
    // before it left there.
    for (std::size_t i = 0; i < kArguments.size(); ++i) machine_.set_reg(kArguments[i], i < args.size() ? args[i] : 0);
    // With bit 0 set, a return through LR stays in Thumb state. The run itself is told the even
    // address, where the PC arrives.
    machine_.set_reg(Reg::lr, layout_.trap_address | 1u);
    machine_.set_reg(Reg::xpsr, kThumbState);

    const RunOutcome outcome = machine_.run(layout_.code_address + entry_offset, layout_.trap_address, budget);
    CallResult result;
    result.error = error_of(outcome.kind);
    result.message = outcome.message;
    result.instructions = outcome.instructions;
    result.emulated_time = outcome.emulated_time;
    result.r0 = machine_.reg(Reg::r0);
    // Measured for failed calls too, and from the SP at entry, since a run that was stopped may
    // have left SP anywhere.
    result.stack_depth = measure_stack_depth(before.sp);
    if (result.completed()) check_after_call(before, result);
    // A failed call is abandoned as a host abandons a call that timed out;
    // the next call starts from the registers as they were before it.
    if (!result.completed()) {
        restore(before);
        machine_.set_reg(Reg::xpsr, kThumbState);
    }
    return result;
}

// The one call that sets r9 and SP afresh, so it also recovers from whatever state earlier calls
// left.
CallResult AlgorithmHost::init(std::uint32_t adr, std::uint32_t clk, std::uint32_t fnc, Budget budget) {
    const std::array<std::uint32_t, 3> args{adr, clk, fnc};
    return call(image_.entries.init, args, budget, true);
}

CallResult AlgorithmHost::uninit(std::uint32_t fnc, Budget budget) {
    const std::array<std::uint32_t, 1> args{fnc};
    return call(image_.entries.uninit, args, budget);
}

CallResult AlgorithmHost::erase_chip(Budget budget) {
    if (!image_.entries.erase_chip) return refused("the image has no EraseChip");
    return call(*image_.entries.erase_chip, {}, budget);
}

CallResult AlgorithmHost::erase_sector(std::uint32_t adr, Budget budget) {
    const std::array<std::uint32_t, 1> args{adr};
    return call(image_.entries.erase_sector, args, budget);
}

// Data up to a page goes in the page buffer. Larger data shares one buffer that is replaced only
// when it is too small: 1000 bytes reserve 1008, which then also serves 1005. A replaced buffer
// stays reserved, so steadily growing sizes use up RAM.
std::optional<std::uint32_t> AlgorithmHost::buffer_for(std::uint32_t size) {
    if (layout_.page_buffer_size != 0 && size <= layout_.page_buffer_size) return layout_.page_buffer;
    if (size > large_buffer_size_) {
        const std::optional<std::uint32_t> address =
            allocate(static_cast<std::uint32_t>(align_up(size, kBufferAlignment)), kBufferAlignment);
        if (!address) return std::nullopt;
        large_buffer_ = *address;
        large_buffer_size_ = static_cast<std::uint32_t>(align_up(size, kBufferAlignment));
    }
    return large_buffer_;
}

CallResult AlgorithmHost::buffer_call(std::optional<std::uint32_t> entry, const char* name, std::uint32_t adr,
                                      std::span<const std::uint8_t> data, Budget budget) {
    if (!entry) return refused(std::string("the image has no ") + name);
    // Tested before the size is cut to 32 bits, which would turn 0x100000010 bytes into 0x10.
    if (data.size() > machine_.ram_size()) return refused(std::to_string(data.size()) + " bytes do not fit in RAM");
    const auto size = static_cast<std::uint32_t>(data.size());
    const std::optional<std::uint32_t> buffer = buffer_for(size);
    if (!buffer) return refused("no room in target RAM for a buffer of " + std::to_string(size) + " bytes");
    // The data must be in RAM before the call, as the algorithm is given only its address.
    machine_.write_ram(*buffer, data);
    last_buffer_ = *buffer;
    const std::array<std::uint32_t, 3> args{adr, size, *buffer};
    return call(*entry, args, budget);
}

CallResult AlgorithmHost::program_page(std::uint32_t adr, std::span<const std::uint8_t> data, Budget budget) {
    return buffer_call(image_.entries.program_page, "ProgramPage", adr, data, budget);
}

CallResult AlgorithmHost::verify(std::uint32_t adr, std::span<const std::uint8_t> data, Budget budget) {
    return buffer_call(image_.entries.verify, "Verify", adr, data, budget);
}

// Needs no buffer: the pattern is passed by value, widened to a full register.
CallResult AlgorithmHost::blank_check(std::uint32_t adr, std::uint32_t sz, std::uint8_t pat, Budget budget) {
    if (!image_.entries.blank_check) return refused("the image has no BlankCheck");
    const std::array<std::uint32_t, 3> args{adr, sz, pat};
    return call(*image_.entries.blank_check, args, budget);
}

}  // namespace orvel::emu
