// SPDX-License-Identifier: Apache-2.0
// Every high-performance and mid-range image through the cycle a host runs:
// Init, erase the region sector by sector, program and verify sample pages,
// blank-check, UnInit; and one whole-region run per build.
#include <gtest/gtest.h>

#include "region_cycle.hpp"
#include "sequencer_checks.hpp"
#include "sequencer_rig.hpp"
#include "shipped_images.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
using catalogue::Deliverable;

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_sequencer_rig(GetParam()->name);
    run_sequencer_full_cycle(*rig.rig, *rig.chip);
}

INSTANTIATE_TEST_SUITE_P(EveryImage, FullCycle, ::testing::ValuesIn(built_sequencer_deliverables()),
                         [](const auto& info) { return deliverable_name(info.param); });

TEST(FullCycle, AllTwentyTwoImagesAreBuilt) {
    EXPECT_EQ(built_deliverables(catalogue::Driver::mid_range).size(), 22u);
}

// One image of every build over its whole region, Verify and BlankCheck in
// one call each over the region (beyond 64 KiB for code flash, far beyond on
// the high-performance chips).
class WholeRegion : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeRegion, EveryPageProgrammedAndVerifiedInOneCall) {
    auto rig = make_sequencer_rig(GetParam());
    run_whole_region(*rig.rig);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, WholeRegion,
                         ::testing::Values("Hadro_1M", "Holva_1M_DL", "Hutsi_1M_DU", "Hemli_DATA_C1M_D", "Hadro_2M",
                                           "Holva_2M_DL", "Hutsi_2M_DU", "Hadro_DATA_C2M_D", "Hevra_CCONF",
                                           "Hadro_DCONF", "Mardo_256K", "Mardo_128K", "Mardo_CONF", "Mekta_DATA",
                                           "Mekta_CONF", "Mivo_128K", "Mivo_CONF", "Mirsa_DATA_C128K", "Mirsa_256K",
                                           "Mirsa_CONF", "Melko_DATA_C512K", "Melko_DATA_C1M", "Melko_DATA_C512K_D",
                                           "Melko_DATA_C1M_D", "Mulvo_CONF"),
                         name_of);

}  // namespace
