// SPDX-License-Identifier: Apache-2.0
// The flash memories a driver build serves on its chips: every address an
// entry point accepts lies in one of them, and nothing outside them is ever
// handed to a flash controller. They come from the records (regions.def)
// wherever a record describes the memory, and from the build's settings
// where the memory depends on the chip variant (the code flash).
//
// What a build serves:
// - code flash, where its settings fix the chip variant (size and bank
//   mode); the sequencer configuration-area builds run on any variant of
//   their chips, and serve no code flash; the low-power data flash and
//   configuration-area builds name none, and serve the code flash every
//   variant of their chip has (Lorin comes in one, Lesta's smallest has
//   32 KB). Mulvo and Mosna come in one variant only;
// - the data flash and the configuration areas of its chips.
//
// Freestanding: the images take their ranges from here, the host tools and
// tests the very same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue.hpp"
#include "catalogue/features.hpp"

namespace orvel::catalogue {

struct Memory {
    std::uint32_t base;
    std::uint32_t size;
    // The record whose sector runs (from this memory's base) and page size
    // this memory has; a record of the memory itself where there is one.
    const Region* layout;

    constexpr std::uint64_t end() const { return std::uint64_t{base} + size; }
    // Whether the sz bytes from adr lie inside; an empty range must start inside.
    constexpr bool holds(std::uint32_t adr, std::uint32_t sz) const {
        const std::uint32_t offset = adr - base;
        return offset < size && sz <= size - offset;
    }
};

inline constexpr std::size_t max_memories = 5;

// A build's memories: data flash first, whose pages are the smallest, so
// that the range check, which walks them in order, weighs least where it
// weighs most; then the configuration areas; code flash last, so that builds
// which differ in their code flash check every other memory alike.

struct MemoryMap {
    Memory memories[max_memories]{};
    std::size_t count = 0;

    constexpr MemoryMap& add(Memory memory) {
        memories[count++] = memory;
        return *this;
    }
    constexpr MemoryMap& add(const Region& region) { return add(Memory{region.base, region.size, &region}); }
    constexpr const Memory* begin() const { return memories; }
    constexpr const Memory* end() const { return memories + count; }

    constexpr bool holds(std::uint32_t adr, std::uint32_t sz) const {
        for (const Memory& m : *this) {
            if (m.holds(adr, sz)) return true;
        }
        return false;
    }
};

namespace memory_map {

// Memories that no record describes, each stated here once.
// The configuration area of Melko is the one of the other mid-range chips.
inline constexpr const Region& melko_config_area = regions::mr_conf;
// Mulvo and Mosna: 256 KB of code flash and 8 KB of data flash, laid out
// as the other mid-range chips'.
inline constexpr Memory mulvo_code_flash{0x00000000, 0x40000, &regions::mr_code_256k};
inline constexpr Memory mulvo_data_flash{0x40100000, 0x2000, &regions::mr_data_4k};

// The data flash configuration area of Hemli and Hevra lies inside that of
// the other high-performance chips; one driver build serves both.
static_assert(regions::hp_dconf_short.base >= regions::hp_dconf.base &&
              regions::hp_dconf_short.base + regions::hp_dconf_short.size ==
                  regions::hp_dconf.base + regions::hp_dconf.size);

}  // namespace memory_map

constexpr MemoryMap memories_of(const high_performance_build& build) {
    MemoryMap map;
    map.add(regions::hp_data).add(regions::hp_cconf).add(regions::hp_dconf);
    const bool dual = build.bank_mode == BankMode::dual;
    if (build.code_flash == CodeFlash::size_1m) {
        if (dual) return map.add(regions::hp_code_1m_dl).add(regions::hp_code_1m_du);
        return map.add(regions::hp_code_1m);
    }
    if (build.code_flash == CodeFlash::size_2m) {
        if (dual) return map.add(regions::hp_code_2m_dl).add(regions::hp_code_2m_du);
        return map.add(regions::hp_code_2m);
    }
    return map;
}

constexpr MemoryMap memories_of(const mid_range_build& build) {
    MemoryMap map;
    constexpr CodeFlashMap code_flash_at = code_flash_map(Driver::mid_range);
    const std::uint32_t code_flash = code_flash_at.base;
    switch (build.chips) {
        case MidRangeChips::mardo_mekta_mivo_mirsa:
            map.add(regions::mr_data_4k).add(regions::mr_conf);
            if (build.code_flash_size != 0) map.add(Memory{code_flash, build.code_flash_size, &regions::mr_code_256k});
            return map;
        case MidRangeChips::melko:
            map.add(regions::mr_data_8k).add(memory_map::melko_config_area);
            // Each half, or the linear area, has the code flash layout of the family.
            if (build.bank_mode == BankMode::dual) {
                return map.add(Memory{code_flash, build.code_flash_size / 2, &regions::mr_code_256k})
                    .add(Memory{code_flash_at.upper_half_base, build.code_flash_size / 2, &regions::mr_code_256k});
            }
            return map.add(Memory{code_flash, build.code_flash_size, &regions::mr_code_256k});
        case MidRangeChips::mulvo_mosna:
            return map.add(memory_map::mulvo_data_flash)
                .add(regions::mr_conf_small)
                .add(memory_map::mulvo_code_flash);
    }
    return map;
}

constexpr MemoryMap memories_of(const low_power_build& build) {
    MemoryMap map;
    const bool lesta = build.chip == LowPowerChip::lesta;
    map.add(lesta ? regions::lp_data_2k : regions::lp_data_8k).add(regions::lp_conf);
    // The code flash builds erase their whole code flash in EraseChip; the
    // others serve the code flash every variant of their chip has.
    if (build.erase_chip_areas != 0 && build.erase_chip_base < regions::lp_conf.base) {
        return map.add(Memory{build.erase_chip_base, build.erase_chip_areas * build.erase_chip_area_size,
                              lesta ? &regions::lp_code_64k : &regions::lp_code_512k});
    }
    return map.add(lesta ? regions::lp_code_32k : regions::lp_code_512k);
}

constexpr MemoryMap memories_of(const Build& build) {
    if (build.high_performance != nullptr) return memories_of(*build.high_performance);
    if (build.mid_range != nullptr) return memories_of(*build.mid_range);
    return memories_of(*build.low_power);
}

}  // namespace orvel::catalogue
