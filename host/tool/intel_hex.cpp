// SPDX-License-Identifier: Apache-2.0
// Intel HEX: data (00), end of file (01), extended segment address (02),
// start segment address (03), extended linear address (04) and start linear
// address (05) records. Under a segment address (and before any address
// record) a record's bytes wrap within their 64 KiB segment; under a linear
// address they run on and wrap at 4 GiB, as the format defines.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "image/hex.hpp"
#include "tool/firmware.hpp"
#include "tool/text_lines.hpp"

namespace orvel::tool {
namespace {

constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;

enum class Addressing { segment, linear };

// Adds the record's bytes from `start`, split where the address wraps.
void add_wrapping(std::vector<Chunk>& chunks, std::uint32_t start, std::span<const std::uint8_t> data,
                  std::uint64_t wrap_at, std::uint32_t wrap_to) {
    std::uint64_t address = start;
    while (!data.empty()) {
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), wrap_at - address));
        chunks.push_back({static_cast<std::uint32_t>(address), {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(run)}});
        data = data.subspan(run);
        address = wrap_to;
    }
}

}  // namespace

Firmware parse_intel_hex(std::span<const std::uint8_t> file) {
    std::vector<Chunk> chunks;
    Addressing addressing = Addressing::segment;
    std::uint32_t upper = 0;  // the segment base (already times 16) or the upper linear address
    bool ended = false;
    std::size_t records = 0;
    for_each_line(file, [&](std::size_t line, std::string_view text) {
        const std::string where = "Intel HEX line " + std::to_string(line) + ": ";
        if (ended) throw ToolError(where + "data after the end-of-file record");
        if (text.front() != ':') throw ToolError(where + "does not start with ':'");
        // Count, offset (2 bytes), type, data, checksum.
        const std::vector<std::uint8_t> record = decode_record(text.substr(1), 10, 4, where);
        const std::size_t count = record[0];
        if (byte_sum(record) != 0) throw ToolError(where + "bad checksum");
        ++records;
        const std::uint32_t offset = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
        const std::uint8_t type = record[3];
        const std::span<const std::uint8_t> data(record.data() + 4, count);
        const auto need = [&](std::size_t bytes, const char* what) {
            if (count != bytes)
                throw ToolError(where + what + " record of " + std::to_string(count) + " bytes (it has " +
                                std::to_string(bytes) + ")");
        };
        const auto word = [&] { return static_cast<std::uint32_t>(data[0]) << 8 | data[1]; };
        switch (type) {
            case 0x00:
                if (addressing == Addressing::segment)
                    add_wrapping(chunks, upper + offset, data, std::uint64_t{upper} + 0x10000, upper);
                else
                    add_wrapping(chunks, upper + offset, data, four_gib, 0);
                break;
            case 0x01: need(0, "end-of-file"); ended = true; break;
            case 0x02:
                need(2, "extended segment address");
                addressing = Addressing::segment;
                upper = word() << 4;
                break;
            case 0x03: need(4, "start segment address"); break;  // where to start: not needed to program
            case 0x04:
                need(2, "extended linear address");
                addressing = Addressing::linear;
                upper = word() << 16;
                break;
            case 0x05: need(4, "start linear address"); break;
            default: throw ToolError(where + "unknown record type " + std::to_string(type));
        }
        return true;
    });
    if (records == 0) throw ToolError("Intel HEX: no records");
    if (!ended) throw ToolError("Intel HEX: no end-of-file record");
    return normalise(std::move(chunks));
}

namespace {

void hex_record(std::ostream& out, std::uint8_t type, std::uint16_t offset, std::span<const std::uint8_t> data) {
    std::string line = ":";
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t b) {
        line += hex_digits(b, 2);
        sum = static_cast<std::uint8_t>(sum + b);
    };
    put(static_cast<std::uint8_t>(data.size()));
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset));
    put(type);
    for (std::uint8_t b : data) put(b);
    put(static_cast<std::uint8_t>(-sum));
    out << line << "\n";
}

}  // namespace

void write_intel_hex(const Firmware& firmware, std::ostream& out) {
    constexpr std::size_t line_bytes = 32;
    std::optional<std::uint32_t> upper;
    for (const Chunk& chunk : firmware.chunks) {
        std::size_t at = 0;
        while (at < chunk.bytes.size()) {
            const std::uint32_t address = chunk.address + static_cast<std::uint32_t>(at);
            if (upper != address >> 16) {
                upper = address >> 16;
                const std::uint8_t word[2] = {static_cast<std::uint8_t>(*upper >> 8), static_cast<std::uint8_t>(*upper)};
                hex_record(out, 0x04, 0, word);
            }
            // A record never crosses a 64 KiB boundary: readers would wrap it.
            const std::size_t room = 0x10000 - std::size_t{address & 0xFFFF};
            const std::size_t n = std::min({line_bytes, chunk.bytes.size() - at, room});
            hex_record(out, 0x00, static_cast<std::uint16_t>(address), std::span(chunk.bytes).subspan(at, n));
            at += n;
        }
    }
    hex_record(out, 0x01, 0, {});
}

}  // namespace orvel::tool
