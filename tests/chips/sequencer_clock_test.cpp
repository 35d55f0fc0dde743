// SPDX-License-Identifier: Apache-2.0
// The check at every command of a high-performance or mid-range chip: the
// flash clock lies in the flash's range, FCKMHZ (where the chip has it) and
// FPCKAR hold it, and the clock setting allows programming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sequencer_driver_script.hpp"

namespace orvel::chips::sequencer::test {
namespace {

// A chip and a data flash block to erase on it.
struct OnChip {
    // Heads the trace of every case, since rows for the two chip families share names such as
    // "exactly 4 MHz".
    std::string name;
    // A factory and not a chip: the tables copy their rows, which a unique_ptr member would
    // forbid, and each call gives a new chip that carries no state over from an earlier case.
    std::function<std::unique_ptr<SequencerChip>()> make;
    std::uint32_t erase_at;  // as the sequencer addresses it
};

// The lambda holds its own copy of the configuration, so the factory stays valid after this
// function returns. The address is that of the second 64-byte data flash block.
OnChip high_performance(high_performance::HpChipConfig config) {
    return {"high-performance", [config] { return std::make_unique<high_performance::HpChip>(config); }, 0x27000040};
}

OnChip mid_range(mid_range::MrChipConfig config) {
    // A kind that is neither of the two tested for is named Mardo.
    const char* name = config.kind == mid_range::ChipKind::melko        ? "Melko"
                       : config.kind == mid_range::ChipKind::mulvo_mosna ? "Mulvo"
                                                                  : "Mardo";
    // The base differs between kinds, so it comes from the traits: on Mulvo it is 0 and the block
    // is erased at 0x40.
    return {name, [config] { return std::make_unique<mid_range::MrChip>(config); },
            mid_range::traits_of(config.kind).data_flash_sequencer_base + 0x40};
}

// In the cases here `sckscr` 0 selects HOCO, 1 MOCO, 3 the main oscillator, 4 the 32 768 Hz clock
// and 5 the PLL; 2, 6 and 7 give no source. The top hex digit of `sckdivcr` divides the flash
// clock and the next one the system clock, where 1 halves: 0x10000000 makes a 12.5 MHz flash clock
// of 25 MHz.
high_performance::HpChipConfig hp_clock(std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    high_performance::HpChipConfig config{.main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

// Takes the same codes as hp_clock. Fields not set here keep their defaults, so a test that needs
// another mode, unlocked registers or a higher core limit sets them on the result.
mid_range::MrChipConfig mr_clock(mid_range::ChipKind kind, std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    mid_range::MrChipConfig config{.kind = kind, .code_flash_size = 0x80000, .main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

struct CheckCase {
    const char* name;
    OnChip chip;
    // The flash clock in whole MHz as handed to permit. Rounding up is right: 12.5 MHz has to be
    // told as 13.
    std::uint8_t mhz_told;
    // Compared as a whole list, so order and repeats count.
    std::vector<Violation> kinds;  // none: a clean command
    // Runs once programming is permitted but before P/E mode is entered, so a row can disturb the
    // clock setting in between.
    std::function<void(Steps&)> before = [](Steps&) {};
};

// Each row permits programming with its MHz figure, runs its hook, enters data P/E mode and erases
// one block. Rows spoil one thing at a time, so the list shows which check spoke.
TEST(SequencerClockCheck, EveryCommandChecksTheFlashClockFiguresAndTheSetting) {
    constexpr auto mardo = mid_range::ChipKind::mardo_mekta_mivo_mirsa;
    constexpr auto melko = mid_range::ChipKind::melko;
    constexpr auto mulvo = mid_range::ChipKind::mulvo_mosna;

    // MOCO gives 8 MHz, the figure these rows tell, so the clock itself is in order and only the
    // operating mode is left to report.
    auto hp_low_speed = hp_clock(1, 0);
    hp_low_speed.clock.opccr = 2;
    auto hp_hoco_stopped = hp_clock(0, 0, 0xA0000000);
    auto hp_moco_stopped = hp_clock(1, 0);
    // Stops MOCO while `sckscr` still selects it.
    hp_moco_stopped.clock.mococr = 1;
    auto hp_in_transition = hp_clock(1, 0);
    // Opens the mode register, which the row's hook writes.
    hp_in_transition.clock.prcr = prcr_mode;
    // The change ends only after a status read. The hook writes and does not poll, so the change
    // is still running when the erase starts.
    hp_in_transition.clock_timing.mode_done_after_reads = 1;
    // The PLL is selected and takes its input from HOCO, which this configuration leaves stopped;
    // the check has to follow the source back that far.
    auto hp_pll_on_stopped_hoco = hp_clock(5, 0);
    hp_pll_on_stopped_hoco.clock.pllccr = 0x0110;  // 48 MHz x 1

    auto mr_low_speed = mr_clock(mardo, 1, 0);
    mr_low_speed.clock.opccr = 2;
    // OPCCR keeps its default here: SOPCCR alone is enough to make the mode unfit.
    auto mr_sub_speed = mr_clock(mardo, 1, 0);
    mr_sub_speed.clock.sopccr = 1;
    auto mr_in_transition = mr_clock(mardo, 1, 0);
    mr_in_transition.clock.prcr = prcr_mode;
    mr_in_transition.clock_timing.mode_done_after_reads = 1;
    auto mr_hoco_stopped = mr_clock(mardo, 0, 0);
    mr_hoco_stopped.ofs1 = 0xFFFFF9FF;  // HOCO 16 MHz
    auto mr_moco_stopped = mr_clock(mardo, 1, 0);
    mr_moco_stopped.clock.mococr = 1;

    // The range includes both ends: 4 to 60 MHz, or 4 to 50 MHz on Mardo and Melko, with rows at
    // each limit and 1 Hz beyond it. Those rows still tell the rounded-up figure, 61 for 60 000
    // 001 Hz, so only the range is reported. A figure rounded down counts twice on the
    // high-performance chip, for FCKMHZ and FPCKAR, and once on a mid-range chip.
    const CheckCase cases[] = {
        {"rounded up", high_performance(hp_clock(3, 25'000'000, 0x10000000)), 13, {}},
        {"rounded down", high_performance(hp_clock(3, 25'000'000, 0x10000000)), 12,
         {Violation::clock_figure_wrong, Violation::clock_figure_wrong}},  // FCKMHZ and FPCKAR
        {"FPCKAR rounded down", mid_range(mr_clock(mardo, 3, 25'000'000, 0x10000000)), 12,
         {Violation::clock_figure_wrong}},
        {"rounded up", mid_range(mr_clock(mardo, 3, 25'000'000, 0x10000000)), 13, {}},
        {"exactly 4 MHz", high_performance(hp_clock(3, 4'000'000)), 4, {}},
        {"exactly 4 MHz", mid_range(mr_clock(mardo, 3, 4'000'000)), 4, {}},
        {"exactly 60 MHz", high_performance(hp_clock(3, 60'000'000)), 60, {}},
        {"exactly 50 MHz", mid_range(mr_clock(melko, 3, 50'000'000)), 50, {}},
        {"exactly 60 MHz", mid_range(mr_clock(mulvo, 3, 60'000'000)), 60, {}},
        {"below 4 MHz", high_performance(hp_clock(3, 3'999'999)), 4,
         {Violation::flash_clock_out_of_range}},
        {"below 4 MHz", mid_range(mr_clock(mardo, 3, 3'999'999)), 4,
         {Violation::flash_clock_out_of_range}},
        {"above 60 MHz", high_performance(hp_clock(3, 60'000'001)), 61,
         {Violation::flash_clock_out_of_range}},
        {"above 50 MHz", mid_range(mr_clock(mardo, 3, 50'000'001)), 51,
         {Violation::flash_clock_out_of_range}},
        {"above 60 MHz", mid_range(mr_clock(mulvo, 3, 60'000'001)), 61, {Violation::flash_clock_out_of_range}},
        {"32 768 Hz", high_performance(hp_clock(4, 0)), 1, {Violation::flash_clock_out_of_range}},
        {"no source (code 2)", high_performance(hp_clock(2, 0)), 8, {Violation::clock_unusable}},
        {"no source (code 7)", mid_range(mr_clock(mardo, 7, 0)), 8, {Violation::clock_unusable}},
        {"not high-speed mode", high_performance(hp_low_speed), 8, {Violation::operating_mode_unfit}},
        {"not high-speed mode", mid_range(mr_low_speed), 8, {Violation::operating_mode_unfit}},
        {"sub-oscillator speed mode", mid_range(mr_sub_speed), 8, {Violation::operating_mode_unfit}},
        {"OPCCR transition not waited for", high_performance(hp_in_transition), 8,
         {Violation::mode_change_in_progress}, [](Steps& s) { s.write(OPCCR, 1, 0); }},
        {"SOPCCR transition not waited for", mid_range(mr_in_transition), 8, {Violation::mode_change_in_progress},
         [](Steps& s) { s.write(mid_range::SOPCCR, 1, 0); }},
        {"HOCO stopped", high_performance(hp_hoco_stopped), 4, {Violation::clock_unusable}},
        {"HOCO stopped", mid_range(mr_hoco_stopped), 16, {Violation::clock_unusable}},
        {"PLL on a stopped HOCO", high_performance(hp_pll_on_stopped_hoco), 48, {Violation::clock_unusable}},
        {"MOCO stopped", high_performance(hp_moco_stopped), 8, {Violation::clock_unusable}},
        {"MOCO stopped", mid_range(mr_moco_stopped), 8, {Violation::clock_unusable}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.chip.name + ": " + c.name);
        const auto chip = c.chip.make();
        Steps steps{*chip};
        steps.permit(c.mhz_told);
        c.before(steps);
        steps.enter(data_pe_mode);
        steps.erase(c.chip.erase_at);
        EXPECT_EQ(chip->violation_kinds(), c.kinds) << testing::PrintToString(chip->violations());
        EXPECT_TRUE(chip->commands().back().carried_out) << "a wrong clock is reported, not refused";
    }
}

// One clock or mode register write, after `pass` of emulated time.
struct ClockWrite {
    const Register* reg;
    // In bytes: 4 for SCKDIVCR, 2 for SCKSCR, 1 for the mode registers.
    unsigned width;
    std::uint32_t value;
    // Passes before this write, not after it; 0 lets it follow the previous one directly.
    emu::Picoseconds pass = 0;
};

struct LimitCase {
    const char* name;
    OnChip chip;
    // Carried out in this order, which several rows exist to compare.
    std::vector<ClockWrite> writes;
    std::vector<Violation> kinds;
};

TEST(SequencerClockLimits, TheCoreClockNeverExceedsWhatItsOperatingModeAllows) {
    constexpr auto mardo = mid_range::ChipKind::mardo_mekta_mivo_mirsa;
    // Long enough for an operating mode change to finish before the next write.
    constexpr emu::Picoseconds transition = 5 * emu::kPicosecondsPerMicrosecond;
    // (24 MHz / 1) x ((39 + 1) / 2) = 480 MHz, the system clock halved to 240 MHz.
    auto hp_pll = hp_clock(5, 24'000'000, 0x11000000);
    hp_pll.clock.pllccr = 0x2700;
    // Unlocks both the clock and the mode registers, as the cases write to either group.
    hp_pll.clock.prcr = 0x03;
    // Keeps the PLL setting of the copy, so one SCKSCR write is enough to move to 480 MHz before
    // division.
    auto hp_on_hoco = hp_pll;  // as Init leaves it: HOCO 20 MHz undivided
    hp_on_hoco.clock.sckscr = 0;
    hp_on_hoco.clock.hococr = 0;
    hp_on_hoco.clock.sckdivcr = 0;
    hp_on_hoco.ofs1 = 0xFFFFF5FF;
    auto mr_fast = mr_clock(mardo, 3, 100'000'000);  // Mardo's 100 MHz
    // Matches the limit to the source, so the starting state is allowed and only the write under
    // test goes over.
    mr_fast.max_core_clock_hz = 100'000'000;
    mr_fast.clock.prcr = 0x03;
    auto mr_low_speed = mr_clock(mardo, 1, 24'000'000);  // MOCO in low-speed mode
    mr_low_speed.clock.opccr = 3;
    mr_low_speed.clock.prcr = 0x03;
    auto mr_high_speed = mr_clock(mardo, 3, 24'000'000);
    mr_high_speed.clock.prcr = 0x03;
    constexpr auto over = Violation::clock_over_mode_maximum;

    // Going from HOCO to the PLL with the dividers first gives 10 MHz, then 240 MHz, both allowed;
    // with the source first the core runs at 480 MHz until the divider arrives. The mode follows
    // the same logic: raise it, wait, then speed up, or slow down before lowering it. While the
    // mode rises the old limit still holds, hence two violations in that row.
    const LimitCase cases[] = {
        {"the system clock divider cleared on the PLL", high_performance(hp_pll), {{&SCKDIVCR, 4, 0}}, {over}},
        {"the dividers restored before the source", high_performance(hp_on_hoco),
         {{&SCKDIVCR, 4, 0x11000000}, {&SCKSCR, 2, 5}}, {}},
        {"the source restored before the dividers", high_performance(hp_on_hoco),
         {{&SCKSCR, 2, 5}, {&SCKDIVCR, 4, 0x11000000}}, {over}},
        {"middle-speed mode at 100 MHz", mid_range(mr_fast), {{&OPCCR, 1, 1}}, {over}},
        {"sub-oscillator speed mode at 100 MHz", mid_range(mr_fast), {{&mid_range::SOPCCR, 1, 1}}, {over}},
        {"a faster clock in low-speed mode", mid_range(mr_low_speed), {{&SCKSCR, 2, 3}}, {over}},
        {"a faster clock while the mode rises", mid_range(mr_low_speed), {{&OPCCR, 1, 0}, {&SCKSCR, 2, 3}},
         {Violation::mode_change_in_progress, over}},
        {"a faster clock once the mode has risen", mid_range(mr_low_speed),
         {{&OPCCR, 1, 0}, {&SCKSCR, 2, 3, transition}}, {}},
        {"the clock lowered before the mode", mid_range(mr_high_speed), {{&SCKSCR, 2, 1}, {&OPCCR, 1, 3}}, {}},
        {"the mode lowered before the clock", mid_range(mr_high_speed), {{&OPCCR, 1, 3}, {&SCKSCR, 2, 1, transition}},
         {over}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.chip.name + ": " + c.name);
        const auto chip = c.chip.make();
        Steps steps{*chip};
        for (const ClockWrite& w : c.writes) {
            // Time passes first, so that the wait separates this write from the one before.
            steps.pass(w.pass);
            steps.write(*w.reg, w.width, w.value);
        }
        EXPECT_EQ(chip->violation_kinds(), c.kinds) << testing::PrintToString(chip->violations());
    }
}

// HOCO started while the system clock runs from MOCO: taking it inside its
// 100 us start-up is a violation, after it none.
TEST(SequencerClockLimits, TheSystemClockTakesHocoOnlyAfterItsStartUp) {
    auto hp_on_moco = hp_clock(1, 0);
    hp_on_moco.clock.prcr = 0x03;
    auto mr_on_moco = mr_clock(mid_range::ChipKind::mardo_mekta_mivo_mirsa, 1, 12'000'000);
    mr_on_moco.ofs1 = 0xFFFFF9FF;  // HOCO 16 MHz
    mr_on_moco.clock.prcr = 0x03;
    constexpr emu::Picoseconds start_up = 100 * emu::kPicosecondsPerMicrosecond;
    for (const OnChip& on : {high_performance(hp_on_moco), mid_range(mr_on_moco)}) {
        // 99.9 us falls just short of the start-up time; exactly 100 us already counts as settled.
        for (const emu::Picoseconds waited : {start_up - 100'000, start_up}) {
            SCOPED_TRACE(testing::Message() << on.name << " after " << waited << " ps");
            const auto chip = on.make();
            Steps steps{*chip};
            // Writing 0 starts HOCO, and the start-up time runs from here.
            steps.write(HOCOCR, 1, 0);
            steps.pass(waited);
            steps.write(SCKSCR, 2, 0);
            if (waited < start_up)
                EXPECT_THAT(chip->violation_kinds(), testing::ElementsAre(Violation::oscillator_not_settled));
            else
                EXPECT_EQ(chip->violations(), std::vector<std::string>{});
        }
    }
}

// Emulated time is a lower bound: where the registers give no clock, the
// core is charged at the chip's fastest.
TEST(SequencerClockLimits, ASettingThatGivesNoClockRunsTheCoreAtTheChipsFastest) {
    auto mardo_no_source = mr_clock(mid_range::ChipKind::mardo_mekta_mivo_mirsa, 6, 24'000'000);
    mardo_no_source.max_core_clock_hz = 100'000'000;
    // The third chip has a valid setting and shows the contrast: 24 MHz halved is 12 MHz. An
    // oscillator of 0 Hz counts as no clock, just like a code without a source. Mardo falls back
    // to the 100 MHz set as its maximum.
    const std::pair<OnChip, std::uint64_t> cases[] = {
        {high_performance(hp_clock(6, 24'000'000)), 240'000'000},
        {high_performance(hp_clock(3, 0)), 240'000'000},
        {high_performance(hp_clock(3, 24'000'000, 0x01000000)), 12'000'000},
        {mid_range(mardo_no_source), 100'000'000},
        {mid_range(mr_clock(mid_range::ChipKind::melko, 3, 0)), 240'000'000},
    };
    for (const auto& [on, hz] : cases) {
        SCOPED_TRACE(on.name);
        // Read from a new chip before any register write, so the figure follows from the
        // configuration alone.
        EXPECT_EQ(on.make()->time().core_clock_hz(), hz);
    }
}

}  // namespace
}  // namespace orvel::chips::sequencer::test
