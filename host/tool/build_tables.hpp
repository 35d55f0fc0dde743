// SPDX-License-Identifier: Apache-2.0
// The builds of each driver with their settings and the deliverables that run
// them: the variant tables of the README.
#pragma once

#include <string>

#include "catalogue/catalogue.hpp"

namespace orvel::tool {

// A Markdown table: one row per build of the driver.
std::string builds_markdown(catalogue::Driver driver);

}  // namespace orvel::tool
