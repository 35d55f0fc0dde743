// SPDX-License-Identifier: Apache-2.0
// The device description record of a deliverable, made from its catalogue
// entry at compile time (no code in the images, no static constructor), and
// its place in the image section DevDscr for the deliverable being built
// (ORVEL_IMAGE_DELIVERABLE). Each chip's FlashDev source names its chip, so a
// deliverable built with another chip's record source fails to compile.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "catalogue/catalogue.hpp"
#include "frame/FlashOS.hpp"

// The section is allocated and executable, as hosts expect; the trailing "@"
// comments out the flags that the compiler appends after the name.
#define ORVEL_DEVDSCR_SECTION "DevDscr,\"ax\",%progbits @"

namespace frame {

constexpr FlashDevice record_of(const orvel::catalogue::Deliverable& deliverable) {
    FlashDevice device{};  // zero everywhere: padding, name tail, entries after the end marker
    const orvel::catalogue::Region& region = *deliverable.region;
    device.Vers = FLASH_DRV_VERS;
    std::size_t length = 0;
    for (const char* c = deliverable.chip_name; *c != '\0'; ++c) device.DevName[length++] = *c;
    for (const char* c = region.name_after_chip; *c != '\0'; ++c) device.DevName[length++] = *c;
    device.DevType = ONCHIP;
    device.DevAdr = region.base;
    device.szDev = region.size;
    device.szPage = region.page_size;
    device.Res = 0;
    device.valEmpty = orvel::catalogue::erased_value;
    device.toProg = region.program_timeout_ms;
    device.toErase = orvel::catalogue::erase_timeout_ms;
    for (std::size_t i = 0; i < region.sectors.count; ++i) {
        device.sectors[i] = {region.sectors.runs[i].size, region.sectors.runs[i].offset};
    }
    device.sectors[region.sectors.count] = {SECTOR_END, SECTOR_END};
    return device;
}

constexpr bool chip_is_one_of(orvel::catalogue::Chip chip, std::initializer_list<orvel::catalogue::Chip> chips) {
    for (orvel::catalogue::Chip c : chips) {
        if (c == chip) return true;
    }
    return false;
}
}  // namespace frame

#define ORVEL_FLASH_DEVICE_OF_CHIPS(...)                                                       \
    static_assert(                                                                              \
        [] {                                                                                    \
            using enum orvel::catalogue::Chip;                                                         \
            return frame::chip_is_one_of(orvel::catalogue::deliverables::ORVEL_IMAGE_DELIVERABLE.chip,       \
                                         {__VA_ARGS__});                                        \
        }(),                                                                                    \
        "this record source serves other chips");                                              \
    extern "C" [[gnu::used, gnu::section(ORVEL_DEVDSCR_SECTION)]] constinit const struct      \
        FlashDevice FlashDevice = frame::record_of(orvel::catalogue::deliverables::ORVEL_IMAGE_DELIVERABLE)
