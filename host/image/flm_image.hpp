// SPDX-License-Identifier: Apache-2.0
// A flash algorithm image (.FLM): an ELF32 little-endian Arm executable
// whose segment 1 (PrgCode, then PrgData) a debugger host places in target
// RAM and whose FlashDevice record it reads from the file.
//
// parse_flm_image refuses only what makes a file unusable as such an image;
// everything else (flags, attributes, layout details) is decoded and left to
// stricter checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/build_attributes.hpp"
#include "image/elf.hpp"
#include "image/flash_device.hpp"
#include "image/parse_result.hpp"

namespace orvel::image {

// Offsets from the start of segment 1, with the Thumb bit as the symbol has it.
struct EntryPoints {
    std::uint32_t init = 0;
    std::uint32_t uninit = 0;
    std::uint32_t erase_sector = 0;
    std::uint32_t program_page = 0;
    std::optional<std::uint32_t> erase_chip;
    std::optional<std::uint32_t> verify;
    std::optional<std::uint32_t> blank_check;
};

struct FlmImage {
    ElfHeader header;
    std::vector<Section> sections;  // in header order, index 0 the null section
    std::vector<Segment> segments;
    std::vector<Symbol> symbols;    // of .symtab, index 0 the null symbol
    BuildAttributes attributes;     // problem set when .ARM.attributes is missing

    // What a host loads and calls.
    std::size_t load_segment = 0;           // index of segment 1 in segments
    std::vector<std::uint8_t> load_bytes;   // segment 1 as placed in RAM: file data, then memsz - filesz zeros
    std::uint32_t code_offset = 0;          // of PrgCode in load_bytes
    std::uint32_t code_size = 0;            // of PrgCode
    std::uint32_t static_base_offset = 0;   // of PrgData in load_bytes: where r9 points
    std::uint32_t zero_init_size = 0;       // memsz - filesz of segment 1
    EntryPoints entries;
    std::array<std::uint8_t, kFlashDeviceSize> flash_device_bytes{};  // as in the file

    FlashDevice flash_device() const { return decode_flash_device(flash_device_bytes); }

    // The first global or weak symbol of that name.
    std::optional<Symbol> find_symbol(std::string_view name) const;
    // The first section of that name, or of that name and type.
    std::optional<Section> find_section(std::string_view name) const;
    std::optional<Section> find_section(std::string_view name, std::uint32_t type) const;
};

// The largest segment 1 accepted: far above any target RAM an algorithm runs in.
inline constexpr std::uint32_t kMaxLoadSize = 1u << 20;

ParseResult<FlmImage> parse_flm_image(std::span<const std::uint8_t> file);

// Reads and parses an image file; std::runtime_error "<path>: <reason>" for a
// folder, a file that cannot be read, or one that parse_flm_image refuses.
FlmImage read_flm_file(const std::filesystem::path& path);

}  // namespace orvel::image
