// SPDX-License-Identifier: Apache-2.0
// The device description record decoded from its file bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "image/flash_device.hpp"

namespace {

using orvel::image::decode_flash_device;
using orvel::image::kFlashDeviceSize;

using Record = std::array<std::uint8_t, kFlashDeviceSize>;

void put32(Record& r, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Record sample_record() {
    Record r{};
    r[0] = 0x01, r[1] = 0x01;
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
    ASSERT_EQ(table.runs.size(), 2u);
    EXPECT_EQ(table.runs[0].szSector, 0x2000u);
    EXPECT_EQ(table.runs[1].szSector, 0x8000u);
    EXPECT_EQ(table.runs[1].AddrSector, 0x10000u);
}

TEST(FlashDevice, TableWithoutEndMarkerIsAllRuns) {
    Record r = sample_record();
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
    EXPECT_EQ(table.runs.at(2).szSector, 0xFFFFFFFFu);
}

TEST(FlashDevice, NameWithoutNulTakesAllBytes) {
    Record r = sample_record();
    std::memset(&r[2], 'n', 128);
    EXPECT_EQ(orvel::image::device_name(decode_flash_device(r)), std::string(128, 'n'));
}

}  // namespace
