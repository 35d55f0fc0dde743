// SPDX-License-Identifier: Apache-2.0
// Firmware to be programmed: the address ranges and bytes of a file in one
// of the formats below. Every reader sits behind one table (firmware_formats)
// and checks the content against its format; the format comes from the file
// name's extension, from --format, or, for a name that says nothing, from
// the content itself. A raw binary is never guessed: only its extension or
// the flag makes a file one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // The part in [begin, end), chunks cut at the bounds.
    Firmware slice(std::uint64_t begin, std::uint64_t end) const;
    // Copies the bytes of [address, address + out.size()) that the firmware
    // holds into `out`; returns how many it copied.
    std::size_t copy_into(std::uint32_t address, std::span<std::uint8_t> out) const;
};

// Sorts, refuses overlaps (ToolError), merges adjacent chunks, drops empty ones.
Firmware normalise(std::vector<Chunk> chunks);

enum class FirmwareFormat { raw, intel_hex, srecord, elf };

struct FirmwareFormatInfo {
    FirmwareFormat format;
    std::string_view name;                       // "Intel HEX"
    std::string_view option;                     // its --format value: "hex"
    std::span<const std::string_view> extensions;  // lower case, with the dot
    // The reader: ToolError with a one-line reason (line numbers for text).
    // `base` places a raw binary; the other formats carry their addresses.
    Firmware (*read)(std::span<const std::uint8_t> file, std::uint32_t base);
    // Whether the content is of this format by its first bytes (never for raw).
    bool (*recognises)(std::span<const std::uint8_t> file);
};

std::span<const FirmwareFormatInfo> firmware_formats();
const FirmwareFormatInfo& format_info(FirmwareFormat format);
// "hex", "srec", "elf", "bin"; nothing for another word.
std::optional<FirmwareFormat> format_by_option(std::string_view option);
// "hex|srec|elf|bin"
std::string format_options();
std::optional<FirmwareFormat> format_by_extension(const std::filesystem::path& path);
// Intel HEX, S-record or ELF by the content; never raw.
std::optional<FirmwareFormat> format_by_content(std::span<const std::uint8_t> file);

// The format a firmware file is read in: `forced` when given, else by its
// extension, else by its content. ToolError for a file whose name says raw
// binary but which holds another format, and for one whose format cannot be
// told (text or bytes of no known format).
FirmwareFormat choose_format(const std::filesystem::path& path, std::span<const std::uint8_t> file,
                             std::optional<FirmwareFormat> forced);

Firmware parse_intel_hex(std::span<const std::uint8_t> file);
Firmware parse_srecord(std::span<const std::uint8_t> file);
Firmware parse_elf(std::span<const std::uint8_t> file);
Firmware raw_binary(std::span<const std::uint8_t> file, std::uint32_t base);

// Writers for read-outs: Intel HEX with extended linear address records,
// S-record with S3 data records; 32 data bytes a line.
void write_intel_hex(const Firmware& firmware, std::ostream& out);
void write_srecord(const Firmware& firmware, std::ostream& out);

struct FirmwareFile {
    FirmwareFormat format;
    Firmware firmware;
};

// Reads and decodes a firmware file; `base` places a raw binary. Errors name the file.
FirmwareFile read_firmware(const std::filesystem::path& path, std::optional<FirmwareFormat> forced,
                           std::uint32_t base);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace orvel::tool
