// SPDX-License-Identifier: Apache-2.0
// Firmware readers and the host's cutting of firmware into sectors and
// pages: the parts of `program` that run before any emulated call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "frame/device_record.hpp"
#include "tool/fault_injection.hpp"
#include "tool/firmware.hpp"
#include "tool/programmer.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::tool;

// Checks the steps that turn a firmware file into chunks of addressed bytes and then into the
// sectors and pages of a flash device, along with the parsing of fault options. Hand-written Intel
// HEX text and a generated ELF image go through the parsers, while raw_binary supplies data at
// chosen addresses for the cutting tests. Those tests take their layout from catalogue records, so
// the expected sectors and pages depend on the record as well as on the data. Refusals of
// malformed firmware are expected as ToolError, whereas a bad fault option comes back as an empty
// optional.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(IntelHex, DataRecordsUnderExtendedLinearAddressesMergeIntoChunks) {
    // Two adjacent records at 0x02001000 and one apart at 0x02002000.
    const auto hex = bytes_of(
        ":020000040200F8\n"
        ":0410000001020304E2\n"
        ":0410040005060708CE\n"
        ":02200000AABB79\r\n"
        ":00000001FF\n");
    // The type 04 record supplies the upper half 0x0200, so offset 0x1000 becomes 0x02001000. The
    // record at 0x1004 starts where the first one ends and must join its chunk; the one at 0x2000
    // stays separate. Its CRLF line ending must be accepted next to the plain LF ones.
    const Firmware firmware = parse_intel_hex(hex);
    ASSERT_EQ(firmware.chunks.size(), 2u);
    EXPECT_EQ(firmware.chunks[0].address, 0x02001000u);
    EXPECT_EQ(firmware.chunks[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(firmware.chunks[1].address, 0x02002000u);
    // The size counts data bytes over both chunks, 8 + 2, and leaves out the gap between them.
    EXPECT_EQ(firmware.size(), 10u);
}

struct BadHex {
    const char* name;
    const char* text;
    const char* message;
    friend std::ostream& operator<<(std::ostream& out, const BadHex& c) { return out << c.name; }
};

class IntelHexRefusal : public ::testing::TestWithParam<BadHex> {};

TEST_P(IntelHexRefusal, SaysWhatIsWrongOnWhichLine) {
    try {
        parse_intel_hex(bytes_of(GetParam().text));
        // Reached only if the parser returns normally, which turns a missing refusal into a
        // failure.
        FAIL() << "accepted";
    } catch (const ToolError& e) {
        // Looks for a fragment, not the whole text, so wording around it may change; a line number
        // is checked only where the case spells it out.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// A bad record should break just the rule it is named for, or another check could answer first.
// CountMismatch therefore has a checksum that fits its wrong count: 05+10+01+02+03+04 is 0x1F,
// whose negation is E1. BadChecksum is the valid record with E2 raised to E3.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexRefusal,
    ::testing::Values(BadHex{"BadChecksum", ":0410000001020304E3\n:00000001FF\n", "line 1: bad checksum"},
                      BadHex{"NotHex", ":04100000010203G4E2\n:00000001FF\n", "not a hexadecimal digit"},
                      BadHex{"CountMismatch", ":0510000001020304E1\n:00000001FF\n", "does not match"},
                      BadHex{"NoEnd", ":0410000001020304E2\n", "no end-of-file record"},
                      BadHex{"DataAfterEnd", ":00000001FF\n:0410000001020304E2\n", "after the end-of-file"},
                      BadHex{"NoColon", "0410000001020304E2\n", "does not start with ':'"},
                      BadHex{"Overlap", ":0410000001020304E2\n:0410000001020304E2\n:00000001FF\n", "overlaps"},
                      BadHex{"UnknownType", ":00000007F9\n:00000001FF\n", "unknown record type"}),
    [](const auto& info) { return std::string(info.param.name); });

// A minimal ELF32 executable with one loadable segment of `data` at `paddr`.
std::vector<std::uint8_t> tiny_elf(std::uint32_t paddr, std::vector<std::uint8_t> data, std::uint16_t machine = 40) {
    // The 52-byte file header is followed directly by one 32-byte program header, so the segment
    // data starts at 84. That sum is repeated in the offset field, the resize and the copy below,
    // and all of them must change together.
    std::vector<std::uint8_t> f(52 + 32, 0);
    // Writes little-endian, matching the byte order declared in f[5]; put32 builds on it with the
    // low half first, so 0x4000 is stored as 00 40 00 00.
    const auto put16 = [&](std::size_t at, std::uint32_t v) { f[at] = std::uint8_t(v); f[at + 1] = std::uint8_t(v >> 8); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
    put16(16, 2);
    put16(18, machine);
    put32(28, 52);  // phoff
    put16(42, 32);  // phentsize
    put16(44, 1);   // phnum
    put32(52, 1);   // PT_LOAD
    put32(56, 84);  // offset
    put32(60, 0x20000000);  // vaddr: where it runs, not where it is stored
    put32(64, paddr);
    // File size and memory size are equal, so the segment has no zero-filled tail beyond its
    // stored bytes.
    put32(68, static_cast<std::uint32_t>(data.size()));
    put32(72, static_cast<std::uint32_t>(data.size()));
    f.resize(84 + data.size());
    std::copy(data.begin(), data.end(), f.begin() + 84);
    return f;
}

TEST(Elf, LoadableSegmentsGoToTheirLoadAddress) {
    const Firmware firmware = parse_elf(tiny_elf(0x00004000, {9, 8, 7}));
    ASSERT_EQ(firmware.chunks.size(), 1u);
    // The address must come from the physical address field; taking the virtual one would give
    // 0x20000000.
    EXPECT_EQ(firmware.chunks[0].address, 0x4000u);
    EXPECT_EQ(firmware.chunks[0].bytes, (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(Elf, TruncatedCorruptOrForeignFilesAreRefusedWithAReason) {
    const auto good = tiny_elf(0x4000, {1, 2, 3, 4});
    EXPECT_THROW(parse_elf(tiny_elf(0x4000, {1}, 62)), ToolError);  // x86-64
    // Tries each proper prefix of the 88-byte image, from the empty file to one that lacks only
    // the last data byte, so cuts fall in the file header, the program header and the data alike.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(parse_elf(cut), ToolError) << size;
    }
    auto far = good;
    // Changes the low byte of the little-endian offset from 84 to 240, past the end of the 88-byte
    // file, while the headers remain whole.
    far[56] = 0xF0;  // segment offset beyond the file
    EXPECT_THROW(parse_elf(far), ToolError);
}

TEST(Format, RecognisedFromTheFirstBytesButNeverAsRaw) {
    EXPECT_EQ(format_by_content(tiny_elf(0, {1})), FirmwareFormat::elf);
    EXPECT_EQ(format_by_content(bytes_of(":00000001FF\n")), FirmwareFormat::intel_hex);
    EXPECT_EQ(format_by_content(bytes_of("S9030000FC\n")), FirmwareFormat::srecord);
    // Unrecognised content gives no format instead of falling back to raw, since any bytes at all
    // could be a raw binary.
    EXPECT_EQ(format_by_content(bytes_of("\x01\x02")), std::nullopt);
}

// The lookup result is dereferenced at once, so the name has to exist in the catalogue; this runs
// during static initialisation, before the first test.
const FlashDevice hadro_1m = frame::record_of(*catalogue::find("Hadro_1M"));

TEST(Cutting, SectorsAndPagesFollowTheRecordAcrossThe8KTo32KBoundary) {
    // 0x0200F000..0x02011000: the last 8 KB sector and the first 32 KB one.
    const Firmware firmware = raw_binary(std::vector<std::uint8_t>(0x2000, 0x5A), 0x0200F000);
    // The data starts 0x1000 into the sector at 0x0200E000 and ends 0x1000 into the one at
    // 0x02010000. Both must be listed whole, with their own sizes, although each is only partly
    // covered.
    const auto sectors = sectors_touched(hadro_1m, firmware);
    ASSERT_EQ(sectors.size(), 2u);
    EXPECT_EQ(sectors[0].start, 0x0200E000u);
    EXPECT_EQ(sectors[0].size, 0x2000u);
    EXPECT_EQ(sectors[1].start, 0x02010000u);
    EXPECT_EQ(sectors[1].size, 0x8000u);
    const auto pages = pages_of(hadro_1m, firmware);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].address, 0x0200E000u);
    EXPECT_EQ(pages[0].size, 0x2000u);
    const auto first = page_bytes(hadro_1m, firmware, pages[0]);
    ASSERT_EQ(first.size(), 0x2000u);
    // Index 0xFFF is address 0x0200EFFF, the last byte before the data; index 0x1000 is its first
    // byte.
    EXPECT_EQ(first[0xFFF], 0xFF) << "the gap before the data is erased value";
    EXPECT_EQ(first[0x1000], 0x5A);
    EXPECT_EQ(pages[1].address, 0x02010000u);
    const auto second = page_bytes(hadro_1m, firmware, pages[1]);
    // Here the data comes first: index 0xFFF is 0x02010FFF, its last byte, and the padding begins
    // at 0x02011000.
    EXPECT_EQ(second[0xFFF], 0x5A);
    EXPECT_EQ(second[0x1000], 0xFF);
}

TEST(Cutting, TheLastPageOfARegionEndsWithTheRegion) {
    // The Hemli data flash configuration area ends 8 bytes into its last 16-byte sector.
    const FlashDevice dconf = frame::record_of(*catalogue::find("Hemli_DCONF"));
    const Firmware firmware = raw_binary(std::vector<std::uint8_t>(8, 1), 0x27030358);
    const auto pages = pages_of(dconf, firmware);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].address, 0x27030358u);
    // The page covers 0x27030358 up to 0x27030360 and must not be rounded up to 16 bytes, or it
    // would reach past the region; page_bytes has to return the same shortened length.
    EXPECT_EQ(pages[0].size, 8u);
    EXPECT_EQ(page_bytes(dconf, firmware, pages[0]).size(), 8u);
}

TEST(Cutting, DataOutsideTheRegionIsRefusedBeforeAnythingRuns) {
    // Sixteen bytes from 0x020FFFF0 end exactly at 0x02100000, the exclusive end of the region, so
    // this is the highest base that fits.
    EXPECT_NO_THROW(require_inside(hadro_1m, raw_binary(std::vector<std::uint8_t>(16), 0x020FFFF0)));
    // One block lies wholly below the region, one has only its last byte past the end, and one is
    // far away.
    for (std::uint32_t base : {0x01FFFFF0u, 0x020FFFF1u, 0x30000000u}) {
        EXPECT_THROW(require_inside(hadro_1m, raw_binary(std::vector<std::uint8_t>(16), base)), ToolError) << base;
    }
    // Firmware without chunks has no byte outside the region, yet it must be refused as well.
    EXPECT_THROW(require_inside(hadro_1m, Firmware{}), ToolError);
}

}  // namespace

namespace {

using orvel::tool::FaultKind;
using orvel::tool::InjectedFault;

struct FaultCase {
    const char* option;
    std::vector<InjectedFault> faults;  // empty: refused
    friend std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.option; }
};

class FaultOption : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultOption, ParsesIntoFaultsByCallOrRefuses) {
    const auto faults = orvel::tool::parse_faults(GetParam().option);
    // An empty expected list stands for a refusal, so a case cannot describe a successful parse
    // that yields no faults.
    ASSERT_EQ(faults.has_value(), !GetParam().faults.empty());
    // A refusal that was expected ends here, before the optional is dereferenced.
    if (!faults) return;
    // Stops the test on a length difference, because the loop indexes both lists with the same i.
    ASSERT_EQ(faults->size(), GetParam().faults.size());
    for (std::size_t i = 0; i < faults->size(); ++i) {
        EXPECT_EQ((*faults)[i].kind, GetParam().faults[i].kind);
        EXPECT_EQ((*faults)[i].call, GetParam().faults[i].call);
    }
}

// The refused options cover call number 0, a missing number, a missing '@', an unknown kind,
// trailing characters after the number and an empty option. The accepted list of two checks that
// order is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaultOption,
    ::testing::Values(FaultCase{"program-error@3", {{FaultKind::program_error, 3}}},
                      FaultCase{"erase-error@1,never-ready@4", {{FaultKind::erase_error, 1}, {FaultKind::never_ready, 4}}},
                      FaultCase{"illegal-state@2", {{FaultKind::illegal_state, 2}}},
                      FaultCase{"access-error@7", {{FaultKind::access_error, 7}}}, FaultCase{"program-error@0", {}},
                      FaultCase{"program-error@", {}}, FaultCase{"program-error", {}}, FaultCase{"melt@1", {}},
                      FaultCase{"program-error@2x", {}}, FaultCase{"", {}}),
    // The option as a test name: "program-error@3" as program_error_at_3.
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in test names, and they must be
        // unique. Spelling '@' out keeps "program-error@" (program_error_at_) apart from
        // "program-error" (program_error).
        std::string name;
        for (const char* c = info.param.option; *c != '\0'; ++c) {
            if (*c == '@') name += "_at_";
            else name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        // An empty test name is not valid, so the empty option gets a word of its own.
        return name.empty() ? std::string("empty") : name;
    });

}  // namespace
