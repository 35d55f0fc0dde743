// SPDX-License-Identifier: Apache-2.0
// Target descriptions for probe-rs: one YAML file per chip family, with the
// chips' memory maps and every algorithm embedded (instructions in base64,
// entry offsets, data section offset, flash properties).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace orvel::tool {

struct TargetFile {
    std::string file_name;  // "Orvel_H_Series.yaml"
    std::string text;
};

// ToolError when an image is missing or refused by the reader.
std::vector<TargetFile> make_probe_rs_targets(const std::filesystem::path& flash_dir);

// Writes every file into out_dir; returns their paths.
std::vector<std::filesystem::path> write_probe_rs_targets(const std::filesystem::path& flash_dir,
                                                          const std::filesystem::path& out_dir);

std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace orvel::tool
