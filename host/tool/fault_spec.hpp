// --fault: a chip fault in words, e.g. "program-error@3" (the 3rd program
// command fails), "erase-error@1", "illegal-state@2", "access-error@1",
// "never-ready@4". Several may be joined with commas.
#pragma once

#include <optional>
#include <string_view>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"

namespace orvel::tool {

std::optional<chips::FaultPlan> parse_fault_spec(std::string_view spec);
const char* fault_spec_help();

// ToolError when the chip model takes no fault plan.
void set_fault_plan(chips::ChipModel& chip, const chips::FaultPlan& plan);

}  // namespace orvel::tool
