// Every mid-range image through the cycle a host runs: Init, erase the region
// sector by sector, program and verify sample pages, blank-check, UnInit;
// and one whole-region run per build.
#include <gtest/gtest.h>

#include "mr_rig.hpp"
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
    auto rig = make_mr_rig(GetParam()->name);
    run_full_cycle(*rig.rig, samples(rig->record()), [&] {
        if (is_config_area(rig->record())) {
            EXPECT_TRUE(rig.chip->commands().empty()) << "the configuration area is never erased";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EveryImage, FullCycle,
                         ::testing::ValuesIn(built_deliverables(catalogue::Driver::mid_range)),
                         [](const auto& info) { return deliverable_name(info.param); });

TEST(FullCycle, AllTwentyTwoImagesAreBuilt) {
    EXPECT_EQ(built_deliverables(catalogue::Driver::mid_range).size(), 22u);
}

// One image of every build over its whole region, Verify and BlankCheck in
// one call each over the region (beyond 64 KiB for code flash).
class WholeRegion : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeRegion, EveryPageProgrammedAndVerifiedInOneCall) {
    auto rig = make_mr_rig(GetParam());
    run_whole_region(*rig.rig);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, WholeRegion,
                         ::testing::Values("Mardo_256K", "Mardo_128K", "Mardo_CONF", "Mekta_DATA", "Mekta_CONF",
                                           "Mivo_128K", "Mivo_CONF", "Mirsa_DATA_C128K", "Mirsa_256K", "Mirsa_CONF",
                                           "Melko_DATA_C512K", "Melko_DATA_C1M", "Melko_DATA_C512K_D",
                                           "Melko_DATA_C1M_D", "Mulvo_CONF"),
                         name_of);

}  // namespace
