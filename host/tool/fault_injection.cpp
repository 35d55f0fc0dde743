// SPDX-License-Identifier: Apache-2.0
#include "tool/fault_injection.hpp"

#include <charconv>

namespace orvel::tool {

// Turns "program-error@3,never-ready@7" into two entries in the order written. One malformed item
// discards the whole list, and an empty text is refused too, so a returned list has at least one
// fault.
std::optional<std::vector<InjectedFault>> parse_faults(std::string_view text) {
    std::vector<InjectedFault> faults;
    if (text.empty()) return std::nullopt;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        // The last item has no comma. Without this case npos + 1 would wrap to 0 and the same item
        // would be parsed again for ever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        const std::size_t at = item.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view kind = item.substr(0, at);
        const std::string_view count = item.substr(at + 1);
        std::uint32_t k = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), k);
        // The number must fill the whole rest of the item: "3x", an empty count and a value beyond
        // 32 bits are refused. So is 0, as calls are counted from 1 and it would never fall due.
        if (error != std::errc{} || end != count.data() + count.size() || k == 0) return std::nullopt;
        if (kind == "erase-error") faults.push_back({FaultKind::erase_error, k});
        else if (kind == "program-error") faults.push_back({FaultKind::program_error, k});
        else if (kind == "illegal-state") faults.push_back({FaultKind::illegal_state, k});
        else if (kind == "access-error") faults.push_back({FaultKind::access_error, k});
        else if (kind == "never-ready") faults.push_back({FaultKind::never_ready, k});
        else return std::nullopt;
    }
    return faults;
}

const char* fault_option_help() {
    return "a chip fault KIND@K in the K-th call of its kind: erase-error (EraseSector/EraseChip), program-error "
           "(ProgramPage), illegal-state, access-error, never-ready (any operation); several joined with commas";
}

namespace {

// These words must stay the ones parse_faults accepts, since before_call reports a fault in the
// spelling of the option.
const char* kind_name(FaultKind kind) {
    switch (kind) {
        case FaultKind::erase_error: return "erase-error";
        case FaultKind::program_error: return "program-error";
        case FaultKind::illegal_state: return "illegal-state";
        case FaultKind::access_error: return "access-error";
        case FaultKind::never_ready: return "never-ready";
    }
    return "";
}

}  // namespace

// Must be called exactly once before each operation call, as the counters advance here and nowhere
// else. With "program-error@2,illegal-state@3" and the calls erase, program, program, both faults
// fall on the third call: by then programs_ is 2 and operations_ is 3. One plan then carries both,
// and the result is "program-error@2,illegal-state@3".
std::string FaultInjector::before_call(chips::ChipModel& chip, CallKind kind) {
    if (faults_.empty()) return "";
    // Counted before the comparison below, so the first call has number 1. An erase or program
    // call advances its own counter as well as this one.
    ++operations_;
    if (kind == CallKind::erase) ++erases_;
    if (kind == CallKind::program) ++programs_;
    chips::FaultPlan plan;
    bool due = false;
    std::string armed;
    for (const InjectedFault& f : faults_) {
        // Erase and program faults compare with the counter of their own kind and need a call of
        // that kind; the other three kinds compare with the count of all operations.
        const bool now = f.kind == FaultKind::erase_error     ? kind == CallKind::erase && f.call == erases_
                         : f.kind == FaultKind::program_error ? kind == CallKind::program && f.call == programs_
                                                              : f.call == operations_;
        if (!now) continue;
        due = true;
        armed += (armed.empty() ? "" : ",") + std::string(kind_name(f.kind)) + "@" + std::to_string(f.call);
        switch (f.kind) {
            // The plan gets 1, not f.call: the counting of calls is already done here, and the
            // plan counts from the call about to start.
            case FaultKind::erase_error: plan.erase_error_at = 1; break;
            case FaultKind::program_error: plan.program_error_at = 1; break;
            case FaultKind::illegal_state: plan.illegal_state_at = 1; break;
            case FaultKind::access_error: plan.access_error_at = 1; break;
            case FaultKind::never_ready: plan.never_ready_at = 1; break;
        }
    }
    // Set once, after the loop, so that faults due on the same call arrive together instead of one
    // plan replacing another. When nothing is due the chip's plan is left alone.
    if (due) chip.set_fault_plan(plan);
    return armed;
}

}  // namespace orvel::tool
