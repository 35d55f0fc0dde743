// SPDX-License-Identifier: Apache-2.0
// Faults that a test asks a flash sequencer model to produce, and the count
// that tells when each is due.
#pragma once

#include <cstdint>
#include <optional>

namespace orvel::chips {

// Each fault fires at the k-th command of its kind (the first is 1), counted
// from the moment the plan is set.
struct FaultPlan {
    std::optional<std::uint32_t> erase_error_at{};    // k-th erase command fails with the erase error bit
    std::optional<std::uint32_t> program_error_at{};  // k-th program command fails with the program error bit
    std::optional<std::uint32_t> illegal_state_at{};  // k-th command is refused as an illegal state
    std::optional<std::uint32_t> access_error_at{};   // k-th command is refused with the access error bit
    std::optional<std::uint32_t> never_ready_at{};    // k-th command never finishes: ready never comes
};

enum class CommandClass { erase, program, other };

struct DueFaults {
    bool erase_error = false;
    bool program_error = false;
    bool illegal_state = false;
    bool access_error = false;
    bool never_ready = false;
};

class FaultSchedule {
public:
    // Starts the counts afresh.
    void set(const FaultPlan& plan) {
        plan_ = plan;
        commands_ = erases_ = programs_ = 0;
    }

    // Counts one more command of `kind` and tells which faults fall on it.
    DueFaults next(CommandClass kind) {
        ++commands_;
        if (kind == CommandClass::erase) ++erases_;
        if (kind == CommandClass::program) ++programs_;
        return {
            .erase_error = kind == CommandClass::erase && plan_.erase_error_at == erases_,
            .program_error = kind == CommandClass::program && plan_.program_error_at == programs_,
            .illegal_state = plan_.illegal_state_at == commands_,
            .access_error = plan_.access_error_at == commands_,
            .never_ready = plan_.never_ready_at == commands_,
        };
    }

private:
    FaultPlan plan_;
    std::uint32_t commands_ = 0;
    std::uint32_t erases_ = 0;
    std::uint32_t programs_ = 0;
};

}  // namespace orvel::chips
