// SPDX-License-Identifier: Apache-2.0
// The addresses EraseSector erases or skips (the chip-wide erase of every
// build and the configuration-area builds, which erase nothing:
// sequencer/erase_chip_test.cpp).
#include <gtest/gtest.h>

#include <optional>

#include "mid_range_rig.hpp"

namespace {

using namespace orvel::testing;

// Calls erase_sector on the mid-range images and compares its result with what the chip model
// recorded. A table covers single addresses: an erased one must cause exactly one command, a
// skipped one must still return 0. A separate test keeps one rig across three erases to follow the
// change between code and data flash modes. Both clear the trace after init, so that only the
// erases are counted.
struct SectorCase {
    const char* name;
    const char* deliverable;
    std::uint32_t address;
    // Equal to the host's address except for Mulvo data flash, where 0x40100040 reaches the
    // sequencer as 0x00000040.
    std::optional<std::uint32_t> sequencer_address;  // nothing: skipped without a register access
    // Compared only when a command is expected; skipped cases put 0 here.
    std::uint16_t mode;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SectorCase.
void PrintTo(const SectorCase& c, std::ostream* out) { *out << c.name; }


class EraseSector : public ::testing::TestWithParam<SectorCase> {};

TEST_P(EraseSector, ErasesItsBlockInTheRegionsModeOrSkipsIt) {
    const SectorCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_sector(c.address), 0));
    if (!c.sequencer_address) {
        EXPECT_EQ(rig.chip->trace().total(), 0u);
        return;
    }
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->commands()[0].address, *c.sequencer_address);
    EXPECT_TRUE(rig.chip->commands()[0].carried_out);
    EXPECT_EQ(rig.chip->pe_mode(), c.mode);
    EXPECT_EQ(read_mode_entries(*rig.chip), 1u);
}


// Addresses sit at the edges of regions: 0xE000 is the last 8 KB block, as 0xE000 + 0x2000 =
// 0x10000, where the 32 KB blocks begin.
INSTANTIATE_TEST_SUITE_P(
    Addresses, EraseSector,
    ::testing::Values(SectorCase{"LastSmallBlock", "Mardo_128K", 0x0000E000, 0x0000E000, code_mode},
                      SectorCase{"FirstLargeBlock", "Mardo_128K", 0x00010000, 0x00010000, code_mode},
                      SectorCase{"LastDataFlashBlock", "Mekta_DATA", 0x08000FC0, 0x08000FC0, data_mode},
                      SectorCase{"ConfigArea", "Mivo_128K", 0x0100A100, std::nullopt, 0},
                      SectorCase{"LastConfigAreaSector", "Mivo_128K", 0x0100A1F0, std::nullopt, 0},
                      SectorCase{"MelkoUpperHalf", "Melko_DATA_C1M_D", 0x00200000, 0x00200000, code_mode},
                      SectorCase{"MelkoLastDataFlashBlock", "Melko_DATA_C512K", 0x08001FC0, 0x08001FC0, data_mode},
                      SectorCase{"MulvoConfigArea", "Mulvo_CONF", 0x0100A100, std::nullopt, 0},
                      SectorCase{"MulvoLastConfigAreaSector", "Mosna_CONF", 0x0100A170, std::nullopt, 0},
                      SectorCase{"MulvoCodeFlash", "Mulvo_CONF", 0x00010000, 0x00010000, code_mode},
                      SectorCase{"MulvoDataFlash", "Mulvo_CONF", 0x40100040, 0x00000040, data_mode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EraseSectorModes, CodeThenDataFlashEachThroughReadMode) {
    auto rig = make_mr_rig("Mardo_DATA_C256K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    ASSERT_TRUE(returned(rig->erase_sector(0x00038000), 0));
    EXPECT_EQ(rig.chip->pe_mode(), code_mode);
    ASSERT_TRUE(returned(rig->erase_sector(0x08000000), 0));
    EXPECT_EQ(rig.chip->pe_mode(), data_mode);
    ASSERT_TRUE(returned(rig->erase_sector(0x08000040), 0)) << "the same mode again, through read mode";
    // The trace runs on over all three erases, so each adds one entry. If the second data flash
    // erase stayed in its mode, the count would be 2.
    EXPECT_EQ(read_mode_entries(*rig.chip), 3u);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

}  // namespace
