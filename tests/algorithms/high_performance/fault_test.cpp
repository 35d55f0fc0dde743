// SPDX-License-Identifier: Apache-2.0
// Results under injected chip faults: every operation stops at the first
// failure and touches nothing after it. Each injection point is swept.
#include <gtest/gtest.h>

#include "chips/high_performance/registers.hpp"
#include "high_performance_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::FaultPlan;

// Each test gets its own rig with Init already done; a test that injects several faults calls
// start_over before each.
class Faults : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a rig whose Init failed.
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }

    void start_over(const FaultPlan& plan) { faulty().start_over(plan); }

    FaultRig faulty() { return sequencer_fault_rig(*rig.rig, *rig.chip); }

    // Made when the fixture is constructed, hence before SetUp calls Init on it.
    HpRig rig = make_hp_rig("Hadro_1M");
};

TEST_F(Faults, EraseChipStopsAtTheFailingBlock) {
    sweep_sequencer_erase_chip_failures(*rig.rig, *rig.chip, 230, {1, 38, 39, 230});
}

// A page of 0x2000 bytes in units of 128 makes 64 units, and the failure is swept over them.
TEST_F(Faults, ProgramPageStopsAtTheFailingUnit) {
    sweep_program_failures(faulty(), 0x02000000, random_bytes(0x2000, 11), 128, units_up_to(64),
                           [this] { expect_program_error_reported_at_once(*rig.chip); });
}

TEST_F(Faults, EraseErrorIsReportedWithoutTheErrorCheckIllegalStateThroughIt) {
    check_erase_sector_faults(*rig.rig, *rig.chip, 0x02000000, orvel::chips::high_performance::sequencer_registers.access_status.address);
}

TEST_F(Faults, ProgramErrorsOfOtherRegionsAndTheBlankCheck) {
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x27000000, random_bytes(0x40, 1)), 1));
    // One command shows that nothing was issued after the failing one.
    EXPECT_EQ(rig.chip->commands().size(), 1u);
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x0300A100, random_bytes(0x10, 2)), 1));
    start_over({.illegal_state_at = 1});
    EXPECT_TRUE(returned(rig->blank_check(0x27000000, 0x40), 1));
    start_over({.access_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x02000000, random_bytes(0x80, 3)), 1))
        << "found by the error check after the last unit";
}

TEST_F(Faults, ASequencerThatNeverBecomesReadyEndsInTheTimeOut) {
    start_over({.never_ready_at = 1});
    // The call is expected to be cut off, not to return, so the budget decides how long the test
    // runs. The rig belongs to this test alone and the budget need not be put back.
    rig->erase_budget = 200'000;
    const auto call = rig->erase_sector(0x02000000);
    EXPECT_EQ(call.error, orvel::emu::CallError::budget_exceeded) << orvel::emu::to_string(call);
    // The third of the page's 64 units, so the wait hangs in mid-page.
    start_over({.never_ready_at = 3});
    rig->program_budget = 200'000;
    EXPECT_EQ(rig->program_page(0x02000000, random_bytes(0x2000, 4)).error, orvel::emu::CallError::budget_exceeded);
}

}  // namespace
