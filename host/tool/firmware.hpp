// SPDX-License-Identifier: Apache-2.0
// Firmware to be programmed: the address ranges and bytes of a raw binary,
// an Intel HEX file or an ELF executable (its loadable segments).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace orvel::tool {

// A bad input of the tool: one line, exit status 1.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Chunk {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    std::uint64_t end() const { return std::uint64_t{address} + bytes.size(); }
};

// Chunks in ascending address order, adjacent ones merged, none overlapping.
struct Firmware {
    std::vector<Chunk> chunks;
    std::uint64_t size() const;
};

enum class FirmwareFormat { raw, intel_hex, elf };

// ELF by its magic; Intel HEX when the file starts with ':'; raw otherwise.
FirmwareFormat detect_format(std::span<const std::uint8_t> file);

Firmware parse_intel_hex(std::span<const std::uint8_t> file);
Firmware parse_elf(std::span<const std::uint8_t> file);
Firmware raw_binary(std::span<const std::uint8_t> file, std::uint32_t base);

// Reads and decodes a firmware file; `base` places a raw binary (required for one).
Firmware read_firmware(const std::filesystem::path& path, std::optional<std::uint32_t> base);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace orvel::tool
