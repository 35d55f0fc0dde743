// SPDX-License-Identifier: Apache-2.0
// The configuration-area builds, which erase nothing, and the P/E mode of
// EraseSector beyond the first half and in data flash (the chip-wide erase
// of every build: sequencer/erase_chip_test.cpp).
#include <gtest/gtest.h>

#include "chips/high_performance/registers.hpp"
#include "high_performance_rig.hpp"

namespace {

using namespace orvel::testing;

class ConfigurationBuild : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigurationBuild, EraseChipAndEraseSectorTouchNothing) {
    auto rig = make_hp_rig(GetParam());
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_chip(), 0));
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(rig->record())) {
        EXPECT_TRUE(returned(rig->erase_sector(sector.start), 0));
    }
    for (std::uint32_t skipped : {0x0300A100u, 0x27030080u}) {
        EXPECT_TRUE(returned(rig->erase_sector(skipped), 0)) << std::hex << skipped;
    }
    // Beyond the memories the configuration classes reach: refused.
    for (std::uint32_t refused : {0x27030050u, 0x30000000u, 0xFFFFFFF0u}) {
        EXPECT_TRUE(returned(rig->erase_sector(refused), 1)) << std::hex << refused;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Both, ConfigurationBuild, ::testing::Values("Hadro_CCONF", "Hemli_DCONF"));

TEST(EraseSector, AddressesOfTheDataFlashRangeAreErasedInDataFlashMode) {
    auto rig = make_hp_rig("Hadro_1M");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->erase_sector(0x27002FC0), 0));
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::high_performance::data_pe_mode);
    // The data flash class reaches 0x2703004F, the data flash only
    // 0x27002FFF: the addresses between are refused before the chip is asked.
    rig.chip->trace().clear();
    for (std::uint32_t beyond : {0x27003000u, 0x27030040u}) {
        EXPECT_TRUE(returned(rig->erase_sector(beyond), 1)) << std::hex << beyond;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
    EXPECT_EQ(rig.chip->commands().size(), 1u);
}

TEST(EraseSector, UpperHalfBlockInCodeFlashMode) {
    auto rig = make_hp_rig("Hadro_1M_DU");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->erase_sector(0x02200000), 0));
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->commands()[0].address, 0x02200000u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::high_performance::code_pe_mode);
}

}  // namespace
