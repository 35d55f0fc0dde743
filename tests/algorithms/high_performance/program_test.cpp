// SPDX-License-Identifier: Apache-2.0
// ProgramPage: the write unit of each region, the commands it issues, and
// the 0xFF padding of a short last unit, in the flash and in the caller's
// buffer.
#include <gtest/gtest.h>

#include "high_performance_rig.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::high_performance::CommandKind;

class WriteUnits : public ::testing::TestWithParam<WriteUnitCase> {};

TEST_P(WriteUnits, CommandsCarryTheDataThenPadding) {
    const WriteUnitCase& c = GetParam();
    auto rig = make_hp_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    check_write_units(*rig.rig, *rig.chip, c);
}

constexpr auto code = CommandKind::program;
constexpr auto config = CommandKind::config_program;
constexpr std::uint16_t code_mode = 0x0001;
constexpr std::uint16_t data_mode = 0x0080;

INSTANTIATE_TEST_SUITE_P(
    Regions, WriteUnits,
    ::testing::Values(
        WriteUnitCase{"CodeFlashFullPage", "Hadro_1M", 0x02000000, 0x2000, code, 64, 128, 0x02000000, code_mode},
        WriteUnitCase{"CodeFlashShortLastUnit", "Hadro_1M", 0x02010000, 200, code, 2, 128, 0x02010000, code_mode},
        WriteUnitCase{"UpperHalf", "Holva_2M_DU", 0x02200000, 0x2000, code, 64, 128, 0x02200000, code_mode},
        WriteUnitCase{"DataFlashPage", "Hutsi_DATA_C1M", 0x27000000, 0x40, code, 16, 4, 0x27000000, data_mode},
        WriteUnitCase{"DataFlashShortLastUnit", "Hutsi_DATA_C1M", 0x27000040, 5, code, 2, 4, 0x27000040, data_mode},
        WriteUnitCase{"CodeFlashConfigArea", "Hadro_CCONF", 0x0300A100, 0x10, config, 1, 16, 0x0300A100, code_mode},
        WriteUnitCase{"DataFlashConfigArea", "Hadro_DCONF", 0x27030080, 0x10, config, 1, 16, 0x27030080, data_mode},
        WriteUnitCase{"ConfigAreaShortUnit", "Hadro_DCONF", 0x27030090, 6, config, 1, 16, 0x27030090, data_mode},
        WriteUnitCase{"ConfigAreaOffBoundary", "Hemli_DCONF", 0x27030098, 0x10, config, 1, 16, 0x27030098, data_mode},
        WriteUnitCase{"ConfigAreaLastHalfPage", "Hemli_DCONF", 0x27030358, 8, config, 1, 16, 0x27030358, data_mode},
        // Beyond 64 KiB in one call: counted with 32 bits.
        WriteUnitCase{"MoreThan64KiB", "Hadro_2M", 0x02020000, 0x10080, code, 513, 128, 0x02020000, code_mode}),
    [](const auto& info) { return std::string(info.param.name); });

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
