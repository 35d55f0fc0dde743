// SPDX-License-Identifier: Apache-2.0
// Motorola S-record: header (S0), data with a 16-, 24- or 32-bit address
// (S1, S2, S3), record count (S5, S6) and termination (S7, S8, S9). Every
// record's checksum is checked, a count record must match the data records
// before it, and the file ends with exactly one termination record.
#include <ostream>
#include <string>

#include "image/hex.hpp"
#include "tool/firmware.hpp"
#include "tool/text_lines.hpp"

namespace orvel::tool {
namespace {

// Bytes of the address field of each record type; 0 for the reserved S4.
constexpr std::size_t address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// Takes at most four bytes, the widest address field in the table; the bytes 01 02 give 0x0102.
std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes) value = value << 8 | b;
    return value;
}

}  // namespace

Firmware parse_srecord(std::span<const std::uint8_t> file) {
    std::vector<Chunk> chunks;
    std::uint32_t data_records = 0;
    bool terminated = false;
    // Counts accepted records of every type, to tell an empty file from one that merely lacks its
    // termination.
    std::size_t records = 0;
    for_each_line(file, [&](std::size_t line, std::string_view text) {
        const std::string where = "S-record line " + std::to_string(line) + ": ";
        // Tested before the line is parsed, so anything but blank lines after the termination is
        // refused, even a malformed line.
        if (terminated) throw ToolError(where + "a record after the termination record");
        // The length test comes first so that text[1] exists. A lower-case s is refused.
        if (text.size() < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '9')
            throw ToolError(where + "does not start with S0 to S9");
        const int type = text[1] - '0';
        if (type == 4) throw ToolError(where + "S4 is a reserved record type");
        // Count, then the address, data and checksum it counts.
        const std::vector<std::uint8_t> record = decode_record(text.substr(2), 2, 0, where);
        // The first byte exists because decode_record was asked for at least two digits, and it
        // has already matched this count to the line's length.
        const std::size_t count = record[0];
        const std::size_t width = address_bytes[type];
        // The extra 1 is the checksum. Without this test the unsigned subtraction for the data
        // length below would wrap; an S1 record needs a count of at least 3, which leaves no data.
        if (count < width + 1) throw ToolError(where + "too short for its address");
        // The checksum is the complement of the sum of the other bytes, so the sum with it is
        // 0xFF: S9030000FC gives 03 + 00 + 00 + FC = FF.
        if (byte_sum(record) != 0xFF) throw ToolError(where + "bad checksum");
        ++records;
        const std::uint32_t address = big_endian(std::span(record).subspan(1, width));
        const std::span<const std::uint8_t> data = std::span(record).subspan(1 + width, count - width - 1);
        switch (type) {
            case 1:
            case 2:
            case 3: {
                // Needs 64 bits because an S3 record's space is 2^32. The end may equal the space:
                // two bytes at 0xFFFE in an S1 record pass, three are refused.
                const std::uint64_t space = std::uint64_t{1} << (8 * width);
                if (address + std::uint64_t{data.size()} > space)
                    throw ToolError(where + "data run past the end of the " + std::to_string(8 * width) +
                                    "-bit address space");
                chunks.push_back({address, {data.begin(), data.end()}});
                // A data record without data bytes counts too, since S5 and S6 count records and
                // not bytes.
                ++data_records;
                break;
            }
            case 5:
            case 6:
                if (!data.empty()) throw ToolError(where + "a count record with data");
                // In a count record the address field holds the count. It is compared with the
                // data records read so far, so more data may follow it.
                if (address != data_records)
                    throw ToolError(where + "counts " + std::to_string(address) + " data records, the file has " +
                                    std::to_string(data_records));
                break;
            case 7:
            case 8:
            case 9:
                if (!data.empty()) throw ToolError(where + "a termination record with data");
                // The start address in the record is dropped, and its type need not match the
                // data's address width: S9 may close a file of S3 records.
                terminated = true;
                break;
            default: break;  // S0: the header's text
        }
        return true;
    });
    // Asked first, because a file without records also lacks a termination and deserves the
    // plainer message.
    if (records == 0) throw ToolError("S-record: no records");
    if (!terminated) throw ToolError("S-record: no termination record (S7, S8 or S9)");
    return normalise(std::move(chunks));
}

namespace {

// `fields` is the address and the data, at most 254 bytes, since the count byte also covers the
// checksum. Four zero bytes of type 7 give S70500000000FA.
void srecord_line(std::ostream& out, char type, std::span<const std::uint8_t> fields) {
    std::string line = {'S', type};
    std::uint8_t sum = 0;
    // Writing and summing are one step, so the count byte enters the checksum as the format
    // requires.
    const auto put = [&](std::uint8_t b) {
        line += hex_digits(b, 2);
        sum = static_cast<std::uint8_t>(sum + b);
    };
    put(static_cast<std::uint8_t>(fields.size() + 1));
    for (std::uint8_t b : fields) put(b);
    put(static_cast<std::uint8_t>(~sum));
    out << line << "\n";
}

}  // namespace

void write_srecord(const Firmware& firmware, std::ostream& out) {
    constexpr std::size_t line_bytes = 32;
    // The two leading zeros are the S0 address field; the rest is the header's text.
    const std::uint8_t header[] = {0, 0, 'o', 'r', 'v', 'e', 'l', '-', 'f', 'l', 'm'};
    srecord_line(out, '0', header);
    for (const Chunk& chunk : firmware.chunks) {
        // Each chunk is cut from its own start, not at multiples of 32: 40 bytes at 0x1004 become
        // 32 bytes there and 8 at 0x1024.
        for (std::size_t at = 0; at < chunk.bytes.size(); at += line_bytes) {
            const std::uint32_t address = chunk.address + static_cast<std::uint32_t>(at);
            // High byte first, the order big_endian reads. Using S3 throughout fits any 32-bit
            // address without choosing a type by range.
            std::vector<std::uint8_t> fields = {static_cast<std::uint8_t>(address >> 24),
                                                static_cast<std::uint8_t>(address >> 16),
                                                static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
            const std::size_t n = std::min(line_bytes, chunk.bytes.size() - at);
            fields.insert(fields.end(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          chunk.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            srecord_line(out, '3', fields);
        }
    }
    // S7 is the termination that goes with S3 data, here with start address 0. It is written even
    // for firmware without chunks, as parse_srecord demands a termination.
    const std::uint8_t start[] = {0, 0, 0, 0};
    srecord_line(out, '7', start);
}

}  // namespace orvel::tool
