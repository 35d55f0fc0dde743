// SPDX-License-Identifier: Apache-2.0
#include "tool/firmware.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

#include "image/hex.hpp"
#include "tool/text_lines.hpp"

namespace orvel::tool {
namespace {

// The rows of `formats` hold spans over these arrays, so they need static storage. Entries are
// compared with a lower-cased extension: one with a capital letter would never match.
constexpr std::string_view raw_extensions[] = {".bin", ".raw"};
constexpr std::string_view hex_extensions[] = {".hex", ".ihex", ".ihx"};
constexpr std::string_view srecord_extensions[] = {".srec", ".s19", ".s28", ".s37", ".mot"};
constexpr std::string_view elf_extensions[] = {".elf", ".axf", ".out"};

bool recognises_elf(std::span<const std::uint8_t> file) {
    return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

bool recognises_intel_hex(std::span<const std::uint8_t> file) { return first_visible_byte(file) == ':'; }

// An 'S' alone could begin ordinary text, so a digit must follow: "S0" and "S3" pass, "Some" does
// not.
bool recognises_srecord(std::span<const std::uint8_t> file) {
    std::size_t at = 0;
    if (first_visible_byte(file, &at) != 'S') return false;
    const auto text = without_byte_order_mark(file);
    return at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
}

// Any bytes can be a raw binary, so its row never claims a file. Having a function here lets
// format_by_content call every row without a null check.
bool recognises_nothing(std::span<const std::uint8_t>) { return false; }

// These three adapt the parsers to the table's reader signature; the base is dropped because the
// formats carry their own addresses.
Firmware read_hex(std::span<const std::uint8_t> file, std::uint32_t) { return parse_intel_hex(file); }
Firmware read_srecord(std::span<const std::uint8_t> file, std::uint32_t) { return parse_srecord(file); }
Firmware read_elf(std::span<const std::uint8_t> file, std::uint32_t) { return parse_elf(file); }

// Row order is visible outside: format_by_content tries the rows from the top, and format_options
// lists them in this order.
constexpr FirmwareFormatInfo formats[] = {
    {FirmwareFormat::intel_hex, "Intel HEX", "hex", hex_extensions, read_hex, recognises_intel_hex},
    {FirmwareFormat::srecord, "S-record", "srec", srecord_extensions, read_srecord, recognises_srecord},
    {FirmwareFormat::elf, "ELF", "elf", elf_extensions, read_elf, recognises_elf},
    {FirmwareFormat::raw, "raw binary", "bin", raw_extensions, raw_binary, recognises_nothing},
};

}  // namespace

// Establishes the order that Firmware's methods rely on, so readers pass their chunks through
// here. For example, 16 bytes at 0x100, 16 at 0x110 and 4 at 0x200 become two chunks: 32 bytes at
// 0x100 and 4 at 0x200.
Firmware normalise(std::vector<Chunk> chunks) {
    // Done before the overlap test, where an empty chunk at 0x108 would count as overlapping data
    // that covers 0x100 to 0x110.
    std::erase_if(chunks, [](const Chunk& c) { return c.bytes.empty(); });
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.address < b.address; });
    Firmware firmware;
    for (Chunk& chunk : chunks) {
        if (!firmware.chunks.empty()) {
            Chunk& last = firmware.chunks.back();
            // Comparing with the last chunk is enough: the input is sorted and the result so far
            // has no overlaps, so the last end is the highest. end() is 64 bits wide and does not
            // wrap for data that reaches 4 GiB.
            if (chunk.address < last.end())
                throw ToolError("firmware: data at " + hex(chunk.address, 1) + " overlaps data up to " +
                                hex(last.end(), 1));
            if (chunk.address == last.end()) {
                last.bytes.insert(last.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
                continue;
            }
        }
        firmware.chunks.push_back(std::move(chunk));
    }
    return firmware;
}

std::uint64_t Firmware::size() const {
    std::uint64_t total = 0;
    for (const Chunk& c : chunks) total += c.bytes.size();
    return total;
}

// The bounds are 64-bit so that `end` can be 4 GiB itself. Cutting a chunk of 0x100 to 0x120 by
// [0x110, 0x200) keeps its last 16 bytes, at 0x110. The pieces keep their order and gaps, so
// normalise is not needed again.
Firmware Firmware::slice(std::uint64_t begin, std::uint64_t end) const {
    Firmware part;
    for (const Chunk& c : chunks) {
        const std::uint64_t from = std::max<std::uint64_t>(begin, c.address);
        const std::uint64_t to = std::min(end, c.end());
        if (from >= to) continue;
        const auto first = c.bytes.begin() + static_cast<std::ptrdiff_t>(from - c.address);
        part.chunks.push_back({static_cast<std::uint32_t>(from), {first, first + static_cast<std::ptrdiff_t>(to - from)}});
    }
    return part;
}

// Bytes of `out` that the firmware does not hold are left as they were, so the caller fills it
// beforehand with what gaps should read as. A result below out.size() means there was a gap. The
// binary search needs the chunks sorted and free of overlaps.
std::size_t Firmware::copy_into(std::uint32_t address, std::span<std::uint8_t> out) const {
    const std::uint64_t end = std::uint64_t{address} + out.size();
    // The first chunk that ends after `address`.
    auto it = std::partition_point(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.end() <= address; });
    std::size_t copied = 0;
    for (; it != chunks.end() && it->address < end; ++it) {
        const std::uint64_t from = std::max<std::uint64_t>(address, it->address);
        const std::uint64_t to = std::min(end, it->end());
        std::copy(it->bytes.begin() + static_cast<std::ptrdiff_t>(from - it->address),
                  it->bytes.begin() + static_cast<std::ptrdiff_t>(to - it->address),
                  out.begin() + static_cast<std::ptrdiff_t>(from - address));
        copied += static_cast<std::size_t>(to - from);
    }
    return copied;
}

std::span<const FirmwareFormatInfo> firmware_formats() { return formats; }

const FirmwareFormatInfo& format_info(FirmwareFormat format) {
    for (const FirmwareFormatInfo& info : formats) {
        if (info.format == format) return info;
    }
    return formats[0];  // unreachable: every format has a row
}

std::optional<FirmwareFormat> format_by_option(std::string_view option) {
    for (const FirmwareFormatInfo& info : formats) {
        if (info.option == option) return info.format;
    }
    return std::nullopt;
}

std::string format_options() {
    std::string text;
    for (const FirmwareFormatInfo& info : formats) text += (text.empty() ? "" : "|") + std::string(info.option);
    return text;
}

std::optional<FirmwareFormat> format_by_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Makes "APP.HEX" match ".hex". The cast to unsigned char is needed because tolower is
    // undefined for negative values, which a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    for (const FirmwareFormatInfo& info : formats) {
        if (std::find(info.extensions.begin(), info.extensions.end(), extension) != info.extensions.end())
            return info.format;
    }
    return std::nullopt;
}

std::optional<FirmwareFormat> format_by_content(std::span<const std::uint8_t> file) {
    for (const FirmwareFormatInfo& info : formats) {
        if (info.recognises(file)) return info.format;
    }
    return std::nullopt;
}

FirmwareFormat choose_format(const std::filesystem::path& path, std::span<const std::uint8_t> file,
                             std::optional<FirmwareFormat> forced) {
    // A forced format wins before the content is looked at, so an ELF file can still be programmed
    // as raw bytes on request.
    if (forced) return *forced;
    const auto by_name = format_by_extension(path);
    const auto by_content = format_by_content(file);
    // Without this, an ELF file named app.bin would be programmed with its headers, at the base
    // address. Only the raw extensions need the check: a file named .hex that holds S-records is
    // chosen as Intel HEX here, and that reader refuses its first line.
    if (by_name == FirmwareFormat::raw && by_content)
        throw ToolError(path.string() + ": named as a raw binary but holds " +
                        std::string(format_info(*by_content).name) + "; rename it or give --format");
    if (by_name) return *by_name;
    if (by_content) return *by_content;
    throw ToolError(path.string() + ": no Intel HEX, S-record or ELF content, and the name does not say raw binary (" +
                    ".bin); give --format " + format_options());
}

Firmware raw_binary(std::span<const std::uint8_t> file, std::uint32_t base) {
    // Added in 64 bits, as a 32-bit sum would wrap. With base 0xFFFFFF00, 256 bytes end exactly at
    // 4 GiB and pass; 257 are refused.
    if (std::uint64_t{base} + file.size() > (std::uint64_t{1} << 32)) throw ToolError("raw binary runs beyond 4 GiB");
    return normalise({{base, {file.begin(), file.end()}}});
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::error_code error;
    // Some platforms let a directory be opened as a stream, which would then look like an empty
    // file. The error_code overload does not throw, so a missing path goes on to the open failure
    // below.
    if (std::filesystem::is_directory(path, error)) throw ToolError(path.string() + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path.string() + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), {}};
}

FirmwareFile read_firmware(const std::filesystem::path& path, std::optional<FirmwareFormat> forced,
                           std::uint32_t base) {
    const auto bytes = read_file(path);
    if (bytes.empty()) throw ToolError(path.string() + ": empty file");
    const FirmwareFormat format = choose_format(path, bytes, forced);
    // Only decoding is wrapped, as the readers do not know the path. choose_format stays outside
    // because its messages already name the file, which would otherwise appear twice.
    try {
        return {format, format_info(format).read(bytes, base)};
    } catch (const ToolError& error) {
        throw ToolError(path.string() + ": " + error.what());
    }
}

}  // namespace orvel::tool
