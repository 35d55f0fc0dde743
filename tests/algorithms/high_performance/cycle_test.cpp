// Every high-performance image through the cycle a host runs: Init, erase
// the region sector by sector, program and verify sample pages, blank-check,
// UnInit; and one whole-region run per build.
#include <gtest/gtest.h>

#include "hp_rig.hpp"
#include "region_cycle.hpp"
#include "shipped_images.hpp"

namespace {

using namespace orvel::testing;
using catalogue::Deliverable;

bool is_config_area(const FlashDevice& record) { return record.szPage == 0x10; }

// First and last page, and for code flash the pages on either side of the
// change from 8 KB to 32 KB blocks.
CycleSamples samples(const FlashDevice& record) {
    if (record.szPage == 0x2000) return first_last_and(record, {record.DevAdr + 0xE000, record.DevAdr + 0x10000});
    return first_last_and(record);
}

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_hp_rig(GetParam()->name);
    run_full_cycle(*rig.rig, samples(rig->record()), [&] {
        if (is_config_area(rig->record())) {
            EXPECT_TRUE(rig.chip->commands().empty()) << "configuration areas are never erased";
        }
    });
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
                                           "Hadro_DCONF"));

}  // namespace
