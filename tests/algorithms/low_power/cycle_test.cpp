// SPDX-License-Identifier: Apache-2.0
// Every low-power image through the cycle a host runs: Init, erase the region
// sector by sector, program and verify sample pages, blank-check, UnInit;
// the configuration areas unit by unit through their extra-area commands;
// and one whole-region run per build.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "low_power_rig.hpp"
#include "region_cycle.hpp"
#include "shipped_images.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
using catalogue::Deliverable;

std::vector<const Deliverable*> images(bool config_area) {
    std::vector<const Deliverable*> found;
    for (const Deliverable* d : built_deliverables(catalogue::Driver::low_power))
        if ((d->region->base == low_power::config_area_base) == config_area) found.push_back(d);
    return found;
}

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_lp_rig(GetParam()->name);
    const FlashDevice& record = rig->record();
    // First and last page; the pages between are erased and not programmed.
    const std::uint32_t last = record.DevAdr + record.szDev - record.szPage;
    run_full_cycle(*rig.rig, {{record.DevAdr, last}, record.DevAdr + record.szPage, last - record.DevAdr - record.szPage});
}

INSTANTIATE_TEST_SUITE_P(CodeAndDataFlash, FullCycle, ::testing::ValuesIn(images(false)),
                         [](const auto& info) { return deliverable_name(info.param); });

// The extra-area command of each unit address; units not listed have none.
const std::map<std::uint32_t, std::uint8_t> lorin_commands{{0x01010008, 0x02}, {0x01010010, 0x02}, {0x01010018, 0x03},
                                                            {0x01010020, 0x04}, {0x01010028, 0x05}, {0x01010030, 0x06}};
const std::map<std::uint32_t, std::uint8_t> lesta_commands{{0x01010010, 0x02}, {0x01010018, 0x03}, {0x01010020, 0x04},
                                                            {0x01010028, 0x05}, {0x01010030, 0x06}};

// At the reset clock and at the fastest kept, where each call follows the
// unit before soonest.
class ConfigurationArea : public ::testing::TestWithParam<std::tuple<const Deliverable*, bool>> {};

TEST_P(ConfigurationArea, EveryUnitWrittenByTheExtraAreaCommandOfItsAddress) {
    const auto [deliverable, fastest] = GetParam();
    auto rig = make_lp_rig(deliverable->name, [fastest](low_power::LpChipConfig& config) {
        if (fastest) fastest_kept_clock(config);
    });
    const auto& commands = rig.chip->variant() == low_power::Variant::lorin ? lorin_commands : lesta_commands;
    const FlashDevice& record = rig->record();
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));

    rig.chip->trace().clear();
    for (std::uint32_t sector : orvel::target::sector_starts(record)) ASSERT_TRUE(returned(rig->erase_sector(sector), 0));
    EXPECT_TRUE(returned(rig->erase_chip(), 0));
    EXPECT_TRUE(returned(rig->blank_check(record.DevAdr, record.szDev), 0));
    EXPECT_EQ(rig.chip->trace().total(), 0u) << "the area is never erased or blank-checked";

    std::uint32_t seed = 1;
    for (std::uint32_t unit = record.DevAdr; unit < record.DevAdr + record.szDev; unit += 4) {
        SCOPED_TRACE(::testing::Message() << std::hex << unit);
        const auto data = random_bytes(4, seed++);
        const std::vector<std::uint8_t> before(rig.chip->flash(unit, 4).begin(), rig.chip->flash(unit, 4).end());
        rig.chip->clear_operations();
        ASSERT_TRUE(returned(rig->program_page(unit, data), 0));
        const auto command = commands.find(unit);
        if (command == commands.end()) {
            EXPECT_TRUE(rig.chip->operations().empty()) << "no command for this unit";
            EXPECT_TRUE(std::ranges::equal(rig.chip->flash(unit, 4), before));
        } else {
            ASSERT_EQ(rig.chip->operations().size(), 1u);
            EXPECT_EQ(rig.chip->operations()[0].kind, low_power::OperationKind::extra_area);
            EXPECT_EQ(rig.chip->operations()[0].code, command->second);
            EXPECT_TRUE(returned(rig->verify(unit, data), unit + 4));
        }
    }
    EXPECT_TRUE(returned(rig->uninit(), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothChips, ConfigurationArea,
                         ::testing::Combine(::testing::ValuesIn(images(true)), ::testing::Bool()),
                         [](const auto& info) {
                             return deliverable_name(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_Hoco48" : "_ResetClock");
                         });

// One image of every memory build over its whole region, Verify and
// BlankCheck in one call each (far beyond 64 KiB for the Lorin code flash).
class WholeRegion : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(WholeRegion, EveryPageProgrammedAndVerifiedInOneCall) {
    auto rig = make_lp_rig(GetParam()->name);
    run_whole_region(*rig.rig, RegionBefore::zeros);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, WholeRegion, ::testing::ValuesIn(images(false)),
                         [](const auto& info) { return deliverable_name(info.param); });

}  // namespace
