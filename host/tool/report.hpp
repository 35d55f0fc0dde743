// SPDX-License-Identifier: Apache-2.0
// What the tool prints: the catalogue, an image's facts, check verdicts and
// programming summaries, as JSON and as text.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "checks/checks.hpp"
#include "tool/programmer.hpp"
#include "tool/session.hpp"

namespace orvel::tool {

// Every deliverable, or those of one chip.
nlohmann::json catalogue_json(std::optional<catalogue::Chip> chip = std::nullopt);
std::string catalogue_text(std::optional<catalogue::Chip> chip = std::nullopt);
// The deliverables table of the README.
std::string catalogue_markdown(std::optional<catalogue::Chip> chip = std::nullopt);

// `stack`: the deepest stack measured on the chip model, when it could be.
nlohmann::json info_json(const ImageSource& source, std::optional<std::uint32_t> stack);
std::string info_text(const nlohmann::json& info);

nlohmann::json check_json(const std::string& file, const checks::Report& report);
// "Hadro_1M.FLM: ok (convention, ours: Hadro_1M)" or the first failure and how many more.
std::string check_line(const std::string& file, const checks::Report& report);

nlohmann::json summary_json(const RunSummary& summary);
// Per image "Hadro_1M on the emulated Hadro: bytes 6, ..." and its calls,
// then the instructions and the result.
std::string summary_text(const RunSummary& summary, std::string_view chip_name);

}  // namespace orvel::tool
