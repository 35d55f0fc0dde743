// SPDX-License-Identifier: Apache-2.0
// Verify and BlankCheck: direct reads through the memory map, the blank
// check command on data flash, and the edges of both.
#include <gtest/gtest.h>

#include "high_performance_rig.hpp"
#include "read_back_checks.hpp"

namespace {

using namespace orvel::testing;

// Checks what the read-back calls return and what they leave behind on the chip model. Each test
// gets its own rig, and SetUp runs Init first; if Init fails, the test body is not run. Results
// are judged by the returned value and, in several tests, by the model's record of commands, P/E
// mode and violations, which tells a direct read from a sequencer command.
class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }
    HpRig rig = make_hp_rig("Hadro_2M");
};

TEST_F(ReadBack, VerifyReturnsTheEndAddressOrOneAtADifference) {
    check_verify_result_at_a_difference(*rig.rig, 0x02000000);
    EXPECT_TRUE(rig.chip->commands().empty());
}

// 0x20001 is 131,073, two times 64 KiB and one byte more, so a count kept in 16 bits would come
// down to 1.
TEST_F(ReadBack, VerifyBeyond64KiBInOneCall) { check_verify_in_one_call(*rig.rig, 0x02040000, 0x20001); }

TEST_F(ReadBack, BlankCheckOfCodeFlashReadsEveryByte) {
    check_blank_check_reads_every_byte(*rig.rig, 0x02018000, 0x8000, 0x02000000, 0x18001);
    EXPECT_TRUE(rig.chip->commands().empty());
}

TEST_F(ReadBack, BlankCheckComparesWithTheValueGiven) { check_blank_check_compares_with_the_value(*rig.rig, 0x02000000); }

TEST_F(ReadBack, BlankCheckOfDataFlashAsksTheSequencer) {
    check_data_flash_blank_check_asks_the_sequencer(*rig.rig, *rig.chip, 0x27000040, 0x27000070);
}

TEST_F(ReadBack, BlankCheckOfAnEmptyDataFlashRangeIsBlankWithoutACommand) {
    EXPECT_TRUE(returned(rig->blank_check(0x27000040, 0), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
}

// Out of P/E mode, even for nothing to check: the next call finds read mode reached.
TEST_F(ReadBack, BlankCheckOfAnEmptyRangeLeavesReadModeReached) {
    ASSERT_TRUE(returned(rig->erase_sector(0x27000000), 0));
    EXPECT_TRUE(returned(rig->blank_check(0x02000000, 0), 0));
    EXPECT_TRUE(rig.chip->read_of_closed_memory(0x02000000));
    EXPECT_TRUE(returned(rig->erase_sector(0x27000040), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

TEST_F(ReadBack, BlankCheckOfTheDataFlashConfigAreaReadsDirectly) {
    EXPECT_TRUE(returned(rig->blank_check(0x27030080, 0x10), 0));
    // The byte at offset 5 of the 16 checked is changed straight in the model's memory, one bit
    // cleared, so the same call that gave 0 now gives 1.
    rig.chip->flash(0x27030085, 1)[0] = 0xFE;
    EXPECT_TRUE(returned(rig->blank_check(0x27030080, 0x10), 1));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), 0x0000) << "left in read mode";
}

}  // namespace
