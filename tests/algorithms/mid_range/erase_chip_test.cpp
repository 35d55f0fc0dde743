// SPDX-License-Identifier: Apache-2.0
// The chip-wide erase of every build: which blocks, in which order, in which
// P/E modes; the configuration-area builds, which erase nothing; and the
// addresses EraseSector erases or skips.
#include <gtest/gtest.h>

#include <optional>

#include "mid_range_rig.hpp"

namespace {

using namespace orvel::testing;
using mid_range::CommandKind;

// The blocks of one code flash area or half from its base: eight of 8 KB,
// then 32 KB ones.
std::vector<std::uint32_t> code_blocks(std::uint32_t base, unsigned count) {
    std::vector<std::uint32_t> blocks;
    for (unsigned k = 0; k < count; ++k) blocks.push_back(k < 8 ? base + k * 0x2000 : base + 0x10000 + (k - 8) * 0x8000);
    return blocks;
}

std::vector<std::uint32_t> data_blocks(unsigned count) {
    std::vector<std::uint32_t> blocks;
    for (unsigned k = 0; k < count; ++k) blocks.push_back(0x08000000 + k * 0x40);
    return blocks;
}

std::vector<std::uint32_t> concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

unsigned read_mode_entries(const MrRig& rig) {
    unsigned entries = 0;
    for (const auto& access : rig.chip->trace().accesses()) {
        if (access.kind == orvel::chips::AccessKind::write && access.address == mid_range::sequencer_registers.pe_mode.address &&
            (access.value & 0xFF) == 0) {
            ++entries;
        }
    }
    return entries;
}

struct WalkCase {
    const char* deliverable;
    std::vector<std::uint32_t> blocks;  // expected, in order
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.deliverable; }


class EraseChipWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EraseChipWalk, CodeFlashBlocksInOrderThenTheDataFlash) {
    const WalkCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    ASSERT_TRUE(returned(rig->erase_chip(), 0));

    std::vector<std::uint32_t> erased;
    for (const auto& command : rig.chip->commands()) {
        EXPECT_EQ(command.kind, CommandKind::block_erase);
        EXPECT_TRUE(command.carried_out);
        erased.push_back(command.address);
    }
    EXPECT_EQ(erased, c.blocks);
    // P/E mode is entered twice, before code flash and before data flash;
    // the step to the upper half stays in code flash P/E mode.
    EXPECT_EQ(read_mode_entries(rig), 2u);
    EXPECT_EQ(rig.chip->pe_mode(), mid_range::data_pe_mode);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

constexpr std::uint32_t lower = 0x00000000;
constexpr std::uint32_t upper = 0x00200000;

// 74 and 78 commands for the 128 KB and 256 KB settings, whatever region the
// image serves; Melko 150, 166, 156 and 172.
INSTANTIATE_TEST_SUITE_P(
    EveryBuild, EraseChipWalk,
    ::testing::Values(WalkCase{"Mardo_128K", concat(code_blocks(lower, 10), data_blocks(64))},
                      WalkCase{"Mardo_256K", concat(code_blocks(lower, 14), data_blocks(64))},
                      WalkCase{"Mardo_DATA_C128K", concat(code_blocks(lower, 10), data_blocks(64))},
                      WalkCase{"Mekta_DATA", concat(code_blocks(lower, 14), data_blocks(64))},
                      WalkCase{"Mivo_DATA", concat(code_blocks(lower, 10), data_blocks(64))},
                      WalkCase{"Mirsa_128K", concat(code_blocks(lower, 10), data_blocks(64))},
                      WalkCase{"Mirsa_DATA_C256K", concat(code_blocks(lower, 14), data_blocks(64))},
                      WalkCase{"Melko_DATA_C512K", concat(code_blocks(lower, 22), data_blocks(128))},
                      WalkCase{"Melko_DATA_C1M", concat(code_blocks(lower, 38), data_blocks(128))},
                      WalkCase{"Melko_DATA_C512K_D",
                               concat(concat(code_blocks(lower, 14), code_blocks(upper, 14)), data_blocks(128))},
                      WalkCase{"Melko_DATA_C1M_D",
                               concat(concat(code_blocks(lower, 22), code_blocks(upper, 22)), data_blocks(128))}),
    [](const auto& info) { return std::string(info.param.deliverable); });

TEST(EraseChipWalk, CountsAndLastBlocksOfTheWalks) {
    EXPECT_EQ(code_blocks(lower, 10).size() + 64, 74u);
    EXPECT_EQ(code_blocks(lower, 14).size() + 64, 78u);
    EXPECT_EQ(code_blocks(lower, 14).back(), 0x00038000u);
    EXPECT_EQ(code_blocks(lower, 10).back(), 0x00018000u);
    EXPECT_EQ(code_blocks(lower, 38).back(), 0x000F8000u);
    EXPECT_EQ(code_blocks(lower, 14)[8], 0x00010000u) << "the first 32 KB block of a half";
    EXPECT_EQ(code_blocks(lower, 14).back() + 0x8000, 0x00040000u) << "the 512 KB setting's lower half ends at 256 KB";
    EXPECT_EQ(code_blocks(lower, 22).back(), 0x00078000u);
    EXPECT_EQ(data_blocks(64).back(), 0x08000FC0u);
}

class ConfigurationBuild : public ::testing::TestWithParam<const char*> {};

TEST_P(ConfigurationBuild, EraseChipAndEraseSectorTouchNothing) {
    auto rig = make_mr_rig(GetParam());
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_chip(), 0));
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(rig->record())) {
        EXPECT_TRUE(returned(rig->erase_sector(sector.start), 0)) << std::hex << sector.start;
    }
    EXPECT_EQ(rig.chip->trace().total(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Each, ConfigurationBuild,
                         ::testing::Values("Mardo_CONF", "Mekta_CONF", "Mivo_CONF", "Mirsa_CONF", "Mulvo_CONF",
                                           "Mosna_CONF"),
                         name_of);

struct SectorCase {
    const char* name;
    const char* deliverable;
    std::uint32_t address;
    std::optional<std::uint32_t> sequencer_address;  // nothing: skipped without a register access
    std::uint16_t mode;
};

void PrintTo(const SectorCase& c, std::ostream* out) { *out << c.name; }


class EraseSector : public ::testing::TestWithParam<SectorCase> {};

TEST_P(EraseSector, ErasesItsBlockInTheRegionsModeOrSkipsIt) {
    const SectorCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->erase_sector(c.address), 0));
    if (!c.sequencer_address) {
        EXPECT_EQ(rig.chip->trace().total(), 0u);
        return;
    }
    ASSERT_EQ(rig.chip->commands().size(), 1u);
    EXPECT_EQ(rig.chip->commands()[0].address, *c.sequencer_address);
    EXPECT_TRUE(rig.chip->commands()[0].carried_out);
    EXPECT_EQ(rig.chip->pe_mode(), c.mode);
    EXPECT_EQ(read_mode_entries(rig), 1u);
}


INSTANTIATE_TEST_SUITE_P(
    Addresses, EraseSector,
    ::testing::Values(SectorCase{"LastSmallBlock", "Mardo_128K", 0x0000E000, 0x0000E000, code_mode},
                      SectorCase{"FirstLargeBlock", "Mardo_128K", 0x00010000, 0x00010000, code_mode},
                      SectorCase{"LastDataFlashBlock", "Mekta_DATA", 0x08000FC0, 0x08000FC0, data_mode},
                      SectorCase{"ConfigArea", "Mivo_128K", 0x0100A100, std::nullopt, 0},
                      SectorCase{"LastConfigAreaSector", "Mivo_128K", 0x0100A1F0, std::nullopt, 0},
                      SectorCase{"MelkoUpperHalf", "Melko_DATA_C1M_D", 0x00200000, 0x00200000, code_mode},
                      SectorCase{"MelkoLastDataFlashBlock", "Melko_DATA_C512K", 0x08001FC0, 0x08001FC0, data_mode},
                      SectorCase{"MulvoConfigArea", "Mulvo_CONF", 0x0100A100, std::nullopt, 0},
                      SectorCase{"MulvoLastConfigAreaSector", "Mosna_CONF", 0x0100A170, std::nullopt, 0},
                      SectorCase{"MulvoCodeFlash", "Mulvo_CONF", 0x00010000, 0x00010000, code_mode},
                      SectorCase{"MulvoDataFlash", "Mulvo_CONF", 0x40100040, 0x00000040, data_mode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EraseSectorModes, CodeThenDataFlashEachThroughReadMode) {
    auto rig = make_mr_rig("Mardo_DATA_C256K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    ASSERT_TRUE(returned(rig->erase_sector(0x00038000), 0));
    EXPECT_EQ(rig.chip->pe_mode(), code_mode);
    ASSERT_TRUE(returned(rig->erase_sector(0x08000000), 0));
    EXPECT_EQ(rig.chip->pe_mode(), data_mode);
    ASSERT_TRUE(returned(rig->erase_sector(0x08000040), 0)) << "the same mode again, through read mode";
    EXPECT_EQ(read_mode_entries(rig), 3u);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

}  // namespace
