// SPDX-License-Identifier: Apache-2.0
// Results under injected chip faults: every operation stops at the first
// failure, resets the controller (1, then 0) and touches nothing after it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fault_sweep.hpp"
#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using ::testing::ElementsAre;
using orvel::chips::FaultPlan;

// Injects faults into the chip model and checks the result of the call, the operations issued and
// the last register writes. A test first calls use(), which builds the rig and runs Init with no
// fault planned, then start_over() before a faulty call, so that the records and the fault
// positions begin there. start_over() does not restore the flash contents, so a test that needs a
// known state fills or erases the flash itself.
class Faults : public ::testing::Test {
protected:
    void use(const char* deliverable) {
        rig = make_lp_rig(deliverable);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    }

    void start_over(const FaultPlan& plan) {
        rig.chip->clear_operations();
        rig.chip->trace().clear();
        rig.chip->set_fault_plan(plan);
    }

    // The call ended with the error exit: the reset pair is its last writes.
    void expect_error_exit() {
        const auto w = writes(*rig.chip);
        ASSERT_GE(w.size(), 2u);
        EXPECT_THAT(std::vector(w.end() - 2, w.end()),
                    ElementsAre(std::pair{low_power::FLASH_RESET.address, 1u}, std::pair{low_power::FLASH_RESET.address, 0u}));
    }

    // Call this after use(): it takes the rig current at that moment, while its callbacks go
    // through the fixture.
    FaultRig faulty() {
        return {*rig.rig, [this](const FaultPlan& plan) { start_over(plan); },
                [this] { return rig.chip->operations().size(); }};
    }

    LpRig rig;
};

TEST_F(Faults, EraseChipStopsAtTheFailingArea) {
    use("Lorin_512K");
    // With k = 1 the first area fails and its byte stays 0x00; with k = 2 the first area is erased
    // to 0xFF before the second fails. The rig is kept between the turns, so the second turn also
    // needs the reset made by the first.
    for (std::uint32_t k : {1u, 2u}) {
        SCOPED_TRACE(k);
        std::ranges::fill(rig.chip->flash(0x0, 0x80000), 0x00);
        start_over({.erase_error_at = k});
        ASSERT_TRUE(returned(rig->erase_chip(), 1));
        ASSERT_EQ(rig.chip->operations().size(), k);
        EXPECT_FALSE(rig.chip->operations().back().carried_out);
        expect_error_exit();
        EXPECT_EQ(rig.chip->flash(0x00000, 1)[0], k == 1 ? 0x00 : 0xFF);
        EXPECT_EQ(rig.chip->flash(0x7FFFF, 1)[0], 0x00) << "the second area is not erased";
    }
    start_over({.illegal_state_at = 2});
    EXPECT_TRUE(returned(rig->erase_chip(), 1)) << "the internal error ends it too";
    EXPECT_EQ(rig.chip->operations().size(), 2u);
}

TEST_F(Faults, ProgramPageStopsAtTheFailingUnit) {
    struct Case {
        const char* deliverable;
        std::uint32_t page;
        std::uint32_t unit;
        std::vector<std::uint32_t> failing;
    };
    for (const Case& c : {Case{"Lorin_512K", 0x800, 4, {1, 2, 257, 512}}, Case{"Lesta_DATA", 0x40100000, 1, {1, 700, 1024}}}) {
        use(c.deliverable);
        SCOPED_TRACE(c.deliverable);
        sweep_program_failures(faulty(), c.page, random_bytes(rig->record().szPage, 11), c.unit, c.failing,
                               [&] { expect_error_exit(); });
    }
}

TEST_F(Faults, EachOperationReportsItsErrorAndTheNextOneRunsAfterTheReset) {
    use("Lorin_DATA");
    start_over({.erase_error_at = 1});
    EXPECT_TRUE(returned(rig->erase_sector(0x40100000), 1));
    expect_error_exit();
    start_over({.illegal_state_at = 1});
    EXPECT_TRUE(returned(rig->blank_check(0x40100000, 0x400), 1));
    expect_error_exit();
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x40100400, random_bytes(0x400, 2)), 1));
    // The empty plan injects nothing, so an error in the next erase could only be left over from
    // the failed program call. That erase also prepares the sector for programming again.
    start_over({});
    EXPECT_TRUE(returned(rig->erase_sector(0x40100400), 0)) << "the error exit's reset cleared the error";
    EXPECT_TRUE(returned(rig->program_page(0x40100400, random_bytes(0x400, 2)), 0));
    // One zero byte in the page is enough to make programming fail with no fault planned. It is
    // the only violation of the whole test, so the injected errors add none.
    rig.chip->flash(0x40101000, 1)[0] = 0x00;
    EXPECT_TRUE(returned(rig->program_page(0x40101000, random_bytes(0x400, 3)), 1)) << "a byte not erased";
    EXPECT_THAT(rig.chip->violation_kinds(), ElementsAre(orvel::chips::Violation::not_erased));
}

TEST_F(Faults, ConfigurationUnitsWithoutACommandStillTestTheErrorBits) {
    use("Lorin_CONF");
    // Set after use(), because Init itself fails on an internal error. 0x0101000C has no
    // extra-area command, so the error must be found without any operation.
    rig.chip->set_internal_fault(true);
    start_over({});
    EXPECT_TRUE(returned(rig->program_page(0x0101000C, random_bytes(4, 1)), 1));
    EXPECT_TRUE(rig.chip->operations().empty());
    expect_error_exit();
    rig.chip->set_internal_fault(false);
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x01010020, random_bytes(4, 1)), 1));
    EXPECT_TRUE(std::ranges::all_of(rig.chip->flash(0x01010020, 4), [](auto b) { return b == 0xFF; }));
}

TEST_F(Faults, AnOperationThatNeverCompletesEndsAtTheHostsTimeOut) {
    use("Lesta_64K");
    start_over({.never_ready_at = 1});
    // The operation never becomes ready, so the budget is what stops the call, and the outcome is
    // in call.error, not in a returned value.
    rig->budgets.erase = 200'000;
    const auto call = rig->erase_sector(0x800);
    EXPECT_EQ(call.error, orvel::emu::CallError::budget_exceeded) << orvel::emu::to_string(call);
}

}  // namespace
