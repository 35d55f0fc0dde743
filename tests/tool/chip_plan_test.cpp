// SPDX-License-Identifier: Apache-2.0
// Programming by a chip's name: which image serves each address, and every
// chip's images at work together on one emulated chip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/low_power/low_power_chip.hpp"
#include "chips/sequencer/sequencer_chip.hpp"
#include "image/hex.hpp"
#include "tool/chip_plan.hpp"
#include "tool/inventory.hpp"
#include "tool/names.hpp"
#include "tool/programmer.hpp"
#include "tool/session.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::tool;

std::vector<std::string> names_of(const ChipPlan& plan) {
    std::vector<std::string> names;
    for (const catalogue::Deliverable* d : plan.algorithms) names.emplace_back(d->name);
    return names;
}

struct PlanCase {
    const char* chip;
    std::vector<std::string> algorithms;  // the variant's own first, then by address
    friend std::ostream& operator<<(std::ostream& out, const PlanCase& c) { return out << c.chip; }
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

// The pack's default image sets the chip up; the other memories take the
// image of the same chip variant.
TEST_P(Plan, OneImageOfTheDefaultVariantPerMemory) {
    const ChipPlan plan = plan_for(*find_chip(GetParam().chip));
    EXPECT_EQ(names_of(plan), GetParam().algorithms);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, Plan,
    ::testing::Values(PlanCase{"Hadro", {"Hadro_2M", "Hadro_CCONF", "Hadro_DATA_C2M", "Hadro_DCONF"}},
                      PlanCase{"Hemli", {"Hemli_1M", "Hemli_CCONF", "Hemli_DATA_C1M", "Hemli_DCONF"}},
                      PlanCase{"Mardo", {"Mardo_256K", "Mardo_CONF", "Mardo_DATA_C256K"}},
                      PlanCase{"Mivo", {"Mivo_128K", "Mivo_CONF", "Mivo_DATA"}},
                      PlanCase{"Melko", {"Melko_DATA_C512K"}},
                      PlanCase{"Mosna", {"Mosna_CONF"}},
                      PlanCase{"Lorin", {"Lorin_512K", "Lorin_CONF", "Lorin_DATA"}},
                      PlanCase{"Lesta", {"Lesta_64K", "Lesta_CONF", "Lesta_DATA"}}),
    [](const auto& info) { return std::string(info.param.chip); });

TEST(Plan, EveryChipsPlanRunsOnItsDefaultVariantWithoutOverlaps) {
    for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
        const ChipPlan plan = plan_for(chip.chip);
        ASSERT_FALSE(plan.algorithms.empty()) << chip.name;
        if (const auto* pack_default = default_algorithm(chip.chip)) {
            EXPECT_EQ(plan.variant, pack_default) << chip.name;
        }
        for (std::size_t i = 0; i < plan.algorithms.size(); ++i) {
            const catalogue::Region& a = *plan.algorithms[i]->region;
            EXPECT_TRUE(same_chip_variant(*plan.algorithms[i], *plan.variant)) << plan.algorithms[i]->name;
            for (std::size_t j = 0; j < i; ++j) {
                const catalogue::Region& b = *plan.algorithms[j]->region;
                EXPECT_FALSE(a.base < std::uint64_t{b.base} + b.size && b.base < std::uint64_t{a.base} + a.size)
                    << plan.algorithms[i]->name << " overlaps " << plan.algorithms[j]->name;
            }
        }
    }
}

TEST(Plan, FirmwareIsCutByRegionAndDataOfNoMemoryRefused) {
    const ChipPlan plan = plan_for(*find_chip("hadro"));
    // Code flash, data flash and the code flash configuration area in one file.
    const Firmware firmware = normalise({{0x02010000, {1, 2, 3}}, {0x27000000, {4, 5}}, {0x0300A100, {6}}});
    const auto parts = split_by_region(plan, firmware);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_STREQ(parts[0].algorithm->name, "Hadro_2M");
    EXPECT_EQ(parts[0].firmware.size(), 3u);
    EXPECT_STREQ(parts[1].algorithm->name, "Hadro_CCONF");
    EXPECT_STREQ(parts[2].algorithm->name, "Hadro_DATA_C2M");
    EXPECT_EQ(parts[2].firmware.chunks[0].address, 0x27000000u);
    // The upper half of a dual-bank chip is no memory of the linear 2 MB one.
    for (std::uint32_t nowhere : {0x02200000u, 0x10000000u, 0x021F8000u}) {
        try {
            split_by_region(plan, normalise({{0x02010000, {1}}, {nowhere, {9}}}));
            ADD_FAILURE() << "accepted data at " << nowhere;
        } catch (const ToolError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("lies in no memory of Hadro"));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(orvel::hex(nowhere, 1)));
        }
    }
}

// Each chip's images programmed together on one chip model, one page in
// every memory, then verified: the images of a plan work side by side.
TEST(Plan, EveryChipProgramsAPageInEachMemoryInOneRun) {
    for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
        Target target = Target::open(chip.name, ORVEL_FLASH_DIR);
        std::vector<Chunk> chunks;
        for (const ImageSource& image : target.images()) {
            const FlashDevice record = image.image.flash_device();
            // The last unit of a configuration area is one every chip can write.
            const std::uint32_t size = std::min<std::uint32_t>(record.szPage, 16);
            const std::uint32_t at = catalogue::is_configuration_area(*image.deliverable->region)
                                         ? record.DevAdr + record.szDev - size
                                         : record.DevAdr;
            std::vector<std::uint8_t> bytes(size);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + record.DevAdr);
            chunks.push_back({at, bytes});
        }
        const Firmware firmware = normalise(chunks);
        ProgramOptions options;
        options.verify = true;
        const RunSummary summary = program(target, firmware, options);
        EXPECT_TRUE(summary.ok) << chip.name << ": " << summary.failure;
        EXPECT_EQ(summary.regions.size(), target.images().size()) << chip.name;
        EXPECT_EQ(summary.bytes(), firmware.size()) << chip.name;
        EXPECT_TRUE(target.chip().violations().empty()) << chip.name << ": " << target.chip().violations().front();
        for (const Chunk& c : firmware.chunks) {
            const auto flash = target.chip().flash(c.address, static_cast<std::uint32_t>(c.bytes.size()));
            EXPECT_TRUE(std::equal(flash.begin(), flash.end(), c.bytes.begin())) << chip.name << " at " << c.address;
        }
        // Counted, but none of the register accesses kept: memory stays bounded however long a call runs.
        EXPECT_GT(target.chip().trace().total(), 0u) << chip.name;
        EXPECT_TRUE(target.chip().trace().accesses().empty()) << chip.name;
        // Nor the commands carried out, which grow with the firmware.
        if (const auto* sequencer = dynamic_cast<const orvel::chips::sequencer::SequencerChip*>(&target.chip()))
            EXPECT_TRUE(sequencer->commands().empty()) << chip.name;
        else if (const auto* low_power = dynamic_cast<const orvel::chips::low_power::LpChip*>(&target.chip()))
            EXPECT_TRUE(low_power->operations().empty()) << chip.name;
        else
            ADD_FAILURE() << chip.name << ": a chip model of no known controller";
    }
}

}  // namespace
