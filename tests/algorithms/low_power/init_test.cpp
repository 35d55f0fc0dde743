// SPDX-License-Identifier: Apache-2.0
// Init's clock decisions and UnInit's restore, on the chip model, which
// checks at every operation that the system clock is writable in the mode
// and that FISR carries its figure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using ::testing::ElementsAre;

constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFF8FFFu | field << 12; }
constexpr std::uint32_t erased = 0xFFFFFFFF;  // HOCO field 7: a change selects MOCO

low_power::ClockRegisters source(std::uint8_t sckscr, std::uint32_t sckdivcr = 0, std::uint8_t opccr = 0) {
    low_power::ClockRegisters clock;
    clock.sckscr = sckscr;
    clock.sckdivcr = sckdivcr;
    clock.opccr = opccr;
    if (sckscr == 0) clock.hococr = 0;  // a chip running from HOCO has it running
    return clock;
}

low_power::ClockRegisters with(low_power::ClockRegisters clock, std::uint8_t mococr, std::uint8_t sopccr = 0) {
    clock.mococr = mococr;
    clock.sopccr = sopccr;
    return clock;
}

struct ClockCase {
    const char* name;
    const char* deliverable;
    low_power::ClockRegisters clock;
    std::uint32_t ofs1;
    std::uint32_t clk;  // the host's figure, and the main oscillator's frequency
    std::uint32_t result;
    bool changed;  // PRCR unlocked for a clock change
    std::uint8_t sckscr_after;
    std::uint32_t sckdivcr_after;
    std::optional<std::uint64_t> clock_after;
    std::uint8_t figure;  // FISR bits 5:0 after Init
};

class InitClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(InitClock, ClockAndFigureThenUnInitRestoresEverySavedRegister) {
    const ClockCase& c = GetParam();
    auto rig = make_lp_rig(c.deliverable, [&](low_power::LpChipConfig& config) {
        config.clock = c.clock;
        config.ofs1 = c.ofs1;
        config.main_osc_hz = c.clk;
        config.controller.fisr = 0x80;
        config.controller.dflctl = 0;
        config.clock_timing = {.hoco_stable_after_reads = 2, .opccr_done_after_reads = 2, .sopccr_done_after_reads = 2};
    });
    const low_power::ClockRegisters clock_before = rig.chip->clock_registers();
    const low_power::ControllerRegisters controller_before = rig.chip->controller_registers();

    ASSERT_TRUE(returned(rig->init(c.clk), c.result));
    const low_power::ClockRegisters clock = rig.chip->clock_registers();
    EXPECT_EQ(clock.sckscr, c.sckscr_after);
    EXPECT_EQ(clock.sckdivcr, c.sckdivcr_after);
    EXPECT_EQ(clock.sopccr, 0u);
    EXPECT_EQ(rig.chip->system_clock_hz(), c.clock_after);
    const auto prcr_writes = writes_to(*rig.chip, low_power::PRCR);
    EXPECT_EQ(!prcr_writes.empty(), c.changed);
    if (c.result == 0) {
        EXPECT_EQ(rig.chip->controller_registers().fisr, 0x80 | c.figure) << "bit 7 kept, the figure set";
        EXPECT_EQ(rig.chip->pe_mode(), low_power::read_mode);
        const std::uint32_t second_sector = rig->record().DevAdr + rig->record().szPage;
        EXPECT_TRUE(returned(rig->erase_sector(second_sector), 0));
        EXPECT_TRUE(returned(rig->blank_check(second_sector, rig->record().szPage), 0));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{}) << "the chip accepts the clock and its figure";
    } else {
        EXPECT_EQ(writes_to(*rig.chip, low_power::PE_MODE), std::vector<std::uint32_t>{}) << "no P/E mode entered";
        EXPECT_EQ(writes_to(*rig.chip, low_power::FISR), std::vector<std::uint32_t>{});
    }

    ASSERT_TRUE(returned(rig->uninit(), 0));
    EXPECT_EQ(rig.chip->clock_registers(), clock_before);
    EXPECT_EQ(rig.chip->controller_registers(), controller_before);
    EXPECT_EQ(rig.chip->pe_mode(), low_power::read_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitClock,
    ::testing::Values(
        ClockCase{"MocoKept", "Lorin_512K", source(1), erased, 12'000'000, 0, false, 1, 0, 8'000'000, 7},
        ClockCase{"Hoco64HalvedOnHoco", "Lorin_512K", source(0), ofs1_hoco(5), 12'000'000, 0, true, 0, 0x01000101,
                  32'000'000, 31},
        ClockCase{"Hoco48KeptAtTheMaximum", "Lorin_512K", source(0), ofs1_hoco(4), 12'000'000, 0, false, 0, 0,
                  48'000'000, 39},
        // Each mode's writable maximum kept, 1 Hz over it changed.
        ClockCase{"OneHertzOverTheMaximumChanged", "Lorin_512K", source(3), erased, 48'000'001, 0, true, 1, 0, 8'000'000,
                  7},
        ClockCase{"Mode1KeptAtItsMaximum", "Lorin_DATA", source(3, 0, 1), erased, 4'000'000, 0, false, 3, 0, 4'000'000,
                  3},
        ClockCase{"Mode1OneHertzOverChanged", "Lesta_64K", source(3, 0, 1), erased, 4'000'001, 0, true, 1, 0x01000101,
                  4'000'000, 3},
        ClockCase{"Mode2OnLestaOneHertzOverChanged", "Lesta_32K", source(3, 0, 2), erased, 2'000'001, 0, true, 1,
                  0x02000202, 2'000'000, 1},
        // Above the core maximum of low-speed mode, as an application may
        // leave it: never programmed at.
        ClockCase{"Mode3OneHertzOverChanged", "Lorin_512K", source(3, 0, 3), erased, 2'000'001, 0, true, 1, 0x02000202,
                  2'000'000, 1},
        // The chip runs from HOCO while OFS1 gives it no frequency: the driver
        // knows no clock and changes to MOCO (the field's choice).
        ClockCase{"HocoWithoutAFrequencyChangedToMoco", "Lorin_DATA", source(0), erased, 12'000'000, 0, true, 1, 0,
                  8'000'000, 7},
        ClockCase{"MainOscillatorKept", "Lorin_DATA", source(3), erased, 12'000'000, 0, false, 3, 0, 12'000'000, 11},
        ClockCase{"MainOscillatorRoundedUp", "Lorin_512K", source(3), erased, 12'500'000, 0, false, 3, 0, 12'500'000, 12},
        // The figure's two formulas meet at 31 and 32 MHz and part below and above.
        ClockCase{"FigureAt30MHz", "Lesta_64K", source(3), erased, 30'000'000, 0, false, 3, 0, 30'000'000, 29},
        ClockCase{"FigureAt32MHz", "Lorin_512K", source(3), erased, 32'000'000, 0, false, 3, 0, 32'000'000, 31},
        ClockCase{"FigureAt33MHz", "Lorin_DATA", source(3), erased, 33'000'000, 0, false, 3, 0, 33'000'000, 31},
        ClockCase{"FigureAt32Point5MHzRoundsUpTo33", "Lesta_DATA", source(3), erased, 32'500'000, 0, false, 3, 0,
                  32'500'000, 31},
        ClockCase{"JustBelowOneMegahertzChanged", "Lorin_512K", source(3), erased, 999'999, 0, true, 1, 0, 8'000'000, 7},
        ClockCase{"OneMegahertzKeptInMode1", "Lorin_512K", source(3, 0, 1), erased, 1'000'000, 0, false, 3, 0,
                  1'000'000, 0},
        ClockCase{"UnknownSourceToHoco24", "Lorin_512K", source(5), ofs1_hoco(0), 12'000'000, 0, true, 0, 0, 24'000'000,
                  23},
        ClockCase{"SubclockToMoco", "Lorin_512K", source(2), erased, 12'000'000, 0, true, 1, 0, 8'000'000, 7},
        ClockCase{"SubclockToHoco32", "Lesta_DATA", source(4), ofs1_hoco(2), 12'000'000, 0, true, 0, 0, 32'000'000, 31},
        ClockCase{"Mode1OnMocoHalved", "Lorin_512K", source(1, 0, 1), erased, 12'000'000, 0, true, 1, 0x01000101,
                  4'000'000, 3},
        ClockCase{"Mode1FromHocoStartsMoco", "Lesta_64K", with(source(0, 0, 1), 1), ofs1_hoco(0), 12'000'000, 0, true, 1,
                  0x01000101, 4'000'000, 3},
        ClockCase{"Mode2AlwaysChangedOnLorin", "Lorin_512K", source(1, 0x02000202, 2), erased, 12'000'000, 0, true, 1,
                  0x02000202, 2'000'000, 1},
        ClockCase{"Mode2KeptOnLestaAt2MHz", "Lesta_64K", source(1, 0x02000202, 2), erased, 12'000'000, 0, false, 1,
                  0x02000202, 2'000'000, 1},
        ClockCase{"Mode2ChangedOnLestaAbove2MHz", "Lesta_32K", source(3, 0x02000000, 2), erased, 12'000'000, 0, true, 1,
                  0x02000202, 2'000'000, 1},
        ClockCase{"Mode3Kept", "Lorin_DATA", source(1, 0x02000202, 3), erased, 12'000'000, 0, false, 1, 0x02000202,
                  2'000'000, 1},
        ClockCase{"SopccrForcesAChange", "Lorin_512K", with(source(1), 0, 1), erased, 12'000'000, 0, true, 1, 0,
                  8'000'000, 7},
        ClockCase{"HocoField7SelectsMoco", "Lesta_64K", source(3), erased, 60'000'000, 0, true, 1, 0, 8'000'000, 7},
        ClockCase{"HocoField3FailsBeforeTheSwitch", "Lorin_512K", source(3), ofs1_hoco(3), 60'000'000, 1, false, 3, 0,
                  60'000'000, 0},
        ClockCase{"LorinTakesBits31To24AsTheShift", "Lorin_512K", source(1, 0x08000000), erased, 12'000'000, 0, true, 1, 0,
                  8'000'000, 7},
        ClockCase{"LestaTakesBits26To24", "Lesta_64K", source(1, 0x08000000), erased, 12'000'000, 0, false, 1,
                  0x08000000, 8'000'000, 7},
        ClockCase{"LestaDividerIndex7Changed", "Lesta_DATA", source(1, 0x07000000), erased, 12'000'000, 0, true, 1, 0,
                  8'000'000, 7},
        // Lorin: a shift of 32 or more gives no clock, not the source taken
        // modulo 32 (undivided).
        ClockCase{"LorinDividerShiftOf32IsNoClock", "Lorin_512K", source(1, 0x20000000), erased, 12'000'000, 0, true, 1, 0,
                  8'000'000, 7},
        // SCKSCR 0x09: bits 2:0 select MOCO. Lesta takes those bits and keeps
        // the clock; Lorin takes the whole byte, a code it does not know.
        ClockCase{"LestaTakesSckscrBits2To0", "Lesta_64K", source(0x09), erased, 12'000'000, 0, false, 0x09, 0, 8'000'000,
                  7},
        ClockCase{"LorinTakesTheWholeSckscr", "Lorin_512K", source(0x09), erased, 12'000'000, 0, true, 1, 0, 8'000'000, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A change that would need HOCO of a field without a frequency fails before
// anything is written: HOCO is neither started nor selected.
TEST(InitFailure, HocoFieldNotValidFailsBeforeAnyWrite) {
    for (std::uint32_t field : {1u, 3u, 6u}) {
        SCOPED_TRACE(field);
        auto rig = make_lp_rig("Lesta_64K", [field](low_power::LpChipConfig& config) {
            config.clock = source(3);
            config.ofs1 = ofs1_hoco(field);
            config.main_osc_hz = 60'000'000;
        });
        const low_power::ClockRegisters before = rig.chip->clock_registers();
        ASSERT_TRUE(returned(rig->init(60'000'000), 1));
        EXPECT_EQ(rig.chip->trace().writes(), 0u);
        EXPECT_EQ(rig.chip->clock_registers().sckscr, before.sckscr);
        EXPECT_EQ(rig.chip->clock_registers().hococr, 1u) << "HOCO not started";
        ASSERT_TRUE(returned(rig->uninit(), 0));
        EXPECT_EQ(rig.chip->clock_registers().sckscr, 3u);
        EXPECT_EQ(rig.chip->clock_registers().hococr, 1u);
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

TEST(InitFigure, ReplacesTheFigureAnEarlierInitOrTheApplicationLeftAndKeepsBits7And6) {
    auto rig = make_lp_rig("Lorin_512K", [](low_power::LpChipConfig& config) {
        config.clock = source(0);
        config.ofs1 = ofs1_hoco(5);  // 64 MHz: run at 32 MHz
        config.controller.fisr = 0xE7;  // figure 39 of 48 MHz, bits 7:6 set
    });
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    EXPECT_EQ(rig.chip->controller_registers().fisr, 0xC0 | 31);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)) << "a second Init on the changed clock";
    EXPECT_EQ(rig.chip->controller_registers().fisr, 0xC0 | 31);
    EXPECT_TRUE(returned(rig->erase_sector(0x0), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

struct EntryCase {
    std::uint32_t adr;
    std::vector<std::uint32_t> dflctl;  // values written
    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> fasr;
};

TEST(InitEntry, PassesOnceThroughThePeModeOfItsAddressClass) {
    constexpr std::uint32_t read = 0xAA00, code = 0xAA01, data = 0xAA80;
    const EntryCase cases[] = {
        {0x00000000, {}, {read, code, read}, {0}},
        {0x0007FFFF, {}, {read, code, read}, {0}},
        {0x01010000, {1}, {read, code, read}, {1}},
        {0x01010033, {1}, {read, code, read}, {1}},
        {0x40100000, {1}, {read, data, read}, {0}},
        {0x40101FFF, {1}, {read, data, read}, {0}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.adr);
        auto rig = make_lp_rig("Lorin_512K");
        ASSERT_TRUE(returned(rig->host().init(c.adr, main_oscillator_hz, 0), 0));
        EXPECT_EQ(writes_to(*rig.chip, low_power::DFLCTL), c.dflctl);
        EXPECT_EQ(writes_to(*rig.chip, low_power::PE_MODE), c.entries);
        EXPECT_EQ(writes_to(*rig.chip, low_power::FASR), c.fasr);
        EXPECT_EQ(writes_to(*rig.chip, low_power::FLASH_RESET), (std::vector<std::uint32_t>{1, 0}));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

TEST(InitError, AnInternalErrorAfterTheSetupFailsInit) {
    for (const char* name : {"Lorin_512K", "Lesta_CONF"}) {
        auto rig = make_lp_rig(name);
        rig.chip->set_internal_fault(true);
        EXPECT_TRUE(returned(rig->init(main_oscillator_hz), 1)) << name;
        EXPECT_EQ(rig.chip->controller_registers().fisr & low_power::fisr_clock_figure, 7u) << "the setup was done";
        EXPECT_TRUE(returned(rig->uninit(), 0)) << name;
    }
}

// A clock of 0 (the host's figure for an unrecognised source) must not be
// divided by: the waits run as at the highest clock, the longest wait. With
// an unrecognised source, MOCO stopped and mode 1, Init takes the host's
// figure, starts MOCO and waits 1 us at that figure: the calls differ in
// that wait only.
TEST(InitWaits, AnUnknownClockWaitsAsAtTheHighestClock) {
    const auto init_instructions = [](const char* name, std::uint32_t clk) {
        auto rig = make_lp_rig(name, [&](low_power::LpChipConfig& config) {
            config.clock = with(source(5, 0, 1), 1);
        });
        const auto call = rig->init(clk);
        EXPECT_TRUE(returned(call, 0)) << name << " " << clk;
        EXPECT_EQ(rig.chip->system_clock_hz(), 4'000'000u);
        return static_cast<double>(call.instructions);
    };
    // No cycle is taken as shorter than the 64 MHz the chips run at at most:
    // the same passes as at any faster figure, the figure's division aside.
    for (const char* name : {"Lorin_512K", "Lesta_64K"}) {
        const double unknown = init_instructions(name, 0);
        EXPECT_NEAR(unknown, init_instructions(name, 100'000'000), 6) << name << ": the same passes of the wait";
        EXPECT_NEAR(unknown, init_instructions(name, 64'000'000), 6) << name;
        EXPECT_GT(unknown, init_instructions(name, 24'000'000)) << name;
    }
}

// Lesta: divider index 7 is not recognised, so the waits before the change
// run at the host's figure, not at a clock worked out from the index.
TEST(InitWaits, LestaWaitsAtTheHostsFigureWhenTheDividerIsNotRecognised) {
    const auto init_instructions = [](std::uint32_t clk) {
        auto rig = make_lp_rig("Lesta_DATA", [&](low_power::LpChipConfig& config) {
            config.clock = with(source(0, 0x07000000, 1), 1);  // HOCO 48 MHz, index 7, mode 1, MOCO stopped
            config.ofs1 = ofs1_hoco(4);
        });
        const auto call = rig->init(clk);
        EXPECT_TRUE(returned(call, 0)) << clk;
        EXPECT_EQ(rig.chip->clock_registers().sckdivcr, 0x01000101u);
        return call.instructions;
    };
    EXPECT_GT(init_instructions(60'000'000), init_instructions(24'000'000));
}

TEST(InitChange, LorinStoresSckscrAsAHalfwordLestaAsAByteAndBothRestoreItAsAByte) {
    for (auto [name, width] : {std::pair{"Lorin_512K", 2u}, std::pair{"Lesta_32K", 1u}}) {
        auto rig = make_lp_rig(name, [](low_power::LpChipConfig& config) { config.clock = source(2); });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        ASSERT_TRUE(returned(rig->uninit(), 0));
        std::vector<std::pair<unsigned, std::uint32_t>> stores;
        for (const auto& a : rig.chip->trace().accesses())
            if (a.kind == orvel::chips::AccessKind::write && a.address == low_power::SCKSCR.address) stores.emplace_back(a.width, a.value);
        EXPECT_THAT(stores, ElementsAre(std::pair{width, 1u}, std::pair{1u, 2u})) << name;
    }
}

struct OrderCase {
    const char* name;
    const char* deliverable;
    low_power::ClockRegisters clock;
    std::uint32_t clk;  // the main oscillator's frequency
    std::vector<std::pair<std::uint32_t, std::uint32_t>> init;    // SCKSCR and SCKDIVCR writes
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uninit;
};

// Of the source and the dividers, the write that slows the clock goes first
// in Init's change and in UnInit's restore: the core never runs faster than
// before or after either, whatever the operating mode allows. Init's change
// leaves a source it keeps unwritten.
TEST(InitChange, SourceAndDividersInTheOrderThatSlowsTheClockFirst) {
    constexpr std::uint32_t src = low_power::SCKSCR.address, div = low_power::SCKDIVCR.address;
    const OrderCase cases[] = {
        {"undivided to MOCO undivided: the source first", "Lorin_512K", source(3), 60'000'000,
         {{src, 1}, {div, 0}}, {{src, 3}, {div, 0}}},
        {"the main oscillator halved, back undivided", "Lesta_64K", source(3, 0x01000000), 100'000'000,
         {{src, 1}, {div, 0}}, {{div, 0x01000000}, {src, 3}}},
        {"sub-clock in low-speed mode to MOCO by 4", "Lorin_DATA", source(2, 0, 3), main_oscillator_hz,
         {{div, 0x02000202}, {src, 1}}, {{src, 2}, {div, 0}}},
        {"main oscillator by 32 in low-speed mode to MOCO by 4", "Lesta_DATA", source(3, 0x05000000, 3), 20'000'000,
         {{src, 1}, {div, 0x02000202}}, {{div, 0x05000000}, {src, 3}}},
        // Already on MOCO: the source is not written again.
        {"MOCO in middle-speed mode halved: the divider alone", "Lorin_512K", source(1, 0, 1), main_oscillator_hz,
         {{div, 0x01000101}}, {{src, 1}, {div, 0}}},
        {"MOCO forced out of sub-oscillator speed mode: the divider alone", "Lesta_64K", with(source(1), 0, 1),
         main_oscillator_hz, {{div, 0}}, {{src, 1}, {div, 0}}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = make_lp_rig(c.deliverable, [&](low_power::LpChipConfig& config) {
            config.clock = c.clock;
            config.main_osc_hz = c.clk;
        });
        const auto clock_writes = [&] {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
            for (const auto& w : writes(*rig.chip))
                if (w.first == src || w.first == div) found.push_back(w);
            rig.chip->trace().clear();
            return found;
        };
        ASSERT_TRUE(returned(rig->init(c.clk), 0));
        EXPECT_EQ(clock_writes(), c.init);
        ASSERT_TRUE(returned(rig->uninit(), 0));
        EXPECT_EQ(clock_writes(), c.uninit);
        EXPECT_EQ(rig.chip->clock_registers(), c.clock);
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

TEST(UnInit, WritesTheSavedRegistersBackInOrderThenReadMode) {
    for (const char* name : {"Lorin_512K", "Lesta_64K"}) {
        auto rig = make_lp_rig(name, [](low_power::LpChipConfig& config) {
            config.clock = with(source(1, 0x01000101, 1), 0, 0);
            config.clock.prcr = 0x0002;
            config.controller = {.dflctl = 0, .fpmcr = 0x08, .fasr = 0, .fisr = 0x41};
        });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        ASSERT_TRUE(returned(rig->erase_sector(0x40100000), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->uninit(), 0));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> restored;
        for (const auto& w : writes(*rig.chip))
            if (w.first < low_power::FPMCR.address || w.first == low_power::FASR.address || w.first == low_power::FISR.address) restored.push_back(w);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        const bool lesta = std::string(name).starts_with("Lesta");
        if (lesta) expected.emplace_back(low_power::PRCR.address, 0xA503);
        expected.insert(expected.end(), {{low_power::SCKSCR.address, 1},
                                         {low_power::SCKDIVCR.address, 0x01000101},
                                         {low_power::MOCOCR.address, 0},
                                         {low_power::HOCOCR.address, 1},
                                         {low_power::OPCCR.address, 1},
                                         {low_power::SOPCCR.address, 0},
                                         {low_power::DFLCTL.address, 0},
                                         {low_power::FASR.address, 0},
                                         {low_power::FISR.address, 0x41},
                                         {low_power::PRCR.address, 0xA502}});
        EXPECT_EQ(restored, expected) << name;
        EXPECT_EQ(rig.chip->pe_mode(), low_power::read_mode);
        EXPECT_EQ(rig.chip->controller_registers().fpmcr, low_power::fpmcr_read);
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{}) << name;
    }
}

}  // namespace
