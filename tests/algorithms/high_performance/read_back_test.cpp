// Verify and BlankCheck: direct reads through the memory map, the blank
// check command on data flash, and the edges of both.
#include <gtest/gtest.h>

#include "hp_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::hp::CommandKind;

class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }
    HpRig rig = make_hp_rig("Hadro_2M");
};

TEST_F(ReadBack, VerifyReturnsTheEndAddressOrOneAtADifference) {
    const std::uint32_t at = 0x02000000;
    auto data = random_bytes(300, 5);
    std::copy(data.begin(), data.end(), rig.chip->flash(at, 300).begin());
    EXPECT_TRUE(returned(rig->verify(at, data), at + 300));
    data[299] ^= 0x80;
    EXPECT_TRUE(returned(rig->verify(at, data), 1));
    data[299] ^= 0x80;
    data[0] ^= 0x01;
    EXPECT_TRUE(returned(rig->verify(at, data), 1));
    EXPECT_TRUE(returned(rig->verify(at, {}), at)) << "an empty range verifies as its start";
    EXPECT_TRUE(rig.chip->commands().empty());
}

TEST_F(ReadBack, VerifyBeyond64KiBInOneCall) {
    const std::uint32_t at = 0x02040000, size = 0x20001;
    const auto data = random_bytes(size, 9);
    std::copy(data.begin(), data.end(), rig.chip->flash(at, size).begin());
    EXPECT_TRUE(returned(rig->verify(at, data), at + size));
}

TEST_F(ReadBack, BlankCheckOfCodeFlashReadsEveryByte) {
    EXPECT_TRUE(returned(rig->blank_check(0x02018000, 0x8000), 0));
    rig.chip->flash(0x02018000 + 0x7FFF, 1)[0] = 0x00;
    EXPECT_TRUE(returned(rig->blank_check(0x02018000, 0x8000), 1));
    EXPECT_TRUE(returned(rig->blank_check(0x02018000, 0x7FFF), 0)) << "the byte after the range is not read";
    EXPECT_TRUE(returned(rig->blank_check(0x02018000, 0), 0));
    EXPECT_TRUE(returned(rig->blank_check(0x02000000, 0x18001), 0)) << "beyond 64 KiB in one call";
    EXPECT_TRUE(rig.chip->commands().empty());
}

TEST_F(ReadBack, BlankCheckComparesWithTheValueGiven) {
    std::fill_n(rig.chip->flash(0x02000000, 200).begin(), 200, 0x5A);
    EXPECT_TRUE(returned(rig->blank_check(0x02000000, 200, 0x5A), 0));
    EXPECT_TRUE(returned(rig->blank_check(0x02000000, 201, 0x5A), 1)) << "byte 200 lies in the second chunk";
}

TEST_F(ReadBack, BlankCheckOfDataFlashAsksTheSequencer) {
    EXPECT_TRUE(returned(rig->blank_check(0x27000040, 0x40, 0x00), 0)) << "the value given is not used";
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->commands()[0].kind, CommandKind::blank_check);
    EXPECT_EQ(rig.chip->commands()[0].address, 0x27000040u);
    EXPECT_EQ(rig.chip->commands()[0].end_address, 0x2700007Fu);
    EXPECT_EQ(rig.chip->pe_mode(), 0x0080);

    rig.chip->flash(0x27000070, 1)[0] = 0x12;
    EXPECT_TRUE(returned(rig->blank_check(0x27000040, 0x40), 1));
}

TEST_F(ReadBack, BlankCheckOfAnEmptyDataFlashRangeIsBlankWithoutACommand) {
    EXPECT_TRUE(returned(rig->blank_check(0x27000040, 0), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
}

TEST_F(ReadBack, BlankCheckOfTheDataFlashConfigAreaReadsDirectly) {
    EXPECT_TRUE(returned(rig->blank_check(0x27030080, 0x10), 0));
    rig.chip->flash(0x27030085, 1)[0] = 0xFE;
    EXPECT_TRUE(returned(rig->blank_check(0x27030080, 0x10), 1));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), 0x0000) << "left in read mode";
}

}  // namespace
