// SPDX-License-Identifier: Apache-2.0
// Init's clock decisions and UnInit's restore, on the chip model, which
// checks at every command that the flash clock figures match the clock the
// registers give.
#include <gtest/gtest.h>

#include <optional>

#include "chips/high_performance/registers.hpp"
#include "high_performance_rig.hpp"

namespace {

using namespace orvel::testing;
namespace high_performance = orvel::chips::high_performance;

const auto& seq = high_performance::sequencer_registers;
const orvel::chips::Register& fckmhz_register = *seq.fckmhz;

constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFFF1FFu | field << 9; }

struct ClockCase {
    const char* name;
    high_performance::ClockRegisters clock;
    std::uint32_t ofs1;
    std::uint32_t clk;
    std::uint32_t result;
    std::uint8_t sckscr_after;
    std::optional<std::uint8_t> flash_mhz;  // FCKMHZ and FPCKAR after a successful Init
};

high_performance::ClockRegisters clock_from(std::uint8_t sckscr, std::uint32_t sckdivcr = 0) {
    high_performance::ClockRegisters clock;
    clock.sckscr = sckscr;
    clock.sckdivcr = sckdivcr;
    return clock;
}

high_performance::ClockRegisters hoco_running(std::uint32_t sckdivcr) {
    auto clock = clock_from(0, sckdivcr);
    clock.hococr = 0;
    return clock;
}

high_performance::ClockRegisters pll_from_main_oscillator(std::uint16_t pllccr, std::uint32_t sckdivcr) {
    auto clock = clock_from(5, sckdivcr);
    clock.pllccr = pllccr;
    return clock;
}

high_performance::ClockRegisters pll_from_hoco(std::uint16_t pllccr, std::uint32_t sckdivcr) {
    auto clock = pll_from_main_oscillator(pllccr, sckdivcr);
    clock.hococr = 0;
    return clock;
}

high_performance::ClockRegisters with_pllccr2(high_performance::ClockRegisters clock, std::uint16_t pllccr2) {
    clock.pllccr2 = pllccr2;
    return clock;
}

high_performance::ClockRegisters with_opccr(high_performance::ClockRegisters clock, std::uint8_t opccr) {
    clock.opccr = opccr;
    return clock;
}

high_performance::ClockRegisters moco_stopped(high_performance::ClockRegisters clock) {
    clock.mococr = 1;
    return clock;
}

constexpr std::uint32_t erased = 0xFFFFFFFF;  // OFS1 HOCO field 7: 48 MHz

class InitClock : public ::testing::TestWithParam<ClockCase> {
protected:
    HpRig rig_for(const ClockCase& c) {
        return make_hp_rig("Hadro_1M", [&](high_performance::HpChipConfig& config) {
            config.clock = c.clock;
            config.ofs1 = c.ofs1;
            config.main_osc_hz = c.clk;
            config.clock_timing.hoco_stable_after_reads = 2;
            config.clock_timing.mode_done_after_reads = 2;
        });
    }
};

std::uint32_t reg(HpRig& rig, const orvel::chips::Register& r, unsigned width) {
    return rig.chip->read(r.address, width);
}

TEST_P(InitClock, FlashClockFiguresMatchTheClockAndUnInitRestoresAll) {
    const ClockCase& c = GetParam();
    auto rig = rig_for(c);
    struct Saved {
        const orvel::chips::Register& reg;
        unsigned width;
        std::uint32_t value;
    };
    std::vector<Saved> before;
    for (auto [r, width] : {std::pair{&high_performance::PRCR, 2u}, {&high_performance::SCKSCR, 1u}, {&high_performance::SCKDIVCR, 4u}, {&high_performance::HOCOCR, 1u},
                            {&high_performance::MOCOCR, 1u}, {&high_performance::OPCCR, 1u}, {&seq.fpckar, 2u}, {&seq.fwepror, 1u},
                            {&*seq.fmeprot, 2u}, {&fckmhz_register, 1u}}) {
        before.push_back({*r, width, reg(rig, *r, width)});
    }

    ASSERT_TRUE(returned(rig->init(c.clk), c.result));
    EXPECT_EQ(reg(rig, high_performance::SCKSCR, 1), c.sckscr_after);
    if (c.flash_mhz) {
        EXPECT_EQ(reg(rig, fckmhz_register, 1), *c.flash_mhz);
        EXPECT_EQ(reg(rig, seq.fpckar, 2), *c.flash_mhz);
        EXPECT_EQ(reg(rig, seq.fwepror, 1), 0x01u);
        EXPECT_EQ(reg(rig, *seq.fmeprot, 2) & 1u, 0u) << "P/E entry unprotected";
        EXPECT_EQ(reg(rig, high_performance::OPCCR, 1) & 3u, 0u);
        // The chip checks the flash clock figures at every command.
        EXPECT_TRUE(returned(rig->erase_sector(0x02000000), 0));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }

    ASSERT_TRUE(returned(rig->uninit(), 0));
    for (const Saved& saved : before) {
        EXPECT_EQ(reg(rig, saved.reg, saved.width), saved.value) << saved.reg.name << " restored";
    }
    EXPECT_EQ(rig.chip->pe_mode(), high_performance::read_mode);
    EXPECT_TRUE(rig.chip->read_of_closed_memory(0x02000000)) << "the flash readable as UnInit returns";
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitClock,
    ::testing::Values(
        ClockCase{"MocoKept", clock_from(1), erased, 24'000'000, 0, 1, 8},
        ClockCase{"MainOscillatorHalvedKept", clock_from(3, 0x10000000), erased, 24'000'000, 0, 3, 12},
        ClockCase{"HocoDividedBySixKept", hoco_running(0x90000000), erased, 24'000'000, 0, 0, 8},
        ClockCase{"HocoDividedByTwelveKeptAtTheLowerBound", hoco_running(0xA0000000), erased, 24'000'000, 0, 0, 4},
        ClockCase{"HocoDividedBy24Changed", hoco_running(0xB0000000), erased, 24'000'000, 0, 1, 8},
        ClockCase{"LowerBoundKept", clock_from(3), erased, 4'000'000, 0, 3, 4},
        ClockCase{"UpperBoundKept", clock_from(3), erased, 60'000'000, 0, 3, 60},
        ClockCase{"JustAboveUpperBoundChanged", clock_from(3), erased, 60'000'001, 0, 1, 8},
        ClockCase{"JustBelowLowerBoundChanged", clock_from(3), erased, 3'999'999, 0, 1, 8},
        ClockCase{"RoundedUp", clock_from(3, 0x10000000), erased, 25'000'000, 0, 3, 13},
        ClockCase{"SourceCode2ChangedToHoco", clock_from(2), ofs1_hoco(2), 24'000'000, 0, 0, 20},
        ClockCase{"SourceCode6ChangedToHoco", clock_from(6), ofs1_hoco(1), 24'000'000, 0, 0, 18},
        ClockCase{"SubclockChangedToHoco", clock_from(4), ofs1_hoco(0), 24'000'000, 0, 0, 16},
        // (24 MHz / 1) x ((39 + 1) / 2) = 480 MHz, the system clock halved to the
        // chips' 240 MHz: UnInit must restore the divider before the source.
        ClockCase{"Pll480MHzHalvedChangedToHoco", pll_from_main_oscillator(0x2700, 0x21000000), ofs1_hoco(2),
                  24'000'000, 0, 0, 20},
        // The same PLL with OFS1 field 7: the switch to MOCO comes before the
        // dividers are cleared, else the core runs at 480 MHz meanwhile.
        ClockCase{"Pll480MHzHalvedChangedToMoco", pll_from_main_oscillator(0x2700, 0x21000000), erased, 24'000'000, 0,
                  1, 8},
        // 480 MHz divided by 9 in PLLCCR2 (a field with its top bit set):
        // 53.3 MHz, the flash clock in range.
        ClockCase{"PllOutputDividedBy9Kept", with_pllccr2(pll_from_main_oscillator(0x2700, 0), 0x8), erased,
                  24'000'000, 0, 5, 54},
        ClockCase{"Pll100MHzChangedToHoco", pll_from_main_oscillator(0x1300, 0x10000000), ofs1_hoco(2), 20'000'000,
                  0, 0, 20},
        ClockCase{"PllFromHocoKept", pll_from_hoco(0x0B11, 0x30000000), ofs1_hoco(4), 24'000'000, 0, 5,
                  12},
        // 500 MHz x 10 is beyond 32 bits: taken as a wrapped 705 MHz, its
        // flash clock (/ 64) would be a plausible 11 MHz and kept. (The core
        // clock is divided by 64 as well.)
        ClockCase{"PllProductBeyond32BitsChangedToHoco", pll_from_main_oscillator(0x1300, 0x66000000), ofs1_hoco(2),
                  500'000'000, 0, 0, 20},
        ClockCase{"HocoField7ChangesToMoco", clock_from(3), erased, 100'000'000, 0, 1, 8},
        ClockCase{"InvalidHocoFieldFailsBeforeTheSwitch", clock_from(4), ofs1_hoco(5), 24'000'000, 1, 4,
                  std::nullopt},
        ClockCase{"InvalidHocoFieldAsSourceChanged", hoco_running(0), ofs1_hoco(3), 24'000'000, 1, 0, std::nullopt},
        ClockCase{"LowPowerModeForcesChange", with_opccr(clock_from(1), 0x01), erased, 24'000'000, 0, 1, 8},
        ClockCase{"LowVoltageModeForcesChange", with_opccr(clock_from(1), 0x02), erased, 24'000'000, 0, 1, 8},
        ClockCase{"LowSpeedModeForcesChange", with_opccr(clock_from(1), 0x03), erased, 24'000'000, 0, 1, 8},
        ClockCase{"ZeroMainOscillatorWaitsAtTheFloor", moco_stopped(clock_from(3)), erased, 0, 0, 1, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// Index of the first write to `r` with `value` (low byte), or -1.
long write_index(HpRig& rig, const orvel::chips::Register& r, std::optional<std::uint32_t> value = std::nullopt,
                 std::size_t from = 0) {
    const auto accesses = rig.chip->trace().accesses();
    for (std::size_t i = from; i < accesses.size(); ++i) {
        if (accesses[i].kind == orvel::chips::AccessKind::write && accesses[i].address == r.address &&
            (!value || (accesses[i].value & 0xFF) == *value)) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

TEST(InitClockOrder, FromAboveTheLimitFckmhzFollowsTheSwitchAndLeadsTheRestore) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.clock = pll_from_main_oscillator(0x1300, 0x10000000);  // flash clock 100 MHz
        config.ofs1 = ofs1_hoco(2);
        config.main_osc_hz = 20'000'000;
    });
    ASSERT_TRUE(returned(rig->init(20'000'000), 0));
    const long switch_to_hoco = write_index(rig, high_performance::SCKSCR, 0);
    const long fckmhz = write_index(rig, fckmhz_register);
    ASSERT_GE(switch_to_hoco, 0);
    EXPECT_GT(fckmhz, switch_to_hoco) << "FCKMHZ keeps the higher figure while the clock falls";
    EXPECT_EQ(write_index(rig, fckmhz_register, 20), fckmhz);

    const std::size_t uninit_from = rig.chip->trace().accesses().size();
    ASSERT_TRUE(returned(rig->uninit(), 0));
    EXPECT_LT(write_index(rig, fckmhz_register, std::nullopt, uninit_from),
              write_index(rig, high_performance::SCKDIVCR, std::nullopt, uninit_from))
        << "FCKMHZ takes the higher figure before the clock rises";
}

TEST(InitClockOrder, FromBelowTheLimitFckmhzLeadsTheSwitchAndFollowsTheRestore) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.clock = clock_from(4);  // 32 768 Hz
        config.ofs1 = ofs1_hoco(0);
    });
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    const long first = write_index(rig, fckmhz_register);
    const long switch_to_hoco = write_index(rig, high_performance::SCKSCR, 0);
    EXPECT_EQ(write_index(rig, fckmhz_register, 1), first) << "the old clock's figure, before the switch";
    EXPECT_LT(first, switch_to_hoco);
    EXPECT_GT(write_index(rig, fckmhz_register, 16), switch_to_hoco) << "then the new clock's figure";

    const std::size_t uninit_from = rig.chip->trace().accesses().size();
    ASSERT_TRUE(returned(rig->uninit(), 0));
    EXPECT_GT(write_index(rig, fckmhz_register, std::nullopt, uninit_from),
              write_index(rig, high_performance::OPCCR, std::nullopt, uninit_from));
}

// A flash clock of exactly 60 MHz is no clock above the limit: changed only
// because of the operating mode, FCKMHZ leads the switch as from below.
TEST(InitClockOrder, AtTheLimitFckmhzLeadsTheSwitch) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.clock = with_opccr(clock_from(3), 0x01);
        config.main_osc_hz = 60'000'000;
        config.ofs1 = ofs1_hoco(0);
    });
    ASSERT_TRUE(returned(rig->init(60'000'000), 0));
    const long at_60mhz = write_index(rig, fckmhz_register, 60);
    ASSERT_GE(at_60mhz, 0) << "the old clock's figure";
    EXPECT_LT(at_60mhz, write_index(rig, high_performance::SCKSCR, 0));

    const std::size_t uninit_from = rig.chip->trace().accesses().size();
    ASSERT_TRUE(returned(rig->uninit(), 0));
    EXPECT_GT(write_index(rig, fckmhz_register, std::nullopt, uninit_from),
              write_index(rig, high_performance::OPCCR, std::nullopt, uninit_from))
        << "and FCKMHZ follows the restore";
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

// Every Init starts from the figure of the chips' fastest clock, whatever an
// Init before it left: a second Init without UnInit that meets a source it
// cannot decode still waits long enough at that clock.
TEST(InitClock, ASecondInitWaitsAtTheFastestFigureAgain) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.clock = moco_stopped(clock_from(4));  // 32 768 Hz: changed to MOCO, the figure 8 MHz
    });
    check_second_init_waits_at_the_fastest_figure(*rig.rig, "240 MHz");
}

// The clock change clears the flash and system clock dividers and keeps
// the others; UnInit puts them all back.
TEST(InitClock, AChangeClearsOnlyTheFlashAndSystemClockDividers) {
    struct DividerCase {
        const char* name;
        high_performance::ClockRegisters clock;
        std::uint32_t ofs1;
        std::uint32_t clk;
    };
    const DividerCase cases[] = {
        {"to HOCO from a 480 MHz PLL", pll_from_main_oscillator(0x2700, 0x21ABCDEF), ofs1_hoco(2), 24'000'000},
        {"to MOCO from a 100 MHz main oscillator", moco_stopped(clock_from(3, 0x01ABCDEF)), erased, 100'000'000},
        {"on MOCO out of middle-speed mode", with_opccr(clock_from(1, 0x11ABCDEF), 0x01), erased, 24'000'000},
    };
    for (const DividerCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = make_hp_rig("Hadro_1M", [&](high_performance::HpChipConfig& config) {
            config.clock = c.clock;
            config.ofs1 = c.ofs1;
            config.main_osc_hz = c.clk;
        });
        check_init_dividers_and_their_restore(*rig.rig, c.clk, 0x00ABCDEF, c.clock.sckdivcr);
    }
}

// However long the sequencer takes to reach read mode (here longer than the
// mode transition UnInit waits for), UnInit returns only once it has.
TEST(UnInit, ReturnsOnceReadModeIsReached) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.sequencer_timing.pe_mode_change = 50 * orvel::emu::kPicosecondsPerMicrosecond;
    });
    check_uninit_returns_in_read_mode(*rig.rig, 0x02000000, 0x02000000);
}

TEST(InitClock, ASecondInitWithoutUnInitSavesTheChangedSettings) {
    auto rig = make_hp_rig("Hadro_1M", [](high_performance::HpChipConfig& config) {
        config.clock = clock_from(4);
        config.ofs1 = ofs1_hoco(0);
    });
    check_second_init_saves_the_changed_settings(*rig.rig);
}

TEST(InitClock, AnErrorStateOfTheSequencerFailsInit) {
    auto rig = make_hp_rig("Hadro_1M");
    rig.chip->raise_access_error();
    EXPECT_TRUE(returned(rig->init(main_oscillator_hz), 1));
    EXPECT_TRUE(returned(rig->uninit(), 0));
}

}  // namespace
