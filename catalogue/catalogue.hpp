// SPDX-License-Identifier: Apache-2.0
// The catalogue of deliverables: every image of the library with its chip,
// region record, driver build and core. The .def tables beside this header
// are the single source; the image build (CMake) reads them too.
//
// Freestanding: usable by the images and by the host tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/builds.hpp"

namespace orvel::catalogue {

enum class Chip : std::uint8_t {
#define ORVEL_CHIP(chip, folder, ram_base, ram_size, algorithm_ram_size) chip,
#include "catalogue/chips.def"
#undef ORVEL_CHIP
};

enum class Driver : std::uint8_t { high_performance, mid_range, low_power };

// The folder of a driver's source under drivers/.
constexpr const char* driver_folder(Driver driver) {
    switch (driver) {
        case Driver::high_performance: return "high_performance";
        case Driver::mid_range: return "mid_range";
        case Driver::low_power: return "low_power";
    }
    return "";
}

struct Core {
    const char* id;
    const char* name;  // as a device pack names it
};

struct SectorRun {
    std::uint32_t size;    // bytes of each sector of the run
    std::uint32_t offset;  // of the run's first sector from the region base
};

struct SectorLayout {
    const SectorRun* runs;
    std::size_t count;
};

namespace layouts {
inline constexpr SectorRun sequencer_code_flash_runs[] = {{0x2000, 0x0}, {0x8000, 0x10000}};
inline constexpr SectorRun sequencer_data_flash_runs[] = {{0x40, 0x0}};
inline constexpr SectorRun sequencer_config_area_runs[] = {{0x10, 0x0}};
inline constexpr SectorRun low_power_code_flash_runs[] = {{0x800, 0x0}};
inline constexpr SectorRun low_power_data_flash_runs[] = {{0x400, 0x0}};
inline constexpr SectorRun low_power_config_area_runs[] = {{0x4, 0x0}};
#define ORVEL_LAYOUT(name) \
    inline constexpr SectorLayout name{name##_runs, sizeof(name##_runs) / sizeof(SectorRun)};
ORVEL_LAYOUT(sequencer_code_flash)
ORVEL_LAYOUT(sequencer_data_flash)
ORVEL_LAYOUT(sequencer_config_area)
ORVEL_LAYOUT(low_power_code_flash)
ORVEL_LAYOUT(low_power_data_flash)
ORVEL_LAYOUT(low_power_config_area)
#undef ORVEL_LAYOUT
}  // namespace layouts

struct Region {
    const char* id;
    const char* name_after_chip;  // device name = chip name + this
    std::uint32_t base;
    std::uint32_t size;
    std::uint32_t page_size;
    std::uint32_t program_timeout_ms;
    SectorLayout sectors;
};

inline constexpr std::uint32_t erase_timeout_ms = 3000;
inline constexpr std::uint8_t erased_value = 0xFF;

// Configuration areas are never erased, and some of their units cannot be
// written at all (those without an extra-area command on the low-power chips).
constexpr bool is_configuration_area(const Region& region) {
    return region.sectors.runs == layouts::sequencer_config_area.runs ||
           region.sectors.runs == layouts::low_power_config_area.runs;
}

namespace cores {
#define ORVEL_CORE(id, name, flags, align) inline constexpr Core id{#id, name};
#include "catalogue/cores.def"
#undef ORVEL_CORE
}  // namespace cores

namespace regions {
#define ORVEL_REGION(id, name, base, size, page, prog, layout) \
    inline constexpr Region id{#id, name, base, size, page, prog, layouts::layout};
#include "catalogue/regions.def"
#undef ORVEL_REGION
}  // namespace regions

namespace builds {
#define ORVEL_BUILD(id, driver, ...) inline constexpr driver##_build id{__VA_ARGS__};
#include "catalogue/builds.def"
#undef ORVEL_BUILD
}  // namespace builds

// A build with its driver; exactly one settings pointer is set, that of its driver.
struct Build {
    const char* id;
    Driver driver;
    const high_performance_build* high_performance = nullptr;
    const mid_range_build* mid_range = nullptr;
    const low_power_build* low_power = nullptr;
};

constexpr Build make_build(const char* id, const high_performance_build& settings) {
    return {id, Driver::high_performance, &settings};
}
constexpr Build make_build(const char* id, const mid_range_build& settings) {
    return {id, Driver::mid_range, nullptr, &settings};
}
constexpr Build make_build(const char* id, const low_power_build& settings) {
    return {id, Driver::low_power, nullptr, nullptr, &settings};
}

struct Deliverable {
    const char* name;
    Chip chip;
    const char* chip_name;
    const char* chip_folder;
    const Region* region;
    Build build;
    const Core* core;
};

namespace detail {
#define ORVEL_BUILD(id, driver, ...) inline constexpr Build id = make_build(#id, builds::id);
#include "catalogue/builds.def"
#undef ORVEL_BUILD
#define ORVEL_CHIP(chip, folder, ram_base, ram_size, algorithm_ram_size) \
    inline constexpr const char* chip##_folder = #folder;
#include "catalogue/chips.def"
#undef ORVEL_CHIP
}  // namespace detail

// Every driver build, in catalogue order.
inline constexpr Build all_builds[] = {
#define ORVEL_BUILD(id, driver, ...) detail::id,
#include "catalogue/builds.def"
#undef ORVEL_BUILD
};

// What a device pack and a debugger host need of a chip beside its records.
struct ChipInfo {
    Chip chip;
    const char* name;
    std::uint32_t ram_base;            // where the RAM starts and hosts place an algorithm
    std::uint32_t ram_size;            // RAM of the chip's memory map
    std::uint32_t algorithm_ram_size;  // RAM an algorithm may use from ram_base
};

// Every chip, in catalogue order.
inline constexpr ChipInfo chip_infos[] = {
#define ORVEL_CHIP(chip, folder, ram_base, ram_size, algorithm_ram_size) \
    {Chip::chip, #chip, ram_base, ram_size, algorithm_ram_size},
#include "catalogue/chips.def"
#undef ORVEL_CHIP
};

constexpr const ChipInfo& chip_info(Chip chip) {
    for (const ChipInfo& info : chip_infos) {
        if (info.chip == chip) return info;
    }
    return chip_infos[0];  // unreachable: every Chip has a row
}

namespace deliverables {
#define ORVEL_DELIVERABLE(name, chip, region, build, core)                                    \
    inline constexpr Deliverable name{#name,           Chip::chip,       #chip,                \
                                      detail::chip##_folder, &regions::region, detail::build, \
                                      &cores::core};
#include "catalogue/deliverables.def"
#undef ORVEL_DELIVERABLE
}  // namespace deliverables

// Every deliverable, in catalogue order.
inline constexpr const Deliverable* all[] = {
#define ORVEL_DELIVERABLE(name, chip, region, build, core) &deliverables::name,
#include "catalogue/deliverables.def"
#undef ORVEL_DELIVERABLE
};

constexpr std::size_t deliverable_count = sizeof(all) / sizeof(all[0]);

constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The deliverable of that name, or nullptr.
constexpr const Deliverable* find(const char* name) {
    for (const Deliverable* d : all) {
        if (same_text(d->name, name)) return d;
    }
    return nullptr;
}

}  // namespace orvel::catalogue
