// SPDX-License-Identifier: Apache-2.0
// The device description record decoded from its file bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/flash_device.hpp"

namespace {

using orvel::image::decode_flash_device;
using orvel::image::kFlashDeviceSize;

using Record = std::array<std::uint8_t, kFlashDeviceSize>;

// Stores v with its lowest byte first, whatever the byte order of the machine running the test.
// For example 0x00002000 becomes 00 20 00 00.
void put32(Record& r, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The shared starting point of the record tests: they change a few words in their own copy and
// decode again. Everything not set here is zero, including the unused rest of the 128-byte name
// field and the table entries after the end marker.
Record sample_record() {
    Record r{};
    r[0] = 0x01, r[1] = 0x01;
    // 16 bytes are the 15 characters and the terminating NUL.
    std::memcpy(&r[2], "Sample 1M Flash", 16);
    r[130] = 0x01;
    put32(r, 132, 0x02000000);
    put32(r, 136, 0x00100000);
    put32(r, 140, 0x00002000);
    put32(r, 144, 0);
    r[148] = 0xFF;
    r[149] = 0xAB;  // padding: ignored
    put32(r, 152, 1000);
    put32(r, 156, 3000);
    // The sector table starts at byte 160 with 8 bytes per entry, first the sector size, then the
    // offset where the run begins. Here 8 KiB sectors run from 0 and 32 KiB sectors from 0x10000,
    // and the pair of all-ones words ends the table.
    put32(r, 160, 0x2000), put32(r, 164, 0x00000);
    put32(r, 168, 0x8000), put32(r, 172, 0x10000);
    put32(r, 176, 0xFFFFFFFF), put32(r, 180, 0xFFFFFFFF);
    return r;
}

TEST(FlashDevice, DecodesEveryField) {
    const FlashDevice d = decode_flash_device(sample_record());
    EXPECT_EQ(d.Vers, 0x0101);
    EXPECT_EQ(orvel::image::device_name(d), "Sample 1M Flash");
    EXPECT_EQ(d.DevType, 1);
    EXPECT_EQ(d.DevAdr, 0x02000000u);
    EXPECT_EQ(d.szDev, 0x00100000u);
    EXPECT_EQ(d.szPage, 0x2000u);
    EXPECT_EQ(d.Res, 0u);
    EXPECT_EQ(d.valEmpty, 0xFF);
    EXPECT_EQ(d.toProg, 1000u);
    EXPECT_EQ(d.toErase, 3000u);
    const auto table = orvel::image::sector_table(d);
    EXPECT_TRUE(table.has_end_marker);
    // The end marker is not counted as a run. The ASSERT keeps the indexing below inside the
    // vector.
    ASSERT_EQ(table.runs.size(), 2u);
    EXPECT_EQ(table.runs[0].szSector, 0x2000u);
    EXPECT_EQ(table.runs[1].szSector, 0x8000u);
    EXPECT_EQ(table.runs[1].AddrSector, 0x10000u);
}

TEST(FlashDevice, TableWithoutEndMarkerIsAllRuns) {
    Record r = sample_record();
    // This overwrites the size word of every entry, the marker's included. The marker's offset
    // word stays 0xFFFFFFFF, but one all-ones word does not end the table.
    for (std::size_t i = 0; i < SECTOR_NUM; ++i) put32(r, 160 + 8 * i, 0x1000);
    const auto table = orvel::image::sector_table(decode_flash_device(r));
    EXPECT_FALSE(table.has_end_marker);
    EXPECT_EQ(table.runs.size(), SECTOR_NUM);
}

TEST(FlashDevice, HalfAMarkerIsARun) {
    Record r = sample_record();
    put32(r, 180, 0);  // size 0xFFFFFFFF at offset 0: not the end marker
    const auto table = orvel::image::sector_table(decode_flash_device(r));
    EXPECT_FALSE(table.has_end_marker);
    // The entry at index 2, where the marker was, must now show up as a run. at() throws if the
    // table ended early, where operator[] would read past the vector.
    EXPECT_EQ(table.runs.at(2).szSector, 0xFFFFFFFFu);
}

// The sectors a host erases: each run up to the next one's offset, the last
// to szDev (its last sector may reach past it), nothing after a run of
// 0-byte sectors, nothing of a run that does not ascend.
struct ExpansionCase {
    const char* name;
    std::vector<std::pair<std::size_t, std::uint32_t>> words;  // record offset, value, on the sample
    std::size_t sectors;
    // An absolute address, DevAdr plus the offset, cut to 32 bits.
    std::uint32_t last_start;
    std::uint32_t last_size;
};

class SectorExpansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(SectorExpansion, WalksTheRunsOverTheRegion) {
    Record r = sample_record();
    // The words are patched into the raw record before decoding, so each case goes through the
    // same decoder as a real one.
    for (const auto& [at, value] : GetParam().words) put32(r, at, value);
    const FlashDevice d = decode_flash_device(r);
    const auto sectors = orvel::image::sectors_of(d);
    // Must stop the test on a mismatch, since back() on an empty result is undefined.
    ASSERT_EQ(sectors.size(), GetParam().sectors);
    EXPECT_EQ(sectors.back().start, GetParam().last_start);
    EXPECT_EQ(sectors.back().size, GetParam().last_size);
    // sector_run_spans() describes the same region as runs with counts instead of single sectors.
    // The two must agree in every case, the odd tables included.
    std::size_t counted = 0;
    for (const auto& run : orvel::image::sector_run_spans(d)) counted += run.sector_count();
    EXPECT_EQ(counted, sectors.size());
}

// TwoRuns: 0x10000 / 0x2000 = 8 sectors, then 0xF0000 / 0x8000 = 30, so 38, the last at offset
// 0xF8000. With szDev 0xFC000 the second run is 29.5 sectors long and is rounded up to 30. In the
// 4 GiB case the first run goes up to 0xFFFFFFFF in 0x80000 steps; a 32-bit offset would wrap to 0
// and never get there. Its last offset 0xFFFFE000 plus DevAdr gives 0x01FFE000 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectorExpansion,
    ::testing::Values(ExpansionCase{"TwoRuns", {}, 38, 0x020F8000, 0x8000},
                      ExpansionCase{"LastSectorPastTheEnd", {{136, 0xFC000}}, 38, 0x020F8000, 0x8000},
                      ExpansionCase{"ZeroSizedRunEndsTheTable", {{168, 0}}, 8, 0x0200E000, 0x2000},
                      ExpansionCase{"RunEndingAtItsStartIsEmpty", {{172, 0x0}}, 32, 0x020F8000, 0x8000},
                      ExpansionCase{"OffsetsPast4GiBDoNotWrap", {{172, 0xFFFFFFFF}, {176, 0x1000}, {180, 0xFFFFFFFF},
                                                                 {184, 0xFFFFFFFF}, {188, 0xFFFFFFFF}},
                                    0x80000, 0x01FFE000, 0x2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashDevice, CatalogueLayoutExpandsOverTheGivenSize) {
    const auto& layout = orvel::catalogue::layouts::sequencer_code_flash;
    // This overload takes the base address and the size from the caller. With the sample's base
    // and size, the layout gives the same 8 + 30 sectors as the sample record.
    const auto sectors = orvel::image::sectors_of(layout, 0x02000000, 0x100000);
    ASSERT_EQ(sectors.size(), 38u);
    EXPECT_EQ(sectors[7].start, 0x0200E000u);
    EXPECT_EQ(sectors[8].start, 0x02010000u);
    EXPECT_EQ(sectors[8].size, 0x8000u);
    // The size bounds the last run: (0xF8000 - 0x10000) / 0x8000 = 29 sectors, so the last one
    // starts at 0x10000 + 28 * 0x8000 = 0xF0000 from the base.
    EXPECT_EQ(orvel::image::sectors_of(layout, 0x02200000, 0xF8000).back().start, 0x022F0000u);
}

TEST(FlashDevice, NameWithoutNulTakesAllBytes) {
    Record r = sample_record();
    // Fills the whole name field, bytes 2 to 129. The next byte is the device type 0x01, so a
    // search for NUL that is not bounded by the field would add it to the name.
    std::memset(&r[2], 'n', 128);
    EXPECT_EQ(orvel::image::device_name(decode_flash_device(r)), std::string(128, 'n'));
}

}  // namespace
