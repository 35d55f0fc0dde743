// SPDX-License-Identifier: Apache-2.0
// ProgramPage: the write unit of each region, the address each command
// takes, the commands it issues, and the 0xFF padding of a short last unit,
// in the flash and in the caller's buffer.
#include <gtest/gtest.h>

#include "mid_range_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;
using mid_range::CommandKind;

class WriteUnits : public ::testing::TestWithParam<WriteUnitCase> {};

TEST_P(WriteUnits, CommandsCarryTheDataThenPadding) {
    const WriteUnitCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    check_write_units(*rig.rig, *rig.chip, c);
}

constexpr auto program = CommandKind::program;
constexpr auto config = CommandKind::config_program;

INSTANTIATE_TEST_SUITE_P(
    Regions, WriteUnits,
    ::testing::Values(
        WriteUnitCase{"CodeFlashFullPage", "Mardo_256K", 0x00000000, 0x2000, program, 64, 128, 0x00000000, code_mode},
        WriteUnitCase{"CodeFlashShortLastUnit", "Mardo_256K", 0x00010000, 200, program, 2, 128, 0x00010000, code_mode},
        WriteUnitCase{"DataFlashPage", "Mekta_DATA", 0x08000000, 0x40, program, 16, 4, 0x08000000, data_mode},
        WriteUnitCase{"DataFlashShortLastUnit", "Mivo_DATA", 0x08000040, 5, program, 2, 4, 0x08000040, data_mode},
        // The configuration program command takes the address unmasked.
        WriteUnitCase{"ConfigArea", "Mirsa_CONF", 0x0100A100, 0x10, config, 1, 16, 0x0100A100, code_mode},
        WriteUnitCase{"ConfigAreaShortUnit", "Mardo_CONF", 0x0100A1F0, 6, config, 1, 16, 0x0100A1F0, code_mode},
        WriteUnitCase{"MelkoDataFlash", "Melko_DATA_C1M", 0x08001FC0, 0x40, program, 16, 4, 0x08001FC0, data_mode},
        WriteUnitCase{"MelkoUpperHalf", "Melko_DATA_C1M_D", 0x00200000, 0x2000, program, 64, 128, 0x00200000, code_mode},
        WriteUnitCase{"MulvoConfigAreaWhole", "Mulvo_CONF", 0x0100A100, 0x80, config, 8, 16, 0x0100A100, code_mode},
        WriteUnitCase{"MulvoCodeFlash", "Mosna_CONF", 0x00002000, 0x100, program, 2, 128, 0x00002000, code_mode},
        WriteUnitCase{"MulvoDataFlash", "Mosna_CONF", 0x40100040, 6, program, 2, 4, 0x00000040, data_mode},
        // Beyond 64 KiB in one call: counted with 32 bits.
        WriteUnitCase{"MoreThan64KiB", "Mirsa_256K", 0x00010000, 0x10080, program, 513, 128, 0x00010000, code_mode}),
    [](const auto& info) { return std::string(info.param.name); });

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
