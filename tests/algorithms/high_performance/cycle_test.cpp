// SPDX-License-Identifier: Apache-2.0
// Every high-performance image through the cycle a host runs: Init, erase
// the region sector by sector, program and verify sample pages, blank-check,
// UnInit; and one whole-region run per build.
#include <gtest/gtest.h>

#include "high_performance_rig.hpp"
#include "region_cycle.hpp"
#include "sequencer_checks.hpp"
#include "shipped_images.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
using catalogue::Deliverable;

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_hp_rig(GetParam()->name);
    run_sequencer_full_cycle(*rig.rig, *rig.chip);
}

INSTANTIATE_TEST_SUITE_P(EveryImage, FullCycle,
                         ::testing::ValuesIn(built_deliverables(catalogue::Driver::high_performance)),
                         [](const auto& info) { return deliverable_name(info.param); });

// One image of every build over its whole region, Verify and BlankCheck in
// one call each over the region (far beyond 64 KiB for code flash).
class WholeRegion : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeRegion, EveryPageProgrammedAndVerifiedInOneCall) {
    auto rig = make_hp_rig(GetParam());
    run_whole_region(*rig.rig);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, WholeRegion,
                         ::testing::Values("Hadro_1M", "Holva_1M_DL", "Hutsi_1M_DU", "Hemli_DATA_C1M_D", "Hadro_2M",
                                           "Holva_2M_DL", "Hutsi_2M_DU", "Hadro_DATA_C2M_D", "Hevra_CCONF",
                                           "Hadro_DCONF"),
                         name_of);

}  // namespace
