// SPDX-License-Identifier: Apache-2.0
// The check at every command of a high-performance or mid-range chip: the
// flash clock lies in the flash's range, FCKMHZ (where the chip has it) and
// FPCKAR hold it, and the clock setting allows programming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sequencer_steps.hpp"

namespace orvel::chips::sequencer::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A chip and a data flash block to erase on it.
struct OnChip {
    std::string name;
    std::function<std::unique_ptr<SequencerChip>()> make;
    std::uint32_t erase_at;  // as the sequencer addresses it
};

OnChip high_performance(hp::HpChipConfig config) {
    return {"high-performance", [config] { return std::make_unique<hp::HpChip>(config); }, 0x27000040};
}

OnChip mid_range(mr::MrChipConfig config) {
    const char* name = config.kind == mr::ChipKind::melko        ? "Melko"
                       : config.kind == mr::ChipKind::mulvo_mosna ? "Mulvo"
                                                                  : "Mardo";
    return {name, [config] { return std::make_unique<mr::MrChip>(config); },
            mr::traits_of(config.kind).data_flash_sequencer_base + 0x40};
}

hp::HpChipConfig hp_clock(std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    hp::HpChipConfig config{.main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

mr::MrChipConfig mr_clock(mr::ChipKind kind, std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    mr::MrChipConfig config{.kind = kind, .code_flash_size = 0x80000, .main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

struct CheckCase {
    const char* name;
    OnChip chip;
    std::uint8_t mhz_told;
    const char* violation;  // nullptr: a clean command
    std::function<void(Steps&)> before = [](Steps&) {};
};

TEST(SequencerClockCheck, EveryCommandChecksTheFlashClockFiguresAndTheSetting) {
    constexpr auto mardo = mr::ChipKind::mardo_mekta_mivo_mirsa;
    constexpr auto melko = mr::ChipKind::melko;
    constexpr auto mulvo = mr::ChipKind::mulvo_mosna;

    auto hp_low_speed = hp_clock(1, 0);
    hp_low_speed.clock.opccr = 2;
    auto hp_hoco_stopped = hp_clock(0, 0, 0xA0000000);
    auto hp_moco_stopped = hp_clock(1, 0);
    hp_moco_stopped.clock.mococr = 1;
    auto hp_in_transition = hp_clock(1, 0);
    hp_in_transition.clock.prcr = prcr_mode;
    hp_in_transition.clock_timing.mode_done_after_reads = 1;
    auto hp_pll_on_stopped_hoco = hp_clock(5, 0);
    hp_pll_on_stopped_hoco.clock.pllccr = 0x0110;  // 48 MHz x 1

    auto mr_low_speed = mr_clock(mardo, 1, 0);
    mr_low_speed.clock.opccr = 2;
    auto mr_sub_speed = mr_clock(mardo, 1, 0);
    mr_sub_speed.clock.sopccr = 1;
    auto mr_in_transition = mr_clock(mardo, 1, 0);
    mr_in_transition.clock.prcr = prcr_mode;
    mr_in_transition.clock_timing.mode_done_after_reads = 1;
    auto mr_hoco_stopped = mr_clock(mardo, 0, 0);
    mr_hoco_stopped.ofs1 = 0xFFFFF9FF;  // HOCO 16 MHz
    auto mr_moco_stopped = mr_clock(mardo, 1, 0);
    mr_moco_stopped.clock.mococr = 1;

    const CheckCase cases[] = {
        {"rounded up", high_performance(hp_clock(3, 25'000'000, 0x10000000)), 13, nullptr},
        {"rounded down", high_performance(hp_clock(3, 25'000'000, 0x10000000)), 12,
         "FCKMHZ holds 12 but the flash clock is 12500000 Hz (13 MHz)"},
        {"FPCKAR rounded down", mid_range(mr_clock(mardo, 3, 25'000'000, 0x10000000)), 12,
         "FPCKAR holds 12 but the flash clock is 12500000 Hz (13 MHz)"},
        {"rounded up", mid_range(mr_clock(mardo, 3, 25'000'000, 0x10000000)), 13, nullptr},
        {"exactly 4 MHz", high_performance(hp_clock(3, 4'000'000)), 4, nullptr},
        {"exactly 4 MHz", mid_range(mr_clock(mardo, 3, 4'000'000)), 4, nullptr},
        {"exactly 60 MHz", high_performance(hp_clock(3, 60'000'000)), 60, nullptr},
        {"exactly 50 MHz", mid_range(mr_clock(melko, 3, 50'000'000)), 50, nullptr},
        {"exactly 60 MHz", mid_range(mr_clock(mulvo, 3, 60'000'000)), 60, nullptr},
        {"below 4 MHz", high_performance(hp_clock(3, 3'999'999)), 4,
         "the flash clock of 3999999 Hz lies outside 4 to 60 MHz"},
        {"below 4 MHz", mid_range(mr_clock(mardo, 3, 3'999'999)), 4,
         "the flash clock of 3999999 Hz lies outside 4 to 50 MHz"},
        {"above 60 MHz", high_performance(hp_clock(3, 60'000'001)), 61,
         "the flash clock of 60000001 Hz lies outside 4 to 60 MHz"},
        {"above 50 MHz", mid_range(mr_clock(mardo, 3, 50'000'001)), 51,
         "the flash clock of 50000001 Hz lies outside 4 to 50 MHz"},
        {"above 60 MHz", mid_range(mr_clock(mulvo, 3, 60'000'001)), 61, "lies outside 4 to 60 MHz"},
        {"32 768 Hz", high_performance(hp_clock(4, 0)), 1, "the flash clock of 32768 Hz lies outside 4 to 60 MHz"},
        {"no source (code 2)", high_performance(hp_clock(2, 0)), 8, "SCKSCR selects no clock source (code 2)"},
        {"no source (code 7)", mid_range(mr_clock(mardo, 7, 0)), 8, "SCKSCR selects no clock source (code 7)"},
        {"not high-speed mode", high_performance(hp_low_speed), 8, "OPCCR 0x02 is not high-speed mode"},
        {"not high-speed mode", mid_range(mr_low_speed), 8, "OPCCR 0x02 is not high-speed mode"},
        {"sub-oscillator speed mode", mid_range(mr_sub_speed), 8, "SOPCCR 0x01 is sub-oscillator speed mode"},
        {"OPCCR transition not waited for", high_performance(hp_in_transition), 8,
         "an OPCCR mode transition is in progress", [](Steps& s) { s.write(OPCCR, 1, 0); }},
        {"SOPCCR transition not waited for", mid_range(mr_in_transition), 8, "a mode transition is in progress",
         [](Steps& s) { s.write(mr::SOPCCR, 1, 0); }},
        {"HOCO stopped", high_performance(hp_hoco_stopped), 4, "HOCO is stopped"},
        {"HOCO stopped", mid_range(mr_hoco_stopped), 16, "HOCO is stopped"},
        {"PLL on a stopped HOCO", high_performance(hp_pll_on_stopped_hoco), 48, "HOCO is stopped"},
        {"MOCO stopped", high_performance(hp_moco_stopped), 8, "MOCO is stopped"},
        {"MOCO stopped", mid_range(mr_moco_stopped), 8, "MOCO is stopped"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.chip.name + ": " + c.name);
        const auto chip = c.chip.make();
        Steps steps{*chip};
        steps.permit(c.mhz_told);
        c.before(steps);
        steps.enter(data_pe_mode);
        steps.erase(c.chip.erase_at);
        if (c.violation == nullptr)
            EXPECT_THAT(chip->violations(), IsEmpty());
        else
            EXPECT_THAT(chip->violations(), Contains(HasSubstr(c.violation)));
        EXPECT_TRUE(chip->commands().back().carried_out) << "a wrong clock is reported, not refused";
    }
}

}  // namespace
}  // namespace orvel::chips::sequencer::test
