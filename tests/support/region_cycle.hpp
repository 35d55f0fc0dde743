// SPDX-License-Identifier: Apache-2.0
// The runs a host makes over a deliverable's region, for the image tests of
// every driver: the full cycle of Init, sector erases, sample pages
// programmed, verified and blank-checked, and UnInit; and the whole region
// programmed page by page, then verified and blank-checked in one call each.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "image/flash_device.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

// The pages a full cycle programs, and a range it erases and never programs.
struct CycleSamples {
    std::vector<std::uint32_t> pages;
    std::uint32_t blank_address = 0;
    std::uint32_t blank_size = 0;
};

// The first and last page and `more`; blank after: the page after the first.
inline CycleSamples first_last_and(const FlashDevice& record, std::initializer_list<std::uint32_t> more = {}) {
    std::set<std::uint32_t> pages{record.DevAdr, record.DevAdr + record.szDev - record.szPage};
    pages.insert(more.begin(), more.end());
    return {{pages.begin(), pages.end()}, record.DevAdr + record.szPage, record.szPage};
}

// A last page shorter than szPage holds only what is left of the region: a
// host passes just that.
inline std::uint32_t page_length(const FlashDevice& record, std::uint32_t page) {
    return std::min(record.szPage, record.DevAdr + record.szDev - page);
}

// Init for erasing, every sector erased, then `after_erase` (a driver's own
// checks), the sample pages programmed and checked, and UnInit.
inline void run_full_cycle(target::Rig& rig, const CycleSamples& samples,
                           const std::function<void()>& after_erase = {}) {
    const FlashDevice& record = rig.record();
    // Nothing here looks at the accesses: a cycle keeps none (a call that
    // never ends would otherwise keep every access up to the trace's limit).
    rig.chip().trace().keep_entries(false);
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz, FNC_ERASE), 0));
    for (const image::Sector& sector : image::sectors_of(record)) {
        ASSERT_TRUE(returned(rig.erase_sector(sector.start), 0)) << std::hex << sector.start;
    }
    if (after_erase) after_erase();

    std::uint32_t seed = 1;
    for (std::uint32_t page : samples.pages) {
        const auto data = random_bytes(page_length(record, page), seed++);
        ASSERT_TRUE(returned(rig.program_page(page, data), 0)) << std::hex << page;
        EXPECT_TRUE(returned(rig.verify(page, data), page + static_cast<std::uint32_t>(data.size()))) << std::hex << page;
        EXPECT_TRUE(std::ranges::equal(rig.chip().flash(page, static_cast<std::uint32_t>(data.size())), data))
            << "flash at 0x" << std::hex << page;
        EXPECT_TRUE(returned(rig.blank_check(page, record.szPage), 1)) << std::hex << page;
    }
    EXPECT_TRUE(returned(rig.blank_check(samples.blank_address, samples.blank_size), 0))
        << "erased and not programmed: 0x" << std::hex << samples.blank_address << " + 0x" << samples.blank_size;

    EXPECT_TRUE(returned(rig.uninit(FNC_ERASE), 0));
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
}

// What the region holds before EraseChip: zeros show that the erase really
// clears it; a configuration area, which EraseChip leaves alone, starts blank.
enum class RegionBefore { blank, zeros };

// EraseChip, every page programmed, Verify and BlankCheck over the whole
// region in one call each (a difference in the very last byte found), UnInit.
inline void run_whole_region(target::Rig& rig, RegionBefore before = RegionBefore::blank) {
    const FlashDevice& record = rig.record();
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    if (before == RegionBefore::zeros) std::ranges::fill(rig.chip().flash(record.DevAdr, record.szDev), 0x00);
    ASSERT_TRUE(returned(rig.erase_chip(), 0));
    ASSERT_TRUE(returned(rig.blank_check(record.DevAdr, record.szDev), 0));

    rig.chip().trace().keep_entries(false);  // a whole region of accesses is not looked at
    const auto data = random_bytes(record.szDev, 7);
    for (std::uint32_t offset = 0; offset < record.szDev; offset += record.szPage) {
        const std::uint32_t n = std::min(record.szPage, record.szDev - offset);
        ASSERT_TRUE(returned(rig.program_page(record.DevAdr + offset, {data.data() + offset, n}), 0))
            << std::hex << offset;
    }
    EXPECT_TRUE(returned(rig.verify(record.DevAdr, data), record.DevAdr + record.szDev));
    auto changed = data;
    changed.back() ^= 0x01;
    EXPECT_TRUE(returned(rig.verify(record.DevAdr, changed), 1)) << "a difference in the very last byte";
    EXPECT_TRUE(returned(rig.blank_check(record.DevAdr, record.szDev), 1));
    EXPECT_TRUE(returned(rig.uninit(), 0));
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
}

}  // namespace orvel::testing
