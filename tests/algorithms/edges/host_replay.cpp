// SPDX-License-Identifier: Apache-2.0
#include "host_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <stdexcept>
#include <tuple>

#include "chips/for_deliverable.hpp"
#include "image/flash_device.hpp"

namespace orvel::testing {
namespace {

constexpr std::uint32_t align_down(std::uint32_t value, std::uint32_t alignment) { return value - value % alignment; }
constexpr std::uint32_t align_up(std::uint32_t value, std::uint32_t alignment) {
    return align_down(value + alignment - 1, alignment);
}

// A breakpoint and a branch back to it: where LR sends every call back.
constexpr std::uint32_t breakpoint_header = 0xE7FDBE00;  // bkpt #0; b .-2

// pyOCD: the stack it allocates at the least, and the alignment of its page
// buffers; the canary it keeps at the stack's lowest word.
constexpr std::uint32_t pyocd_min_stack = 512;
constexpr std::uint32_t pyocd_buffer_alignment = 16;
constexpr std::uint32_t pyocd_canary = 0x5AC3A55C;
// probe-rs: a 32-byte header, a 512-byte stack unless the target says
// otherwise, and the byte it fills the stack with.
constexpr std::uint32_t probe_rs_header_words = 8;
constexpr std::uint32_t probe_rs_stack = 512;
constexpr std::uint8_t probe_rs_stack_fill = 0x56;

// A time-out becomes an instruction budget at the rig's rate, capped so that
// an image that loops ends a test in seconds; the emulated time is the test.
constexpr std::uint64_t budget_cap = 400'000'000;

// The smallest sector of the record.
std::uint32_t smallest_sector(const FlashDevice& record) {
    std::uint32_t smallest = record.szDev;
    for (const image::SectorRunSpan& run : image::sector_run_spans(record)) smallest = std::min(smallest, run.sector_size);
    return smallest;
}

// pyOCD takes a record's page as the program size unless it is so small
// (32 bytes or less) that it must be a phrase; then the smallest sector.
std::uint32_t pyocd_page(const FlashDevice& record) {
    return record.szPage <= 32 ? smallest_sector(record) : record.szPage;
}

}  // namespace

const char* name_of(HostKind host) { return host == HostKind::pyocd ? "pyOCD" : "probe-rs"; }

HostLayout layout_of(HostKind host, const image::FlmImage& image, const catalogue::ChipInfo& chip) {
    const FlashDevice record = image.flash_device();
    const auto words = static_cast<std::uint32_t>(align_up(static_cast<std::uint32_t>(image.load_bytes.size()), 4));
    HostLayout l;
    l.ram_start = chip.ram_base;
    if (host == HostKind::pyocd) {
        // The algorithm RAM of the pack's <algorithm>; from its end down: the
        // code behind its one-word header, the page buffers, the stack.
        l.ram_size = chip.algorithm_ram_size;
        l.page_size = pyocd_page(record);
        const std::uint32_t ram_end = l.ram_start + l.ram_size;
        l.load_address = ram_end - 4 - words;
        l.header = {breakpoint_header};
        l.code = l.load_address + 4;
        const std::uint32_t first = align_down(l.load_address - l.page_size, pyocd_buffer_alignment);
        if (l.load_address < l.page_size || first < l.ram_start) throw std::runtime_error("pyOCD: no room for a page buffer");
        const std::uint32_t second = align_down(first - l.page_size, pyocd_buffer_alignment);
        const bool double_buffered = first >= l.ram_start + l.page_size && second - l.ram_start >= pyocd_min_stack;
        l.page_buffers = double_buffered ? std::vector{first, second} : std::vector{first};
        l.stack_top = l.page_buffers.back();
        l.stack_bottom = l.ram_start;
    } else {
        // The chip's RAM; from its start: the 32-byte header, the code, the
        // page buffers, the stack.
        l.ram_size = chip.ram_size;
        l.page_size = record.szPage;
        l.load_address = l.ram_start;
        l.header.assign(probe_rs_header_words, 0);
        l.header[0] = breakpoint_header;
        l.code = l.ram_start + 4 * probe_rs_header_words;
        // It counts the header twice where the code ends.
        const std::uint32_t data = l.code + 4 * probe_rs_header_words + words;
        const std::uint32_t ram_for_data = l.ram_start + l.ram_size - data - probe_rs_stack;
        if (ram_for_data < l.page_size) throw std::runtime_error("probe-rs: no room for a page buffer");
        l.page_buffers = ram_for_data >= 2 * l.page_size ? std::vector{data, data + l.page_size} : std::vector{data};
        l.stack_bottom = data + static_cast<std::uint32_t>(l.page_buffers.size()) * l.page_size;
        l.stack_top = l.stack_bottom + probe_rs_stack;
    }
    l.static_base = l.code + image.static_base_offset;
    return l;
}

HostTimeouts timeouts_of(HostKind host, const FlashDevice& record) {
    if (host == HostKind::pyocd) return {5000, 10000, 10000, 240000, 0};
    return {2000, record.toErase, record.toProg, 40000, 30000};
}

HostReplay::HostReplay(const catalogue::Deliverable& deliverable, HostKind host)
    : host_(host),
      deliverable_(deliverable),
      image_(image::read_flm_file(image_path(deliverable))),
      record_(image_.flash_device()),
      layout_(layout_of(host, image_, catalogue::chip_info(deliverable.chip))),
      timeouts_(timeouts_of(host, record_)),
      chip_(chips::make_chip(deliverable)) {
    // The emulated host keeps its own trap, stack and buffer above the
    // host's RAM, where the image is never told to look.
    emu::Placement placement;
    placement.ram_base = layout_.ram_start;
    placement.ram_size = layout_.ram_size + align_up(record_.szPage + 0x1000, 0x1000);
    placement.code_address = layout_.code;
    placement.stack_size = 256;
    rig_ = std::make_unique<target::Rig>(deliverable, image_, *chip_, placement);
    std::vector<std::uint8_t> header;
    for (std::uint32_t word : layout_.header) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    rig_->host().write_ram(layout_.load_address, header);
    if (host_ == HostKind::pyocd) {
        const std::vector<std::uint8_t> canary{static_cast<std::uint8_t>(pyocd_canary), static_cast<std::uint8_t>(pyocd_canary >> 8),
                                               static_cast<std::uint8_t>(pyocd_canary >> 16),
                                               static_cast<std::uint8_t>(pyocd_canary >> 24)};
        rig_->host().write_ram(layout_.stack_bottom, canary);
    } else {
        rig_->host().write_ram(layout_.stack_bottom,
                                   std::vector<std::uint8_t>(layout_.stack_top - layout_.stack_bottom, probe_rs_stack_fill));
    }
}

void HostReplay::check_host_memory(const std::vector<std::uint8_t>& before, std::uint32_t buffer, const char* name) {
    const std::span<const std::uint8_t> after = rig_->host().machine().ram(layout_.ram_start, layout_.ram_size);
    // What a call may write: the stack, the static data, its buffer.
    const auto segment = static_cast<std::uint32_t>(image_.load_bytes.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> allowed{{layout_.stack_bottom, layout_.stack_top},
                                                                 {layout_.static_base, layout_.code + segment}};
    if (buffer != 0) allowed.emplace_back(buffer, buffer + layout_.page_size);
    std::ranges::sort(allowed);
    std::uint32_t from = layout_.ram_start;
    allowed.emplace_back(layout_.ram_start + layout_.ram_size, layout_.ram_start + layout_.ram_size);
    for (const auto& [begin, end] : allowed) {
        for (std::uint32_t at = from; at < begin; ++at) {
            const std::uint32_t i = at - layout_.ram_start;
            if (std::memcmp(after.data() + i, before.data() + i, begin - at) == 0) break;
            if (after[i] != before[i]) {
                ADD_FAILURE() << name << " wrote at 0x" << std::hex << at
                              << ", RAM of the host outside the stack, the static data and its buffer";
                return;
            }
        }
        from = std::max(from, end);
    }
}

emu::CallResult HostReplay::call(const char* name, std::uint32_t entry, std::vector<std::uint32_t> args,
                                 std::uint32_t timeout_ms, bool sets_frame, std::uint32_t buffer) {
    calls_.emplace_back(name);
    emu::Machine& machine = rig_->host().machine();
    if (sets_frame) {
        machine.set_reg(emu::Reg::r9, layout_.static_base);
        machine.set_reg(emu::Reg::sp, layout_.stack_top);
    }
    const std::span<const std::uint8_t> ram = machine.ram(layout_.ram_start, layout_.ram_size);
    const std::vector<std::uint8_t> before(ram.begin(), ram.end());
    const std::uint64_t budget = std::min<std::uint64_t>(std::uint64_t{timeout_ms} * target::instructions_per_ms, budget_cap);
    const emu::CallResult result = rig_->host().call(entry, args, budget, false);
    SCOPED_TRACE(name);
    EXPECT_TRUE(result.completed()) << emu::to_string(result);
    EXPECT_LE(result.emulated_time, std::uint64_t{timeout_ms} * target::picoseconds_per_ms)
        << name << " takes longer than the host waits: " << emu::to_string(result);
    const std::vector<std::uint8_t> header =
        rig_->host().read_ram(layout_.load_address, static_cast<std::uint32_t>(4 * layout_.header.size()));
    for (std::size_t i = 0; i < layout_.header.size(); ++i) {
        const std::uint32_t word = header[4 * i] | header[4 * i + 1] << 8 | header[4 * i + 2] << 16 |
                                   std::uint32_t{header[4 * i + 3]} << 24;
        EXPECT_EQ(word, layout_.header[i]) << "the host's header overwritten";
    }
    const std::vector<std::uint8_t> bottom = rig_->host().read_ram(layout_.stack_bottom, 4);
    if (host_ == HostKind::pyocd) {
        const std::uint32_t canary = bottom[0] | bottom[1] << 8 | bottom[2] << 16 | std::uint32_t{bottom[3]} << 24;
        EXPECT_EQ(canary, pyocd_canary) << "the flash algorithm overflowed its stack";
    } else {
        EXPECT_EQ(bottom[0], probe_rs_stack_fill) << "stack overflow detected";
    }
    check_host_memory(before, buffer, name);
    return result;
}

void HostReplay::init(std::uint32_t fnc) {
    const emu::CallResult r = call("Init", image_.entries.init, {record_.DevAdr, 0, fnc}, timeouts_.init, true);
    EXPECT_EQ(r.r0, 0u) << "Init failed";
}

void HostReplay::uninit(std::uint32_t fnc) {
    const emu::CallResult r = call("UnInit", image_.entries.uninit, {fnc}, timeouts_.init, false);
    EXPECT_EQ(r.r0, 0u) << "UnInit failed";
}

// The sectors the firmware touches: pyOCD aligns an address down to its
// run's sector size, probe-rs counts sectors from the run's start.
std::vector<std::uint32_t> HostReplay::sectors_of(const Firmware& firmware) const {
    std::set<std::uint32_t> sectors;
    for (const auto& [address, byte] : firmware) {
        for (const image::SectorRunSpan& run : image::sector_run_spans(record_)) {
            if (address < run.start || address >= run.end) continue;
            const auto start = static_cast<std::uint32_t>(run.start);
            sectors.insert(host_ == HostKind::pyocd ? align_down(address, run.sector_size)
                                                    : start + align_down(address - start, run.sector_size));
        }
    }
    return {sectors.begin(), sectors.end()};
}

// The pages the firmware touches: both hosts align an address down to the
// page size, counted from address 0.
std::vector<std::uint32_t> HostReplay::pages_of(const Firmware& firmware) const {
    std::set<std::uint32_t> pages;
    for (const auto& [address, byte] : firmware) pages.insert(align_down(address, layout_.page_size));
    return {pages.begin(), pages.end()};
}

// A whole page: the firmware's bytes, the erased value between them.
std::vector<std::uint8_t> HostReplay::page_bytes(const Firmware& firmware, std::uint32_t page) const {
    std::vector<std::uint8_t> bytes(layout_.page_size, record_.valEmpty);
    for (auto it = firmware.lower_bound(page); it != firmware.end() && it->first < page + layout_.page_size; ++it) {
        bytes[it->first - page] = it->second;
    }
    return bytes;
}

void HostReplay::program(const Firmware& firmware, bool chip_erase) {
    SCOPED_TRACE(::testing::Message() << deliverable_.name << " under " << name_of(host_));
    if (host_ == HostKind::probe_rs) {
        // Init and UnInit for reading, before anything is erased.
        init(FNC_VERIFY);
        uninit(FNC_VERIFY);
    }
    init(FNC_ERASE);
    if (chip_erase) {
        ASSERT_TRUE(image_.entries.erase_chip.has_value());
        EXPECT_EQ(call("EraseChip", *image_.entries.erase_chip, {}, timeouts_.erase_chip, false).r0, 0u);
    } else {
        for (std::uint32_t sector : sectors_of(firmware)) {
            EXPECT_EQ(call("EraseSector", image_.entries.erase_sector, {sector}, timeouts_.erase_sector, false).r0, 0u)
                << std::hex << sector;
        }
    }
    // pyOCD uninits the erase as it inits the program.
    uninit(FNC_ERASE);
    init(FNC_PROGRAM);
    std::size_t next_buffer = 0;
    for (std::uint32_t page : pages_of(firmware)) {
        const std::uint32_t buffer = layout_.page_buffers[next_buffer];
        next_buffer = (next_buffer + 1) % layout_.page_buffers.size();
        rig_->host().write_ram(buffer, page_bytes(firmware, page));
        EXPECT_EQ(call("ProgramPage", image_.entries.program_page, {page, layout_.page_size, buffer},
                       timeouts_.program_page, false, buffer)
                      .r0,
                  0u)
            << std::hex << page;
    }
    uninit(FNC_PROGRAM);

    if (host_ == HostKind::probe_rs) {
        init(FNC_VERIFY);
        for (std::uint32_t page : pages_of(firmware)) {
            const std::uint32_t buffer = layout_.page_buffers[0];
            rig_->host().write_ram(buffer, page_bytes(firmware, page));
            EXPECT_EQ(call("Verify", *image_.entries.verify, {page, layout_.page_size, buffer}, timeouts_.verify, false,
                           buffer)
                          .r0,
                      page + layout_.page_size)
                << std::hex << page;
        }
        uninit(FNC_VERIFY);
    }
    // What every host reads back through the memory map.
    for (const auto& [address, byte] : firmware) {
        ASSERT_EQ(chip_->flash(address, 1)[0], byte) << "flash at 0x" << std::hex << address;
    }
    EXPECT_EQ(chip_->violations(), std::vector<std::string>{});
}

}  // namespace orvel::testing
