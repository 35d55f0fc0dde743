// SPDX-License-Identifier: Apache-2.0
// Results under injected chip faults: every operation stops at the first
// failure and touches nothing after it. Each injection point is swept.
#include <gtest/gtest.h>

#include <algorithm>

#include "mid_range_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::FaultPlan;

// Arms the chip model with a fault at a chosen command and checks that the operation reports it
// and issues no further command. The fixture gives each test an initialised rig, and start_over
// arms a new plan between the runs within a test. Commands are numbered from 1, and the count
// begins again with each start_over. The blank-check test at the end builds its own rig and clears
// the chip's errors itself.
class Faults : public ::testing::TestWithParam<const char*> {
protected:
    // A fatal failure here keeps GoogleTest from running the test body on a rig that was not
    // initialised.
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }

    void start_over(const FaultPlan& plan) { faulty().start_over(plan); }

    FaultRig faulty() { return sequencer_fault_rig(*rig.rig, *rig.chip); }

    // GetParam() can be used in a member initialiser because GoogleTest sets the parameter before
    // it constructs the fixture.
    MrRig rig = make_mr_rig(GetParam());
};

TEST_P(Faults, EraseChipStopsAtTheFailingBlock) {
    start_over({.erase_error_at = 1});
    if (rig.deliverable_build().configuration_area) {
        EXPECT_TRUE(returned(rig->erase_chip(), 0)) << "erases nothing, so nothing fails";
        EXPECT_TRUE(rig.chip->commands().empty());
        return;
    }
    // An empty plan gives a run without faults, whose command count is the number of blocks the
    // sweep needs.
    start_over({});
    ASSERT_TRUE(returned(rig->erase_chip(), 0));
    const auto blocks = static_cast<std::uint32_t>(rig.chip->commands().size());
    sweep_sequencer_erase_chip_failures(*rig.rig, *rig.chip, blocks, {1, 14, 15, blocks});
}

TEST_P(Faults, ProgramPageStopsAtTheFailingUnit) {
    // 0x2000 bytes in units of 128 make 64 commands, so the sweep can place the failure at units
    // up to the last.
    sweep_program_failures(faulty(), 0x00000000, random_bytes(0x2000, 11), 128, units_up_to(64),
                           [this] { expect_program_error_reported_at_once(*rig.chip); });
}

TEST_P(Faults, EraseErrorIsReportedWithoutTheErrorCheckIllegalStateThroughIt) {
    check_erase_sector_faults(*rig.rig, *rig.chip, 0x00000000, mid_range::sequencer_registers.access_status.address);
}

TEST_P(Faults, ProgramErrorsOfTheOtherRegions) {
    const std::uint32_t data_flash = rig.chip->traits().data_flash_base;
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(data_flash, random_bytes(0x40, 1)), 1));
    EXPECT_EQ(rig.chip->commands().size(), 1u);
    start_over({.program_error_at = 2});
    EXPECT_TRUE(returned(rig->program_page(0x0100A100, random_bytes(0x40, 2)), 1));
    EXPECT_EQ(rig.chip->commands().size(), 2u);
    start_over({.access_error_at = 1});
    // 0x80 bytes are a single 128-byte unit, so the first command is also the last.
    EXPECT_TRUE(returned(rig->program_page(0x00000000, random_bytes(0x80, 3)), 1))
        << "found by the error check after the last unit";
    start_over({.illegal_state_at = 2});
    EXPECT_TRUE(returned(rig->program_page(0x0100A100, random_bytes(0x20, 4)), 1));
}

TEST_P(Faults, ASequencerThatNeverBecomesReadyEndsInTheTimeOut) {
    start_over({.never_ready_at = 1});
    rig->erase_budget = 200'000;
    // The small budget ends the emulated call from outside, so the test expects a call error and
    // not a value returned by the driver.
    const auto call = rig->erase_sector(0x00000000);
    EXPECT_EQ(call.error, orvel::emu::CallError::budget_exceeded) << orvel::emu::to_string(call);
    start_over({.never_ready_at = 3});
    // A code flash page is more than these images' page: their budget would be many pages' time-outs.
    EXPECT_EQ(rig->host().program_page(0x00000000, random_bytes(0x2000, 4), 200'000).error,
              orvel::emu::CallError::budget_exceeded);
    // Two units complete, the third stays busy, and no fourth is issued.
    EXPECT_EQ(rig.chip->commands().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(OnePerChipGroup, Faults, ::testing::Values("Mardo_256K", "Melko_DATA_C512K_D", "Mulvo_CONF"),
                         name_of);

TEST(FaultsOfTheDataFlashBlankCheck, CommandErrorsAndAnIllegalState) {
    auto rig = make_mr_rig("Mekta_DATA");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->set_fault_plan({.illegal_state_at = 1});
    EXPECT_TRUE(returned(rig->blank_check(0x08000000, 0x40), 1));
    // Without this, an error left by the first fault could make the next call fail in place of its
    // own.
    rig.chip->clear_errors();
    rig.chip->set_fault_plan({.access_error_at = 1});
    EXPECT_TRUE(returned(rig->blank_check(0x08000000, 0x40), 1));
    rig.chip->clear_errors();
    // The same range now passes, so the two failures came from the injected faults and not from
    // the flash contents.
    EXPECT_TRUE(returned(rig->blank_check(0x08000000, 0x40), 0));
}

}  // namespace
