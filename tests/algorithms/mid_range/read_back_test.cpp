// SPDX-License-Identifier: Apache-2.0
// Verify and BlankCheck: direct reads through the memory map, the blank check
// command on the data flash of Mardo to Mirsa, the direct reads of every range
// on Melko, Mulvo and Mosna, and the edges of both.
#include <gtest/gtest.h>

#include "mid_range_rig.hpp"
#include "read_back_checks.hpp"

namespace {

using namespace orvel::testing;

// GoogleTest builds a new fixture for each test, so flash contents, commands and raised errors
// never carry over from one test to the next. The rig is made with the fixture object, before
// SetUp runs Init on it; a failed Init is fatal and skips the test body.
class ReadBack : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }
    MrRig rig = make_mr_rig("Mirsa_256K");
};

TEST_F(ReadBack, VerifyReturnsTheEndAddressOrOneAtADifference) {
    check_verify_result_at_a_difference(*rig.rig, 0x00002000);
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), mid_range::read_mode);
}

TEST_F(ReadBack, VerifyOfDataFlashAndTheConfigAreaReadsDirectly) {
    for (std::uint32_t at : {0x08000F00u, 0x0100A180u}) {
        const auto data = random_bytes(0x100, at);
        // The bytes go straight into the model's memory, so no program command is issued and the
        // empty command list below speaks for Verify alone. For 0x08000F00 the expected result is
        // 0x08001000, one past the last byte compared.
        std::copy(data.begin(), data.end(), rig.chip->flash(at, 0x100).begin());
        EXPECT_TRUE(returned(rig->verify(at, data), at + 0x100)) << std::hex << at;
    }
    EXPECT_TRUE(rig.chip->commands().empty());
}

TEST_F(ReadBack, VerifyBeyond64KiBInOneCall) { check_verify_in_one_call(*rig.rig, 0x00010000, 0x20001); }

TEST_F(ReadBack, BlankCheckOfCodeFlashReadsEveryByte) {
    check_blank_check_reads_every_byte(*rig.rig, 0x00006000, 0x2000, 0x00010000, 0x18001);
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->pe_mode(), mid_range::read_mode);
}

TEST_F(ReadBack, BlankCheckComparesWithTheValueGiven) { check_blank_check_compares_with_the_value(*rig.rig, 0x00000000); }

TEST_F(ReadBack, BlankCheckOfDataFlashAsksTheSequencer) {
    check_data_flash_blank_check_asks_the_sequencer(*rig.rig, *rig.chip, 0x08000040, 0x0800007F);
    rig.chip->raise_access_error();
    EXPECT_TRUE(returned(rig->blank_check(0x08000000, 0x40), 1)) << "an error after a blank range";
}

TEST_F(ReadBack, BlankCheckOfAnEmptyDataFlashRangeIsBlankWithoutACommand) {
    // Drops what Init recorded, so the total of 0 below covers the blank check alone.
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->blank_check(0x08000040, 0), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->trace().total(), 0u);
}

struct DirectCase {
    const char* deliverable;
    std::uint32_t address;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const DirectCase& c, std::ostream* out) { *out << c.deliverable; }


// Melko, Mulvo and Mosna never use the blank check command: every range,
// data flash included, is read and compared with the value given.
class DirectBlankCheck : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectBlankCheck, EveryRangeIsReadInReadMode) {
    const DirectCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->erase_sector(0x00000000), 0)) << "leaves the sequencer in code flash P/E mode";
    // Without this the commands of the erase above would still be listed and fail the final check
    // that blank checking issued none.
    rig.chip->clear_commands();

    EXPECT_TRUE(returned(rig->blank_check(c.address, 0x40), 0));
    EXPECT_EQ(rig.chip->pe_mode(), mid_range::read_mode);
    // Offset 0x3F is the last byte of a 0x40-byte range: a check of 0x40 bytes must find it and
    // return 1, while one of 0x3F bytes stops just before it and still returns 0.
    rig.chip->flash(c.address + 0x3F, 1)[0] = 0x7E;
    EXPECT_TRUE(returned(rig->blank_check(c.address, 0x40), 1));
    EXPECT_TRUE(returned(rig->blank_check(c.address, 0x3F), 0));
    std::fill_n(rig.chip->flash(c.address, 0x40).begin(), 0x40, 0x7E);
    EXPECT_TRUE(returned(rig->blank_check(c.address, 0x40, 0x7E), 0)) << "compared with the value given";
    // The flash still holds 0x7E here, which the default value rejected above, so the 0 comes from
    // the range being empty.
    EXPECT_TRUE(returned(rig->blank_check(c.address, 0), 0));
    EXPECT_TRUE(rig.chip->commands().empty());
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

// 0x08001FC0 is the last 64-byte block of a data flash of 128 blocks (0x08000000 + 127 * 0x40), so
// its 0x40-byte check ends exactly at the end of that memory.
INSTANTIATE_TEST_SUITE_P(Chips, DirectBlankCheck,
                         ::testing::Values(DirectCase{"Melko_DATA_C512K", 0x08000000},
                                           DirectCase{"Melko_DATA_C1M_D", 0x08001FC0},
                                           DirectCase{"Mulvo_CONF", 0x0100A140}, DirectCase{"Mosna_CONF", 0x40100000}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

}  // namespace
