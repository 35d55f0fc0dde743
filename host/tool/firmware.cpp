// SPDX-License-Identifier: Apache-2.0
#include "tool/firmware.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace orvel::tool {
namespace {

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Sorts, refuses overlaps, merges adjacent chunks.
Firmware normalise(std::vector<Chunk> chunks) {
    std::erase_if(chunks, [](const Chunk& c) { return c.bytes.empty(); });
    std::stable_sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.address < b.address; });
    Firmware firmware;
    for (Chunk& chunk : chunks) {
        if (!firmware.chunks.empty()) {
            Chunk& last = firmware.chunks.back();
            if (chunk.address < last.end())
                throw ToolError("firmware: data at " + hex(chunk.address) + " overlaps data up to " + hex(last.end()));
            if (chunk.address == last.end()) {
                last.bytes.insert(last.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
                continue;
            }
        }
        firmware.chunks.push_back(std::move(chunk));
    }
    return firmware;
}

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::uint32_t u16le(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32le(std::span<const std::uint8_t> b, std::size_t at) {
    return u16le(b, at) | u16le(b, at + 2) << 16;
}

}  // namespace

std::uint64_t Firmware::size() const {
    std::uint64_t total = 0;
    for (const Chunk& c : chunks) total += c.bytes.size();
    return total;
}

FirmwareFormat detect_format(std::span<const std::uint8_t> file) {
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') return FirmwareFormat::elf;
    if (!file.empty() && file[0] == ':') return FirmwareFormat::intel_hex;
    return FirmwareFormat::raw;
}

Firmware parse_intel_hex(std::span<const std::uint8_t> file) {
    std::vector<Chunk> chunks;
    std::uint32_t upper = 0;  // extended linear or segment address
    bool ended = false;
    std::size_t line = 0;
    std::size_t at = 0;
    while (at < file.size()) {
        const std::size_t eol = std::min<std::size_t>(
            file.size(), static_cast<std::size_t>(std::find(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(), '\n') - file.begin()));
        ++line;
        std::size_t begin = at, end = eol;
        at = eol + 1;
        while (end > begin && (file[end - 1] == '\r' || file[end - 1] == ' ' || file[end - 1] == '\t')) --end;
        if (end == begin) continue;
        const std::string where = "Intel HEX line " + std::to_string(line) + ": ";
        if (ended) throw ToolError(where + "data after the end-of-file record");
        if (file[begin] != ':') throw ToolError(where + "does not start with ':'");
        const std::size_t digits = end - begin - 1;
        if (digits % 2 != 0 || digits < 10) throw ToolError(where + "too short or an odd number of digits");
        std::vector<std::uint8_t> record(digits / 2);
        for (std::size_t i = 0; i < record.size(); ++i) {
            const int high = hex_digit(file[begin + 1 + 2 * i]);
            const int low = hex_digit(file[begin + 2 + 2 * i]);
            if (high < 0 || low < 0) throw ToolError(where + "not a hexadecimal digit");
            record[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        const std::size_t count = record[0];
        if (record.size() != count + 5) throw ToolError(where + "byte count " + std::to_string(count) + " does not match the line");
        std::uint8_t sum = 0;
        for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) throw ToolError(where + "bad checksum");
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
        const std::uint8_t type = record[3];
        const std::span<const std::uint8_t> data(record.data() + 4, count);
        switch (type) {
            case 0x00: {
                const std::uint64_t address = std::uint64_t{upper} + offset;
                if (address + count > (std::uint64_t{1} << 32)) throw ToolError(where + "data beyond 4 GiB");
                chunks.push_back({static_cast<std::uint32_t>(address), {data.begin(), data.end()}});
                break;
            }
            case 0x01: ended = true; break;
            case 0x02:
                if (count != 2) throw ToolError(where + "segment address record of " + std::to_string(count) + " bytes");
                upper = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << 4;
                break;
            case 0x04:
                if (count != 2) throw ToolError(where + "linear address record of " + std::to_string(count) + " bytes");
                upper = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << 16;
                break;
            case 0x03:
            case 0x05: break;  // start address: not needed to program
            default: throw ToolError(where + "unknown record type " + std::to_string(type));
        }
    }
    if (!ended) throw ToolError("Intel HEX: no end-of-file record");
    return normalise(std::move(chunks));
}

Firmware parse_elf(std::span<const std::uint8_t> file) {
    if (file.size() < 52) throw ToolError("ELF: file of " + std::to_string(file.size()) + " bytes is shorter than an ELF header");
    if (file[4] != 1 || file[5] != 1) throw ToolError("ELF: not a 32-bit little-endian file");
    if (u16le(file, 18) != 40) throw ToolError("ELF: machine " + std::to_string(u16le(file, 18)) + " is not Arm");
    const std::uint32_t phoff = u32le(file, 28);
    const std::uint32_t phentsize = u16le(file, 42);
    const std::uint32_t phnum = u16le(file, 44);
    if (phnum == 0) throw ToolError("ELF: no program headers");
    if (phentsize < 32) throw ToolError("ELF: program headers of " + std::to_string(phentsize) + " bytes");
    if (std::uint64_t{phoff} + std::uint64_t{phentsize} * phnum > file.size())
        throw ToolError("ELF: program headers lie outside the file");
    std::vector<Chunk> chunks;
    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::size_t h = phoff + std::size_t{i} * phentsize;
        if (u32le(file, h) != 1) continue;  // PT_LOAD only
        const std::uint32_t offset = u32le(file, h + 4);
        const std::uint32_t paddr = u32le(file, h + 12);
        const std::uint32_t filesz = u32le(file, h + 16);
        if (filesz == 0) continue;
        if (std::uint64_t{offset} + filesz > file.size())
            throw ToolError("ELF: segment " + std::to_string(i) + " lies outside the file");
        if (std::uint64_t{paddr} + filesz > (std::uint64_t{1} << 32))
            throw ToolError("ELF: segment " + std::to_string(i) + " runs beyond 4 GiB");
        // The load (physical) address: where the bytes live in flash.
        chunks.push_back({paddr, {file.begin() + offset, file.begin() + offset + filesz}});
    }
    if (chunks.empty()) throw ToolError("ELF: no loadable segment with data");
    return normalise(std::move(chunks));
}

Firmware raw_binary(std::span<const std::uint8_t> file, std::uint32_t base) {
    if (std::uint64_t{base} + file.size() > (std::uint64_t{1} << 32)) throw ToolError("raw binary runs beyond 4 GiB");
    return normalise({{base, {file.begin(), file.end()}}});
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw ToolError(path.string() + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path.string() + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), {}};
}

Firmware read_firmware(const std::filesystem::path& path, std::optional<std::uint32_t> base) {
    const auto bytes = read_file(path);
    if (bytes.empty()) throw ToolError(path.string() + ": empty file");
    try {
        switch (detect_format(bytes)) {
            case FirmwareFormat::elf: return parse_elf(bytes);
            case FirmwareFormat::intel_hex: return parse_intel_hex(bytes);
            case FirmwareFormat::raw:
                if (!base) throw ToolError("a raw binary needs --base ADDR");
                return raw_binary(bytes, *base);
        }
    } catch (const ToolError& error) {
        throw ToolError(path.string() + ": " + error.what());
    }
    throw ToolError(path.string() + ": unknown format");
}

}  // namespace orvel::tool
