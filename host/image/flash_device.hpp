// SPDX-License-Identifier: Apache-2.0
// Decoding of the device description record that every image carries
// (FlashDevice, 4256 bytes in the file) into the record type of the
// algorithm interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame/FlashOS.hpp"

namespace orvel::image {

inline constexpr std::size_t kFlashDeviceSize = sizeof(FlashDevice);

// Field by field from the little-endian bytes, whatever the host's layout.
FlashDevice decode_flash_device(std::span<const std::uint8_t, kFlashDeviceSize> record);

// DevName up to its first NUL (all 128 bytes when there is none).
std::string device_name(const FlashDevice& device);

struct SectorTable {
    std::vector<FlashSectors> runs;  // the entries before the end marker
    bool has_end_marker = false;     // false: all SECTOR_NUM entries are runs
};

// The runs of the sector table, up to the SECTOR_END marker.
SectorTable sector_table(const FlashDevice& device);

}  // namespace orvel::image
