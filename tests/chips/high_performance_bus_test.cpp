// SPDX-License-Identifier: Apache-2.0
// The chip model as the emulator meets it: memory map, register windows,
// accesses the chip cannot answer, the access trace, and flash contents files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "sequencer_driver_script.hpp"

namespace orvel::chips::high_performance::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using sequencer::test::keyed;
using sequencer::test::pattern;
using sequencer::test::Steps;

// Exercises a bare HpChip through the interface an emulator would use: its mapped memories and
// register windows, reads and writes by address and width, the trace those leave, and flash
// contents saved to and loaded from a stream. Each test makes its own chips, so a pending stop
// reason, a trace or a marked flash byte does not reach the next test. Inside a test the order
// matters, since stop reasons are used up by taking them and the trace builds up until it is
// cleared.
const SequencerRegisters& seq = sequencer_registers;

// Lists only the code flash areas, which change with size and bank mode; the test appends the
// arrays that are the same in every layout.
struct LayoutCase {
    CodeFlashSize size;
    BankMode mode;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code_areas;  // base, size
};

// The lists are compared as whole vectors, so the order of the arrays counts as well as their
// bases and sizes. A 2 MB chip gives 0x1F8000 bytes in linear mode but two halves of 0xF8000 in
// dual mode, 0x8000 fewer in all.
TEST(HpChipLayout, MapsEveryArrayAsWholePagesAndTheRegistersAsFourWindows) {
    const LayoutCase cases[] = {
        {CodeFlashSize::one_mb, BankMode::linear, {{0x02000000, 0x100000}}},
        {CodeFlashSize::two_mb, BankMode::linear, {{0x02000000, 0x1F8000}}},
        {CodeFlashSize::one_mb, BankMode::dual, {{0x02000000, 0x80000}, {0x02200000, 0x80000}}},
        {CodeFlashSize::two_mb, BankMode::dual, {{0x02000000, 0xF8000}, {0x02200000, 0xF8000}}},
    };
    for (const LayoutCase& c : cases) {
        HpChip chip({.code_flash_size = c.size, .bank_mode = c.mode});
        std::vector<std::pair<std::uint32_t, std::uint32_t>> mapped;
        for (const emu::DirectMemory& m : chip.memories()) {
            mapped.emplace_back(m.base, m.size);
            // This is the alignment of the host buffer behind the array, not of its chip address:
            // the bytes must start on a 4 KiB boundary.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.bytes) % 0x1000, 0u);
        }
        auto expected = c.code_areas;
        // These three follow the code flash in every layout, so a linear chip has four arrays and
        // a dual one five.
        expected.insert(expected.end(), {{0x0300A000, 0x1000}, {0x27000000, 0x3000}, {0x27030000, 0x1000}});
        EXPECT_EQ(mapped, expected);
    }
    HpChip chip;
    std::vector<std::uint32_t> windows;
    // Only the base of each window is compared, on a chip of default configuration.
    for (const emu::RegisterWindow& w : chip.windows()) windows.push_back(w.base);
    EXPECT_THAT(windows, ElementsAre(0x4001E000u, 0x40100000u, 0x4011C000u, 0x4011E000u));
}

// The OFS1 word comes from the configuration and is stored low byte first, so 0x12345678 reads
// back as 78 56 34 12.
TEST(HpChipLayout, StartsErasedExceptOfs1) {
    HpChip chip({.ofs1 = 0x12345678});
    const auto ofs1 = chip.flash(ofs1_address, 4);
    EXPECT_THAT(ofs1, ElementsAre(0x78, 0x56, 0x34, 0x12));
    for (const emu::DirectMemory& m : chip.memories()) {
        for (std::uint32_t i = 0; i < m.size; ++i) {
            const bool in_ofs1 = m.base + i >= ofs1_address && m.base + i < ofs1_address + 4;
            // The four OFS1 bytes were checked above and are compared with themselves here, so
            // this loop tests the rest of the arrays. ASSERT stops at the first wrong byte instead
            // of printing one failure for each.
            ASSERT_EQ(m.bytes[i], in_ofs1 ? m.bytes[i] : 0xFF) << m.base + i;
        }
    }
}

// The reason is the complete message, with direction, width, register name, address and the widths
// allowed, so rewording a message in the model means changing its row here.
struct StopCase {
    bool is_read;
    std::uint32_t address;
    unsigned width;
    const char* reason;
};

// The rows cover a wrong width, a forbidden direction and an address with no register, including
// one inside a register: flash_status + 2 is 0x4011E082, where no register starts.
TEST(HpChipBus, AnAccessTheChipCannotAnswerStopsTheCallWithItsReason) {
    const StopCase cases[] = {
        {true, SCKSCR.address, 2, "16-bit read of SCKSCR (0x4001E026): the register is read 8-bit"},
        {false, SCKSCR.address, 1, "8-bit write to SCKSCR (0x4001E026): the register is written 16-bit"},
        {false, PLLCCR.address, 2, "16-bit write to PLLCCR (0x4001E028): the register is read-only"},
        {true, seq.command_area.address, 1, "8-bit read of command issuing area (0x40100000): the register is write-only"},
        {false, seq.command_area.address, 4, "32-bit write to command issuing area (0x40100000): the register is written 8 or 16-bit"},
        {false, seq.fckmhz->address, 4, "32-bit write to FCKMHZ (0x4011C040): the register is written 8-bit"},
        {true, 0x4011E000, 4, "32-bit read at 0x4011E000: no register there"},
        {false, seq.flash_status.address + 2, 2, "16-bit write at 0x4011E082: no register there"},
    };
    // A fresh chip for each row keeps an earlier refusal from supplying the reason. A refused read
    // must still return a value, and that value is 0.
    for (const StopCase& c : cases) {
        HpChip chip;
        if (c.is_read)
            EXPECT_EQ(chip.read(c.address, c.width), 0u);
        else
            chip.write(c.address, c.width, 0xAA01);
        EXPECT_EQ(chip.take_stop_reason(), c.reason);
        EXPECT_EQ(chip.take_stop_reason(), std::nullopt) << "a reason is taken once";
    }
    HpChip chip;
    // A 16-bit write to a register written 8-bit is refused, so FCKMHZ keeps its starting value of
    // 60 instead of taking 0x33, which is 51.
    chip.write(seq.fckmhz->address, 2, 0x33);
    EXPECT_EQ(chip.read(seq.fckmhz->address, 1), 60u) << "a refused access has no effect";
}

TEST(HpChipBus, TracesEveryAccessInOrderAndCountsThemEvenWhenEntriesAreNotKept) {
    HpChip chip;
    Steps steps{chip};
    // The key goes in the high byte and the value in the low one, which gives the 0xA503 expected
    // in the trace below.
    steps.write(PRCR, 2, keyed(prcr_key, 0x03));
    steps.read(SCKSCR, 1);
    chip.read(0x4011E000, 4);  // refused accesses are traced too
    EXPECT_THAT(chip.trace().accesses(),
                ElementsAre(RegisterAccess{AccessKind::write, PRCR.address, 2, 0xA503},
                            RegisterAccess{AccessKind::read, SCKSCR.address, 1, 1},
                            RegisterAccess{AccessKind::read, 0x4011E000, 4, 0}));
    // The refused read at 0x4011E000 counts too, which makes two reads.
    EXPECT_EQ(chip.trace().reads(), 2u);
    EXPECT_EQ(chip.trace().writes(), 1u);
    // Printed with the names the register descriptions give.
    const auto accesses = chip.trace().accesses();
    EXPECT_EQ(chip.trace_line(accesses[0]), "W16 PRCR 0x4001E3FA = 0xA503");
    EXPECT_EQ(chip.trace_line(accesses[1]), "R8 SCKSCR 0x4001E026 = 0x1");
    EXPECT_EQ(chip.trace_line(accesses[2]), "R32 ? 0x4011E000 = 0x0");
    // trace_line formats any access handed to it, so this one need not have been made on the chip.
    EXPECT_EQ(chip.trace_line({AccessKind::write, seq.pe_mode.address, 2, 0xAA01}), "W16 FENTRYR 0x4011E084 = 0xAA01");

    // clear() also resets the counters: the single status read that follows gives a total of 1,
    // while the entry list stays empty because entries are no longer kept.
    chip.trace().clear();
    chip.trace().keep_entries(false);
    steps.status();
    EXPECT_TRUE(chip.trace().accesses().empty());
    EXPECT_EQ(chip.trace().total(), 1u);
}

// Filling the trace to exactly entry_limit is not yet truncation; the next access is what sets the
// flag.
TEST(AccessTraceLimit, KeepsTheFirstEntriesUpToTheLimitAndCountsOn) {
    AccessTrace trace;
    const RegisterAccess access{AccessKind::read, 0x4011E080, 4, 0};
    for (std::size_t i = 0; i < AccessTrace::entry_limit; ++i) trace.record(access);
    EXPECT_FALSE(trace.truncated());
    trace.record({AccessKind::write, 0x4011E084, 2, 0xAA01});
    EXPECT_TRUE(trace.truncated());
    EXPECT_EQ(trace.accesses().size(), AccessTrace::entry_limit);
    // The extra access was a write and the stored ones are all reads, so finding a read at the end
    // shows that the newest entry was dropped and not an older one.
    EXPECT_EQ(trace.accesses().back(), access);
    EXPECT_EQ(trace.total(), AccessTrace::entry_limit + 1);
    trace.clear();
    EXPECT_FALSE(trace.truncated());
    EXPECT_TRUE(trace.accesses().empty());
}

// The marked bytes sit at the ends of their arrays: 0x0227FFC0 + 64 is the end of the upper 512
// KiB half, and 0x27002FFF is the last data flash byte. A copy that stops short of an array's end
// would lose them.
TEST(HpChipContents, SavedContentsLoadIntoAFreshChipOfTheSameLayout) {
    HpChip first({.bank_mode = BankMode::dual});
    const auto data = pattern(64);
    std::ranges::copy(data, first.flash(0x0227FFC0, 64).begin());
    first.flash(0x27002FFF, 1)[0] = 0x5A;
    std::stringstream file;
    first.save_contents(file);

    HpChip second({.bank_mode = BankMode::dual});
    second.load_contents(file);
    EXPECT_TRUE(std::ranges::equal(second.flash(0x0227FFC0, 64), data));
    EXPECT_EQ(second.flash(0x27002FFF, 1)[0], 0x5A);
    EXPECT_EQ(second.flash(0x02000000, 1)[0], 0xFF);
}

// Each bad file is made from a real saved one, so a single property is wrong at a time. The dual
// file fails on the array count, 5 against 4; the 2 MB file has the right count and fails on the
// size of its first array.
TEST(HpChipContents, ABadFileIsRefusedWithItsReasonAndChangesNothing) {
    HpChip dual({.bank_mode = BankMode::dual});
    std::stringstream dual_file;
    dual.save_contents(dual_file);
    HpChip two_mb({.code_flash_size = CodeFlashSize::two_mb});
    std::stringstream two_mb_file;
    two_mb.save_contents(two_mb_file);
    HpChip linear;
    std::stringstream linear_file;
    linear.save_contents(linear_file);
    const std::string good = linear_file.str();

    const std::pair<std::string, const char*> cases[] = {
        {"", "not a flash contents file"},
        {"ORVLFLSX" + good.substr(8), "not a flash contents file"},
        {good.substr(0, 10), "the file ends before the array count"},
        {good.substr(0, good.size() - 1), "the file ends inside data flash configuration area"},
        {good + "x", "bytes after the last array"},
        {dual_file.str(), "5 arrays, this chip has 4"},
        {two_mb_file.str(), "array 0x02000000 + 0x1F8000 where this chip has code flash at 0x02000000 + 0x100000"},
    };
    for (const auto& [contents, reason] : cases) {
        HpChip chip;
        // The files hold 0xFF at this address, so a load that copied anything before refusing
        // would turn the 0x00 back to 0xFF and fail the check after the catch.
        chip.flash(0x02000000, 1)[0] = 0x00;
        std::istringstream in(contents);
        try {
            chip.load_contents(in);
            // Reached only when load_contents does not throw.
            ADD_FAILURE() << "loaded: " << reason;
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(reason));
        }
        EXPECT_EQ(chip.flash(0x02000000, 1)[0], 0x00);
    }
    // The first access starts just past the 1 MB code flash; the second starts on its last byte
    // and runs one byte over. A range must lie wholly inside an array.
    EXPECT_THROW(linear.flash(0x02100000, 1), std::out_of_range);
    EXPECT_THROW(linear.flash(0x020FFFFF, 2), std::out_of_range);
}

}  // namespace
}  // namespace orvel::chips::high_performance::test
