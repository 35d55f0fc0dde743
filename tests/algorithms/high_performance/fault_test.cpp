// Results under injected chip faults: every operation stops at the first
// failure and touches nothing after it. Each injection point is swept.
#include <gtest/gtest.h>

#include "chips/hp/registers.hpp"
#include "hp_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::FaultPlan;

class Faults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }

    void start_over(const FaultPlan& plan) {
        rig.chip->clear_errors();
        rig.chip->clear_commands();
        rig.chip->set_fault_plan(plan);
    }

    HpRig rig = make_hp_rig("Hadro_1M");
};

TEST_F(Faults, EraseChipStopsAtTheFailingBlock) {
    for (std::uint32_t k = 1; k <= 230; ++k) {
        start_over({.erase_error_at = k});
        ASSERT_TRUE(returned(rig->erase_chip(), 1)) << "erase error at block " << k;
        ASSERT_EQ(rig.chip->commands().size(), k);
        ASSERT_FALSE(rig.chip->commands().back().carried_out);
    }
    for (std::uint32_t k : {1u, 38u, 39u, 230u}) {
        start_over({.access_error_at = k});
        ASSERT_TRUE(returned(rig->erase_chip(), 1)) << "access error at block " << k;
        ASSERT_EQ(rig.chip->commands().size(), k);
        start_over({.illegal_state_at = k});
        ASSERT_TRUE(returned(rig->erase_chip(), 1)) << "illegal state at block " << k;
        ASSERT_EQ(rig.chip->commands().size(), k);
    }
}

TEST_F(Faults, ProgramPageStopsAtTheFailingUnit) {
    const auto data = random_bytes(0x2000, 11);
    for (std::uint32_t k = 1; k <= 64; ++k) {
        start_over({});
        ASSERT_TRUE(returned(rig->erase_sector(0x02000000), 0));
        start_over({.program_error_at = k});
        ASSERT_TRUE(returned(rig->program_page(0x02000000, data), 1)) << "program error at unit " << k;
        ASSERT_EQ(rig.chip->commands().size(), k);
        const auto flash = rig.chip->flash(0x02000000, 0x2000);
        const std::size_t done = (k - 1) * 128;
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(done), flash.begin()));
        ASSERT_TRUE(std::all_of(flash.begin() + static_cast<long>(done), flash.end(), [](auto b) { return b == 0xFF; }))
            << "nothing written from unit " << k;
    }
}

TEST_F(Faults, EraseErrorIsReportedWithoutTheErrorCheckIllegalStateThroughIt) {
    start_over({.erase_error_at = 1});
    const std::size_t from = rig.chip->trace().accesses().size();
    EXPECT_TRUE(returned(rig->erase_sector(0x02000000), 1));
    const auto accesses = rig.chip->trace().accesses();
    for (std::size_t i = from; i < accesses.size(); ++i) {
        EXPECT_NE(accesses[i].address, orvel::chips::hp::sequencer_registers.access_status.address) << "ilgl_chk not called";
    }
    start_over({.illegal_state_at = 1});
    EXPECT_TRUE(returned(rig->erase_sector(0x02000000), 1));
    start_over({.access_error_at = 1});
    EXPECT_TRUE(returned(rig->erase_sector(0x02000000), 1));
}

TEST_F(Faults, ProgramErrorsOfOtherRegionsAndTheBlankCheck) {
    start_over({.program_error_at = 1});
    EXPECT_TRUE(returned(rig->program_page(0x27000000, random_bytes(0x40, 1)), 1));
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
    rig->erase_budget = 200'000;
    const auto call = rig->erase_sector(0x02000000);
    EXPECT_EQ(call.error, orvel::emu::CallError::budget_exceeded) << orvel::emu::to_string(call);
    start_over({.never_ready_at = 3});
    rig->program_budget = 200'000;
    EXPECT_EQ(rig->program_page(0x02000000, random_bytes(0x2000, 4)).error, orvel::emu::CallError::budget_exceeded);
}

}  // namespace
