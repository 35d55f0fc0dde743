// Every mid-range image through the cycle a host runs: Init, erase the region
// sector by sector, program and verify sample pages, blank-check, UnInit;
// and one whole-region run per build.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mr_rig.hpp"
#include "shipped_images.hpp"

namespace {

using namespace orvel::testing;
using catalogue::Deliverable;

bool is_config_area(const FlashDevice& record) { return record.szPage == 0x10; }

// First and last page, and for code flash the pages on either side of the
// change from 8 KB to 32 KB blocks.
std::vector<std::uint32_t> sample_pages(const FlashDevice& record) {
    std::set<std::uint32_t> pages{record.DevAdr, record.DevAdr + record.szDev - record.szPage};
    if (record.szPage == 0x2000) {
        pages.insert(record.DevAdr + 0xE000);
        pages.insert(record.DevAdr + 0x10000);
    }
    return {pages.begin(), pages.end()};
}

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_mr_rig(GetParam()->name);
    const FlashDevice& record = rig->record();
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz, FNC_ERASE), 0));

    for (std::uint32_t sector : orvel::target::sector_starts(record)) {
        ASSERT_TRUE(returned(rig->erase_sector(sector), 0)) << std::hex << sector;
    }
    if (is_config_area(record)) {
        EXPECT_TRUE(rig.chip->commands().empty()) << "the configuration area is never erased";
    }

    std::uint32_t seed = 1;
    for (std::uint32_t page : sample_pages(record)) {
        const auto data = random_bytes(record.szPage, seed++);
        ASSERT_TRUE(returned(rig->program_page(page, data), 0)) << std::hex << page;
        EXPECT_TRUE(returned(rig->verify(page, data), page + record.szPage));
        const auto flash = rig.chip->flash(page, record.szPage);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin())) << "flash at 0x" << std::hex << page;
        EXPECT_TRUE(returned(rig->blank_check(page, record.szPage), 1)) << std::hex << page;
    }
    // A page that was erased and not programmed is blank.
    EXPECT_TRUE(returned(rig->blank_check(record.DevAdr + record.szPage, record.szPage), 0));

    EXPECT_TRUE(returned(rig->uninit(FNC_ERASE), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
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
    const FlashDevice& record = rig->record();
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->erase_chip(), 0));
    ASSERT_TRUE(returned(rig->blank_check(record.DevAdr, record.szDev), 0));

    const auto data = random_bytes(record.szDev, 7);
    for (std::uint32_t offset = 0; offset < record.szDev; offset += record.szPage) {
        ASSERT_TRUE(returned(rig->program_page(record.DevAdr + offset, {data.data() + offset, record.szPage}), 0))
            << std::hex << offset;
    }
    EXPECT_TRUE(returned(rig->verify(record.DevAdr, data), record.DevAdr + record.szDev));
    auto changed = data;
    changed.back() ^= 0x01;
    EXPECT_TRUE(returned(rig->verify(record.DevAdr, changed), 1)) << "a difference in the very last byte";
    EXPECT_TRUE(returned(rig->blank_check(record.DevAdr, record.szDev), 1));
    EXPECT_TRUE(returned(rig->uninit(), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, WholeRegion,
                         ::testing::Values("Mardo_256K", "Mardo_128K", "Mardo_CONF", "Mekta_DATA", "Mekta_CONF",
                                           "Mivo_128K", "Mivo_CONF", "Mirsa_DATA_C128K", "Mirsa_256K", "Mirsa_CONF",
                                           "Melko_DATA_C512K", "Melko_DATA_C1M", "Melko_DATA_C512K_D",
                                           "Melko_DATA_C1M_D", "Mulvo_CONF"),
                         name_of);

}  // namespace
