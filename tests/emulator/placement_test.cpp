// SPDX-License-Identifier: Apache-2.0
// Position independence: the same image behaves the same wherever the host
// puts it, also with PrgData apart from the code; and placements that cannot
// work are refused when the host is made.
#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "emulator/algorithm_host.hpp"
#include "test_chip.hpp"
#include "test_image.hpp"

namespace {

using namespace orvel::emu;
using namespace orvel::testing;


struct PlacementCase {
    const char* name;
    Placement placement;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// RAM is 128 KiB, up to 0x20020000, which leaves room for code and data 64 KiB apart. Without a
// data address PrgData follows the code at the image's own offset.
Placement at(std::uint32_t code, std::optional<std::uint32_t> data = std::nullopt) {
    Placement p;
    p.ram_size = 0x20000;
    p.code_address = code;
    p.data_address = data;
    return p;
}

// The first entry is the reference for all the others, so it has to stay first. The odd addresses
// sit on the smallest boundary allowed: 0x20003008 is a multiple of 8 but not of 16, and
// 0x20010004 of 4 but not of 8. The end_of_ram case leaves 0x1000 bytes above the code's start.
const PlacementCase kPlacements[] = {
    {"start_of_ram", at(0x20000000)},
    {"eight_byte_boundary", at(0x20003008)},
    {"end_of_ram", at(0x2001F000)},
    {"data_above_code", at(0x20000000, 0x20010004)},
    {"data_below_code", at(0x20010000, 0x20000000)},
};

// What a run of the entry points gives: results, instruction counts, flash.
struct Trace {
    // Holds one value more than the instruction counts, because r1 is added after read_statics.
    std::vector<std::uint32_t> results;
    std::vector<std::uint64_t> instructions;
    std::vector<std::uint8_t> flash;
    bool operator==(const Trace&) const = default;
};

// Makes its own chip and host, so runs share no state and their traces can be compared whole.
Trace run_entry_points(const Placement& placement) {
    TestChip chip;
    AlgorithmHost host(test_image(), chip, placement);
    std::vector<std::uint8_t> page(256);
    std::iota(page.begin(), page.end(), std::uint8_t{0x40});
    Trace trace;
    const auto record = [&](const CallResult& call) {
        // A failed call is noted but still recorded, so that the positions the tests index by do
        // not shift.
        EXPECT_TRUE(call.completed()) << call.message;
        trace.results.push_back(call.r0);
        trace.instructions.push_back(call.instructions);
    };
    record(host.init(kFlash, 16'000'000, 2));
    record(host.call(routine("read_statics"), {}));
    // This has to come directly after read_statics, before another call changes r1. It becomes
    // results[2], after Init at 0 and r0 of read_statics at 1.
    trace.results.push_back(host.machine().reg(Reg::r1));
    record(host.erase_sector(kFlash + 0x2000));
    record(host.program_page(kFlash + 0x2000, page));
    record(host.verify(kFlash + 0x2000, page));
    // The first check covers the page just programmed, the second a sector that still has the
    // chip's initial 0xFF. Both have to complete, whatever they return.
    record(host.blank_check(kFlash + 0x2000, 256, 0xFF));
    record(host.blank_check(kFlash + 0x3000, 256, 0xFF));
    record(host.uninit(2));
    trace.flash.assign(chip.flash().begin(), chip.flash().end());
    return trace;
}

class Placed : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placed, BehavesAsAtTheStartOfRam) {
    // Made once, by the first test that gets here, and kept for the rest. The start_of_ram case
    // still does a run of its own, so it checks that two runs at one place agree.
    static const Trace reference = run_entry_points(kPlacements[0].placement);
    EXPECT_EQ(reference.results.at(1), kFlash);
    EXPECT_EQ(reference.results.at(2), 16'000'000u) << "Init kept clk in its statics";
    const Trace trace = run_entry_points(GetParam().placement);
    // Results can be compared directly because the addresses among them are flash addresses, which
    // do not move with the placement.
    EXPECT_EQ(trace.results, reference.results);
    EXPECT_EQ(trace.instructions, reference.instructions);
    EXPECT_TRUE(trace.flash == reference.flash);
}

TEST_P(Placed, PutsPrgDataWhereAskedAndR9OnIt) {
    TestChip chip;
    const Placement& placement = GetParam().placement;
    AlgorithmHost host(test_image(), chip, placement);
    const std::uint32_t expected =
        placement.data_address.value_or(placement.code_address + test_image().static_base_offset);
    EXPECT_EQ(host.layout().static_base, expected);
    ASSERT_TRUE(host.init(kFlash, 99, 1).completed());
    // The word at offset 8 of the statics is the clock given to Init; 99 reads back as 99, 0, 0, 0
    // in little-endian order.
    const std::vector<std::uint8_t> statics = host.read_ram(expected + 8, 4);
    EXPECT_EQ(statics, (std::vector<std::uint8_t>{99, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Placement, Placed, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// Data reached relative to the PC instead of r9 works while PrgData follows
// the code; only the placement apart shows it.
TEST(Placement, DataApartCatchesStaticsNotReachedThroughR9) {
    TestChip chip;
    AlgorithmHost together(test_image(), chip, at(0x20000000));
    ASSERT_TRUE(together.init(kFlash, 1, 1).completed());
    EXPECT_TRUE(together.call(routine("write_statics_pc_relative"), std::vector<std::uint32_t>{5}).completed());

    AlgorithmHost apart(test_image(), chip, at(0x20000000, 0x20010000));
    ASSERT_TRUE(apart.init(kFlash, 1, 1).completed());
    // The distance from the PC is fixed at link time, so the write still lands beside the code
    // although PrgData is now at 0x20010000. The host notices it as a change there.
    const CallResult result = apart.call(routine("write_statics_pc_relative"), std::vector<std::uint32_t>{5});
    EXPECT_EQ(result.error, CallError::code_changed);
    EXPECT_NE(result.message.find("PrgData's place beside the code, not through r9"), std::string::npos) << result.message;
}

TEST(Placement, ZeroInitialisedPartIsZeroed) {
    TestChip chip;
    Placement placement = at(0x20000000, 0x20010000);
    AlgorithmHost host(test_image(), chip, placement);
    // PrgData is what remains of the loaded bytes from the static base offset to their end.
    const std::uint32_t size = static_cast<std::uint32_t>(test_image().load_bytes.size()) - test_image().static_base_offset;
    // Read before any Init, which would store its arguments in this memory.
    const std::vector<std::uint8_t> data = host.read_ram(0x20010000, size);
    EXPECT_EQ(data, std::vector<std::uint8_t>(size, 0));
}

struct BadPlacement {
    const char* name;
    Placement placement;
    const char* reason;
};

void PrintTo(const BadPlacement& c, std::ostream* out) { *out << c.name; }

class Unplaceable : public ::testing::TestWithParam<BadPlacement> {};

TEST_P(Unplaceable, IsRefusedWithAReason) {
    TestChip chip;
    try {
        // Refusal has to come from the constructor itself. An exception of another type is not
        // caught here and fails the test as well.
        AlgorithmHost host(test_image(), chip, GetParam().placement);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
}

// Starts from the default placement, so each row shows only what it breaks. A plain function
// pointer is enough because the lambdas capture nothing.
Placement with(void (*adjust)(Placement&)) {
    Placement p;
    adjust(p);
    return p;
}

// The reasons are substrings of the exception's text. ram_over_flash moves the code along with the
// RAM, so that the code address is not what gets refused. 0x10100 is sixteen 4 KiB pages and 0x100
// bytes more.
const BadPlacement kBadPlacements[] = {
    {"code_off_boundary", with([](Placement& p) { p.code_address = 0x20000004; }), "not on an 8-byte boundary"},
    {"code_outside_ram", with([](Placement& p) { p.code_address = 0x20010000; }), "does not fit in RAM"},
    {"data_off_boundary", with([](Placement& p) { p.data_address = 0x20008002; }), "not on a 4-byte boundary"},
    {"data_over_code", with([](Placement& p) { p.data_address = 0x20000100; }), "overlaps"},
    {"stack_size", with([](Placement& p) { p.stack_size = 100; }), "stack size 100"},
    {"stack_too_large", with([](Placement& p) { p.stack_size = 0x10000; }), "no room in RAM"},
    {"ram_over_flash", with([](Placement& p) { p.ram_base = p.code_address = TestChip::kFlashBase; }), "cannot map chip memory at 0x10000000"},
    {"ram_not_in_pages", with([](Placement& p) { p.ram_size = 0x10100; }), "4 KiB pages"},
};

INSTANTIATE_TEST_SUITE_P(Placement, Unplaceable, ::testing::ValuesIn(kBadPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
