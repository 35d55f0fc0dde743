// SPDX-License-Identifier: Apache-2.0
// ProgramPage with nothing to write and with the data buffer full (the
// write units of each region: sequencer/program_test.cpp).
#include <gtest/gtest.h>

#include "high_performance_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;

constexpr std::uint16_t code_mode = 0x0001;

TEST(ProgramPage, NothingToWriteIssuesNoCommand) {
    auto rig = make_hp_rig("Hadro_1M");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->program_page(0x02000000, {}), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), code_mode);
}

TEST(ProgramPage, WaitsWhileTheDataBufferIsFull) {
    auto rig = make_hp_rig("Hadro_1M", [](auto& config) { config.sequencer_timing.buffer_free_after_reads = 2; });
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    const auto data = random_bytes(128, 3);
    ASSERT_TRUE(returned(rig->program_page(0x02000000, data), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

}  // namespace
