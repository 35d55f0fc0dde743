// SPDX-License-Identifier: Apache-2.0
// The flow a debugger host follows to program firmware with an algorithm:
// erase the sectors the data touch (or the chip), cut the data into pages
// of at most szPage and program them, then verify and blank-check on
// request, each phase between Init and UnInit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/fault_injection.hpp"
#include "tool/firmware.hpp"
#include "target/rig.hpp"
#include "tool/session.hpp"

namespace orvel::tool {

enum class EraseMode { sectors, chip, none };

struct ProgramOptions {
    EraseMode erase = EraseMode::sectors;
    bool verify = false;
    bool blank_check = false;
    std::uint32_t clock_hz = target::default_main_oscillator_hz;  // passed to Init as the main oscillator
    std::vector<InjectedFault> faults;    // chip faults to inject, by call
};

struct CallCount {
    std::string entry;      // "EraseSector"
    std::uint32_t calls = 0;
    std::uint32_t failed = 0;
    std::uint64_t instructions = 0;
};

struct ProgramSummary {
    std::uint64_t bytes = 0;
    std::uint32_t sectors = 0;  // erased
    std::uint32_t pages = 0;    // programmed
    std::vector<CallCount> calls;  // in order of first call
    std::uint64_t instructions = 0;
    bool ok = true;
    std::string failure;  // the first failed call, one line
};

// ToolError naming the first range that lies outside the record's region.
void require_inside(const FlashDevice& record, const Firmware& firmware);

// Pages of the region that the firmware touches, each at most szPage bytes,
// gaps filled with the erased value.
std::vector<Chunk> pages_of(const FlashDevice& record, const Firmware& firmware);

// The sectors the firmware touches.
std::vector<Sector> sectors_touched(const FlashDevice& record, const Firmware& firmware);

// Called after every call: phase ("erase", "program", "verify", "blank check"), done, total.
using Progress = std::function<void(std::string_view phase, std::size_t done, std::size_t total)>;

// Stops at the first failure (UnInit is still called, as hosts do).
ProgramSummary program(Session& session, const Firmware& firmware, const ProgramOptions& options,
                       const Progress& progress = {});

}  // namespace orvel::tool
