// SPDX-License-Identifier: Apache-2.0
// The low-power flash controller: the FPMCR sequence, P/E mode entry, what
// each operation does to the arrays, what it refuses, the handshakes, the
// error bits and their reset, and the faults a test can inject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "low_power_driver_script.hpp"

namespace orvel::chips::low_power::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Action = std::function<void(Steps&)>;

// An 8 MHz chip with FISR set for it since reset.
LpChipConfig with_figure_7(LpChipConfig config) {
    // 8 MHz less one. Without the right figure an operation would log a clock violation, which
    // would upset the tests that count lines or expect none.
    config.controller.fisr = 7;
    return config;
}

// A chip with its driver steps, ready for operations. Tests of the bare registers use LpChip and
// Steps directly instead.
struct Ready {
    // Must stay declared before steps: members are built in the order of declaration, and steps is
    // given this chip.
    LpChip chip;
    Steps steps{chip, 7};

    // Overwrites the fisr of a configuration passed in, so a test that needs another figure cannot
    // use Ready.
    explicit Ready(const LpChipConfig& config = {}) : chip(with_figure_7(config)) {}
};

struct SequenceCase {
    const char* name;
    Action act;
    // 0x08 is also what FPMCR holds at the start, so in the refused rows it means unchanged.
    std::uint8_t fpmcr_after;
    const char* violation;  // nullptr: none
};

TEST(LpChipFpmcr, TakesAValueOnlyThroughKeyValueComplementValue) {
    const SequenceCase cases[] = {
        {"the sequence", [](Steps& s) { s.sequence(0x02); }, 0x02, nullptr},
        {"twice",
         [](Steps& s) {
             // Two full sequences with the settling time between them. The second returns FPMCR to
             // its starting value, so the empty log is what shows that both were accepted.
             s.sequence(0x10);
             s.wait(Steps::pe_mode_settling_us);
             s.sequence(0x08);
         },
         0x08, nullptr},
        {"without the key",
         [](Steps& s) {
             // Value, complement and value are in the right order (0xFD is ~0x02), so only the
             // missing key is wrong.
             s.write(FPMCR, 1, 0x02);
             s.write(FPMCR, 1, 0xFD);
             s.write(FPMCR, 1, 0x02);
         },
         0x08, "FPMCR := 0x02 ignored: the unlock key was not written first"},
        {"a wrong key",
         [](Steps& s) {
             s.write(MODE_KEY, 1, 0x5A);
             s.write(FPMCR, 1, 0x02);
         },
         0x08, "flash mode key register := 0x5A ignored: wrong unlock key"},
        {"a wrong complement",
         [](Steps& s) {
             s.write(MODE_KEY, 1, fpmcr_unlock_key);
             s.write(FPMCR, 1, 0x02);
             // The complement 0xFD is due here. Repeating 0x02 ends the sequence, and FPMCR keeps
             // its old value.
             s.write(FPMCR, 1, 0x02);
         },
         0x08, "FPMCR := 0x02 breaks the FPMCR sequence of 0x02: FPMCR stays 0x08"},
        {"another value last",
         [](Steps& s) {
             s.write(MODE_KEY, 1, fpmcr_unlock_key);
             s.write(FPMCR, 1, 0x02);
             s.write(FPMCR, 1, 0xFD);
             // The third write has to repeat the first. 0x10 is a value the register can take, but
             // not in a sequence opened for 0x02.
             s.write(FPMCR, 1, 0x10);
         },
         0x08, "FPMCR := 0x10 breaks the FPMCR sequence of 0x02"},
        {"a read between",
         [](Steps& s) {
             s.write(MODE_KEY, 1, fpmcr_unlock_key);
             s.write(FPMCR, 1, 0x02);
             // Reading an unrelated register is enough to break the sequence, so a driver may not
             // poll a status between these writes.
             s.read(ERROR_STATUS, 2);
             s.write(FPMCR, 1, 0xFD);
         },
         0x08, "FPMCR sequence broken by a read of flash error status register: FPMCR stays 0x08"},
        {"a write between",
         [](Steps& s) {
             s.write(MODE_KEY, 1, fpmcr_unlock_key);
             s.write(FPMCR, 1, 0x10);
             s.write(FPMCR, 1, 0xEF);
             // A correct, keyed write in its own right. It still breaks the sequence, because it
             // falls between the complement 0xEF and the final 0x10.
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
             s.write(FPMCR, 1, 0x10);
         },
         0x08, "FPMCR sequence broken by a write to flash P/E mode entry register"},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain chip is enough: no flash operation runs here, so FISR plays no part.
        LpChip chip;
        Steps steps{chip};
        c.act(steps);
        // Looks into the chip's registers instead of reading over the bus, since a bus read can
        // itself break a sequence and log a line.
        EXPECT_EQ(chip.controller_registers().fpmcr, c.fpmcr_after);
        // Contains accepts further lines, because writes left over after a broken sequence may be
        // refused as well. A clean row must have an empty log.
        if (c.violation == nullptr)
            EXPECT_THAT(chip.violations(), IsEmpty());
        else
            EXPECT_THAT(chip.violations(), ::testing::Contains(HasSubstr(c.violation)));
    }
}

struct EntryCase {
    const char* name;
    Action act;
    // What PE_MODE reads once the time for a mode change has passed.
    std::uint16_t mode_after;
    const char* violation;
};

TEST(LpChipEntry, TheEntryRegisterTakesOnlyKeyedModesThroughReadMode) {
    // The inner lambda copies value, because it is called long after entry has returned.
    const auto entry = [](std::uint32_t value) { return [value](Steps& s) { s.write(PE_MODE, 2, value); }; };
    const EntryCase cases[] = {
        {"code flash P/E mode", entry(keyed(pe_mode_key, 0x01)), code_pe_mode, nullptr},
        {"without its key", entry(0xA501), read_mode, "P/E mode entry register := 0xA501 ignored: wrong write key"},
        {"no mode", entry(keyed(pe_mode_key, 0x81)), read_mode, "ignored: not a controller mode"},
        {"data flash without DFLCTL", entry(keyed(pe_mode_key, 0x80)), read_mode,
         "not taken: DFLCTL does not enable the data flash"},
        {"data flash with DFLCTL",
         [](Steps& s) {
             // Enables the data flash first; the row above shows the same entry refused without
             // it.
             s.write(DFLCTL, 1, 1);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x80));
         },
         data_pe_mode, nullptr},
        {"code to data flash without read mode",
         [](Steps& s) {
             s.write(DFLCTL, 1, 1);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x01));
             // Lets the first change finish, so the next write is refused for its direction and
             // not for its timing.
             s.wait(Steps::pe_mode_change_us);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x80));
         },
         code_pe_mode, "ignored: code flash P/E mode is left only through read mode"},
        {"read mode before the operation is cleared",
         [](Steps& s) {
             // Needed because this row starts a real erase on a plain chip, where the figure is
             // not set yet.
             s.set_clock_figure();
             s.enter(code_pe_mode);
             s.range(0x0000, 0x07FF);
             // Written directly because steps.command would also finish the handshake. The
             // operation must stay uncleared for the next write, keyed 0 for read mode, to be
             // ignored.
             s.write(COMMAND, 1, command_start | command_sector_erase);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
         },
         code_pe_mode, "P/E mode entry register := 0xAA00 ignored: an operation is not cleared"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        LpChip chip;
        Steps steps{chip};
        c.act(steps);
        // Gives an accepted change time to show. A refused one reads the same before and after.
        steps.wait(Steps::pe_mode_change_us);
        EXPECT_EQ(steps.read(PE_MODE, 2), c.mode_after);
        if (c.violation == nullptr)
            EXPECT_THAT(chip.violations(), IsEmpty());
        else
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr(c.violation)));
    }
}

TEST(LpChipOperations, ProgramWritesUnitsFromTheStartAddressTheControllerAdvances) {
    Ready r;
    r.steps.enter(code_pe_mode);
    // The start address 0x00000800 is written once, in two halves. The second program below lands
    // at 0x804 only because the controller moved the address on by one 4-byte unit.
    r.steps.write(START_LOW, 2, 0x0800);
    r.steps.write(START_HIGH, 2, 0x0000);
    // The lowest byte goes to the lowest address: 0x44332211 is stored as 11 22 33 44.
    r.steps.data(0x44332211);
    EXPECT_EQ(r.steps.command(command_program), 0);
    r.steps.data(0x88776655);
    EXPECT_EQ(r.steps.command(command_program), 0);
    // Reads nine bytes for eight written, so the last one shows that nothing went past the second
    // unit.
    EXPECT_THAT(r.chip.flash(0x800, 9), ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xFF));

    r.steps.enter(data_pe_mode);
    // P/E address 0xFE001FFE is the second last byte of the 8 KB data flash. The offset from
    // 0xFE000000 is the same as from 0x40100000, where the bytes are read back.
    r.steps.write(START_LOW, 2, 0x1FFE);
    r.steps.write(START_HIGH, 2, 0xFE00);
    r.steps.data(0xAAAA00A5);  // one byte: the low byte of the low halfword
    r.steps.command(command_program);
    r.steps.data(0x0000005A);
    r.steps.command(command_program);
    EXPECT_THAT(r.chip.flash(0x40101FFE, 2), ElementsAre(0xA5, 0x5A));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
    // Two code and two data programs. ASSERT keeps the index 3 below inside the list.
    ASSERT_EQ(r.chip.operations().size(), 4u);
    // The write unit is one byte here, so the address moved from 0xFE001FFE to 0xFE001FFF.
    EXPECT_EQ(r.chip.operations()[3].start, 0xFE001FFFu);
    EXPECT_TRUE(r.chip.operations()[3].carried_out);
}

TEST(LpChipOperations, EraseErasesExactlyTheRangeOfWholeBlocks) {
    Ready r;
    // Both arrays start as 0x00, so erased bytes stand out and the bytes next to a range can be
    // seen to survive.
    std::ranges::fill(r.chip.flash(0x0, 0x80000), 0x00);
    std::ranges::fill(r.chip.flash(0x40100000, 0x2000), 0x00);
    r.steps.enter(code_pe_mode);
    // The end address is part of the range: 0x800 to 0xFFF is exactly one 2 KB block.
    r.steps.range(0x800, 0xFFF);
    r.steps.command(command_sector_erase);
    r.steps.range(0x40000, 0x7FFFF);
    r.steps.command(command_area_erase);
    r.steps.enter(data_pe_mode);
    // Two 1 KB data flash blocks, which appear at 0x40100400 for 0x800 bytes when read.
    r.steps.range(0xFE000400, 0xFE000BFF);
    r.steps.command(command_sector_erase);
    // The byte just below and, further on, the byte just above each range have to keep 0x00. This
    // catches a range that is one byte or one block too long.
    EXPECT_EQ(r.chip.flash(0x7FF, 1)[0], 0x00);
    EXPECT_THAT(r.chip.flash(0x800, 0x800), Each(0xFF));
    EXPECT_EQ(r.chip.flash(0x1000, 1)[0], 0x00);
    EXPECT_EQ(r.chip.flash(0x3FFFF, 1)[0], 0x00);
    EXPECT_THAT(r.chip.flash(0x40000, 0x40000), Each(0xFF));
    EXPECT_EQ(r.chip.flash(0x401003FF, 1)[0], 0x00);
    EXPECT_THAT(r.chip.flash(0x40100400, 0x800), Each(0xFF));
    EXPECT_EQ(r.chip.flash(0x40100C00, 1)[0], 0x00);
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

TEST(LpChipOperations, BlankCheckSetsItsErrorBitWhenAByteOfTheRangeIsProgrammed) {
    Ready r;
    // One cleared bit at offset 0x400, the first byte after the first range checked below.
    r.chip.flash(0x40100400, 1)[0] = 0x7F;
    r.steps.enter(data_pe_mode);
    r.steps.range(0xFE000000, 0xFE0003FF);
    EXPECT_EQ(r.steps.command(command_blank_check_data), 0);
    // Now the range ends on the programmed byte itself. An erase would refuse this end, but a
    // blank check is not tied to whole blocks.
    r.steps.range(0xFE000000, 0xFE000400);
    EXPECT_EQ(r.steps.command(command_blank_check_data), blank_check_error);
    // The error bit has to be cleared first; an operation started while it is held would be
    // refused.
    r.steps.reset();
    r.steps.enter(code_pe_mode);
    r.steps.range(0x0, 0x7FFFF);
    EXPECT_EQ(r.steps.command(command_blank_check_code), 0) << "OFS1 left erased";
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

struct ExtraAreaCase {
    Variant variant;
    std::uint8_t code;
    // Addresses of the configuration words the command rewrites. The loop requires that the rest
    // of the area stays as it was.
    std::vector<std::uint32_t> words;
};

TEST(LpChipOperations, EachExtraAreaCommandRewritesItsConfigurationWords) {
    // Code 0x02 depends on the variant: it writes two words on lorin but one on lesta, and both
    // words get the same data.
    const ExtraAreaCase cases[] = {
        {Variant::lorin, 0x02, {0x01010008, 0x01010010}},
        {Variant::lesta, 0x02, {0x01010010}},
        {Variant::lorin, 0x03, {0x01010018}},
        {Variant::lesta, 0x04, {0x01010020}},
        {Variant::lorin, 0x05, {0x01010028}},
        {Variant::lesta, 0x06, {0x01010030}},
    };
    for (const ExtraAreaCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int{c.code});
        Ready r(LpChipConfig{.variant = c.variant});
        // Zeros mark the words that are not touched. They also show that these commands replace a
        // word that is not erased, where a normal program would fail.
        std::ranges::fill(r.chip.flash(config_area_base, config_area_size), 0x00);
        // The second argument sets FASR to select the configuration area; without it an extra-area
        // command is refused.
        r.steps.enter(code_pe_mode, true);
        r.steps.data(0x12345678);
        EXPECT_EQ(r.steps.extra_command(c.code), 0);
        for (std::uint32_t a = config_area_base; a < config_area_base + config_area_size; a += 4) {
            const bool written = std::ranges::find(c.words, a) != c.words.end();
            // Both branches list four int literals, so the two matchers have the same type, as the
            // conditional operator needs.
            EXPECT_THAT(r.chip.flash(a, 4), written ? ElementsAre(0x78, 0x56, 0x34, 0x12) : ElementsAre(0, 0, 0, 0))
                << std::hex << a;
        }
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

struct Refusal {
    const char* name;
    std::uint16_t mode;
    // Passed on to enter, so it has no effect in a row that stays in read mode.
    bool fasr;
    Action act;
    const char* violation;
};

TEST(LpChipRefusals, OperationsInTheWrongModeOrOffTheirBoundariesFailWithTheInternalError) {
    // Returns an action that programs one unit at start. The address is copied into the lambda and
    // split into the two 16-bit registers.
    const auto program_at = [](std::uint32_t start) {
        return [start](Steps& s) {
            s.write(START_LOW, 2, start & 0xFFFF);
            s.write(START_HIGH, 2, start >> 16);
            s.data(0);
            s.command(command_program);
        };
    };
    // The same for a command over a range. The three arguments are copied, since the action runs
    // after this call has ended.
    const auto ranged = [](std::uint8_t code, std::uint32_t start, std::uint32_t end) {
        return [=](Steps& s) {
            s.range(start, end);
            s.command(code);
        };
    };
    const Refusal cases[] = {
        {"program in read mode", read_mode, false, program_at(0x0), "program 0x01 at 0x00000000 refused: the controller is in read mode"},
        {"program with FPMCR for read mode", code_pe_mode, false,
         [&](Steps& s) {
             // Puts FPMCR back to its read value while the entry register stays in code flash P/E
             // mode. The two then disagree, and the program must be refused for that.
             s.sequence(fpmcr_read);
             s.wait(Steps::read_mode_settling_us);
             program_at(0x0)(s);
         },
         "FPMCR holds 0x08 where code flash P/E mode needs 0x02"},
        {"program with FASR on the configuration area", code_pe_mode, true, program_at(0x10000),
         "FASR selects the configuration area"},
        {"program off a 4-byte boundary", code_pe_mode, false, program_at(0x802), "not on a 4-byte write unit boundary"},
        {"program past the code flash", code_pe_mode, false, program_at(0x80000), "no code flash at P/E address 0x00080000"},
        {"data flash program at a code flash address", data_pe_mode, false, program_at(0x0), "no data flash at P/E address"},
        {"erase from inside a block", code_pe_mode, false, ranged(command_sector_erase, 0x400, 0xBFF),
         "the range does not start and end on block boundaries"},
        {"erase to inside a block", data_pe_mode, false, ranged(command_area_erase, 0xFE000000, 0xFE0005FF),
         "the range does not start and end on block boundaries"},
        {"erase ending below its start", code_pe_mode, false, ranged(command_sector_erase, 0x800, 0x7FF),
         "the end address lies below the start address"},
        {"erase past the data flash", data_pe_mode, false, ranged(command_area_erase, 0xFE000000, 0xFE003FFF),
         "the range is not all data flash"},
        {"code flash blank check in data flash mode", data_pe_mode, false,
         ranged(command_blank_check_code, 0xFE000000, 0xFE0003FF), "is not the blank check of data flash P/E mode"},
        {"extra-area command without FASR", code_pe_mode, false, [](Steps& s) { s.extra_command(0x03); },
         "FASR does not select the configuration area"},
        {"extra-area command in data flash mode", data_pe_mode, true, [](Steps& s) { s.extra_command(0x03); },
         "it needs code flash P/E mode, not data flash P/E mode"},
        {"extra-area code 0x07", code_pe_mode, true, [](Steps& s) { s.extra_command(0x07); }, "not an extra-area command"},
        {"a byte that is no command", code_pe_mode, false, [](Steps& s) { s.command(0x05); },
         "flash command register := 0x85: not a command"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Ready sets the right clock figure, so no clock violation is added to the single line
        // expected below.
        Ready r;
        // The bytes at address 0 are therefore not erased. A program there in the wrong mode must
        // still be refused for the mode, with that as its only line.
        std::ranges::fill(r.chip.flash(0x0, 0x1000), 0x00);
        if (c.mode != read_mode) r.steps.enter(c.mode, c.fasr);
        c.act(r.steps);
        // Only this bit is tested; others may be set with it.
        EXPECT_EQ(r.steps.errors() & internal_error, internal_error);
        ASSERT_EQ(r.chip.violations().size(), 1u);
        EXPECT_THAT(r.chip.violations()[0], HasSubstr(c.violation));
        for (const Operation& operation : r.chip.operations()) EXPECT_FALSE(operation.carried_out);
        // A refused erase that took effect would show here as 0xFF. The data flash and the
        // configuration area below are checked the other way round, as still erased.
        EXPECT_THAT(r.chip.flash(0x0, 0x1000), Each(0x00));
        EXPECT_THAT(r.chip.flash(0x40100000, 0x2000), Each(0xFF));
        EXPECT_THAT(r.chip.flash(config_area_base, config_area_size), Each(0xFF));
    }
}

TEST(LpChipRefusals, ProgrammingBytesThatAreNotErasedFailsWithTheProgramErrorBit) {
    Ready r;
    // Clears one bit in the third byte of the unit at 0x804, which is enough to refuse the whole
    // unit.
    r.chip.flash(0x806, 1)[0] = 0xFE;
    r.steps.enter(code_pe_mode);
    r.steps.write(START_LOW, 2, 0x804);
    r.steps.write(START_HIGH, 2, 0);
    r.steps.data(0);
    // Compares the full value, so the internal error bit must stay clear: this refusal is reported
    // by the program error alone.
    EXPECT_EQ(r.steps.command(command_program), program_error);
    EXPECT_THAT(r.chip.flash(0x804, 4), ElementsAre(0xFF, 0xFF, 0xFE, 0xFF));
    EXPECT_THAT(r.chip.violations(), ElementsAre("program 0x01 at 0x00000804 refused: the bytes are not erased"));
}

TEST(LpChipErrors, AnErrorKeepsOperationsFromTakingEffectUntilTheReset) {
    Ready r;
    std::ranges::fill(r.chip.flash(0x0, 0x800), 0x00);
    r.steps.enter(code_pe_mode);
    // Raises the internal error that holds back the two erases below, both of them correct in
    // themselves.
    r.steps.command(0x05);
    r.steps.range(0x0, 0x7FF);
    r.steps.command(command_sector_erase);
    r.steps.command(command_sector_erase);
    EXPECT_EQ(r.chip.flash(0x0, 1)[0], 0x00);
    EXPECT_THAT(r.chip.violations(), ElementsAre(HasSubstr("not a command"))) << "one line per fault";

    r.steps.reset();
    EXPECT_EQ(r.steps.errors(), 0);
    // Works without a new range or mode entry, so the reset clears the errors but keeps the
    // address registers and the mode.
    EXPECT_EQ(r.steps.command(command_sector_erase), 0);
    EXPECT_EQ(r.chip.flash(0x0, 1)[0], 0xFF);

    r.chip.set_internal_fault(true);
    r.steps.reset();
    EXPECT_EQ(r.steps.errors(), internal_error) << "a standing fault outlives the reset";
    // Taking the fault away clears the error at once, with no further reset.
    r.chip.set_internal_fault(false);
    EXPECT_EQ(r.steps.errors(), 0);
}

// An operation started while an error is held is refused with the internal
// error, whichever error bit was held: a driver that tests only the bit of its
// own operation and the internal error still sees the refusal.
TEST(LpChipErrors, AnOperationStartedWhileAnErrorIsHeldFailsWithTheInternalError) {
    Ready r;
    std::ranges::fill(r.chip.flash(0x0, 0x800), 0x00);
    // Makes the first program fail by injection, so that the program error is held while the
    // internal error is not.
    r.chip.set_fault_plan({.program_error_at = 1});
    r.steps.enter(code_pe_mode);
    // Outside the zeroed block and erased, so this program has no reason of its own to fail.
    r.steps.write(START_LOW, 2, 0x1000);
    r.steps.write(START_HIGH, 2, 0);
    r.steps.data(0);
    EXPECT_EQ(r.steps.command(command_program), program_error);
    r.steps.range(0x0, 0x7FF);
    // The held bit stays and the internal error joins it. The range is correct, so the held error
    // is the only reason for the refusal.
    EXPECT_EQ(r.steps.command(command_sector_erase), program_error | internal_error)
        << "no reset between: the erase is refused and says so";
    EXPECT_EQ(r.chip.flash(0x0, 1)[0], 0x00);
    EXPECT_FALSE(r.chip.operations().back().carried_out);
    r.steps.reset();
    EXPECT_EQ(r.steps.command(command_sector_erase), 0);
    EXPECT_EQ(r.chip.flash(0x0, 1)[0], 0xFF);
}

TEST(LpChipHandshake, StatusBitsFollowTheTimingAndTheHandshakeOrderIsChecked) {
    LpChipConfig config{};
    // After a start, two reads still show 0 and the third shows done. After the clear, one read
    // still shows done and the next shows 0.
    config.controller_timing = {.done_flag_drop = 0, .done_after_reads = 2, .cleared_after_reads = 1};
    Ready r(config);
    r.steps.enter(data_pe_mode);
    r.steps.range(0xFE000000, 0xFE0003FF);
    // 0x84 is operation code 0x04 with the start bit 0x80. It is written directly so that the
    // status reads can be counted.
    r.steps.write(COMMAND, 1, 0x84);
    EXPECT_EQ(r.steps.read(OPERATION_STATUS, 1), 0u);
    EXPECT_EQ(r.steps.read(OPERATION_STATUS, 1), 0u);
    EXPECT_EQ(r.steps.read(OPERATION_STATUS, 1), operation_done);
    // The end of the handshake takes two writes, once done was seen: first the code without its
    // start bit, then 0.
    r.steps.write(COMMAND, 1, 0x04);
    r.steps.write(COMMAND, 1, 0x00);
    EXPECT_EQ(r.steps.read(OPERATION_STATUS, 1), operation_done);
    EXPECT_EQ(r.steps.read(OPERATION_STATUS, 1), 0u);
    EXPECT_THAT(r.chip.violations(), IsEmpty());

    // The same handshake done wrongly, with no status read in between. The first start is
    // accepted; each of the four writes after it leaves one line, in this order.
    r.steps.write(COMMAND, 1, 0x84);
    r.steps.write(COMMAND, 1, 0x84);
    r.steps.write(COMMAND, 1, 0x06);
    r.steps.write(COMMAND, 1, 0x04);
    r.steps.write(COMMAND, 1, 0x00);
    EXPECT_THAT(r.chip.violations(),
                ElementsAre("flash command register := 0x84 ignored: the previous operation is not cleared",
                            "flash command register := 0x06 ignored: neither a start, the running operation's code nor 0",
                            "flash command register := 0x04: written before the operation was seen complete",
                            "flash command register := 0x00: cleared before the operation was seen complete"));
}

TEST(LpChipFaults, EachFaultFallsOnItsOperation) {
    Ready r;
    r.steps.enter(data_pe_mode);
    // Erase and program errors count operations of their own kind, from 1. The illegal state
    // counts operations of both kinds: two erases and three programs make the last program the
    // fifth.
    r.chip.set_fault_plan({.erase_error_at = 2, .program_error_at = 1, .illegal_state_at = 5});
    r.steps.range(0xFE000000, 0xFE0003FF);
    EXPECT_EQ(r.steps.command(command_sector_erase), 0);
    EXPECT_EQ(r.steps.command(command_sector_erase), erase_error);
    r.steps.reset();
    // Only the low half is written. The high half still holds 0xFE00 from the range above, so the
    // start is the first data flash byte.
    r.steps.write(START_LOW, 2, 0);
    r.steps.data(0);
    EXPECT_EQ(r.steps.command(command_program), program_error);
    r.steps.reset();
    r.steps.data(0);
    EXPECT_EQ(r.steps.command(command_program), 0);
    r.steps.data(0);
    EXPECT_EQ(r.steps.command(command_program), internal_error);
    EXPECT_THAT(r.chip.violations(), IsEmpty()) << "injected faults are the chip's, not the caller's";

    r.steps.reset();
    // A new plan counts from 1 again: it hits the next operation, although five have already run.
    r.chip.set_fault_plan({.never_ready_at = 1});
    r.steps.write(COMMAND, 1, 0x84);
    // Done is never shown for this operation, so the wait has to run out and return false.
    EXPECT_FALSE(r.steps.wait_status(operation_done, true, 1000));
    r.steps.reset();
    r.steps.range(0xFE000000, 0xFE0003FF);
    EXPECT_EQ(r.steps.command(command_sector_erase), 0) << "the reset ends the hung operation";
}

TEST(LpChipLayout, MapsTheArraysAndThreeRegisterWindows) {
    // A smaller chip of the other variant, with 32 KB of code flash and 2 KB of data flash, to
    // show that the maps follow the configuration.
    LpChip lesta({.variant = Variant::lesta, .code_flash_size = 0x8000, .data_flash_size = 0x800, .ofs1 = 0xFFFFCFFF});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mapped;
    // Copied into pairs so that one matcher can compare bases and sizes together, in order. The
    // 0x800 bytes of data flash appear in a mapping of 0x1000, so a mapping can be larger than its
    // array.
    for (const emu::DirectMemory& m : lesta.memories()) mapped.emplace_back(m.base, m.size);
    EXPECT_THAT(mapped, ElementsAre(std::pair{0x0u, 0x8000u}, std::pair{0x01010000u, 0x1000u},
                                    std::pair{0x40100000u, 0x1000u}));
    std::vector<std::uint32_t> windows;
    for (const emu::RegisterWindow& w : lesta.windows()) windows.push_back(w.base);
    EXPECT_THAT(windows, ElementsAre(0x4001E000u, 0x407EC000u, 0x407EF000u));
    // The configured word 0xFFFFCFFF is placed in the code flash, lowest byte first.
    EXPECT_THAT(lesta.flash(ofs1_address, 4), ElementsAre(0xFF, 0xCF, 0xFF, 0xFF));
    // Field 4 of this word would give 48 MHz from HOCO; 8 MHz shows that the chip starts on MOCO.
    EXPECT_EQ(lesta.system_clock_hz(), 8'000'000u);

    // The value is the right key, but the width is wrong. Such an access is reported as a stop
    // reason, which names the register, its address and the allowed width.
    lesta.write(MODE_KEY.address, 2, 0xA5);
    EXPECT_EQ(lesta.take_stop_reason(), "16-bit write to flash mode key register (0x407EC180): the register is written 8-bit");
    // The earlier reason was taken, so the text below belongs to this read alone.
    lesta.read(COMMAND.address, 1);
    EXPECT_EQ(lesta.take_stop_reason(), "8-bit read of flash command register (0x407EC114): the register is write-only");
}

}  // namespace
}  // namespace orvel::chips::low_power::test
