// Every high-performance image through the cycle a host runs: Init, erase
// the region sector by sector, program and verify sample pages, blank-check,
// UnInit; and one whole-region run per build.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "hp_rig.hpp"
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

// The last page of the Hemli and Hevra data flash configuration area holds
// only 8 bytes of the region: a host passes just those.
std::uint32_t page_length(const FlashDevice& record, std::uint32_t page) {
    return std::min(record.szPage, record.DevAdr + record.szDev - page);
}

class FullCycle : public ::testing::TestWithParam<const Deliverable*> {};

TEST_P(FullCycle, EraseProgramVerifyBlankCheck) {
    auto rig = make_hp_rig(GetParam()->name);
    const FlashDevice& record = rig->record();
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz, FNC_ERASE), 0));

    for (std::uint32_t sector : orvel::target::sector_starts(record)) {
        ASSERT_TRUE(returned(rig->erase_sector(sector), 0)) << std::hex << sector;
    }
    if (is_config_area(record)) {
        EXPECT_TRUE(rig.chip->commands().empty()) << "configuration areas are never erased";
    }

    std::uint32_t seed = 1;
    for (std::uint32_t page : sample_pages(record)) {
        const auto data = random_bytes(page_length(record, page), seed++);
        ASSERT_TRUE(returned(rig->program_page(page, data), 0)) << std::hex << page;
        EXPECT_TRUE(returned(rig->verify(page, data), page + static_cast<std::uint32_t>(data.size())));
        const auto flash = rig.chip->flash(page, static_cast<std::uint32_t>(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin())) << "flash at 0x" << std::hex << page;
        EXPECT_TRUE(returned(rig->blank_check(page, record.szPage), 1)) << std::hex << page;
    }
    // A page that was erased and not programmed is blank.
    const std::uint32_t untouched = record.DevAdr + record.szPage;
    EXPECT_TRUE(returned(rig->blank_check(untouched, record.szPage), 0));

    EXPECT_TRUE(returned(rig->uninit(FNC_ERASE), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryImage, FullCycle,
                         ::testing::ValuesIn(built_deliverables(catalogue::Driver::high_performance)),
                         [](const auto& info) { return deliverable_name(info.param); });

// One image of every build over its whole region, Verify and BlankCheck in
// one call each over the region (far beyond 64 KiB for code flash).
class WholeRegion : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeRegion, EveryPageProgrammedAndVerifiedInOneCall) {
    auto rig = make_hp_rig(GetParam());
    const FlashDevice& record = rig->record();
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->erase_chip(), 0));
    ASSERT_TRUE(returned(rig->blank_check(record.DevAdr, record.szDev), 0));

    const auto data = random_bytes(record.szDev, 7);
    for (std::uint32_t offset = 0; offset < record.szDev; offset += record.szPage) {
        const std::uint32_t n = std::min(record.szPage, record.szDev - offset);
        ASSERT_TRUE(returned(rig->program_page(record.DevAdr + offset, {data.data() + offset, n}), 0))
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
                         ::testing::Values("Hadro_1M", "Holva_1M_DL", "Hutsi_1M_DU", "Hemli_DATA_C1M_D", "Hadro_2M",
                                           "Holva_2M_DL", "Hutsi_2M_DU", "Hadro_DATA_C2M_D", "Hevra_CCONF",
                                           "Hadro_DCONF"));

}  // namespace
