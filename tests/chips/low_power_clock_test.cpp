// SPDX-License-Identifier: Apache-2.0
// The system clock the low-power clock registers give, the check at every
// operation that the flash may be written at it (mode maximum, FISR figure),
// and the write protection of the clock and mode registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "clock_checks.hpp"
#include "low_power_driver_script.hpp"

namespace orvel::chips::low_power::test {
namespace {

using ::testing::ElementsAre;
using chips::test::expect_stopped_or_unsettled_oscillators_refused;
using ::testing::IsEmpty;

// Clears bits 14:12 and puts the field there, leaving the other bits at 1. The shift binds tighter
// than the OR: field 2 gives 0xFFFF8FFF | 0x2000 = 0xFFFFAFFF.
constexpr std::uint32_t ofs1_with_hoco(std::uint32_t field) { return 0xFFFF8FFF | field << 12; }

// Builds a chip whose clock registers are already set at reset, so no protected write is needed.
// The default OFS1 of all ones holds HOCO field 7, which gives no frequency, so a case that runs
// from HOCO has to pass its own word.
LpChipConfig clocked(std::uint8_t sckscr, std::uint32_t sckdivcr = 0, std::uint32_t ofs1 = 0xFFFFFFFF,
                     std::uint8_t opccr = 0, std::uint32_t main_osc_hz = 12'000'000) {
    LpChipConfig config{.main_osc_hz = main_osc_hz, .ofs1 = ofs1};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    config.clock.opccr = opccr;
    // 0 keeps HOCO running; hoco_stopped below sets 1 for the opposite.
    config.clock.hococr = 0;
    return config;
}

struct ClockCase {
    const char* name;
    LpChipConfig config;
    // Empty when the registers select no usable clock; a frequency of 0 is not used for that.
    std::optional<std::uint64_t> hz;
};

TEST(LpChipClock, SystemClockFromTheClockRegisters) {
    // The divider is a power of two from bits 26:24 of SCKDIVCR: 0x02000202 holds 2 there, so 8
    // MHz / 4 = 2 MHz, and 0x01000101 turns the 64 MHz of HOCO field 5 into 32 MHz.
    const ClockCase cases[] = {
        {"MOCO", clocked(1), 8'000'000},
        {"MOCO by 4", clocked(1, 0x02000202), 2'000'000},
        {"bits 31:27 are no divider", clocked(1, 0xF8000000), 8'000'000},
        {"divider field 7 selects none", clocked(1, 0x07000000), std::nullopt},
        {"HOCO field 0", clocked(0, 0, ofs1_with_hoco(0)), 24'000'000},
        {"HOCO field 2", clocked(0, 0, ofs1_with_hoco(2)), 32'000'000},
        {"HOCO field 4", clocked(0, 0, ofs1_with_hoco(4)), 48'000'000},
        {"HOCO field 5 by 2", clocked(0, 0x01000101, ofs1_with_hoco(5)), 32'000'000},
        {"HOCO field 3", clocked(0, 0, ofs1_with_hoco(3)), std::nullopt},
        {"HOCO field 7", clocked(0), std::nullopt},
        {"code 2", clocked(2), 32'768},
        {"code 4", clocked(4), 32'768},
        {"main oscillator", clocked(3, 0, 0xFFFFFFFF, 0, 12'500'000), 12'500'000},
        {"code 5", clocked(5), std::nullopt},
    };
    for (const ClockCase& c : cases) {
        LpChip chip(c.config);
        EXPECT_EQ(chip.system_clock_hz(), c.hz) << c.name;
    }
}

TEST(LpChipClock, TheHocoFrequencyIsTheOneOfs1GaveAtReset) {
    // Starts at 24 MHz from field 0. The erase below turns the word into all ones, field 7, so a
    // chip that looked at the flash again would give no frequency at all.
    LpChip chip(clocked(0, 0, ofs1_with_hoco(0)));
    Steps steps{chip};
    // 24 MHz less one. A wrong figure would add a violation and break the last check.
    steps.set_clock_figure(23);
    steps.enter(code_pe_mode);
    steps.range(0x000, 0x7FF);
    steps.command(command_sector_erase);
    EXPECT_THAT(chip.flash(ofs1_address, 4), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_EQ(chip.system_clock_hz(), 24'000'000u) << "erasing the word changes nothing until a reset";
    EXPECT_THAT(chip.violations(), IsEmpty());
}

struct CheckCase {
    const char* name;
    LpChipConfig config;
    // The figure for the flash clock, in bits 5:0. 0xC7 & 0x3F is 7, so that row passes like a
    // plain 7.
    std::uint8_t fisr;
    std::vector<Violation> kinds;  // none: a clean operation
};

// Takes the configuration by value and returns the changed copy, so these helpers can wrap
// clocked() inside a table row.
LpChipConfig with_sopccr(LpChipConfig config) {
    config.clock.sopccr = 1;
    return config;
}
LpChipConfig hoco_stopped(LpChipConfig config) {
    config.clock.hococr = 1;
    return config;
}
LpChipConfig moco_stopped(LpChipConfig config) {
    config.clock.mococr = 1;
    return config;
}

TEST(LpChipClock, EveryOperationChecksTheModeMaximumAndTheFisrFigure) {
    // Up to 32 MHz the figure is the frequency in MHz, rounded up, less one: 12.5 gives 13 - 1 =
    // 12. Above that it grows by one for 2 MHz: 48 MHz gives 31 + 16 / 2 = 39, 64 MHz gives 47,
    // and 33 MHz still gives 31.
    const CheckCase cases[] = {
        {"8 MHz in mode 0", clocked(1), 7, {}},
        {"figure off by one", clocked(1), 8, {Violation::clock_figure_wrong}},
        {"bits 7:6 of FISR are no figure", clocked(1), 0xC7, {}},
        {"48 MHz in mode 0", clocked(0, 0, ofs1_with_hoco(4)), 39, {}},
        {"33 MHz", clocked(3, 0, 0xFFFFFFFF, 0, 33'000'000), 31, {}},
        {"12.5 MHz rounds up", clocked(3, 0, 0xFFFFFFFF, 0, 12'500'000), 12, {}},
        {"64 MHz in mode 0", clocked(0, 0, ofs1_with_hoco(5)), 47,
         {Violation::clock_over_mode_maximum}},
        {"4 MHz in mode 1", clocked(1, 0x01000101, 0xFFFFFFFF, 1), 3, {}},
        {"8 MHz in mode 1", clocked(1, 0, 0xFFFFFFFF, 1), 7, {Violation::clock_over_mode_maximum}},
        {"2 MHz in mode 2", clocked(1, 0x02000202, 0xFFFFFFFF, 2), 1, {}},
        {"4 MHz in mode 3", clocked(1, 0x01000101, 0xFFFFFFFF, 3), 3, {Violation::clock_over_mode_maximum}},
        {"32 768 Hz", clocked(2), 0, {Violation::flash_clock_out_of_range}},
        {"SOPCCR bit 0", with_sopccr(clocked(1)), 7, {Violation::operating_mode_unfit}},
        {"no source", clocked(6), 7, {Violation::clock_unusable}},
        {"HOCO stopped", hoco_stopped(clocked(0, 0, ofs1_with_hoco(0))), 23, {Violation::clock_unusable}},
        {"MOCO stopped", moco_stopped(clocked(1)), 7, {Violation::clock_unusable}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        LpChip chip(c.config);
        Steps steps{chip};
        // Set before the operation, since the check happens when the operation runs. It comes from
        // the row so that a wrong figure can be tried on purpose.
        steps.set_clock_figure(c.fisr);
        steps.enter(data_pe_mode);
        steps.range(0xFE000000, 0xFE0003FF);
        steps.command(command_sector_erase);
        // Compares the whole list, so an extra violation from the steps before the erase fails the
        // row too. The full log is printed because the kinds alone say little.
        EXPECT_EQ(chip.violation_kinds(), c.kinds) << ::testing::PrintToString(chip.violations());
        EXPECT_TRUE(chip.operations().back().carried_out) << "a wrong clock is reported, not refused";
    }
}

TEST(LpChipClock, ProtectedRegistersIgnoreWritesThatWouldChangeThem) {
    LpChip chip;
    Steps steps{chip};
    steps.write(SCKDIVCR, 4, 0x01000101);
    steps.write(SCKSCR, 1, 1);  // the value it holds: no fault
    // Also the value already held. OPCCR is still protected here, yet this adds no line to the
    // log.
    steps.write(OPCCR, 1, 0);
    steps.write(PRCR, 2, 0x5A03);
    // Opens the clock registers only. SOPCCR below stays protected, while the SCKSCR write after
    // it takes effect.
    steps.write(PRCR, 2, keyed(prcr_key, prcr_clock));
    steps.write(SOPCCR, 1, 1);
    steps.write(SCKSCR, 2, 3);  // the clock change stores a halfword
    EXPECT_EQ(steps.read(SCKDIVCR, 4), 0u);
    EXPECT_EQ(steps.read(SOPCCR, 1), 0u);
    EXPECT_EQ(steps.read(SCKSCR, 1), 3u);
    // The key is not kept: a halfword was written, and only 0x01 reads back.
    EXPECT_EQ(steps.read(PRCR, 2), 0x01u);
    EXPECT_THAT(chip.violation_kinds(),
                ElementsAre(Violation::write_protected, Violation::wrong_key, Violation::write_protected));
}

// Past their time, HOCO start-up and mode transitions still show for the
// reads a test asks for.
TEST(LpChipClock, TransitionsAndHocoStabilityShowForTheConfiguredReads) {
    LpChipConfig config{};
    // PRCR starts open, so the writes below need no key and cannot be ignored as protected.
    config.clock.prcr = 0x03;
    config.clock_timing.hoco_stable_after_reads = 2;
    config.clock_timing.opccr_done_after_reads = 1;
    config.clock_timing.sopccr_done_after_reads = 1;
    LpChip chip(config);
    Steps steps{chip};
    steps.write(HOCOCR, 1, 0);
    // Uses up the 50 us start-up, so the two zeros read next come from the configured read count
    // and not from time.
    steps.wait(50);
    EXPECT_EQ(steps.read(OSC_STABLE, 1), 0u);
    EXPECT_EQ(steps.read(OSC_STABLE, 1), 0u);
    EXPECT_EQ(steps.read(OSC_STABLE, 1), hoco_stable);
    steps.write(OPCCR, 1, 1);
    steps.wait(30);
    // The new mode shows at once, together with the transition flag. Only the flag goes away on
    // the next read.
    EXPECT_EQ(steps.read(OPCCR, 1), 1u | mode_transition);
    EXPECT_EQ(steps.read(OPCCR, 1), 1u);
    steps.write(SOPCCR, 1, 1);
    steps.wait(30);
    EXPECT_EQ(steps.read(SOPCCR, 1), 1u | mode_transition);
    EXPECT_EQ(steps.read(SOPCCR, 1), 1u);
    EXPECT_THAT(chip.violations(), IsEmpty());
}

TEST(LpChipClock, RunningTheSystemClockFromAStoppedOrUnsettledOscillatorIsAViolation) {
    LpChipConfig config{};
    // With PRCR open, a violation can only come from the oscillator's state, not from a write that
    // was ignored.
    config.clock.prcr = 0x03;
    config.clock_timing.hoco_stable_after_reads = 1;
    LpChip chip(config);
    expect_stopped_or_unsettled_oscillators_refused(chip, SCKSCR, 1);
}

// HOCO started while the system clock runs from MOCO: taking it inside its
// 50 us start-up is a violation, after it none.
TEST(LpChipClock, TheSystemClockTakesHocoOnlyAfterItsStartUp) {
    // The two times lie on either side of the limit, and 50.0 itself already counts as settled.
    for (const double waited_us : {49.9, 50.0}) {
        SCOPED_TRACE(waited_us);
        LpChipConfig config = clocked(1, 0, ofs1_with_hoco(0));
        config.clock.prcr = 0x03;
        // Overrides the running HOCO that clocked() sets up. Without this, writing 0 to HOCOCR
        // would start nothing and there would be no start-up to wait for.
        config.clock.hococr = 1;
        LpChip chip(config);
        Steps steps{chip};
        steps.write(HOCOCR, 1, 0);
        steps.wait(waited_us);
        steps.write(SCKSCR, 1, 0);
        if (waited_us < 50)
            EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::oscillator_not_settled));
        else
            EXPECT_THAT(chip.violations(), IsEmpty());
    }
}

}  // namespace
}  // namespace orvel::chips::low_power::test
