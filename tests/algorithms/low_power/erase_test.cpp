// SPDX-License-Identifier: Apache-2.0
// EraseChip of every build (which area erases, after which P/E entries) and
// EraseSector: the P/E ranges written, the configuration area skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using ::testing::ElementsAre;

// Compares the erase commands the driver issues with tables of expected P/E addresses. Every case
// makes a new rig, runs Init and then clears the trace, because Init's own register writes would
// otherwise be counted with those of the erase. Whole-area erases are checked through the model's
// operations, the mode and command writes and the flash contents; the later tests look at the
// 16-bit halves written to the start and end registers. For the configuration area, success with
// no access recorded is expected.
struct Area {
    std::uint32_t start;  // P/E addresses
    std::uint32_t end;
};

// One build's expected result. The areas stand in the order of their erase, since operation i is
// compared with areas[i], and their number is the number of operations allowed.
struct EraseChipCase {
    const char* deliverable;
    std::vector<Area> areas;
    std::uint16_t entry;  // the P/E mode each area erase enters
};

class EraseChip : public ::testing::TestWithParam<EraseChipCase> {};

// At the reset clock and at the fastest kept, where an area's erase follows
// the one before soonest.
TEST_P(EraseChip, EachAreaErasedAfterItsOwnEntry) {
    const EraseChipCase& c = GetParam();
    for (const bool fastest : {false, true}) {
        SCOPED_TRACE(fastest ? "HOCO 48 MHz" : "reset clock");
        auto rig = make_lp_rig(c.deliverable, [fastest](low_power::LpChipConfig& config) {
            if (fastest) fastest_kept_clock(config);
        });
        const FlashDevice& record = rig->record();
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        // Zeros first, so that 0xFF everywhere at the end can only come from the erase.
        std::ranges::fill(rig.chip->flash(record.DevAdr, record.szDev), 0x00);
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->erase_chip(), 0));

        const auto operations = rig.chip->operations();
        ASSERT_EQ(operations.size(), c.areas.size());
        for (std::size_t i = 0; i < operations.size(); ++i) {
            EXPECT_EQ(operations[i].kind, low_power::OperationKind::area_erase) << i;
            EXPECT_EQ(operations[i].code, low_power::command_area_erase) << i;
            EXPECT_EQ(operations[i].start, c.areas[i].start) << i;
            EXPECT_EQ(operations[i].end, c.areas[i].end) << i;
            EXPECT_TRUE(operations[i].carried_out) << i;
        }
        // Read mode, then the area's mode, before each area erase.
        std::vector<std::uint32_t> entries;
        // Two areas expect four writes, read mode and the area's mode twice over, so the second
        // area may not run on the first one's entry. The key goes in the bits above the low eight,
        // which hold the mode.
        for (std::size_t i = 0; i < c.areas.size(); ++i) {
            entries.push_back(low_power::pe_mode_key << 8 | low_power::read_mode);
            entries.push_back(low_power::pe_mode_key << 8 | c.entry);
        }
        EXPECT_EQ(writes_to(*rig.chip, low_power::PE_MODE), entries);
        std::vector<std::uint32_t> command_bytes;
        // Each area must end by writing 0x00 before the next begins: two areas expect 0x86, 0x06,
        // 0x00, 0x86, 0x06, 0x00.
        for (std::size_t i = 0; i < c.areas.size(); ++i) command_bytes.insert(command_bytes.end(), {0x86, 0x06, 0x00});
        EXPECT_EQ(writes_to(*rig.chip, low_power::COMMAND), command_bytes);
        const auto flash = rig.chip->flash(record.DevAdr, record.szDev);
        EXPECT_TRUE(std::ranges::all_of(flash, [](std::uint8_t b) { return b == 0xFF; })) << "the whole region erased";
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

// End addresses are inclusive. Lorin_512K is the one build here with two areas, 0x40000 bytes each
// and meeting at 0x00040000; the data builds are listed by their P/E addresses from 0xFE000000.
INSTANTIATE_TEST_SUITE_P(
    EveryBuild, EraseChip,
    ::testing::Values(EraseChipCase{"Lorin_512K", {{0x00000000, 0x0003FFFF}, {0x00040000, 0x0007FFFF}}, low_power::code_pe_mode},
                      EraseChipCase{"Lorin_DATA", {{0xFE000000, 0xFE001FFF}}, low_power::data_pe_mode},
                      EraseChipCase{"Lesta_64K", {{0x00000000, 0x0000FFFF}}, low_power::code_pe_mode},
                      EraseChipCase{"Lesta_32K", {{0x00000000, 0x00007FFF}}, low_power::code_pe_mode},
                      EraseChipCase{"Lesta_DATA", {{0xFE000000, 0xFE0007FF}}, low_power::data_pe_mode}),
    [](const auto& info) { return std::string(info.param.deliverable); });

TEST(EraseChipAddressHalves, LestaDataAndLesta32K) {
    // The order is start low, start high, end low, end high: the end 0xFE0007FF is written as
    // 0x07FF and 0xFE00. A high half of zero must be written too, as in the Lesta_32K row.
    for (auto [name, halves] : {std::pair{"Lesta_DATA", std::vector<std::uint32_t>{0x0000, 0xFE00, 0x07FF, 0xFE00}},
                                std::pair{"Lesta_32K", std::vector<std::uint32_t>{0x0000, 0x0000, 0x7FFF, 0x0000}}}) {
        auto rig = make_lp_rig(name);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->erase_chip(), 0));
        std::vector<std::uint32_t> written;
        for (const auto& [address, value] : writes(*rig.chip))
            if (address == low_power::START_LOW.address || address == low_power::START_HIGH.address ||
                address == low_power::END_LOW.address || address == low_power::END_HIGH.address)
                written.push_back(value);
        EXPECT_EQ(written, halves) << name;
    }
}

TEST(EraseChipOfTheConfigurationArea, TouchesNothing) {
    for (const char* name : {"Lorin_CONF", "Lesta_CONF"}) {
        auto rig = make_lp_rig(name);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        EXPECT_TRUE(returned(rig->erase_chip(), 0)) << name;
        EXPECT_EQ(rig.chip->trace().total(), 0u) << name;
    }
}

struct SectorCase {
    const char* deliverable;
    std::uint32_t adr;
    std::vector<std::uint32_t> halves;  // start low, start high, end low, end high; empty: no access at all
};

TEST(EraseSector, ErasesTheSectorFromItsOwnPeAddressAndSkipsTheConfigurationArea) {
    // Data flash has other P/E addresses: 0x40100400 becomes 0xFE000400, and its 0x400-byte sector
    // ends at 0xFE0007FF. Code flash keeps its addresses, with sectors of 0x800 bytes: 0x0007F800
    // ends at 0x0007FFFF.
    const SectorCase cases[] = {
        {"Lorin_512K", 0x00000800, {0x0800, 0x0000, 0x0FFF, 0x0000}},
        {"Lorin_512K", 0x0007F800, {0xF800, 0x0007, 0xFFFF, 0x0007}},
        {"Lorin_DATA", 0x40100400, {0x0400, 0xFE00, 0x07FF, 0xFE00}},
        {"Lesta_DATA", 0x40100400, {0x0400, 0xFE00, 0x07FF, 0xFE00}},
        {"Lesta_64K", 0x0000F800, {0xF800, 0x0000, 0xFFFF, 0x0000}},
        {"Lorin_CONF", 0x01010000, {}},
        {"Lesta_CONF", 0x01010030, {}},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deliverable << " " << std::hex << c.adr);
        auto rig = make_lp_rig(c.deliverable);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->erase_sector(c.adr), 0));
        // The call must still have returned 0 above; with no register writes to compare, the case
        // ends here.
        if (c.halves.empty()) {
            EXPECT_EQ(rig.chip->trace().total(), 0u);
            continue;
        }
        // Values are collected in the order of the trace, so the comparison also fixes the order
        // of the registers and fails on a repeated write.
        std::vector<std::uint32_t> written;
        for (const auto& [address, value] : writes(*rig.chip))
            if (address == low_power::START_LOW.address || address == low_power::START_HIGH.address ||
                address == low_power::END_LOW.address || address == low_power::END_HIGH.address)
                written.push_back(value);
        EXPECT_EQ(written, c.halves);
        EXPECT_THAT(writes_to(*rig.chip, low_power::COMMAND), ElementsAre(0x84, 0x04, 0x00));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

}  // namespace
