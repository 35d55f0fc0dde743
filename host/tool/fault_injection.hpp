// SPDX-License-Identifier: Apache-2.0
// --fault: a chip fault in a host's terms, e.g. "program-error@3": the chip
// reports a program error in the 3rd ProgramPage call. Kinds: erase-error
// (K-th EraseSector or EraseChip call), program-error (K-th ProgramPage),
// illegal-state, access-error and never-ready (K-th operation of any kind).
// Several may be joined with commas. The fault is armed on the chip model
// just before that call and falls on the first command the call issues.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"

namespace orvel::tool {

enum class FaultKind { erase_error, program_error, illegal_state, access_error, never_ready };

struct InjectedFault {
    FaultKind kind;
    std::uint32_t call;  // the K-th call it falls on, from 1
};

std::optional<std::vector<InjectedFault>> parse_faults(std::string_view text);
const char* fault_option_help();

enum class CallKind { erase, program, other };

// Counts the operation calls of a run and arms each fault just before its call.
class FaultInjector {
public:
    explicit FaultInjector(std::vector<InjectedFault> faults) : faults_(std::move(faults)) {}
    // Before an operation call of `kind`: sets the chip's plan when a fault
    // falls on it, and returns the faults as the option named them ("program-error@3").
    std::string before_call(chips::ChipModel& chip, CallKind kind);

private:
    std::vector<InjectedFault> faults_;
    std::uint32_t erases_ = 0;
    std::uint32_t programs_ = 0;
    std::uint32_t operations_ = 0;
};

}  // namespace orvel::tool
