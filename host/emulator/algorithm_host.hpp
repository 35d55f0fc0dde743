// SPDX-License-Identifier: Apache-2.0
// An emulated debugger host for one flash algorithm image, behaving as the
// common hosts do: it places segment 1 in target RAM (zero-initialised part
// zeroed), points r9 at PrgData, provides a stack filled with a known
// pattern and a return trap (LR), sets r9 and SP only before Init, and calls
// the entry points one at a time. After every call it checks what the
// calling convention promises: r4 to r11 and SP as before, nothing written
// below the stack's lowest address, the code unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "emulator/bus.hpp"
#include "emulator/machine.hpp"
#include "image/flm_image.hpp"

namespace orvel::emu {

struct Placement {
    std::uint32_t ram_base = 0x20000000;
    std::uint32_t ram_size = 0x10000;
    // Where segment 1 starts; a multiple of PrgCode's alignment (8 on the
    // Cortex-M85 images, 4 on the others), as hosts place it.
    std::uint32_t code_address = 0x20000000;
    // When set, PrgData (the initialised word and the zero-initialised part)
    // goes here instead of after the code, and r9 points here; a multiple of 4.
    std::optional<std::uint32_t> data_address;
    std::uint32_t stack_size = 1024;  // a multiple of 8
};

// Where the host put things in target RAM.
struct RamLayout {
    std::uint32_t code_address = 0;   // segment 1 (its code part when PrgData is apart)
    std::uint32_t static_base = 0;    // r9
    std::uint32_t trap_address = 0;   // bkpt #0; b .-2 — the LR of every call
    std::uint32_t stack_top = 0;      // SP before Init
    std::uint32_t stack_limit = 0;    // lowest address the stack may use
    std::uint32_t guard_bottom = 0;   // the pattern from here to stack_limit must stay untouched
    std::uint32_t page_buffer = 0;    // 16-byte aligned, the record's szPage bytes
    std::uint32_t page_buffer_size = 0;
};

enum class CallError {
    none,
    fault,                   // an exception of the core
    unmapped_access,
    flash_write,
    invalid_instruction,
    budget_exceeded,         // the host's time-out
    chip_stop,               // the chip model's stop reason
    stack_overflow,          // the pattern below the stack limit was overwritten
    register_not_preserved,  // r4..r11 or SP differ from before the call
    code_changed,            // PrgCode, the return trap, or PrgData's place beside the code when it is apart
    not_callable,            // the host could not make the call (no such entry point, no room for a buffer)
};

struct CallResult {
    CallError error = CallError::none;
    std::string message;              // one line; empty when completed
    std::uint32_t r0 = 0;             // the entry point's result
    std::uint64_t instructions = 0;
    Picoseconds emulated_time = 0;    // lower bound of the call on silicon (0: the chip keeps no time)
    std::uint32_t stack_depth = 0;    // deepest use in bytes below SP, from the pattern

    bool completed() const { return error == CallError::none; }
};

// "completed, r0 = 0x00000000, 812 instructions, stack 48 bytes, at least
// 12.345 µs", or the error.
std::string to_string(const CallResult& result);

// About one second of a slow core: the default time-out of a call.
inline constexpr std::uint64_t kDefaultBudget = 50'000'000;

class AlgorithmHost {
public:
    // Loads the image. std::invalid_argument with a one-line reason when the
    // placement does not fit (alignment, outside RAM, overlaps) or the RAM
    // cannot be mapped beside the chip.
    AlgorithmHost(const image::FlmImage& image, ChipBus& bus, const Placement& placement = {});

    CallResult init(std::uint32_t adr, std::uint32_t clk, std::uint32_t fnc, Budget budget = kDefaultBudget);
    CallResult uninit(std::uint32_t fnc, Budget budget = kDefaultBudget);
    CallResult erase_chip(Budget budget = kDefaultBudget);
    CallResult erase_sector(std::uint32_t adr, Budget budget = kDefaultBudget);
    // The data go to the page buffer (or, when longer, to a buffer of their
    // own), whose address is passed as buf.
    CallResult program_page(std::uint32_t adr, std::span<const std::uint8_t> data,
                            Budget budget = kDefaultBudget);
    CallResult verify(std::uint32_t adr, std::span<const std::uint8_t> data, Budget budget = kDefaultBudget);
    CallResult blank_check(std::uint32_t adr, std::uint32_t sz, std::uint8_t pat,
                           Budget budget = kDefaultBudget);

    // Any code of segment 1 at entry_offset (Thumb bit set), with up to four
    // arguments in r0..r3. set_frame: set r9 and SP first, as before Init.
    CallResult call(std::uint32_t entry_offset, std::span<const std::uint32_t> args,
                    Budget budget = kDefaultBudget, bool set_frame = false);

    // Target RAM. The ranges must lie in RAM (std::out_of_range).
    void write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> read_ram(std::uint32_t address, std::uint32_t size) const;
    // A fresh 16-byte aligned buffer in free RAM; std::length_error when
    // there is no room.
    std::uint32_t allocate_buffer(std::uint32_t size);
    // The buffer that the last program_page or verify passed as buf.
    std::uint32_t last_buffer() const { return last_buffer_; }

    const RamLayout& layout() const { return layout_; }
    const image::FlmImage& image() const { return image_; }
    Machine& machine() { return machine_; }

private:
    struct Snapshot {
        std::array<std::uint32_t, 8> callee_saved{};  // r4..r11
        std::uint32_t sp = 0;
    };

    CallResult buffer_call(std::optional<std::uint32_t> entry, const char* name, std::uint32_t adr,
                           std::span<const std::uint8_t> data, Budget budget);
    std::optional<std::uint32_t> buffer_for(std::uint32_t size);
    Snapshot snapshot() const;
    void restore(const Snapshot& saved);
    void fill_stack_pattern(std::uint32_t sp);
    std::uint32_t measure_stack_depth(std::uint32_t sp) const;
    void check_after_call(const Snapshot& before, CallResult& result) const;
    void reserve(std::uint32_t address, std::uint32_t size, const char* what);
    std::optional<std::uint32_t> allocate(std::uint32_t size, std::uint32_t alignment);

    image::FlmImage image_;
    Machine machine_;
    RamLayout layout_;
    bool data_apart_ = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> used_;  // [begin, end) taken in RAM, sorted
    std::uint32_t large_buffer_ = 0;
    std::uint32_t large_buffer_size_ = 0;
    std::uint32_t last_buffer_ = 0;
};

}  // namespace orvel::emu
