// SPDX-License-Identifier: Apache-2.0
// The device description record of a deliverable, made from its catalogue
// entry at compile time (no code in the images, no static constructor).
#pragma once

#include "catalogue/catalogue.hpp"
#include "frame/FlashOS.hpp"

namespace catalogue {

constexpr FlashDevice record_of(const Deliverable& deliverable) {
    FlashDevice device{};  // zero everywhere: padding, name tail, entries after the end marker
    const Region& region = *deliverable.region;
    device.Vers = FLASH_DRV_VERS;
    std::size_t length = 0;
    for (const char* c = deliverable.chip_name; *c != '\0'; ++c) device.DevName[length++] = *c;
    for (const char* c = region.name_after_chip; *c != '\0'; ++c) device.DevName[length++] = *c;
    device.DevType = ONCHIP;
    device.DevAdr = region.base;
    device.szDev = region.size;
    device.szPage = region.page_size;
    device.Res = 0;
    device.valEmpty = erased_value;
    device.toProg = region.program_timeout_ms;
    device.toErase = erase_timeout_ms;
    for (std::size_t i = 0; i < region.sectors.count; ++i) {
        device.sectors[i] = {region.sectors.runs[i].size, region.sectors.runs[i].offset};
    }
    device.sectors[region.sectors.count] = {SECTOR_END, SECTOR_END};
    return device;
}

}  // namespace catalogue
