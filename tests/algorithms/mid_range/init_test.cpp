// SPDX-License-Identifier: Apache-2.0
// Init's clock decisions and UnInit's restore, on the chip model, which
// checks at every command that FPCKAR holds the flash clock the registers
// give; and the busy waits of the clock change.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "mid_range_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::AccessKind;
using orvel::chips::Register;

const auto& seq = mid_range::sequencer_registers;

constexpr std::uint32_t no_hoco = 0xFFFFFFFF;  // OFS1 HOCO field 0x600
constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFFF9FFu | field << 9; }  // 16, 18, 20 MHz

mid_range::ClockRegisters clock_from(std::uint8_t sckscr, std::uint32_t sckdivcr = 0) {
    mid_range::ClockRegisters clock;
    clock.sckscr = sckscr;
    clock.sckdivcr = sckdivcr;
    return clock;
}

mid_range::ClockRegisters hoco_running(std::uint32_t sckdivcr = 0) {
    auto clock = clock_from(0, sckdivcr);
    clock.hococr = 0;
    return clock;
}

mid_range::ClockRegisters pll(std::uint16_t pllccr, std::uint32_t sckdivcr, bool hoco_on = false) {
    auto clock = clock_from(5, sckdivcr);
    clock.pllccr = pllccr;
    if (hoco_on) clock.hococr = 0;
    return clock;
}

mid_range::ClockRegisters with_modes(mid_range::ClockRegisters clock, std::uint8_t opccr, std::uint8_t sopccr) {
    clock.opccr = opccr;
    clock.sopccr = sopccr;
    return clock;
}

mid_range::ClockRegisters moco_stopped(mid_range::ClockRegisters clock) {
    clock.mococr = 1;
    return clock;
}

struct ClockCase {
    const char* name;
    const char* deliverable;
    mid_range::ClockRegisters clock;
    std::uint32_t ofs1;
    std::uint32_t clk;
    std::uint8_t sckscr_after;
    std::uint8_t fpckar_mhz;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }


std::vector<std::pair<const Register*, unsigned>> saved_registers(const MrRig& rig) {
    std::vector<std::pair<const Register*, unsigned>> saved{
        {&mid_range::PRCR, 2},   {&mid_range::SCKSCR, 1}, {&mid_range::SCKDIVCR, 4}, {&mid_range::HOCOCR, 1},  {&mid_range::MOCOCR, 1},
        {&mid_range::OPCCR, 1},  {&mid_range::SOPCCR, 1}, {&seq.fpckar, 2},   {&seq.fwepror, 1}};
    if (rig.chip->traits().has_fmeprot) saved.emplace_back(&*seq.fmeprot, 2);
    return saved;
}

class InitClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(InitClock, FpckarHoldsTheFlashClockAndUnInitRestoresTheSavedRegisters) {
    const ClockCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable, [&](mid_range::MrChipConfig& config) {
        config.clock = c.clock;
        config.ofs1 = c.ofs1;
        config.main_osc_hz = c.clk;
        config.clock_timing = {.hoco_stable_after_reads = 2, .mode_done_after_reads = 2};
    });
    std::vector<std::uint32_t> before;
    for (auto [r, width] : saved_registers(rig)) before.push_back(rig.reg(*r, width));

    ASSERT_TRUE(returned(rig->init(c.clk), 0));
    EXPECT_EQ(rig.reg(mid_range::SCKSCR, 1), c.sckscr_after);
    EXPECT_EQ(rig.reg(seq.fpckar, 2), c.fpckar_mhz);
    EXPECT_EQ(rig.reg(seq.fwepror, 1), 0x01u);
    EXPECT_EQ(rig.reg(mid_range::OPCCR, 1) | rig.reg(mid_range::SOPCCR, 1), 0u) << "high-speed mode";
    if (rig.chip->traits().has_fmeprot) {
        EXPECT_EQ(rig.reg(*seq.fmeprot, 2), 0u) << "P/E entry unprotected";
    }
    // The chip checks the clock and FPCKAR at every command.
    EXPECT_TRUE(returned(rig->erase_sector(rig.chip->traits().data_flash_base), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});

    const std::uint32_t fpckar_after_init = rig.reg(seq.fpckar, 2);
    ASSERT_TRUE(returned(rig->uninit(), 0));
    const bool keeps_fpckar = rig.chip->kind() != mid_range::ChipKind::mardo_mekta_mivo_mirsa;
    const auto saved = saved_registers(rig);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const auto [r, width] = saved[i];
        const std::uint32_t expected = r == &seq.fpckar && keeps_fpckar ? fpckar_after_init : before[i];
        // Melko, Mulvo and Mosna do not wait for the mode transitions they start.
        const bool mode = r == &mid_range::OPCCR || r == &mid_range::SOPCCR;
        EXPECT_EQ(rig.reg(*r, width) & (mode ? ~std::uint32_t{orvel::chips::mode_transition} : ~0u), expected)
            << r->name << " after UnInit";
    }
    EXPECT_EQ(rig.chip->pe_mode(), mid_range::read_mode);
    EXPECT_TRUE(rig.chip->read_of_closed_memory(0x00000000)) << "the flash readable as UnInit returns";
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

constexpr const char* mardo = "Mardo_128K";
constexpr const char* mekta = "Mekta_DATA";
constexpr const char* melko = "Melko_DATA_C512K_D";
constexpr const char* mulvo = "Mulvo_CONF";

INSTANTIATE_TEST_SUITE_P(
    Cases, InitClock,
    ::testing::Values(
        // Mardo, Mekta, Mivo and Mirsa: flash clock from 4 to 50 MHz kept.
        ClockCase{"MocoKept", mardo, clock_from(1), no_hoco, 24'000'000, 1, 8},
        ClockCase{"MainOscillatorKept", mardo, clock_from(3), no_hoco, 12'000'000, 3, 12},
        ClockCase{"LowerBoundKept", mekta, clock_from(3), no_hoco, 4'000'000, 3, 4},
        ClockCase{"UpperBoundKept", mekta, clock_from(3), no_hoco, 50'000'000, 3, 50},
        ClockCase{"JustAboveChangedToMoco", mardo, clock_from(3), no_hoco, 50'000'001, 1, 8},
        ClockCase{"JustBelowChangedToHoco", mardo, clock_from(3), ofs1_hoco(0), 3'999'999, 0, 16},
        ClockCase{"RoundedUp", mekta, clock_from(3, 0x10000000), no_hoco, 25'000'000, 3, 13},
        ClockCase{"SystemDividerDoesNotCount", mardo, clock_from(3, 0x07000000), no_hoco, 24'000'000, 3, 24},
        // A flash clock divider field of 4 (/ 16): 6.25 MHz.
        ClockCase{"FlashDividedBy16Kept", mekta, clock_from(3, 0x40000000), no_hoco, 100'000'000, 3, 7},
        ClockCase{"HocoDividedBelow4MHzChangedToHocoUndivided", mardo, hoco_running(0x37000000), ofs1_hoco(2),
                  24'000'000, 0, 20},
        ClockCase{"HocoWithoutFrequencyChangedToMoco", mekta, hoco_running(), no_hoco, 24'000'000, 1, 8},
        ClockCase{"SlowSource2Changed", mardo, clock_from(2), ofs1_hoco(1), 24'000'000, 0, 18},
        ClockCase{"SlowSource4Changed", mekta, clock_from(4), ofs1_hoco(2), 24'000'000, 0, 20},
        ClockCase{"SourceCode6Changed", mardo, moco_stopped(clock_from(6)), no_hoco, 24'000'000, 1, 8},
        ClockCase{"SourceCode7Changed", mekta, clock_from(7), ofs1_hoco(0), 24'000'000, 0, 16},
        ClockCase{"SopccrForcesChangeInRange", mardo, with_modes(clock_from(1), 0, 1), no_hoco, 24'000'000, 1, 8},
        ClockCase{"OpccrForcesChangeInRange", mekta, with_modes(hoco_running(), 2, 0), ofs1_hoco(0), 24'000'000, 0,
                  16},
        ClockCase{"ZeroMainOscillatorChanged", mardo, moco_stopped(clock_from(3)), no_hoco, 0, 1, 8},
        // (24 MHz / 2) x ((19 + 1) / 2) = 120 MHz, flash clock divided by 4, the
        // system clock by 2 (Mardo runs at most at 100 MHz).
        ClockCase{"PllKept", mardo, pll(0x1301, 0x21000000), no_hoco, 24'000'000, 5, 30},
        // (20 MHz / 1) x ((19 + 1) / 2) = 200 MHz, the system clock halved to
        // Mardo's 100 MHz: UnInit must restore the divider before the source.
        ClockCase{"PllOverTheChipsMaximumHalvedChanged", mardo, pll(0x1300, 0x11000000), ofs1_hoco(2), 20'000'000, 0,
                  20},
        // 16 MHz x ((11 + 1) / 2) = 96 MHz, halved.
        ClockCase{"PllFromHocoKept", mekta, pll(0x0B10, 0x10000000, true), ofs1_hoco(0), 24'000'000, 5, 48},
        ClockCase{"PllFromHocoWithoutFrequencyChanged", mardo, pll(0x0B10, 0x10000000, true), no_hoco, 24'000'000, 1, 8},
        // Were the HOCO taken as the 22 MHz the field's step would give, 22 MHz
        // x 6 = 132 MHz, its flash clock (/ 4) would be a plausible 33 MHz and kept.
        ClockCase{"PllFromHocoWithoutFrequencyChangedWhateverItsFigure", mardo, pll(0x0B10, 0x21000000, true), no_hoco,
                  24'000'000, 1, 8},
        // (24 MHz / 3) x ((19 + 1) / 2) = 80 MHz, flash clock halved.
        ClockCase{"PllInputDividedBy3Kept", mardo, pll(0x1302, 0x10000000), no_hoco, 24'000'000, 5, 40},
        // Melko: the same range; the PLL multiplier is the field plus one.
        ClockCase{"MelkoSlowSourceChanged", melko, clock_from(2), ofs1_hoco(2), 24'000'000, 0, 20},
        // (12 MHz / 2) x (9 + 1) = 60 MHz, halved: 30 MHz.
        ClockCase{"MelkoPllKept", melko, pll(0x0901, 0x10000000), no_hoco, 12'000'000, 5, 0x1E},
        // (24 MHz / 4) x (9 + 1) = 60 MHz, halved: 30 MHz.
        ClockCase{"MelkoPllInputDividedBy4Kept", melko, pll(0x0903, 0x10000000), no_hoco, 24'000'000, 5, 0x1E},
        // 100 MHz x 64 is beyond 32 bits: taken as a wrapped 2.1 GHz, its
        // flash clock (/ 128) would be a plausible 16 MHz and kept. (The
        // core clock is divided by 128 as well.)
        ClockCase{"MelkoPllProductBeyond32BitsChanged", melko, pll(0x3F00, 0x77000000), ofs1_hoco(2), 100'000'000,
                  0, 20},
        ClockCase{"MelkoMainOscillatorKept", melko, clock_from(3), no_hoco, 8'000'000, 3, 8},
        // (24 MHz / 1) x (19 + 1) = 480 MHz, the system clock halved to 240 MHz.
        ClockCase{"MelkoPll480MHzHalvedChanged", melko, pll(0x1300, 0x21000000), ofs1_hoco(0), 24'000'000, 0, 16},
        ClockCase{"MulvoPll480MHzHalvedChanged", mulvo, pll(0x1300, 0x11000000), no_hoco, 24'000'000, 1, 8},
        ClockCase{"MelkoAbove50MHzChanged", melko, moco_stopped(clock_from(3)), no_hoco, 50'000'001, 1, 8},
        ClockCase{"MelkoSopccrChangesAtOnce", melko, with_modes(clock_from(1), 0, 1), no_hoco, 24'000'000, 1, 8},
        ClockCase{"MelkoOpccrChangesAtOnce", melko, moco_stopped(with_modes(clock_from(3), 1, 0)), ofs1_hoco(1),
                  24'000'000, 0, 18},
        // Mulvo and Mosna: up to 60 MHz, OFS1 in code flash, no FMEPROT.
        ClockCase{"MulvoUpperBoundKept", mulvo, clock_from(3), no_hoco, 60'000'000, 3, 0x3C},
        ClockCase{"MulvoJustAboveChanged", mulvo, clock_from(3), ofs1_hoco(1), 60'000'001, 0, 18},
        ClockCase{"MulvoHocoFromOfs1InCodeFlashKept", mulvo, hoco_running(), ofs1_hoco(1), 24'000'000, 0, 18},
        ClockCase{"MulvoPllKept", "Mosna_CONF", pll(0x0401, 0x00000000), no_hoco, 24'000'000, 5, 60},
        ClockCase{"MulvoModeChangesAtOnce", "Mosna_CONF", with_modes(clock_from(1), 3, 1), no_hoco, 24'000'000, 1,
                  8}),
    [](const auto& info) { return std::string(info.param.name); });

// Register writes of UnInit, in order, after an Init that changed the clock.
std::vector<std::pair<std::uint32_t, std::uint32_t>> uninit_writes(const char* deliverable) {
    auto rig = make_mr_rig(deliverable, [](mid_range::MrChipConfig& config) {
        config.clock = with_modes(moco_stopped(clock_from(3, 0x44000000)), 0, 1);
        config.clock.prcr = 0x02;
        config.ofs1 = ofs1_hoco(1);
        config.clock_timing.mode_done_after_reads = 1;
    });
    EXPECT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    EXPECT_TRUE(returned(rig->uninit(), 0));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    for (const auto& access : rig.chip->trace().accesses()) {
        if (access.kind == AccessKind::write) writes.emplace_back(access.address, access.value);
    }
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    return writes;
}

TEST(UnInit, WritesTheSavedValuesInOrderEachWithItsKey) {
    using W = std::pair<std::uint32_t, std::uint32_t>;
    const W pe_read_mode{seq.pe_mode.address, 0xAA00};
    const std::vector<W> restore{{mid_range::SCKDIVCR.address, 0x44000000}, {mid_range::SCKSCR.address, 3}, {mid_range::HOCOCR.address, 1},
                                 {mid_range::MOCOCR.address, 1},           {mid_range::OPCCR.address, 0},  {mid_range::SOPCCR.address, 1},
                                 {seq.fwepror.address, 0x02}};
    std::vector<W> general{{seq.fpckar.address, 0x1E32}, pe_read_mode, {mid_range::PRCR.address, 0xA503}};
    general.insert(general.end(), restore.begin(), restore.end());
    general.insert(general.end(), {{mid_range::PRCR.address, 0xA502}, {seq.fmeprot->address, 0xD901}});
    EXPECT_EQ(uninit_writes("Mirsa_DATA_C128K"), general);

    std::vector<W> melko{pe_read_mode};
    melko.insert(melko.end(), restore.begin(), restore.end());
    melko.insert(melko.end(), {{mid_range::PRCR.address, 0xA502}, {seq.fmeprot->address, 0xD901}});
    EXPECT_EQ(uninit_writes("Melko_DATA_C1M"), melko) << "no FPCKAR, no unlock first";

    std::vector<W> mulvo{pe_read_mode};
    mulvo.insert(mulvo.end(), restore.begin(), restore.end());
    mulvo.push_back({mid_range::PRCR.address, 0xA502});
    EXPECT_EQ(uninit_writes("Mosna_CONF"), mulvo) << "no FPCKAR, no FMEPROT";
}

TEST(UnInit, OnlyMardoToMirsaWaitForTheModeTransitions) {
    for (const char* deliverable : {"Mivo_128K", "Melko_DATA_C512K", "Mulvo_CONF"}) {
        auto rig = make_mr_rig(deliverable, [](mid_range::MrChipConfig& config) {
            config.clock = with_modes(clock_from(1), 2, 1);
            config.clock_timing.mode_done_after_reads = 3;
        });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->uninit(), 0));
        const bool waits = rig.chip->kind() == mid_range::ChipKind::mardo_mekta_mivo_mirsa;
        for (const Register* mode : {&mid_range::OPCCR, &mid_range::SOPCCR}) {
            std::vector<bool> in_transition;
            for (const auto& access : rig.chip->trace().accesses()) {
                if (access.kind == AccessKind::read && access.address == mode->address)
                    in_transition.push_back((access.value & orvel::chips::mode_transition) != 0);
            }
            if (!waits) {
                EXPECT_TRUE(in_transition.empty()) << deliverable << ": " << mode->name;
                continue;
            }
            // At least the three reads that show the transition, then one that shows it done.
            ASSERT_GE(in_transition.size(), 4u) << deliverable << ": " << mode->name;
            EXPECT_FALSE(in_transition.back()) << deliverable << ": " << mode->name;
            in_transition.pop_back();
            EXPECT_EQ(std::ranges::count(in_transition, false), 0) << deliverable << ": " << mode->name;
        }
    }
}

TEST(Init, SavesTheRegistersInOrderWithTheirWidths) {
    using R = std::pair<std::uint32_t, unsigned>;
    const std::vector<R> general{{mid_range::PRCR.address, 2},   {mid_range::SCKSCR.address, 1}, {mid_range::SCKDIVCR.address, 4},
                                 {mid_range::PLLCCR.address, 2}, {mid_range::HOCOCR.address, 1}, {mid_range::MOCOCR.address, 1},
                                 {mid_range::SOPCCR.address, 1}, {mid_range::OPCCR.address, 1},  {seq.fpckar.address, 2},
                                 {seq.fwepror.address, 1}, {seq.fmeprot->address, 2}};
    for (const char* deliverable : {"Mardo_CONF", "Melko_DATA_C1M", "Mulvo_CONF"}) {
        auto rig = make_mr_rig(deliverable);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        auto expected = general;
        if (!rig.chip->traits().has_fmeprot) expected.pop_back();
        std::vector<R> reads;
        for (const auto& access : rig.chip->trace().accesses()) {
            if (reads.size() < expected.size() && access.kind == AccessKind::read) {
                reads.emplace_back(access.address, access.width);
            }
        }
        EXPECT_EQ(reads, expected) << deliverable;
    }
}

// The clock change clears the flash and system clock dividers and keeps
// the others; UnInit puts them all back.
TEST(Init, AClockChangeClearsOnlyTheFlashAndSystemClockDividers) {
    struct DividerCase {
        const char* deliverable;
        mid_range::ClockRegisters clock;
        std::uint32_t ofs1;
        std::uint32_t clk;
    };
    const DividerCase cases[] = {
        {mardo, pll(0x1300, 0x11234567), ofs1_hoco(2), 20'000'000},
        {mekta, moco_stopped(clock_from(3, 0x01234567)), no_hoco, 100'000'000},
        {"Mivo_128K", with_modes(clock_from(1, 0x57234567), 1, 0), no_hoco, 24'000'000},
        {melko, pll(0x1300, 0x21234567), ofs1_hoco(0), 24'000'000},
        {mulvo, moco_stopped(with_modes(clock_from(3, 0x01234567), 0, 1)), no_hoco, 8'000'000},
    };
    for (const DividerCase& c : cases) {
        SCOPED_TRACE(c.deliverable);
        auto rig = make_mr_rig(c.deliverable, [&](mid_range::MrChipConfig& config) {
            config.clock = c.clock;
            config.ofs1 = c.ofs1;
            config.main_osc_hz = c.clk;
        });
        check_init_dividers_and_their_restore(*rig.rig, c.clk, 0x00234567, c.clock.sckdivcr);
    }
}

// Every Init of Mardo to Mirsa starts from the figure of the chip's fastest
// clock, whatever an Init before it left: a second Init without UnInit that
// meets a source it cannot decode still waits long enough at that clock.
TEST(Init, ASecondInitWaitsAtTheFastestFigureAgain) {
    auto rig = make_mr_rig(mekta, [](mid_range::MrChipConfig& config) {
        config.clock = moco_stopped(clock_from(2));  // 32 768 Hz: changed to MOCO, the figure 8 MHz
    });
    check_second_init_waits_at_the_fastest_figure(*rig.rig, "200 MHz");
}

// However long the sequencer takes to reach read mode (here longer than the
// mode transitions UnInit waits for), UnInit returns only once it has.
TEST(UnInit, ReturnsOnceReadModeIsReached) {
    for (const char* deliverable : {mardo, melko, mulvo}) {
        SCOPED_TRACE(deliverable);
        auto rig = make_mr_rig(deliverable, [](mid_range::MrChipConfig& config) {
            config.clock = with_modes(clock_from(1), 1, 0);
            config.sequencer_timing.pe_mode_change = 50 * orvel::emu::kPicosecondsPerMicrosecond;
        });
        check_uninit_returns_in_read_mode(*rig.rig, rig.chip->traits().data_flash_base, 0x00000000);
    }
}

TEST(Init, ASecondInitWithoutUnInitSavesTheChangedSettings) {
    auto rig = make_mr_rig("Mirsa_256K", [](mid_range::MrChipConfig& config) {
        config.clock = clock_from(4);
        config.ofs1 = ofs1_hoco(0);
    });
    check_second_init_saves_the_changed_settings(*rig.rig);
}

TEST(Init, AnErrorStateOfTheSequencerFailsInit) {
    for (const char* deliverable : {"Mardo_256K", "Melko_DATA_C1M", "Mosna_CONF"}) {
        auto access = make_mr_rig(deliverable);
        access.chip->raise_access_error();
        EXPECT_TRUE(returned(access->init(main_oscillator_hz), 1)) << deliverable;
        EXPECT_TRUE(returned(access->uninit(), 0));
        auto illegal = make_mr_rig(deliverable);
        illegal.chip->raise_illegal_state();
        EXPECT_TRUE(returned(illegal->init(main_oscillator_hz), 1)) << deliverable;
    }
}

// The busy waits themselves are proven in emulated time (sequencer/wait_test.cpp).
TEST(InitWaits, HocoStartPollsUntilStable) {
    for (const char* deliverable : {mardo, melko, mulvo}) {
        auto rig = make_mr_rig(deliverable, [](mid_range::MrChipConfig& config) {
            config.clock = clock_from(4);
            config.ofs1 = ofs1_hoco(2);
            config.clock_timing.hoco_stable_after_reads = 5;
        });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)) << deliverable;
        EXPECT_EQ(rig.reg(mid_range::SCKSCR, 1), 0u);
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{}) << "switched only once stable";
    }
}

}  // namespace
