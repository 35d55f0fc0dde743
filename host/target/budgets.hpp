// SPDX-License-Identifier: Apache-2.0
// How long a host lets each entry point of an image run: the record's
// time-outs, and the one EraseChip gets although the record gives it none,
// as the calls' budgets in instructions and in emulated time.
#pragma once

#include <cstdint>

#include "emulator/algorithm_host.hpp"
#include "frame/FlashOS.hpp"

namespace orvel::target {

// A time-out becomes a budget of this many instructions per millisecond (a
// 100 MHz core doing one instruction a cycle), and the time-out itself in
// emulated time, whichever ends the call first.
inline constexpr std::uint64_t instructions_per_ms = 100'000;
inline constexpr emu::Picoseconds picoseconds_per_ms = emu::kPicosecondsPerSecond / 1000;

emu::Budget budget_of_ms(std::uint64_t timeout_ms);

// EraseChip: every sector's erase time-out, four times over (one sector's
// at the least).
std::uint64_t chip_erase_timeout_ms(const FlashDevice& record);

struct RecordBudgets {
    emu::Budget program;     // ProgramPage and Verify, per page: toProg
    emu::Budget erase;       // EraseSector, Init, UnInit, BlankCheck per page: toErase
    emu::Budget chip_erase;  // EraseChip: chip_erase_timeout_ms
    std::uint64_t chip_erase_ms;
};
RecordBudgets record_budgets(const FlashDevice& record);

}  // namespace orvel::target
