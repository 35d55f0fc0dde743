// SPDX-License-Identifier: Apache-2.0
// The flows a debugger host follows with flash algorithms, each phase
// between Init and UnInit, on every image of a target in turn:
//   program      erase the sectors the data touch (or the chip), keeping the
//                bytes of those sectors that the firmware does not cover, cut
//                the data into pages of at most szPage and program them, then
//                verify and blank-check on request;
//   erase        the sectors of address ranges, every sector, or the chip;
//   verify       the flash against a file, range by range;
//   blank-check  the sectors of address ranges, or every sector.
// A run stops at the first failed call (UnInit is still called, as hosts do).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "target/rig.hpp"
#include "tool/fault_injection.hpp"
#include "tool/firmware.hpp"
#include "tool/session.hpp"

namespace orvel::tool {

enum class EraseMode { sectors, chip, none };

struct ProgramOptions {
    EraseMode erase = EraseMode::sectors;
    bool verify = false;
    bool blank_check = false;
    // Program back what an erased sector held outside the firmware.
    bool keep_unwritten = true;
    std::uint32_t clock_hz = target::default_main_oscillator_hz;  // passed to Init as the main oscillator
    std::vector<InjectedFault> faults;                            // chip faults to inject, by call
};

struct CallCount {
    std::string entry;  // "EraseSector"
    std::uint32_t calls = 0;
    std::uint32_t failed = 0;
    std::uint64_t instructions = 0;
    emu::Picoseconds emulated_time = 0;  // at least, over all calls
    emu::Picoseconds longest = 0;        // at least, of the longest call
    std::uint64_t timeout_ms = 0;        // what the host allows each call: the record's toProg or toErase
    const char* timeout_name = "";       // "toProg", "toErase"; "" for a host allowance of its own (EraseChip)
};

enum class Command { program, erase, verify, blank_check };

// What one image did in a run.
struct RegionSummary {
    std::string algorithm;       // "Hadro_1M"
    std::uint64_t bytes = 0;     // of the firmware in its region (program, verify)
    std::uint32_t sectors = 0;   // erased
    std::uint32_t pages = 0;     // programmed
    std::uint64_t kept = 0;      // bytes of erased sectors programmed back as they were
    std::uint32_t ranges = 0;    // verified
    std::uint32_t checked = 0;   // sectors blank-checked
    std::vector<std::uint32_t> not_blank;  // sectors that are not
    std::vector<CallCount> calls;          // in order of first call
};

struct RunSummary {
    Command command = Command::program;
    std::vector<RegionSummary> regions;
    std::uint64_t instructions = 0;
    bool ok = true;
    std::string failure;  // the first failed call, one line
    // Totals over the regions.
    std::uint64_t bytes() const;
    std::uint32_t sectors() const;
    std::uint32_t pages() const;
    std::uint64_t kept() const;
    std::uint32_t not_blank() const;
    // Call counts of every region added up by entry point, in order of first call.
    std::vector<CallCount> calls() const;
};

// An address range [begin, end) of a command line: "0x2000000", "0x2000000+0x4000", "0x2000000-0x2004000".
struct AddressRange {
    std::uint64_t begin;
    std::uint64_t end;
};
std::optional<AddressRange> parse_range(std::string_view text);

// ToolError naming the first range that lies outside the record's region.
void require_inside(const FlashDevice& record, const Firmware& firmware);

// A page of the region: at most szPage bytes, the last one ending with the region.
struct Page {
    std::uint32_t address;
    std::uint32_t size;
};
// The pages that the firmware touches, in address order.
std::vector<Page> pages_of(const FlashDevice& record, const Firmware& firmware);
// A page's bytes: the firmware's where it has them, the erased value elsewhere.
std::vector<std::uint8_t> page_bytes(const FlashDevice& record, const Firmware& firmware, const Page& page);

// The sectors that [begin, end) touches.
std::vector<Sector> sectors_touched(const FlashDevice& record, std::uint64_t begin, std::uint64_t end);
// The sectors that the firmware touches.
std::vector<Sector> sectors_touched(const FlashDevice& record, const Firmware& firmware);

// The bytes of `sectors` on the chip that differ from the erased value and
// that the firmware does not cover: what an erase would lose.
Firmware unwritten_bytes(chips::ChipModel& chip, const FlashDevice& record, std::span<const Sector> sectors,
                         const Firmware& firmware);

// The firmware cut by the target's images: by region for a chip's name
// (ToolError for data no region holds), the whole firmware inside the one
// image's region otherwise. Indexes into target.images().
struct ImagePart {
    std::size_t image;
    Firmware firmware;
};
std::vector<ImagePart> split_for(const Target& target, const Firmware& firmware);

// Called after every call: phase ("erase", "program", "verify", "blank check"), done, total.
using Progress = std::function<void(std::string_view phase, std::size_t done, std::size_t total)>;

RunSummary program(Target& target, const Firmware& firmware, const ProgramOptions& options, const Progress& progress = {});
RunSummary verify(Target& target, const Firmware& firmware, const ProgramOptions& options, const Progress& progress = {});
// No ranges: every sector of each image's region (configuration areas, never
// erased, left out); `options.erase` chip: EraseChip of each image instead.
RunSummary erase(Target& target, std::span<const AddressRange> ranges, const ProgramOptions& options,
                 const Progress& progress = {});
RunSummary blank_check(Target& target, std::span<const AddressRange> ranges, const ProgramOptions& options,
                       const Progress& progress = {});

// The flash bytes of the ranges (no ranges: every image's region) as the
// chip holds them, read through the memory map as a host reads memory.
// ToolError for a range outside the target's regions.
Firmware read_flash(Target& target, std::span<const AddressRange> ranges);

}  // namespace orvel::tool
