// SPDX-License-Identifier: Apache-2.0
#include "image/flash_device.hpp"

#include <cstddef>
#include <cstring>

namespace orvel::image {
namespace {

// Turns the raw device record into a FlashDevice and its sector table into lists of runs and
// single sectors. The fields are assembled byte by byte, then sector_table cuts the table at its
// end marker, spans_of gives each run an absolute start and end, and sectors_of splits the runs
// into sectors. A catalogue layout joins the same path at spans_of, so sectors from both sources
// are worked out by the same rules and can be compared.
std::uint16_t u16_at(std::span<const std::uint8_t, kFlashDeviceSize> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not land
// in the sign bit of an int. The span does not check indices: the offset must leave four bytes in
// the record.
std::uint32_t u32_at(std::span<const std::uint8_t, kFlashDeviceSize> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

FlashDevice decode_flash_device(std::span<const std::uint8_t, kFlashDeviceSize> record) {
    // The record has the same natural layout on the target and on the host,
    // so offsetof gives the file offsets.
    FlashDevice device{};
    device.Vers = u16_at(record, offsetof(FlashDevice, Vers));
    // Copies the whole array, so the name may lack a NUL; device_name allows for that.
    std::memcpy(device.DevName, record.data() + offsetof(FlashDevice, DevName), sizeof device.DevName);
    device.DevType = u16_at(record, offsetof(FlashDevice, DevType));
    device.DevAdr = u32_at(record, offsetof(FlashDevice, DevAdr));
    device.szDev = u32_at(record, offsetof(FlashDevice, szDev));
    device.szPage = u32_at(record, offsetof(FlashDevice, szPage));
    device.Res = u32_at(record, offsetof(FlashDevice, Res));
    device.valEmpty = record[offsetof(FlashDevice, valEmpty)];
    device.toProg = u32_at(record, offsetof(FlashDevice, toProg));
    device.toErase = u32_at(record, offsetof(FlashDevice, toErase));
    for (std::size_t i = 0; i < SECTOR_NUM; ++i) {
        const std::size_t entry = offsetof(FlashDevice, sectors) + i * sizeof(FlashSectors);
        device.sectors[i].szSector = u32_at(record, entry + offsetof(FlashSectors, szSector));
        device.sectors[i].AddrSector = u32_at(record, entry + offsetof(FlashSectors, AddrSector));
    }
    return device;
}

// Searches only within the array, since a name that fills it has no NUL and a plain C string read
// would run on into the next fields.
std::string device_name(const FlashDevice& device) {
    const char* begin = device.DevName;
    const void* nul = std::memchr(begin, '\0', sizeof device.DevName);
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : sizeof device.DevName;
    return std::string(begin, length);
}

SectorTable sector_table(const FlashDevice& device) {
    SectorTable table;
    for (const FlashSectors& entry : device.sectors) {
        // Both fields must hold the marker; an entry with only one of them set to it is kept as a
        // run.
        if (entry.szSector == SECTOR_END && entry.AddrSector == SECTOR_END) {
            table.has_end_marker = true;
            break;
        }
        table.runs.push_back(entry);
    }
    return table;
}

namespace {

// Each run reaches to the next one's offset, the last to `size`.
std::vector<SectorRunSpan> spans_of(std::span<const FlashSectors> runs, std::uint32_t base, std::uint32_t size) {
    std::vector<SectorRunSpan> spans;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Besides ending the list, this protects sectors_of, whose loop would never advance with a
        // sector size of 0.
        if (runs[i].szSector == 0) break;
        // With runs at offsets 0 and 0x10000, size 0x80000 and base 0x08000000, the spans are
        // 0x08000000 to 0x08010000 and 0x08010000 to 0x08080000. A following run of 0-byte sectors
        // still supplies the end of the one before it.
        const std::uint64_t end = i + 1 < runs.size() ? runs[i + 1].AddrSector : size;
        spans.push_back({std::uint64_t{base} + runs[i].AddrSector, std::uint64_t{base} + end, runs[i].szSector});
    }
    return spans;
}

}  // namespace

std::vector<SectorRunSpan> sector_run_spans(const FlashDevice& record) {
    return spans_of(sector_table(record).runs, record.DevAdr, record.szDev);
}

std::vector<SectorRunSpan> sector_run_spans(const catalogue::SectorLayout& layout, std::uint32_t base, std::uint32_t size) {
    std::vector<FlashSectors> runs;
    // The layout has its own count, so no end marker is looked for here.
    for (std::size_t i = 0; i < layout.count; ++i) runs.push_back({layout.runs[i].size, layout.runs[i].offset});
    return spans_of(runs, base, size);
}

std::vector<Sector> sectors_of(std::span<const SectorRunSpan> runs) {
    std::vector<Sector> sectors;
    for (const SectorRunSpan& run : runs) {
        // A run from 0 to 0x2800 with 0x1000-byte sectors gives starts 0, 0x1000 and 0x2000; one
        // whose end is not above its start gives none.
        for (std::uint64_t at = run.start; at < run.end; at += run.sector_size) {
            sectors.push_back({static_cast<std::uint32_t>(at), run.sector_size});
        }
    }
    return sectors;
}

std::vector<Sector> sectors_of(const FlashDevice& record) { return sectors_of(sector_run_spans(record)); }

std::vector<Sector> sectors_of(const catalogue::SectorLayout& layout, std::uint32_t base, std::uint32_t size) {
    return sectors_of(sector_run_spans(layout, base, size));
}

}  // namespace orvel::image
