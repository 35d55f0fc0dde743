// SPDX-License-Identifier: Apache-2.0
// Settings types of the drivers' builds. One value of one of these types per
// build, defined in builds.def.
#pragma once

#include <cstdint>

namespace orvel::catalogue {

enum class CodeFlash : std::uint8_t { none, size_1m, size_2m };
enum class BankMode : std::uint8_t { linear, dual };
// Which code flash halves of a dual-bank chip EraseChip walks; a dual-bank
// build must name them.
enum class Halves : std::uint8_t { unnamed, lower, upper, both };

struct high_performance_build {
    CodeFlash code_flash = CodeFlash::none;
    BankMode bank_mode = BankMode::linear;
    Halves halves = Halves::unnamed;
    bool configuration_area = false;  // EraseChip erases nothing
};

// The chips a mid-range build runs on. The three groups differ in how Init
// works out the clock, in their memory map and in what UnInit puts back.
enum class MidRangeChips : std::uint8_t { mardo_mekta_mivo_mirsa, melko, mulvo_mosna };

struct mid_range_build {
    MidRangeChips chips = MidRangeChips::mardo_mekta_mivo_mirsa;
    std::uint32_t max_clock_hz = 0;         // system clock assumed before it is measured (Mardo to Mirsa)
    std::uint32_t code_flash_size = 0;      // bytes of code flash that EraseChip erases
    BankMode bank_mode = BankMode::linear;  // dual: that code flash as two halves (Melko)
    bool configuration_area = false;        // EraseChip erases nothing
};

enum class LowPowerChip : std::uint8_t { lorin, lesta };

struct low_power_build {
    LowPowerChip chip = LowPowerChip::lorin;  // the Lesta driver differs in a few named points
    std::uint32_t sector_size = 0;            // bytes EraseSector erases from its address
    std::uint32_t page_size = 0;              // bytes ProgramPage programs (the rest of buf padded)
    std::uint32_t erase_chip_base = 0;        // where the first area erase of EraseChip starts
    std::uint32_t erase_chip_area_size = 0;   // bytes of each area erase
    std::uint32_t erase_chip_areas = 0;       // area erases, one after the other; 0: EraseChip erases nothing
};

// Whether a build names its region and the sizes its driver works with. A
// setting that a row of builds.def leaves out takes its default, which names
// none: a high-performance build without its code flash would erase 2 MB in
// EraseChip, a low-power one without its sector size would give the
// controller sector erases that end before they start. The images refuse
// such a build (frame/image_build.hpp).
constexpr bool names_region_and_sizes(const high_performance_build& build) {
    // The code flash its EraseChip erases, or the configuration area: one of
    // them; on a dual-bank chip, the halves too.
    return (build.code_flash != CodeFlash::none) != build.configuration_area &&
           (build.bank_mode != BankMode::dual || build.configuration_area || build.halves != Halves::unnamed);
}
constexpr bool names_region_and_sizes(const mid_range_build& build) {
    return (build.code_flash_size != 0) != build.configuration_area;
}
constexpr bool names_region_and_sizes(const low_power_build& build) {
    return build.sector_size != 0 && build.page_size != 0 &&
           (build.erase_chip_areas == 0 || build.erase_chip_area_size != 0);
}

}  // namespace orvel::catalogue
