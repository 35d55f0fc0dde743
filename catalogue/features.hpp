// SPDX-License-Identifier: Apache-2.0
// What a device description says of a chip beyond its records, derived from
// the rest of the catalogue wherever it is known: the code flash size
// each build is made for, where the code flash lies, the chip's maximum
// clock, and the processor features that its core's architecture fixes.
// Nothing here is a setting of its own: each value follows from the builds,
// the regions or the core.
//
// Freestanding, like the rest of the catalogue.
#pragma once

#include <cstdint>

#include "catalogue/catalogue.hpp"

namespace orvel::catalogue {

// Where the code flash of a driver's chips lies (for Melko, both halves),
// and in dual bank mode its upper half (0: no dual mode).
struct CodeFlashMap {
    std::uint32_t base;
    std::uint32_t upper_half_base;
};

constexpr CodeFlashMap code_flash_map(Driver driver) {
    switch (driver) {
        case Driver::high_performance: return {0x02000000, 0x02200000};
        case Driver::mid_range: return {0x00000000, 0x00200000};
        case Driver::low_power: return {0x00000000, 0};
    }
    return {0, 0};
}

// The code flash size a build is made for, in bytes ("2M" is 0x200000 even
// where the region is 0x1F8000); 0 for a build made for no size: the
// configuration-area builds and the low-power data flash builds.
constexpr std::uint32_t code_flash_size(const Build& build) {
    switch (build.driver) {
        case Driver::high_performance:
            switch (build.high_performance->code_flash) {
                case CodeFlash::size_1m: return 0x100000;
                case CodeFlash::size_2m: return 0x200000;
                case CodeFlash::none: return 0;
            }
            return 0;
        case Driver::mid_range: return build.mid_range->code_flash_size;
        case Driver::low_power: {
            // A low-power build is made for its code flash size when its EraseChip erases code flash.
            const low_power_build& b = *build.low_power;
            return b.erase_chip_areas != 0 && b.erase_chip_base == code_flash_map(Driver::low_power).base
                       ? b.erase_chip_area_size * b.erase_chip_areas
                       : 0;
        }
    }
    return 0;
}

// Whether the build treats its code flash as two halves (dual bank mode).
constexpr bool dual_bank(const Build& build) {
    switch (build.driver) {
        case Driver::high_performance: return build.high_performance->bank_mode == BankMode::dual;
        case Driver::mid_range: return build.mid_range->bank_mode == BankMode::dual;
        case Driver::low_power: return false;
    }
    return false;
}

// The chip's maximum system clock where one is known (100 MHz for Mardo and
// Mivo, 200 MHz for Mekta and Mirsa), from its builds; 0 where none is.
constexpr std::uint32_t max_clock_hz(Chip chip) {
    std::uint32_t clock = 0;
    for (const Deliverable* d : all) {
        if (d->chip != chip || d->build.driver != Driver::mid_range) continue;
        if (d->build.mid_range->max_clock_hz > clock) clock = d->build.mid_range->max_clock_hz;
    }
    return clock;
}

// The core of the chip's images (all images of a chip name one core; the
// Cortex-M33 builds differ only in the instruction set variant they use).
constexpr const Core& core_of(Chip chip) {
    for (const Deliverable* d : all) {
        if (d->chip == chip) return *d->core;
    }
    return *all[0]->core;  // unreachable: every chip has images
}

// A processor feature as far as the architecture of a core fixes it.
enum class Feature : std::uint8_t { not_fixed, absent, present };

struct ArchitectureFeatures {
    Feature dsp;  // the DSP extension
    Feature fpu;  // a floating-point unit
};

// What every chip built on the core has or lacks, whatever its maker chose:
// Armv8-M Baseline (Cortex-M23) has neither a DSP extension nor an FPU;
// Cortex-M4 (Armv7E-M) and Cortex-M85 always have the DSP extension. The
// rest (the DSP extension of Cortex-M33, every FPU but the Cortex-M23's) is
// the chip maker's choice, and not known here.
constexpr ArchitectureFeatures architecture_features(const Core& core) {
    if (same_text(core.name, "Cortex-M23")) return {Feature::absent, Feature::absent};
    if (same_text(core.name, "Cortex-M4")) return {Feature::present, Feature::not_fixed};
    if (same_text(core.name, "Cortex-M85")) return {Feature::present, Feature::not_fixed};
    return {Feature::not_fixed, Feature::not_fixed};
}

}  // namespace orvel::catalogue
