// SPDX-License-Identifier: Apache-2.0
// EraseSector in data flash and in the upper half of a dual build (the
// chip-wide erase of every build and the configuration-area builds, which
// erase nothing: sequencer/erase_chip_test.cpp).
#include <gtest/gtest.h>

#include "chips/high_performance/registers.hpp"
#include "high_performance_rig.hpp"

namespace {

using namespace orvel::testing;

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
