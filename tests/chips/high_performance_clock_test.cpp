// SPDX-License-Identifier: Apache-2.0
// The flash clock the high-performance clock registers give, FPCKAR checked
// apart from FCKMHZ, and the clock changes of the driver's Init and UnInit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "clock_checks.hpp"
#include "sequencer_driver_script.hpp"

namespace orvel::chips::high_performance::test {
namespace {

using ::testing::ElementsAre;
using chips::test::expect_stopped_or_unsettled_oscillators_refused;
using ::testing::IsEmpty;
using sequencer::test::expect_clean_switch_to_hoco_and_erase;
using sequencer::test::keyed;
using sequencer::test::Steps;

// Checks the flash clock the chip derives from its clock registers and OFS1, and the violations it
// records when the clock is misused. A table of register settings is turned into chip
// configurations, and flash_clock_hz() is compared with a frequency worked out by hand, or with
// nothing where the setting gives none. The other tests change the clock on a running chip through
// register writes or by programming OFS1, where the order of the writes decides whether a
// violation is recorded.
constexpr std::uint32_t ofs1_with_hoco(std::uint32_t field) { return 0xFFFFF1FF | field << 9; }

// An empty flash_hz means the chip must report no clock for these registers, which is different
// from reporting 0 Hz.
struct ClockCase {
    const char* name;
    HpChipConfig config;
    std::optional<std::uint64_t> flash_hz;
};

// The defaults give an OFS1 of all ones, whose HOCO field of 7 stands for 48 MHz, and a 24 MHz
// main oscillator, so a row names only what it changes.
ClockCase clock_case(const char* name, std::uint8_t sckscr, std::uint32_t sckdivcr, std::optional<std::uint64_t> hz,
                     std::uint32_t ofs1 = 0xFFFFFFFF, std::uint32_t main_osc_hz = 24'000'000, std::uint16_t pllccr = 0,
                     std::uint16_t pllccr2 = 0) {
    HpChipConfig config{.main_osc_hz = main_osc_hz, .ofs1 = ofs1};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    config.clock.pllccr = pllccr;
    config.clock.pllccr2 = pllccr2;
    // Zero means HOCO is running; the rows that clock from it, directly or through the PLL, need
    // that.
    config.clock.hococr = 0;
    return {name, config, hz};
}

// The flash divider is the top four bits of SCKDIVCR: 1 halves, 2 divides by 4, and 8, 9 and 10
// divide by 3, 6 and 12. The HOCO frequency comes from OFS1 bits 11:9, so ofs1_with_hoco(2) is
// 0xFFFFF5FF and gives 20 MHz.
const ClockCase clock_cases[] = {
    clock_case("MOCO undivided", 1, 0x00000000, 8'000'000),
    clock_case("main oscillator halved", 3, 0x10000000, 12'000'000),
    clock_case("main oscillator of 25 MHz halved", 3, 0x10000000, 12'500'000, 0xFFFFFFFF, 25'000'000),
    clock_case("HOCO 48 MHz by 3 (field 8)", 0, 0x80000000, 16'000'000),
    clock_case("HOCO 48 MHz by 6 (field 9)", 0, 0x90000000, 8'000'000),
    clock_case("HOCO 48 MHz by 12 (field 10)", 0, 0xA0000000, 4'000'000),
    clock_case("HOCO 20 MHz (OFS1 field 2)", 0, 0x00000000, 20'000'000, ofs1_with_hoco(2)),
    clock_case("HOCO 18 MHz, system divider ignored", 0, 0x0F000000, 18'000'000, ofs1_with_hoco(1)),
    clock_case("HOCO with OFS1 field 3", 0, 0, std::nullopt, ofs1_with_hoco(3)),
    clock_case("32 768 Hz", 4, 0, 32'768),
    clock_case("code 2", 2, 0, std::nullopt),
    clock_case("code 6", 6, 0, std::nullopt),
    // (24 MHz / 2) x ((19 + 1) / 2) / 2 = 60 MHz
    clock_case("PLL from the main oscillator", 5, 0x00000000, 60'000'000, 0xFFFFFFFF, 24'000'000, 0x1301, 0x0001),
    // 16 MHz x 10 = 160 MHz, flash divider 4
    clock_case("PLL from HOCO", 5, 0x20000000, 40'000'000, ofs1_with_hoco(0), 24'000'000, 0x1310, 0x0000),
    clock_case("PLL from HOCO with OFS1 field 6", 5, 0, std::nullopt, ofs1_with_hoco(6), 24'000'000, 0x1310),
};

TEST(HpChipClock, FlashClockFromTheClockRegisters) {
    for (const ClockCase& c : clock_cases) {
        HpChip chip(c.config);
        EXPECT_EQ(chip.flash_clock_hz(), c.flash_hz) << c.name;
    }
}

TEST(HpChipClock, ProgrammingTheOfs1WordChangesTheHocoFrequency) {
    // Picked by position, so a row inserted above it in the table would change the starting clock
    // of this test.
    HpChip chip(clock_cases[4].config);  // HOCO 48 MHz by 6
    Steps steps{chip};
    steps.permit();
    steps.enter(code_pe_mode);
    std::vector<std::uint8_t> unit(16, 0xFF);
    unit[1] = 0xF5;  // OFS1 bits 11:9 = 2: 20 MHz
    steps.config_program(ofs1_address, unit);
    // The chip must read OFS1 from the flash as it now stands: the clock falls from 8 MHz to 20
    // MHz / 6, which integer division makes 3,333,333 Hz.
    EXPECT_EQ(chip.flash_clock_hz(), 20'000'000u / 6);
}

HpChipConfig with(std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    HpChipConfig config{.main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

TEST(HpChipClock, FpckarIsCheckedApartFromFckmhz) {
    HpChip chip;
    Steps steps{chip};
    steps.permit(8);
    // Only FPCKAR is changed after permit(8), so the one violation expected from the erase can
    // come from nothing else.
    steps.write(sequencer_registers.fpckar, 2, keyed(fpckar_key, 9));
    steps.enter(data_pe_mode);
    steps.erase(0x27000000);
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::clock_figure_wrong));
}

// The clock change of the driver's Init and the restore of its UnInit, played
// on the registers: a command in between is clean.
TEST(HpChipClock, ASwitchToHocoAndBackIsCleanWhenMadeInTheRightOrder) {
    HpChipConfig config = with(3, 100'000'000);  // 100 MHz main oscillator: must change
    config.ofs1 = ofs1_with_hoco(2);
    // The chip reports HOCO stable, or a mode change done, only after this many reads, so code
    // that polls too little is caught.
    config.clock_timing = {.hoco_stable_after_reads = 2, .mode_done_after_reads = 1};
    HpChip chip(config);
    Steps steps{chip};
    steps.write(PRCR, 2, keyed(prcr_key, 0x03));
    expect_clean_switch_to_hoco_and_erase(steps, 0x00FFFFFF, 0x02000000);

    // The system clock goes back to the main oscillator before HOCO is stopped; stopping the
    // oscillator that carries the system clock is a violation. OPCCR comes last, and its first
    // read still shows the transition because mode_done_after_reads is 1.
    steps.write(SCKSCR, 2, 3);
    steps.write(HOCOCR, 1, 1);
    steps.write(OPCCR, 1, 0);
    EXPECT_EQ(steps.read(OPCCR, 1), mode_transition);
    steps.pass(5 * emu::kPicosecondsPerMicrosecond);
    EXPECT_EQ(steps.read(OPCCR, 1), 0u);
    EXPECT_THAT(chip.violations(), IsEmpty());
}

// PRCR is opened through the configuration, since the shared check does not write it. That check
// makes no read between starting HOCO and selecting MOCO, so with one read needed HOCO is still
// unsettled.
TEST(HpChipClock, RunningTheSystemClockFromAStoppedOrUnsettledOscillatorIsAViolation) {
    HpChipConfig config = with(1, 0);
    config.clock_timing.hoco_stable_after_reads = 1;
    config.clock.prcr = 0x03;
    HpChip chip(config);
    expect_stopped_or_unsettled_oscillators_refused(chip, SCKSCR, 2);
}

}  // namespace
}  // namespace orvel::chips::high_performance::test
