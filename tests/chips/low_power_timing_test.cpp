// SPDX-License-Identifier: Apache-2.0
// What the low-power chip asks of time and order: the gaps after the FPMCR
// sequences and the data flash entry, P/E mode changes that take time and
// close the arrays, FISR taken in a P/E mode, the write data and addresses
// written before a command, the done flag's drop after a cleared command,
// operating mode transitions, and the core clock within its mode's maximum
// at every clock or mode register write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "low_power_driver_script.hpp"

namespace orvel::chips::low_power::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Action = std::function<void(Steps&)>;

// Starts the controller with FISR already at 7, the figure set_clock_figure defaults to for the 8
// MHz clock. Tests that write the entry register by hand, or a Steps without a figure, can then
// start operations without also tripping the clock figure check.
LpChipConfig figure_7() {
    LpChipConfig config{};
    config.controller.fisr = 7;
    return config;
}

// One row runs before, lets waited_us of emulated time pass and then runs next on a fresh chip.
// With too_short set the row expects exactly one violation, otherwise none, so before must not
// break a rule of its own.
struct GapCase {
    const char* name;
    Action before;      // up to the access that asks for the gap
    double waited_us;   // then this long
    Action next;        // then the next access
    bool too_short;
};

// Weighs each settling time from both sides: 15 us passes and 14.9 us fails after the read mode
// sequence, 2 and 1.9 after the code flash one, 1 and 0.9 after the data flash entry.
TEST(LpChipGaps, TheNextAccessAfterASettlingStepWaitsItsTime) {
    const auto entry = [](std::uint8_t mode) {
        return [mode](Steps& s) { s.write(PE_MODE, 2, keyed(pe_mode_key, mode)); };
    };
    const auto read_entry = [](Steps& s) { s.read(PE_MODE, 2); };
    const auto key = [](Steps& s) { s.write(MODE_KEY, 1, fpmcr_unlock_key); };
    // DFLCTL is set before the entry write, as enter() does it, so the entry write is the last
    // access and the 1 us gap counts from there. Swapping the two would make the DFLCTL write
    // itself the access that comes too early.
    const auto data_entry = [](Steps& s) {
        s.write(DFLCTL, 1, 1);
        s.write(PE_MODE, 2, keyed(pe_mode_key, 0x80));
    };
    // The FPMCR sequence follows the entry write with no wait, which the last row of the table
    // shows to be allowed for code flash. The gap under test therefore starts at the sequence's
    // final FPMCR write.
    const auto code_sequence = [](Steps& s) {
        s.write(PE_MODE, 2, keyed(pe_mode_key, 0x01));
        s.sequence(fpmcr_code_pe);
    };
    const GapCase cases[] = {
        {"read mode: 15 us", [](Steps& s) { s.sequence(fpmcr_read); }, 15, entry(0x00), false},
        {"read mode: 14.9 us", [](Steps& s) { s.sequence(fpmcr_read); }, 14.9, entry(0x00), true},
        {"read mode, any access", [](Steps& s) { s.sequence(fpmcr_read); }, 14.9, [](Steps& s) { s.read(FASR, 1); }, true},
        {"code flash P/E mode: 2 us", code_sequence, 2, read_entry, false},
        {"code flash P/E mode: 1.9 us", code_sequence, 1.9, read_entry, true},
        {"data flash entry: 1 us", data_entry, 1, key, false},
        {"data flash entry: 0.9 us", data_entry, 0.9, key, true},
        {"code flash entry: no gap", entry(0x01), 0, key, false},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        LpChip chip;
        Steps steps{chip};
        c.before(steps);
        steps.wait(c.waited_us);
        c.next(steps);
        if (c.too_short) {
            // ElementsAre with one matcher asks for exactly one entry, so a second violation from
            // the same access, or one from a later access in next, would fail the case too.
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::wait_too_short));
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("which needs")));
        } else {
            EXPECT_THAT(chip.violations(), IsEmpty());
        }
    }
}

// Both reads fall inside the 15 us after the sequence, since no time is let pass, yet the count
// stays at one: the first access uses up the gap check, whether or not it came too early.
TEST(LpChipGaps, OnlyTheNextAccessIsWeighed) {
    LpChip chip;
    Steps steps{chip};
    steps.sequence(fpmcr_read);
    steps.read(FASR, 1);
    steps.read(FASR, 1);
    EXPECT_EQ(chip.violations().size(), 1u);
}

// The entry write starts a change that takes 10 us, and the register keeps showing the old mode
// until then. Drivers that poll it rely on this, so the test reads it at 0, 9.9 and 10 us.
TEST(LpChipPeModeChange, TheEntryRegisterShowsTheModeBeforeUntilTheChangeIsDone) {
    LpChip chip(figure_7());
    Steps steps{chip};
    steps.write(PE_MODE, 2, keyed(pe_mode_key, 0x01));
    EXPECT_EQ(steps.read(PE_MODE, 2), read_mode);
    EXPECT_TRUE(chip.pe_mode_changing());
    steps.wait(9.9);
    EXPECT_EQ(steps.read(PE_MODE, 2), read_mode);
    // Brings the total since the entry write to 9.9 + 0.1 = 10 us, the first moment at which the
    // new mode may show.
    steps.wait(0.1);
    EXPECT_EQ(steps.read(PE_MODE, 2), code_pe_mode);
    EXPECT_FALSE(chip.pe_mode_changing());
    steps.write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
    // The write before this one is taken, because the first change is done, and starts the change
    // back to read mode. This one finds that change still running and is the single violation,
    // even though it asks for the same mode.
    steps.write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::mode_change_in_progress));
}

TEST(LpChipPeModeChange, AnOperationStartedBeforeTheChangeIsDoneIsRefused) {
    LpChip chip(figure_7());
    Steps steps{chip};
    // The FPMCR sequence and its 2 us come before the entry write here, the reverse of enter().
    // That leaves no wait after the entry write, so its change is still running when the erase is
    // started.
    steps.sequence(fpmcr_code_pe);
    steps.wait(2);
    steps.write(PE_MODE, 2, keyed(pe_mode_key, 0x01));
    steps.write(FASR, 1, 0);
    steps.range(0x800, 0xFFF);
    // Filled with zeros so that an erase that was carried out after all would show, as erased
    // flash does not read as zero here. The check on the first byte below depends on this.
    std::ranges::fill(chip.flash(0x800, 0x800), 0x00);
    // The handshake polls at most 100 times at 0.1 us, about 10 us for each edge of the done flag,
    // so a refused command cannot hang the test. The mask leaves other error bits out of the
    // comparison.
    EXPECT_EQ(steps.command(command_sector_erase) & internal_error, internal_error);
    EXPECT_FALSE(chip.operations().back().carried_out);
    EXPECT_EQ(chip.flash(0x800, 1)[0], 0x00);
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::mode_change_in_progress));
    EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("the change to code flash P/E mode is in progress")));
}

// read_of_closed_memory gives true where the array may be read, and gives false and records a
// flash_read_closed violation where it may not. Both conditions are taken away and restored one at
// a time: FPMCR set for read mode, and the entry register settled in read mode.
TEST(LpChipPeModeChange, TheArraysAreReadableOnlySettledInReadModeWithFpmcrForIt) {
    LpChip chip;
    Steps steps{chip};
    EXPECT_TRUE(chip.read_of_closed_memory(0x0)) << "read mode at reset";
    steps.enter(code_pe_mode);
    EXPECT_FALSE(chip.read_of_closed_memory(0x0)) << "code flash P/E mode";
    steps.write(MODE_KEY, 1, fpmcr_unlock_key);  // the sequence of read mode, step by step
    steps.write(FPMCR, 1, fpmcr_read);
    steps.write(FPMCR, 1, static_cast<std::uint8_t>(~fpmcr_read));
    steps.write(FPMCR, 1, fpmcr_read);
    // With the settling time over, FPMCR can no longer be the reason the next read is refused,
    // which leaves the entry register alone. The wait also keeps the entry write below from
    // breaking the 15 us gap.
    steps.wait(Steps::read_mode_settling_us);
    EXPECT_FALSE(chip.read_of_closed_memory(0x40100000)) << "FPMCR for read mode, the entry register still in P/E mode";
    steps.write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
    EXPECT_FALSE(chip.read_of_closed_memory(0x0)) << "while the change runs";
    steps.wait(Steps::pe_mode_change_us);
    EXPECT_TRUE(chip.read_of_closed_memory(0x0));
    // One entry for each of the three refused reads. The permitted reads at the start and the end
    // add nothing, and neither do the register steps between them.
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::flash_read_closed, Violation::flash_read_closed,
                                                    Violation::flash_read_closed));
}

// Steps is built without a figure here, so enter() leaves FISR alone and the only write is the one
// the case makes. A figure given to Steps would be written again after the entry and hide the
// difference between the two cases.
TEST(LpChipFigure, FisrTakesEffectOnlyWhenWrittenInAPeMode) {
    const struct {
        const char* name;
        bool written_in_pe_mode;
        const char* violation;
    } cases[] = {
        {"written in P/E mode", true, nullptr},
        {"written in read mode", false, "FISR holds clock figure 0 in force"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LpChip chip;  // FISR 0 at reset
        Steps steps{chip};
        if (!c.written_in_pe_mode) steps.write(FISR, 1, 7);
        steps.enter(data_pe_mode);
        if (c.written_in_pe_mode) steps.write(FISR, 1, 7);
        steps.range(0xFE000000, 0xFE0003FF);
        steps.command(command_sector_erase);
        // The register holds 7 in both cases, so reading it back cannot tell whether the figure is
        // in force. Only the erase brings that out, by the violation naming figure 0.
        EXPECT_EQ(chip.controller_registers().fisr, 7u);
        if (c.violation == nullptr) {
            EXPECT_THAT(chip.violations(), IsEmpty());
        } else {
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::clock_figure_wrong));
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr(c.violation)));
        }
    }
}

// An error bit outlasts the return to read mode, and a flash reset made there does not clear it. A
// driver has to reset the controller before it leaves the P/E mode.
TEST(LpChipErrors, TheFlashResetIsTakenOnlyInAPeMode) {
    for (const bool in_pe_mode : {true, false}) {
        SCOPED_TRACE(in_pe_mode ? "in code flash P/E mode" : "in read mode");
        LpChip chip(figure_7());
        Steps steps{chip, 7};
        steps.enter(code_pe_mode);
        steps.command(0x05);  // no command: the internal error
        if (!in_pe_mode) steps.read_mode();
        // Drops whatever the unknown command recorded, so that the checks below see the reset's
        // own violations only. The error status is not touched by this, as the read mode case
        // still finds it set.
        chip.clear_violations();
        steps.reset();
        if (in_pe_mode) {
            EXPECT_EQ(steps.errors(), 0);
            EXPECT_THAT(chip.violations(), IsEmpty());
        } else {
            EXPECT_EQ(steps.errors(), internal_error);
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::request_refused));
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("resets only in a P/E mode")));
        }
    }
}

// act runs after the entry into mode and has to start at least one command, since the test looks
// at the last operation. problem is a part of the violation's text, not the whole of it.
struct OrderCase {
    const char* name;
    std::uint16_t mode;
    bool config_area;
    Action act;
    const char* problem;  // nullptr: carried out
};

// Each refused row breaks one rule only and expects one sequence_broken violation with the
// internal error. A refused command is still listed among the operations, with carried_out false.
TEST(LpChipOrder, ACommandNeedsItsDataLowThenHighAndItsAddressesWrittenSinceTheEntry) {
    // The inner lambda copies the halves and the flag, because it runs long after this call has
    // returned. Capturing by reference would leave it with dead parameters.
    const auto halves = [](std::uint16_t low, std::uint16_t high, bool high_first) {
        return [=](Steps& s) {
            if (high_first) s.write(DATA_HIGH, 2, high);
            s.write(DATA_LOW, 2, low);
            if (!high_first) s.write(DATA_HIGH, 2, high);
        };
    };
    // Setting low or high to false leaves that half of the address unwritten since the entry,
    // which is enough to make the whole start address count as missing.
    const auto start = [](std::uint32_t at, bool low = true, bool high = true) {
        return [=](Steps& s) {
            if (low) s.write(START_LOW, 2, at & 0xFFFF);
            if (high) s.write(START_HIGH, 2, at >> 16);
        };
    };
    // The steps are copied into a vector because an initializer_list does not own its elements:
    // they are gone once the table row has been built, while the lambda runs later in the loop.
    const auto then = [](std::initializer_list<Action> steps) {
        return [steps = std::vector<Action>(steps)](Steps& s) {
            for (const Action& step : steps) step(s);
        };
    };
    const auto command = [](std::uint8_t code) { return [code](Steps& s) { s.command(code); }; };
    const auto extra = [](std::uint8_t code) { return [code](Steps& s) { s.extra_command(code); }; };
    // A code flash unit needs both halves, low first: 0x2211 then 0x4433 make the word 0x44332211.
    // A data flash byte needs the low half alone. A command uses up the data, so repeating it
    // without a new write is refused, as the row with two program commands shows.
    const OrderCase cases[] = {
        {"a code flash unit", code_pe_mode, false, then({start(0x800), halves(0x2211, 0x4433, false), command(0x01)}), nullptr},
        {"high halfword first", code_pe_mode, false, then({start(0x800), halves(0x2211, 0x4433, true), command(0x01)}),
         "the write data's high halfword was written before its low one"},
        {"no data", code_pe_mode, false, then({start(0x800), command(0x01)}), "no write data written since the last command"},
        {"the low halfword alone", code_pe_mode, false,
         then({start(0x800), [](Steps& s) { s.write(DATA_LOW, 2, 0x2211); }, command(0x01)}),
         "no write data written since the last command"},
        {"a data flash byte: the low halfword alone", data_pe_mode, false,
         then({start(0xFE000000), [](Steps& s) { s.write(DATA_LOW, 2, 0x11); }, command(0x01)}), nullptr},
        {"the data of the unit before", code_pe_mode, false,
         then({start(0x800), halves(1, 2, false), command(0x01), command(0x01)}),
         "no write data written since the last command"},
        {"an extra-area unit high first", code_pe_mode, true, then({halves(1, 2, true), extra(0x03)}),
         "the write data's high halfword was written before its low one"},
        {"no start address high half", code_pe_mode, false,
         then({start(0x800, true, false), halves(1, 2, false), command(0x01)}),
         "the start address was not written since code flash P/E mode was entered"},
        {"no end address", code_pe_mode, false, then({start(0x800), command(command_sector_erase)}),
         "the end address was not written since code flash P/E mode was entered"},
        {"an erase range", code_pe_mode, false,
         then({[](Steps& s) { s.range(0x800, 0xFFF); }, command(command_sector_erase)}), nullptr},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        LpChip chip(figure_7());
        Steps steps{chip, 7};
        steps.range(0x800, 0xFFF);  // before the entry: does not count
        steps.enter(c.mode, c.config_area);
        c.act(steps);
        // Has to be an ASSERT, since back() on an empty list is undefined behaviour.
        ASSERT_FALSE(chip.operations().empty());
        if (c.problem == nullptr) {
            EXPECT_TRUE(chip.operations().back().carried_out);
            EXPECT_THAT(chip.violations(), IsEmpty());
        } else {
            EXPECT_FALSE(chip.operations().back().carried_out);
            EXPECT_EQ(steps.errors() & internal_error, internal_error);
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::sequence_broken));
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr(c.problem)));
        }
    }
}

// The start address is written once and the controller moves it on by 4 bytes a unit: 0x800,
// 0x804, then 0x808 for the third. The data does not carry over and is written anew for each unit.
TEST(LpChipOrder, AProgramRunGoesOnFromTheAddressTheControllerAdvancedTo) {
    LpChip chip(figure_7());
    Steps steps{chip, 7};
    steps.enter(code_pe_mode);
    steps.write(START_LOW, 2, 0x800);
    steps.write(START_HIGH, 2, 0);
    for (std::uint32_t unit = 0; unit < 3; ++unit) {
        steps.data(unit);
        EXPECT_EQ(steps.command(command_program), 0);
    }
    EXPECT_EQ(chip.operations().back().start, 0x808u);
    EXPECT_THAT(chip.violations(), IsEmpty());
}

struct DropCase {
    const char* name;
    bool config_area;  // the operation cleared: an extra-area command, else a program
    Action next;       // then, after the wait
};

// What a step changes: the operations started, the mode and FPMCR.
auto outcome(const LpChip& chip) {
    // Compared as a whole, so a refused step must leave all three parts alone. In the entry
    // register case only pe_mode() can differ, and it is looked at right after the write, so it
    // has to give the new mode before the change is done.
    return std::tuple{chip.operations().size(), chip.pe_mode(), chip.controller_registers().fpmcr};
}

TEST(LpChipDoneFlag, DropsAMicrosecondAfterTheClearAndUntilThenNoCommandStartsAndNoModeChanges) {
    // Only starts the command and does not finish the handshake, so the count of operations is
    // compared straight after the start. No start address is written, because the controller has
    // moved on to the next unit by itself.
    const auto program = [](Steps& s) {
        s.data(0x44332211);
        s.write(COMMAND, 1, command_start | command_program);
    };
    const auto extra = [](Steps& s) {
        s.data(0x44332211);
        s.write(EXTRA_COMMAND, 1, command_start | 0x03);
    };
    const auto read_entry = [](Steps& s) { s.write(PE_MODE, 2, keyed(pe_mode_key, 0x00)); };
    const auto read_sequence = [](Steps& s) { s.sequence(fpmcr_read); };
    const DropCase cases[] = {
        {"the next program unit", false, program},
        {"the next extra-area command", true, extra},
        {"the entry register", false, read_entry},
        {"the FPMCR sequence", true, read_sequence},
    };
    for (const DropCase& c : cases) {
        for (const double waited : {0.9, 1.0}) {
            SCOPED_TRACE(::testing::Message() << c.name << " after " << waited << " us");
            LpChip chip(figure_7());
            Steps steps{chip, 7};
            steps.enter(code_pe_mode, c.config_area);
            steps.write(START_LOW, 2, 0x800);
            steps.write(START_HIGH, 2, 0);
            steps.data(0x44332211);
            const Register& reg = c.config_area ? EXTRA_COMMAND : COMMAND;
            const std::uint8_t code = c.config_area ? 0x03 : command_program;
            const std::uint8_t done = c.config_area ? extra_operation_done : operation_done;
            // The handshake is written out because command() would itself wait for the flag to
            // drop, and then there would be no moment left at which it is still set.
            steps.write(reg, 1, command_start | code);
            ASSERT_TRUE(steps.wait_status(done, true));
            steps.write(reg, 1, code);
            steps.write(reg, 1, 0x00);
            steps.wait(waited);
            // False for 0.9 us and true for 1.0 us. It selects the expected result for the flag as
            // well as for the step that follows.
            const bool dropped = waited >= Steps::done_flag_drop_us;
            EXPECT_EQ((steps.read(OPERATION_STATUS, 1) & done) == 0, dropped);
            ASSERT_THAT(chip.violations(), IsEmpty()) << "the operation before";
            const auto before = outcome(chip);
            c.next(steps);
            if (dropped) {
                EXPECT_NE(outcome(chip), before) << "taken";
                EXPECT_THAT(chip.violations(), IsEmpty());
            } else {
                EXPECT_EQ(outcome(chip), before) << "nothing changed";
                EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::request_refused));
                EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("has not yet dropped")));
            }
        }
    }
}

// The value comes before the width here, while Steps::write takes the width first. Swapping them
// in a row would still compile. The register is held by reference and must outlive the table.
struct TransitionCase {
    const char* name;
    const Register& written;  // during an OPCCR transition
    std::uint32_t value;
    unsigned width;
};

// The OPCCR write opens a transition of 30 us. At 29.9 us each of the listed writes is recorded as
// a violation, at 30 us none is, and this covers the flash entry register as well as the clock
// registers.
TEST(LpChipModeTransitions, HoldClockSwitchesModeWritesAndTheEntryRegisterUntilDone) {
    const TransitionCase cases[] = {
        {"SOPCCR", SOPCCR, 1, 1},
        {"OPCCR", OPCCR, 0, 1},
        {"SCKSCR", SCKSCR, 3, 1},
        {"SCKDIVCR", SCKDIVCR, 0x01000101, 4},
        {"the entry register", PE_MODE, keyed(pe_mode_key, 0x01), 2},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const double waited : {29.9, 30.0}) {
            LpChipConfig config{};
            config.clock.prcr = 0x03;
            LpChip chip(config);
            Steps steps{chip};
            steps.write(OPCCR, 1, 1);  // middle-speed: 8 MHz is within it
            steps.wait(waited);
            steps.write(c.written, c.width, c.value);
            if (waited < 30) {
                EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::mode_change_in_progress));
                EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("transition is in progress")));
            } else {
                EXPECT_THAT(chip.violations(), IsEmpty());
            }
        }
    }
}

TEST(LpChipModeTransitions, AnOperationStartedDuringOneIsRefused) {
    LpChipConfig config = figure_7();
    config.clock.prcr = 0x03;
    LpChip chip(config);
    Steps steps{chip, 7};
    // The entry has to come first, since an entry write during the transition would itself be a
    // violation. The transition is then opened just before the erase, well within its 30 us.
    steps.enter(data_pe_mode);
    steps.range(0xFE000000, 0xFE0003FF);
    steps.write(SOPCCR, 1, 0);  // the mode it is in: a transition all the same
    // The erase is addressed at 0xFE000000, but the same data flash bytes are looked at through
    // 0x40100000. Filling them with zeros makes an erase that ran after all visible.
    std::ranges::fill(chip.flash(0x40100000, 0x400), 0x00);
    EXPECT_EQ(steps.command(command_sector_erase) & internal_error, internal_error);
    EXPECT_EQ(chip.flash(0x40100000, 1)[0], 0x00);
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::mode_change_in_progress));
    EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("refused: an SOPCCR mode transition is in progress")));
}

struct CoreClockCase {
    const char* name;
    std::uint8_t opccr;
    std::uint8_t sckscr;  // written, from MOCO undivided
    std::uint32_t sckdivcr;
    std::uint32_t main_osc_hz;
    std::uint32_t ofs1;
    const char* violation;  // nullptr: within the mode's maximum
};

TEST(LpChipCoreClock, EveryClockOrModeWriteKeepsTheCoreWithinTheModesMaximum) {
    // The shift binds tighter than the or, so 0x5000 goes into the cleared bits 12 to 14 and gives
    // 0xFFFFDFFF.
    constexpr std::uint32_t hoco_64 = 0xFFFF8FFF | 5u << 12;
    // The top byte of SCKDIVCR halves the core clock that many times: 64 MHz with 1 gives 32 MHz,
    // over the 24 MHz of mode 1, and 8 MHz with 2 gives 2 MHz, just allowed in mode 3. A clock
    // equal to the maximum passes, one above it does not.
    const CoreClockCase cases[] = {
        {"64 MHz HOCO in mode 0", 0, 0, 0, 12'000'000, hoco_64, nullptr},
        {"64 MHz main oscillator in mode 0", 0, 3, 0, 64'000'000, 0xFFFFFFFF, nullptr},
        {"65 MHz main oscillator in mode 0", 0, 3, 0, 65'000'000, 0xFFFFFFFF,
         "SCKSCR := 0x3: the core clock of 65000000 Hz exceeds the 64000000 Hz of operating mode 0"},
        {"24 MHz in mode 1", 1, 3, 0, 24'000'000, 0xFFFFFFFF, nullptr},
        {"32 MHz in mode 1", 1, 0, 0x01000000, 12'000'000, hoco_64, "exceeds the 24000000 Hz of operating mode 1"},
        {"4 MHz in mode 2", 2, 3, 0, 4'000'000, 0xFFFFFFFF, nullptr},
        {"8 MHz MOCO in mode 3", 3, 1, 0, 12'000'000, 0xFFFFFFFF, "exceeds the 2000000 Hz of operating mode 3"},
        {"2 MHz in mode 3", 3, 3, 0x02000000, 8'000'000, 0xFFFFFFFF, nullptr},
    };
    for (const CoreClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        LpChipConfig config{.main_osc_hz = c.main_osc_hz, .ofs1 = c.ofs1};
        config.clock.prcr = 0x03;
        config.clock.hococr = 0;
        config.clock.sckscr = 2;  // from the sub-clock, within every mode
        // The mode is preset and not written through OPCCR, because such a write would open a
        // transition and the clock writes below would be reported for that instead.
        config.clock.opccr = c.opccr;
        LpChip chip(config);
        Steps steps{chip};
        steps.wait(50);  // HOCO settled
        // The divider goes in while the slow sub-clock still runs, so this write cannot exceed a
        // maximum. If a row does go over, it is the source switch that is reported, and just once.
        steps.write(SCKDIVCR, 4, c.sckdivcr);
        steps.write(SCKSCR, 1, c.sckscr);
        if (c.violation == nullptr) {
            EXPECT_THAT(chip.violations(), IsEmpty());
        } else {
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::clock_over_mode_maximum));
            EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr(c.violation)));
        }
    }
}

// The order of source and divider decides: the same two writes the other way
// round pass through a clock over the mode's maximum.
TEST(LpChipCoreClock, SwitchingSourceAndDividerInTheWrongOrderIsCaught) {
    // With the divider first, MOCO arrives already divided by 4 and the core runs at 2 MHz, the
    // most that mode 3 allows. With the source first, it runs at 8 MHz until the divider is
    // written.
    for (const bool divider_first : {true, false}) {
        SCOPED_TRACE(divider_first ? "divider first" : "source first");
        LpChipConfig config{};
        config.clock.prcr = 0x03;
        config.clock.sckscr = 2;  // 32 768 Hz in low-speed mode
        config.clock.opccr = 3;
        LpChip chip(config);
        Steps steps{chip};
        if (divider_first) steps.write(SCKDIVCR, 4, 0x02000202);
        steps.write(SCKSCR, 1, 1);  // MOCO: 8 MHz undivided
        if (!divider_first) steps.write(SCKDIVCR, 4, 0x02000202);
        // Both orders end at the same 2 MHz, so the final state cannot tell them apart and only
        // the recorded violation does. It also shows that the write over the maximum is reported
        // but still takes effect.
        EXPECT_EQ(chip.system_clock_hz(), 2'000'000u);
        if (divider_first)
            EXPECT_THAT(chip.violations(), IsEmpty());
        else
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::clock_over_mode_maximum));
    }
}

}  // namespace
}  // namespace orvel::chips::low_power::test
