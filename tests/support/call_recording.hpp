// SPDX-License-Identifier: Apache-2.0
// Runs a script of calls on a rig and records what the image did: each
// call's result and instruction count, the chip's register accesses and a
// window of its flash. Two recordings compare equal when the image behaved
// the same, as under two placements or two builds of one driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/algorithm_host.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

struct Recording {
    std::vector<std::uint32_t> results;
    std::vector<std::uint64_t> instructions;
    std::vector<chips::RegisterAccess> accesses;
    std::vector<std::uint8_t> flash;
};

struct FlashWindow {
    std::uint32_t address;
    std::uint32_t size;
};

// What a script hands each call's result to.
using NoteCall = std::function<void(const emu::CallResult&)>;

// Runs `script`, which makes its calls on `rig` and notes each one; every
// call must complete within the stack bound and the chip see no violation.
inline Recording record_calls(target::Rig& rig, FlashWindow window, const std::function<void(const NoteCall&)>& script) {
    Recording run;
    const NoteCall note = [&run](const emu::CallResult& call) {
        EXPECT_TRUE(call.completed()) << emu::to_string(call);
        EXPECT_LE(call.stack_depth, stack_bound);
        run.results.push_back(call.r0);
        run.instructions.push_back(call.instructions);
    };
    script(note);
    EXPECT_FALSE(rig.chip().trace().truncated()) << "more accesses than the trace keeps";
    const auto accesses = rig.chip().trace().accesses();
    run.accesses.assign(accesses.begin(), accesses.end());
    const auto flash = rig.chip().flash(window.address, window.size);
    run.flash.assign(flash.begin(), flash.end());
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
    return run;
}

// Code that differs (another instruction set variant) runs other counts of
// instructions for the same accesses.
enum class InstructionCounts { compared, ignored };

inline void expect_same(const Recording& a, const Recording& b,
                        InstructionCounts counts = InstructionCounts::compared) {
    EXPECT_EQ(a.results, b.results);
    if (counts == InstructionCounts::compared) {
        EXPECT_EQ(a.instructions, b.instructions);
    }
    EXPECT_EQ(a.accesses, b.accesses);
    EXPECT_EQ(a.flash, b.flash);
}

// `base` with the code loaded at `code`, and the static data at `data` when given.
inline emu::Placement placed_at(emu::Placement base, std::uint32_t code, std::optional<std::uint32_t> data = std::nullopt) {
    base.code_address = code;
    base.data_address = data;
    return base;
}

// The image behaves the same at another load address, and with its static
// data apart from its code, as at the start of RAM.
inline void expect_position_independent(const std::function<Recording(const emu::Placement&)>& exercise,
                                        const emu::Placement& base) {
    const Recording at_ram_start = exercise(base);
    expect_same(at_ram_start, exercise(placed_at(base, 0x20006008)));
    expect_same(at_ram_start, exercise(placed_at(base, 0x20000000, 0x2000D004)));
}

}  // namespace orvel::testing
