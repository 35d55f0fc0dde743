// SPDX-License-Identifier: Apache-2.0
// The chip-wide erase of every build: which blocks, in which order, in
// which P/E modes; and the configuration-area builds, which erase nothing.
#include <gtest/gtest.h>

#include "chips/high_performance/registers.hpp"
#include "high_performance_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::high_performance::CommandKind;

// The blocks of one code flash area or half from its base: eight of 8 KB,
// then 32 KB ones.
std::vector<std::uint32_t> code_blocks(std::uint32_t base, unsigned count) {
    std::vector<std::uint32_t> blocks;
    for (unsigned k = 0; k < count; ++k) blocks.push_back(k < 8 ? base + k * 0x2000 : base + 0x10000 + (k - 8) * 0x8000);
    return blocks;
}

struct WalkCase {
    const char* deliverable;
    std::uint32_t commands;
    std::vector<std::uint32_t> code_flash;  // expected code flash blocks, in order
};

class EraseChipWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EraseChipWalk, BlocksInOrderThenTheDataFlash) {
    const WalkCase& c = GetParam();
    auto rig = make_hp_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    ASSERT_TRUE(returned(rig->erase_chip(), 0));

    const auto commands = rig.chip->commands();
    ASSERT_EQ(commands.size(), c.commands);
    std::vector<std::uint32_t> expected = c.code_flash;
    for (unsigned k = 0; k < 192; ++k) expected.push_back(0x27000000 + k * 0x40);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].kind, CommandKind::block_erase);
        EXPECT_TRUE(commands[i].carried_out);
        EXPECT_EQ(commands[i].address, expected[i]) << "command " << i;
    }

    // Read mode is entered twice: before code flash and before data flash
    // (the step to the upper half stays in code flash P/E mode).
    unsigned read_mode_entries = 0;
    for (const auto& access : rig.chip->trace().accesses()) {
        if (access.kind == orvel::chips::AccessKind::write && access.address == orvel::chips::high_performance::sequencer_registers.pe_mode.address &&
            (access.value & 0xFF) == 0) {
            ++read_mode_entries;
        }
    }
    EXPECT_EQ(read_mode_entries, 2u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::high_performance::data_pe_mode);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

std::vector<std::uint32_t> concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::uint32_t lower = 0x02000000;
constexpr std::uint32_t upper = 0x02200000;

// The nine builds' walks. The dual builds erase the half their image
// serves: the upper-half images walk from 0x02200000.
INSTANTIATE_TEST_SUITE_P(
    EveryBuild, EraseChipWalk,
    ::testing::Values(WalkCase{"Hadro_1M", 230, code_blocks(lower, 38)},
                      WalkCase{"Holva_1M_DL", 214, code_blocks(lower, 22)},
                      WalkCase{"Hemli_1M_DU", 214, code_blocks(upper, 22)},
                      WalkCase{"Hevra_DATA_C1M_D", 236, concat(code_blocks(lower, 22), code_blocks(upper, 22))},
                      WalkCase{"Hutsi_2M", 261, code_blocks(lower, 69)},
                      WalkCase{"Hadro_2M_DL", 229, code_blocks(lower, 37)},
                      WalkCase{"Hutsi_2M_DU", 229, code_blocks(upper, 37)},
                      WalkCase{"Holva_DATA_C2M_D", 266, concat(code_blocks(lower, 37), code_blocks(upper, 37))},
                      // Data flash images of the linear builds erase the whole code flash too.
                      WalkCase{"Hadro_DATA_C2M", 261, code_blocks(lower, 69)}),
    [](const auto& info) { return std::string(info.param.deliverable); });

TEST(EraseChipWalk, LastBlocksOfTheWalksAreTheRegionEnds) {
    EXPECT_EQ(code_blocks(lower, 38).back(), 0x020F8000u);
    EXPECT_EQ(code_blocks(lower, 37).back(), 0x020F0000u);
    EXPECT_EQ(code_blocks(upper, 37).back(), 0x022F0000u);
    EXPECT_EQ(code_blocks(lower, 22).back(), 0x02078000u);
}

class ConfigurationBuild : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigurationBuild, EraseChipAndEraseSectorTouchNothing) {
    auto rig = make_hp_rig(GetParam());
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_chip(), 0));
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(rig->record())) {
        EXPECT_TRUE(returned(rig->erase_sector(sector.start), 0));
    }
    for (std::uint32_t skipped : {0x0300A100u, 0x27030080u}) {
        EXPECT_TRUE(returned(rig->erase_sector(skipped), 0)) << std::hex << skipped;
    }
    // Beyond the memories the configuration classes reach: refused.
    for (std::uint32_t refused : {0x27030050u, 0x30000000u, 0xFFFFFFF0u}) {
        EXPECT_TRUE(returned(rig->erase_sector(refused), 1)) << std::hex << refused;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Both, ConfigurationBuild, ::testing::Values("Hadro_CCONF", "Hemli_DCONF"), name_of);

TEST(EraseSector, AddressesOfTheDataFlashRangeAreErasedInDataFlashMode) {
    auto rig = make_hp_rig("Hadro_1M");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->erase_sector(0x27002FC0), 0));
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::high_performance::data_pe_mode);
    // The data flash class reaches 0x2703004F, the data flash only
    // 0x27002FFF: the addresses between are refused before the chip is asked.
    rig.chip->trace().clear();
    for (std::uint32_t beyond : {0x27003000u, 0x27030040u}) {
        EXPECT_TRUE(returned(rig->erase_sector(beyond), 1)) << std::hex << beyond;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
    EXPECT_EQ(rig.chip->commands().size(), 1u);
}

TEST(EraseSector, UpperHalfBlockInCodeFlashMode) {
    auto rig = make_hp_rig("Hadro_1M_DU");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_TRUE(returned(rig->erase_sector(0x02200000), 0));
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->commands()[0].address, 0x02200000u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::high_performance::code_pe_mode);
}

}  // namespace
