// ProgramPage: the write unit of each region, the commands it issues, and
// the 0xFF padding of a short last unit, in the flash and in the caller's
// buffer.
#include <gtest/gtest.h>

#include "hp_rig.hpp"
#include "padding_checks.hpp"
#include "sequencer_checks.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::hp::CommandKind;

struct UnitCase {
    const char* name;
    const char* deliverable;
    std::uint32_t address;
    std::uint32_t size;
    CommandKind kind;
    std::uint32_t commands;
    std::uint32_t unit;
    std::uint16_t pe_mode;
};

class WriteUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(WriteUnits, CommandsCarryTheDataThenPadding) {
    const UnitCase& c = GetParam();
    auto rig = make_hp_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    const auto data = random_bytes(c.size, c.address);
    ASSERT_TRUE(returned(rig->program_page(c.address, data), 0));

    const auto padded = padded_to_units(data, c.commands, c.unit);
    expect_unit_commands(*rig.chip, c.kind, c.address, c.unit, padded);
    EXPECT_EQ(rig.chip->pe_mode(), c.pe_mode);
    expect_padded_in_buffer_and_flash(*rig.rig, c.address, padded);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

constexpr auto code = CommandKind::program;
constexpr auto config = CommandKind::config_program;
constexpr std::uint16_t code_mode = 0x0001;
constexpr std::uint16_t data_mode = 0x0080;

INSTANTIATE_TEST_SUITE_P(
    Regions, WriteUnits,
    ::testing::Values(
        UnitCase{"CodeFlashFullPage", "Hadro_1M", 0x02000000, 0x2000, code, 64, 128, code_mode},
        UnitCase{"CodeFlashShortLastUnit", "Hadro_1M", 0x02010000, 200, code, 2, 128, code_mode},
        UnitCase{"UpperHalf", "Holva_2M_DU", 0x02200000, 0x2000, code, 64, 128, code_mode},
        UnitCase{"DataFlashPage", "Hutsi_DATA_C1M", 0x27000000, 0x40, code, 16, 4, data_mode},
        UnitCase{"DataFlashShortLastUnit", "Hutsi_DATA_C1M", 0x27000040, 5, code, 2, 4, data_mode},
        UnitCase{"CodeFlashConfigArea", "Hadro_CCONF", 0x0300A100, 0x10, config, 1, 16, code_mode},
        UnitCase{"DataFlashConfigArea", "Hadro_DCONF", 0x27030080, 0x10, config, 1, 16, data_mode},
        UnitCase{"ConfigAreaShortUnit", "Hadro_DCONF", 0x27030090, 6, config, 1, 16, data_mode},
        UnitCase{"ConfigAreaOffBoundary", "Hemli_DCONF", 0x27030098, 0x10, config, 1, 16, data_mode},
        UnitCase{"ConfigAreaLastHalfPage", "Hemli_DCONF", 0x27030358, 8, config, 1, 16, data_mode},
        // Beyond 64 KiB in one call: counted with 32 bits.
        UnitCase{"MoreThan64KiB", "Hadro_2M", 0x02020000, 0x10080, code, 513, 128, code_mode}),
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
