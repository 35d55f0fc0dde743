// SPDX-License-Identifier: Apache-2.0
// `orvel-flm check` on a pack: a .pack archive, or the .pdsc of a pack
// unzipped in a folder. The pack rules (checks/pack_checks.hpp) see its files
// through the archive or the folder, and the stack of each image of ours as
// measured on its emulated chip.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "checks/pack_checks.hpp"

namespace orvel::tool {

// By content: a zip archive, or an XML file whose root is <package>.
bool is_pack_file(const std::filesystem::path& path);

// Every rule on the pack; a pack that cannot be read at all fails the rule
// "a readable pack" with the reason.
checks::PackReport check_pack_file(const std::filesystem::path& path);

// "PACK: ok (pack: 21 devices, 79 images, stack measured for 79)", or
// "PACK: FAILED pack: N faults" and one indented line per fault.
std::string pack_check_text(const std::string& file, const checks::PackReport& report);
nlohmann::json pack_check_json(const std::string& file, const checks::PackReport& report);

}  // namespace orvel::tool
