// SPDX-License-Identifier: Apache-2.0
// The names a user types for deliverables and chips: matched without regard
// to case, and, when nothing matches, the nearest names offered instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace orvel::tool {

const catalogue::Deliverable* find_deliverable(std::string_view name);
std::optional<catalogue::Chip> find_chip(std::string_view name);

// Up to three deliverable or chip names nearest to `word` (by edit distance,
// ignoring case), nearest first; empty when none is near.
std::vector<std::string> nearest_names(std::string_view word);

// " (did you mean Hadro_1M or Hadro_2M?)", or empty.
std::string did_you_mean(std::string_view word);

}  // namespace orvel::tool
