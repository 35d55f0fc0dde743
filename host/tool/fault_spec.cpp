/*
 * Turns the text of a fault option into a single chips::FaultPlan, and supplies the help line for
 * it. Each KIND@K item writes its K straight into the plan's field for that kind, so the numbers
 * count chip commands, not calls made by a host. The text is consumed from the left, item by item,
 * and one malformed item rejects all of it.
 */
#include "tool/fault_spec.hpp"

#include <charconv>
#include <string>

#include "tool/firmware.hpp"

namespace orvel::tool {

// An empty text gives a default plan, not a failure. There is one field per kind, so a repeated
// kind keeps the last number: "erase-error@1,erase-error@4" leaves 4.
std::optional<chips::FaultPlan> parse_fault_spec(std::string_view spec) {
    chips::FaultPlan plan;
    while (!spec.empty()) {
        const std::size_t comma = spec.find(',');
        const std::string_view item = spec.substr(0, comma);
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        const std::size_t at = item.find('@');
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view kind = item.substr(0, at);
        const std::string_view count = item.substr(at + 1);
        std::uint32_t k = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), k);
        // Trailing characters, a missing number, a value beyond 32 bits and 0 are all refused; K
        // starts at 1.
        if (error != std::errc{} || end != count.data() + count.size() || k == 0) return std::nullopt;
        if (kind == "erase-error") plan.erase_error_at = k;
        else if (kind == "program-error") plan.program_error_at = k;
        else if (kind == "illegal-state") plan.illegal_state_at = k;
        else if (kind == "access-error") plan.access_error_at = k;
        else if (kind == "never-ready") plan.never_ready_at = k;
        else return std::nullopt;
    }
    return plan;
}

const char* fault_spec_help() {
    return "a chip fault KIND@K at the K-th command of its kind (erase-error, program-error) or of any kind "
           "(illegal-state, access-error, never-ready); several joined with commas";
}

}  // namespace orvel::tool

namespace orvel::tool {

void set_fault_plan(chips::ChipModel&, const chips::FaultPlan&) {
    throw ToolError("--fault: this chip model takes no fault plan yet");
}

}  // namespace orvel::tool
