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

#include "catalogue/catalogue.hpp"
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

// One run laid out over its region: sectors of `sector_size` bytes from
// `start` (absolute) up to `end`, the next run's start or the region's end.
// Both are kept wide, so that a record whose offsets run past 4 GiB gives
// an empty run rather than one wrapped round.
struct SectorRunSpan {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t sector_size;
    // The last sector may reach past `end`; none when the run ends at or before its start.
    std::uint64_t sector_count() const { return end > start ? (end - start + sector_size - 1) / sector_size : 0; }
};

// The runs of a record (up to its end marker), or of a catalogue layout laid
// from `base` over `size` bytes. A run of 0-byte sectors ends the list: no
// sector after it can be reached.
std::vector<SectorRunSpan> sector_run_spans(const FlashDevice& record);
std::vector<SectorRunSpan> sector_run_spans(const catalogue::SectorLayout& layout, std::uint32_t base, std::uint32_t size);

// One sector: absolute start and size.
struct Sector {
    std::uint32_t start;
    std::uint32_t size;
};

// Every sector of the runs, in order.
std::vector<Sector> sectors_of(std::span<const SectorRunSpan> runs);
std::vector<Sector> sectors_of(const FlashDevice& record);
std::vector<Sector> sectors_of(const catalogue::SectorLayout& layout, std::uint32_t base, std::uint32_t size);

}  // namespace orvel::image
