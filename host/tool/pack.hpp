// SPDX-License-Identifier: Apache-2.0
// The Device Family Pack: a .pdsc describing the chips, their memories and
// one algorithm per image, zipped with the images under Flash/.
#pragma once

#include <filesystem>
#include <string>

namespace orvel::tool {

struct PackSettings {
    std::string vendor = "Orvel";
    std::string name = "Orvel_DFP";
    std::string version;       // the project's
    std::string release_date;  // YYYY-MM-DD
    std::string url;           // where the pack is published
    std::filesystem::path flash_dir;
};

// "Orvel.Orvel_DFP.1.0.0.pack"
std::string pack_file_name(const PackSettings& settings);
std::string pdsc_file_name(const PackSettings& settings);

// The .pdsc text; ToolError when an image is missing or its record is not the catalogue's.
std::string make_pdsc(const PackSettings& settings);

// Writes <out_dir>/<pack file> and, beside it, the .pdsc; returns the pack's path.
std::filesystem::path write_pack(const PackSettings& settings, const std::filesystem::path& out_dir);

}  // namespace orvel::tool
