// SPDX-License-Identifier: Apache-2.0
// ProgramPage with nothing to write, with the data buffer full, and at the
// boundaries of the regions (the write units of each region:
// sequencer/program_test.cpp).
#include <gtest/gtest.h>

#include "mid_range_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;

constexpr std::uint16_t data_mode = mid_range::data_pe_mode;

TEST(ProgramPage, NothingToWriteEntersPEModeAndIssuesNoCommand) {
    auto rig = make_mr_rig("Mardo_128K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->program_page(0x08000000, {}), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), data_mode);
    rig.chip->raise_illegal_state();
    EXPECT_TRUE(returned(rig->program_page(0x00000000, {}), 1)) << "the result of the error check";
}

TEST(ProgramPage, WaitsWhileTheDataBufferIsFull) {
    auto rig = make_mr_rig("Mardo_128K", [](auto& config) {
        config.sequencer_timing.ready_after_reads = 3;
        config.sequencer_timing.buffer_free_after_reads = 2;
    });
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->program_page(0x00000000, random_bytes(0x2000, 3)), 0));
    ASSERT_TRUE(returned(rig->program_page(0x08000000, random_bytes(0x40, 4)), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

// Where the driver tells the regions apart: the last code flash address, the
// configuration area up to data flash, and data flash. Just below data flash
// the configuration class holds no memory: the range is refused before the
// chip is asked for anything.
TEST(ProgramPage, RegionBoundaries) {
    auto rig = make_mr_rig("Mardo_256K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->program_page(0x07FFFFF0, random_bytes(16, 1)), 1));
    EXPECT_EQ(rig.chip->trace().total(), 0u);
    EXPECT_TRUE(rig.chip->commands().empty());
}

}  // namespace
