// SPDX-License-Identifier: Apache-2.0
// The Device Family Pack: a .pdsc describing the chips, their memories and
// one algorithm per image, zipped with the licence and the images under
// Flash/. The same inputs give the same bytes: every entry of the archive
// carries the release date as its time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::tool {

struct PackSettings {
    std::string vendor = "Orvel";
    std::string name = "Orvel_DFP";
    std::string version;       // the one version setting: the file name and the <release> entry
    std::string release_date;  // YYYY-MM-DD: the <release> date and the time of every archive entry
    std::string url;           // where the pack is published
    std::filesystem::path flash_dir;
};

// "Orvel.Orvel_DFP.1.0.0.pack"
std::string pack_file_name(const PackSettings& settings);
std::string pdsc_file_name(const PackSettings& settings);

// The licence file in the pack, named by <license>: the repository's LICENSE.
inline constexpr const char* licence_file_name = "LICENSE";
std::string_view licence_text();

// Why the text is no release date a pack can carry (a calendar day written
// YYYY-MM-DD, in the years a zip entry's time can hold, 1980 to 2107), or
// nothing when it is one.
std::optional<std::string> release_date_problem(std::string_view date);
// Why the text is no semantic version (MAJOR.MINOR.PATCH, with an optional
// -pre-release), or nothing when it is one.
std::optional<std::string> version_problem(std::string_view version);

// The .pdsc text; ToolError when an image is missing, or the version or the
// release date is malformed.
std::string make_pdsc(const PackSettings& settings);

// Writes <out_dir>/<pack file> and, beside it, the .pdsc; returns the pack's path.
std::filesystem::path write_pack(const PackSettings& settings, const std::filesystem::path& out_dir);

}  // namespace orvel::tool
