// SPDX-License-Identifier: Apache-2.0
// The chip-wide erase of every high-performance and mid-range build: which
// blocks, in which order, in which P/E modes; and the configuration-area
// builds, which erase nothing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/flash_device.hpp"
#include "sequencer_checks.hpp"
#include "sequencer_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::sequencer::CommandKind;

// The blocks of one code flash area or half from its base: eight of 8 KB,
// then 32 KB ones.
std::vector<std::uint32_t> code_blocks(std::uint32_t base, unsigned count) {
    std::vector<std::uint32_t> blocks;
    for (unsigned k = 0; k < count; ++k) blocks.push_back(k < 8 ? base + k * 0x2000 : base + 0x10000 + (k - 8) * 0x8000);
    return blocks;
}

// The 64-byte blocks of a data flash from its base.
std::vector<std::uint32_t> data_blocks(std::uint32_t base, unsigned count) {
    std::vector<std::uint32_t> blocks;
    for (unsigned k = 0; k < count; ++k) blocks.push_back(base + k * 0x40);
    return blocks;
}

std::vector<std::uint32_t> concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WalkCase {
    const char* deliverable;
    std::uint32_t commands;
    std::vector<std::uint32_t> blocks;  // expected, in order
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.deliverable; }

class EraseChipWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EraseChipWalk, BlocksInOrderThenTheDataFlash) {
    const WalkCase& c = GetParam();
    auto rig = make_sequencer_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    ASSERT_TRUE(returned(rig->erase_chip(), 0));

    const auto commands = rig.chip->commands();
    ASSERT_EQ(commands.size(), c.commands);
    std::vector<std::uint32_t> erased;
    for (const auto& command : commands) {
        EXPECT_EQ(command.kind, CommandKind::block_erase);
        EXPECT_TRUE(command.carried_out);
        erased.push_back(command.address);
    }
    EXPECT_EQ(erased, c.blocks);
    // Read mode is entered twice: before code flash and before data flash
    // (the step to the upper half stays in code flash P/E mode).
    EXPECT_EQ(read_mode_entries(*rig.chip), 2u);
    EXPECT_EQ(rig.chip->pe_mode(), orvel::chips::data_pe_mode);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

constexpr std::uint32_t hp_lower = 0x02000000;
constexpr std::uint32_t hp_upper = 0x02200000;
const std::vector<std::uint32_t> hp_data_flash = data_blocks(0x27000000, 192);

// The nine high-performance builds' walks. The dual builds erase the half
// their image serves: the upper-half images walk from 0x02200000.
INSTANTIATE_TEST_SUITE_P(
    EveryBuild, EraseChipWalk,
    ::testing::Values(WalkCase{"Hadro_1M", 230, concat(code_blocks(hp_lower, 38), hp_data_flash)},
                      WalkCase{"Holva_1M_DL", 214, concat(code_blocks(hp_lower, 22), hp_data_flash)},
                      WalkCase{"Hemli_1M_DU", 214, concat(code_blocks(hp_upper, 22), hp_data_flash)},
                      WalkCase{"Hevra_DATA_C1M_D", 236,
                               concat(concat(code_blocks(hp_lower, 22), code_blocks(hp_upper, 22)), hp_data_flash)},
                      WalkCase{"Hutsi_2M", 261, concat(code_blocks(hp_lower, 69), hp_data_flash)},
                      WalkCase{"Hadro_2M_DL", 229, concat(code_blocks(hp_lower, 37), hp_data_flash)},
                      WalkCase{"Hutsi_2M_DU", 229, concat(code_blocks(hp_upper, 37), hp_data_flash)},
                      WalkCase{"Holva_DATA_C2M_D", 266,
                               concat(concat(code_blocks(hp_lower, 37), code_blocks(hp_upper, 37)), hp_data_flash)},
                      // Data flash images of the linear builds erase the whole code flash too.
                      WalkCase{"Hadro_DATA_C2M", 261, concat(code_blocks(hp_lower, 69), hp_data_flash)},
                      // Mid-range: 74 and 78 commands for the 128 KB and 256 KB
                      // settings, whatever region the image serves.
                      WalkCase{"Mardo_128K", 74, concat(code_blocks(0, 10), data_blocks(0x08000000, 64))},
                      WalkCase{"Mardo_256K", 78, concat(code_blocks(0, 14), data_blocks(0x08000000, 64))},
                      WalkCase{"Mardo_DATA_C128K", 74, concat(code_blocks(0, 10), data_blocks(0x08000000, 64))},
                      WalkCase{"Mekta_DATA", 78, concat(code_blocks(0, 14), data_blocks(0x08000000, 64))},
                      WalkCase{"Mivo_DATA", 74, concat(code_blocks(0, 10), data_blocks(0x08000000, 64))},
                      WalkCase{"Mirsa_128K", 74, concat(code_blocks(0, 10), data_blocks(0x08000000, 64))},
                      WalkCase{"Mirsa_DATA_C256K", 78, concat(code_blocks(0, 14), data_blocks(0x08000000, 64))},
                      WalkCase{"Melko_DATA_C512K", 150, concat(code_blocks(0, 22), data_blocks(0x08000000, 128))},
                      WalkCase{"Melko_DATA_C1M", 166, concat(code_blocks(0, 38), data_blocks(0x08000000, 128))},
                      WalkCase{"Melko_DATA_C512K_D", 156,
                               concat(concat(code_blocks(0, 14), code_blocks(0x00200000, 14)),
                                      data_blocks(0x08000000, 128))},
                      WalkCase{"Melko_DATA_C1M_D", 172,
                               concat(concat(code_blocks(0, 22), code_blocks(0x00200000, 22)),
                                      data_blocks(0x08000000, 128))}),
    [](const auto& info) { return std::string(info.param.deliverable); });

TEST(EraseChipWalk, LastBlocksOfTheWalksAreTheRegionEnds) {
    EXPECT_EQ(code_blocks(hp_lower, 38).back(), 0x020F8000u);
    EXPECT_EQ(code_blocks(hp_lower, 37).back(), 0x020F0000u);
    EXPECT_EQ(code_blocks(hp_upper, 37).back(), 0x022F0000u);
    EXPECT_EQ(code_blocks(hp_lower, 22).back(), 0x02078000u);
}

TEST(EraseChipWalk, CountsAndLastBlocksOfTheWalks) {
    EXPECT_EQ(code_blocks(0, 10).size() + 64, 74u);
    EXPECT_EQ(code_blocks(0, 14).size() + 64, 78u);
    EXPECT_EQ(code_blocks(0, 14).back(), 0x00038000u);
    EXPECT_EQ(code_blocks(0, 10).back(), 0x00018000u);
    EXPECT_EQ(code_blocks(0, 38).back(), 0x000F8000u);
    EXPECT_EQ(code_blocks(0, 14)[8], 0x00010000u) << "the first 32 KB block of a half";
    EXPECT_EQ(code_blocks(0, 14).back() + 0x8000, 0x00040000u) << "the 512 KB setting's lower half ends at 256 KB";
    EXPECT_EQ(code_blocks(0, 22).back(), 0x00078000u);
    EXPECT_EQ(data_blocks(0x08000000, 64).back(), 0x08000FC0u);
}

// A configuration-area build, the addresses beyond its region that its
// EraseSector skips as the configuration areas are skipped, and those it
// refuses, lying beyond the memories its address classes reach.
struct ConfigurationCase {
    const char* deliverable;
    std::vector<std::uint32_t> skipped;
    std::vector<std::uint32_t> refused;
};

void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.deliverable; }

class ConfigurationBuild : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(ConfigurationBuild, EraseChipAndEraseSectorTouchNothing) {
    const ConfigurationCase& c = GetParam();
    auto rig = make_sequencer_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_chip(), 0));
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(rig->record())) {
        EXPECT_TRUE(returned(rig->erase_sector(sector.start), 0)) << std::hex << sector.start;
    }
    for (std::uint32_t skipped : c.skipped) {
        EXPECT_TRUE(returned(rig->erase_sector(skipped), 0)) << std::hex << skipped;
    }
    for (std::uint32_t refused : c.refused) {
        EXPECT_TRUE(returned(rig->erase_sector(refused), 1)) << std::hex << refused;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
}

const std::vector<std::uint32_t> hp_config_areas = {0x0300A100, 0x27030080};
const std::vector<std::uint32_t> hp_beyond_the_classes = {0x27030050, 0x30000000, 0xFFFFFFF0};

INSTANTIATE_TEST_SUITE_P(Each, ConfigurationBuild,
                         ::testing::Values(ConfigurationCase{"Hadro_CCONF", hp_config_areas, hp_beyond_the_classes},
                                           ConfigurationCase{"Hemli_DCONF", hp_config_areas, hp_beyond_the_classes},
                                           ConfigurationCase{"Mardo_CONF", {}, {}},
                                           ConfigurationCase{"Mekta_CONF", {}, {}},
                                           ConfigurationCase{"Mivo_CONF", {}, {}},
                                           ConfigurationCase{"Mirsa_CONF", {}, {}},
                                           ConfigurationCase{"Mulvo_CONF", {}, {}},
                                           ConfigurationCase{"Mosna_CONF", {}, {}}),
                         [](const auto& info) { return std::string(info.param.deliverable); });

}  // namespace
