// SPDX-License-Identifier: Apache-2.0
// Firmware formats: how a file's format is chosen (extension, --format,
// content), what each reader makes of its records, what it refuses, and
// the writers of read-outs read back by the readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/hex.hpp"
#include "tool/firmware.hpp"

namespace {

using namespace orvel::tool;
using Bytes = std::vector<std::uint8_t>;

// Feeds generated Intel HEX and S-record text, raw bytes and files on disk to the firmware readers
// and compares the resulting chunks or the refusal message. The record builders compute counts and
// checksums, so most cases state only type, address and data, and records that must be malformed
// are written out by hand. The tables share one checker, in which an empty list of expected chunks
// means a refusal. A last test sends the writers' output back through the parsers. Text reaches
// the parsers as a view without a copy, so the string behind it must outlive the parse.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two upper-case hexadecimal digits a byte, as both record formats spell them.
std::string hex_pairs(const Bytes& bytes) {
    std::string digits;
    for (std::uint8_t b : bytes) digits += orvel::hex_digits(b, 2);
    return digits;
}

// One Intel HEX record with its checksum.
std::string ihex(std::uint8_t type, std::uint16_t offset, const Bytes& data) {
    // Count, offset high byte, offset low byte and type come before the data. The count is a
    // single byte, so data must not exceed 255 bytes.
    Bytes record = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                    static_cast<std::uint8_t>(offset), type};
    record.insert(record.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    // The checksum is the two's complement of the sum, so that all bytes of the record add up to 0
    // modulo 256. For ihex(4, 0, {0x02, 0x01}) the sum is 02+04+02+01 = 09 and the checksum F7.
    record.push_back(static_cast<std::uint8_t>(-sum));
    return ":" + hex_pairs(record) + "\n";
}
const std::string hex_end = ":00000001FF\n";

// One S-record with its checksum; `address` of 2, 3 or 4 bytes by type.
std::string srec(char type, std::uint32_t address, const Bytes& data, std::size_t address_bytes) {
    // Unlike the Intel HEX count, this one includes the address and the checksum: two address
    // bytes and three data bytes give 2 + 3 + 1 = 6.
    Bytes fields = {static_cast<std::uint8_t>(address_bytes + data.size() + 1)};
    // Emits the address with its high byte first. The condition tests i before decrementing it, so
    // the body sees address_bytes - 1 down to 0 and the unsigned index never wraps inside it.
    for (std::size_t i = address_bytes; i-- > 0;) fields.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    fields.insert(fields.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : fields) sum = static_cast<std::uint8_t>(sum + b);
    // S-records use the ones' complement, so the bytes add up to 0xFF instead of 0. For three data
    // bytes 1, 2, 3 at 0x4000 the sum is 06+40+01+02+03 = 4C and the checksum B3.
    fields.push_back(static_cast<std::uint8_t>(~sum));
    return std::string{'S', type} + hex_pairs(fields) + "\n";
}

struct Expected {
    std::uint32_t address;
    Bytes bytes;
};

// What `read` makes of a case: the chunks expected, or, where none are, a
// refusal whose message holds `refusal`.
template <typename Read>
void expect_read_or_refused(const Read& read, const std::vector<Expected>& chunks, const char* refusal) {
    // The reader is passed in as a callable so that it runs inside this try block; called by the
    // test itself, its ToolError would escape before it could be compared.
    try {
        const Firmware firmware = read();
        // The ASSERT macros return from this helper only, so the calling test carries on with
        // whatever follows, such as removing its file.
        ASSERT_FALSE(chunks.empty()) << "accepted what it should refuse";
        // The counts must agree before the loop, which indexes both lists.
        ASSERT_EQ(firmware.chunks.size(), chunks.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(firmware.chunks[i].address, chunks[i].address) << i;
            EXPECT_EQ(firmware.chunks[i].bytes, chunks[i].bytes) << i;
        }
    } catch (const ToolError& e) {
        // A refusal where chunks were expected fails with the reader's own message, which shows
        // the cause.
        ASSERT_TRUE(chunks.empty()) << e.what();
        EXPECT_THAT(e.what(), ::testing::HasSubstr(refusal));
    }
}

struct ReadCase {
    const char* name;
    std::string file_name;  // its extension chooses the format
    std::string content;
    std::optional<FirmwareFormat> forced;
    std::vector<Expected> chunks;  // empty: refused
    const char* refusal = "";      // part of the message when refused
    friend std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }
};

class ReadFirmware : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFirmware, ByExtensionFlagAndContent) {
    const ReadCase& c = GetParam();
    // The process id keeps test processes running side by side from sharing a file. It goes in
    // front so that the extension, which the case depends on, stays at the end.
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + c.file_name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Binary mode keeps line endings and zero bytes as the case gives
    // them.
    std::ofstream(path, std::ios::binary) << c.content;
    // 0x1000 is the base address for raw content, which carries none of its own: the raw cases
    // expect their chunk there, while HEX and S-record cases keep the addresses of their records.
    expect_read_or_refused([&] { return read_firmware(path, c.forced, 0x1000).firmware; }, c.chunks, c.refusal);
    std::filesystem::remove(path);
}

// The type 4 record sets the upper half to 0x0201, which puts DE AD at 0x02010000. Namespace-scope
// objects of one source file are initialised in order, so hex_end has to stay defined above this.
const std::string two_records = ihex(4, 0, {0x02, 0x01}) + ihex(0, 0, {0xDE, 0xAD}) + hex_end;
// A header record, one data record at 0x4000, a count record whose address field holds the 1, and
// the termination. Only the data record may show up in the chunks.
const std::string s19 = srec('0', 0, {'h', 'i'}, 2) + srec('1', 0x4000, {1, 2, 3}, 2) + srec('5', 1, {}, 2) +
                        srec('9', 0, {}, 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFirmware,
    ::testing::Values(
        // The format by the name, whatever the first byte.
        ReadCase{"HexByExtension", "a.hex", two_records, {}, {{0x02010000, {0xDE, 0xAD}}}},
        ReadCase{"HexWithByteOrderMark", "a.hex", "\xEF\xBB\xBF" + two_records, {}, {{0x02010000, {0xDE, 0xAD}}}},
        ReadCase{"HexAfterABlankLine", "a.hex", "\r\n\n" + two_records, {}, {{0x02010000, {0xDE, 0xAD}}}},
        ReadCase{"HexNamedInCapitals", "A.HEX", two_records, {}, {{0x02010000, {0xDE, 0xAD}}}},
        ReadCase{"SRecordByExtension", "a.s19", s19, {}, {{0x4000, {1, 2, 3}}}},
        ReadCase{"SRecordByContent", "firmware", s19, {}, {{0x4000, {1, 2, 3}}}},
        ReadCase{"HexByContent", "firmware", "\xEF\xBB\xBF\n" + two_records, {}, {{0x02010000, {0xDE, 0xAD}}}},
        ReadCase{"RawByExtension", "a.bin", std::string("\x01\x02\x03", 3), {}, {{0x1000, {1, 2, 3}}}},
        ReadCase{"RawByFlag", "firmware", std::string("\x01\x02", 2), FirmwareFormat::raw, {{0x1000, {1, 2}}}},
        ReadCase{"RawByFlagEvenIfItLooksLikeHex", "a.bin", two_records, FirmwareFormat::raw,
                 {{0x1000, Bytes(two_records.begin(), two_records.end())}}},
        ReadCase{"FlagOverridesExtension", "a.bin", s19, FirmwareFormat::srecord, {{0x4000, {1, 2, 3}}}},
        // Content checked against the format.
        ReadCase{"TextIsNoFormat", "notes", "hello, world\n", {}, {}, "no Intel HEX, S-record or ELF content"},
        ReadCase{"BytesAreNoFormat", "firmware", std::string("\x00\x01\x02", 3), {}, {}, "give --format"},
        ReadCase{"TextNamedHex", "a.hex", "hello\n", {}, {}, "line 1: does not start with ':'"},
        ReadCase{"SRecordNamedHex", "a.hex", s19, {}, {}, "does not start with ':'"},
        ReadCase{"HexNamedSRecord", "a.srec", two_records, {}, {}, "does not start with S0 to S9"},
        ReadCase{"HexNamedRaw", "a.bin", two_records, {}, {}, "named as a raw binary but holds Intel HEX"},
        ReadCase{"SRecordNamedRaw", "a.bin", s19, {}, {}, "named as a raw binary but holds S-record"},
        ReadCase{"TextNamedElf", "a.elf", "hello\n", {}, {}, "shorter than an ELF header"},
        ReadCase{"Empty", "a.hex", "", {}, {}, "empty file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves both the Intel HEX and the S-record suite; the text goes straight to a parser, so no file
// name or format choice is involved.
struct HexCase {
    const char* name;
    std::string text;
    std::vector<Expected> chunks;  // empty: refused
    const char* refusal = "";
    friend std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << c.name; }
};

class IntelHexRecords : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntelHexRecords, AddressesAsTheFormatDefines) {
    const HexCase& c = GetParam();
    expect_read_or_refused([&] { return parse_intel_hex(bytes_of(c.text)); }, c.chunks, c.refusal);
}

// Chunks are expected in address order, not record order. In the first case bytes 1 and 2 go to
// 0x1FFFE and 0x1FFFF, then 3 and 4 wrap to 0x10000, so the wrapped part is listed first. Segment
// 0x1234 gives 0x12340, plus offset 0x10 is 0x12350. A linear address replaces an earlier segment
// base instead of adding to it, hence 0x30000. Start address records add no bytes, but their
// length is still checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexRecords,
    ::testing::Values(
        // Segment 0x1000: base 0x10000; a record from offset 0xFFFE wraps to the segment's start.
        HexCase{"SegmentRecordWrapsInItsSegment", ihex(2, 0, {0x10, 0x00}) + ihex(0, 0xFFFE, {1, 2, 3, 4}) + hex_end,
                {{0x10000, {3, 4}}, {0x1FFFE, {1, 2}}}},
        HexCase{"SegmentBaseIsTimesSixteen", ihex(2, 0, {0x12, 0x34}) + ihex(0, 0x0010, {9}) + hex_end, {{0x12350, {9}}}},
        HexCase{"NoAddressRecordWrapsAt64K", ihex(0, 0xFFFF, {1, 2}) + hex_end, {{0x0, {2}}, {0xFFFF, {1}}}},
        // Linear: the bytes run on over 64 KiB boundaries and wrap only at 4 GiB.
        HexCase{"LinearRecordRunsOn", ihex(4, 0, {0x02, 0x00}) + ihex(0, 0xFFFF, {1, 2}) + hex_end,
                {{0x0200FFFF, {1, 2}}}},
        HexCase{"LinearWrapsAt4GiB", ihex(4, 0, {0xFF, 0xFF}) + ihex(0, 0xFFFF, {1, 2}) + hex_end,
                {{0x0, {2}}, {0xFFFFFFFF, {1}}}},
        HexCase{"LinearAfterSegment", ihex(2, 0, {0x10, 0x00}) + ihex(4, 0, {0x00, 0x03}) + ihex(0, 0, {7}) + hex_end,
                {{0x30000, {7}}}},
        HexCase{"StartAddressesAccepted",
                ihex(3, 0, {0, 0, 0x12, 0x34}) + ihex(5, 0, {0, 0, 0x01, 0x01}) + ihex(0, 0x20, {5}) + hex_end,
                {{0x20, {5}}}},
        HexCase{"StartSegmentOfWrongLength", ihex(3, 0, {0, 0}) + hex_end, {}, "start segment address record of 2 bytes"},
        HexCase{"StartLinearOfWrongLength", ihex(5, 0, {0}) + hex_end, {}, "start linear address record of 1 bytes"},
        HexCase{"SegmentOfWrongLength", ihex(2, 0, {0}) + hex_end, {}, "extended segment address record of 1 bytes"},
        HexCase{"EndWithData", ihex(1, 0, {0}), {}, "end-of-file record of 1 bytes"},
        HexCase{"OnlyBlankLines", "\n\r\n  \n", {}, "no records"}),
    [](const auto& info) { return std::string(info.param.name); });

class SRecordRecords : public ::testing::TestWithParam<HexCase> {};

TEST_P(SRecordRecords, DataCountsAndTermination) {
    const HexCase& c = GetParam();
    expect_read_or_refused([&] { return parse_srecord(bytes_of(c.text)); }, c.chunks, c.refusal);
}

// S1, S2 and S3 carry 2, 3 and 4 address bytes, ended by S9, S8 and S7. Count records put the
// number of data records in the address field, so S5 with 2 after a single S1 is refused. S1 data
// running past 0xFFFF is refused, not wrapped as in Intel HEX. ByteCountMismatch has a checksum
// that fits its wrong count: 05+FF leaves 04, whose complement is FB, so only the count is at
// fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, SRecordRecords,
    ::testing::Values(
        HexCase{"ThreeAddressWidths",
                srec('1', 0x1234, {1}, 2) + srec('2', 0x123456, {2}, 3) + srec('3', 0x02001000, {3, 4}, 4) +
                    srec('7', 0x02001000, {}, 4),
                {{0x1234, {1}}, {0x123456, {2}}, {0x02001000, {3, 4}}}},
        HexCase{"CountRecords", srec('1', 0, {1}, 2) + srec('1', 1, {2}, 2) + srec('5', 2, {}, 2) + srec('8', 0, {}, 3),
                {{0, {1, 2}}}},
        HexCase{"CountOf24Bits", srec('1', 0, {1}, 2) + srec('6', 1, {}, 3) + srec('9', 0, {}, 2), {{0, {1}}}},
        HexCase{"WrongCount", srec('1', 0, {1}, 2) + srec('5', 2, {}, 2) + srec('9', 0, {}, 2), {},
                "counts 2 data records, the file has 1"},
        HexCase{"BadChecksum", "S1040000FF00\nS9030000FC\n", {}, "line 1: bad checksum"},
        HexCase{"ByteCountMismatch", "S1050000FFFB\nS9030000FC\n", {}, "byte count 5 does not match"},
        HexCase{"ReservedS4", srec('4', 0, {1}, 2) + srec('9', 0, {}, 2), {}, "S4 is a reserved record type"},
        HexCase{"NoTermination", srec('1', 0, {1}, 2), {}, "no termination record"},
        HexCase{"RecordAfterTermination", srec('9', 0, {}, 2) + srec('1', 0, {1}, 2), {}, "after the termination"},
        HexCase{"PastSixteenBits", srec('1', 0xFFFF, {1, 2}, 2) + srec('9', 0, {}, 2), {}, "16-bit address space"},
        HexCase{"Overlap", srec('1', 0, {1, 2}, 2) + srec('1', 1, {3}, 2) + srec('9', 0, {}, 2), {}, "overlaps"},
        HexCase{"NotHex", "S1040000GG00\nS9030000FC\n", {}, "not a hexadecimal digit"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the read command writes, the readers read back byte for byte,
// across a 64 KiB boundary and with a gap.
TEST(Writers, IntelHexAndSRecordReadBackAsWritten) {
    // 0x130 bytes are more than the one-byte count of either format can describe, so the writers
    // must split the run and the readers must join it again.
    Bytes long_run(0x130);
    // Multiplying by the odd number 13 gives 256 different values before the pattern repeats, so
    // swapped, lost or shifted records show up in the comparison.
    for (std::size_t i = 0; i < long_run.size(); ++i) long_run[i] = static_cast<std::uint8_t>(i * 13);
    // The run begins 0x80 bytes below 0x02010000 and ends at 0x020100B0, so the upper half of the
    // address changes partway through. The second chunk lies far off and must not be joined or
    // padded up to.
    const Firmware firmware = normalise({{0x0200FF80, long_run}, {0x27000000, {1, 2, 3}}});
    std::ostringstream hex_out;
    write_intel_hex(firmware, hex_out);
    std::ostringstream srec_out;
    write_srecord(firmware, srec_out);
    // Both formats go through the same assertions; the strings returned by str() are temporaries,
    // but they last until the parsers have returned.
    for (const Firmware& back : {parse_intel_hex(bytes_of(hex_out.str())), parse_srecord(bytes_of(srec_out.str()))}) {
        ASSERT_EQ(back.chunks.size(), 2u);
        EXPECT_EQ(back.chunks[0].address, 0x0200FF80u);
        EXPECT_EQ(back.chunks[0].bytes, long_run);
        EXPECT_EQ(back.chunks[1].address, 0x27000000u);
        EXPECT_EQ(back.chunks[1].bytes, (Bytes{1, 2, 3}));
    }
}

}  // namespace
