// SPDX-License-Identifier: Apache-2.0
// Init's clock decisions and UnInit's restore, on the chip model, which
// checks at every command that FPCKAR holds the flash clock the registers
// give; and the busy waits of the clock change.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "mr_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::AccessKind;
using orvel::chips::Register;

const auto& seq = mr::sequencer_registers;

constexpr std::uint32_t no_hoco = 0xFFFFFFFF;  // OFS1 HOCO field 0x600
constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFFF9FFu | field << 9; }  // 16, 18, 20 MHz

mr::ClockRegisters clock_from(std::uint8_t sckscr, std::uint32_t sckdivcr = 0) {
    mr::ClockRegisters clock;
    clock.sckscr = sckscr;
    clock.sckdivcr = sckdivcr;
    return clock;
}

mr::ClockRegisters hoco_running(std::uint32_t sckdivcr = 0) {
    auto clock = clock_from(0, sckdivcr);
    clock.hococr = 0;
    return clock;
}

mr::ClockRegisters pll(std::uint16_t pllccr, std::uint32_t sckdivcr, bool hoco_on = false) {
    auto clock = clock_from(5, sckdivcr);
    clock.pllccr = pllccr;
    if (hoco_on) clock.hococr = 0;
    return clock;
}

mr::ClockRegisters with_modes(mr::ClockRegisters clock, std::uint8_t opccr, std::uint8_t sopccr) {
    clock.opccr = opccr;
    clock.sopccr = sopccr;
    return clock;
}

mr::ClockRegisters moco_stopped(mr::ClockRegisters clock) {
    clock.mococr = 1;
    return clock;
}

struct ClockCase {
    const char* name;
    const char* deliverable;
    mr::ClockRegisters clock;
    std::uint32_t ofs1;
    std::uint32_t clk;
    std::uint8_t sckscr_after;
    std::uint8_t fpckar_mhz;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }


std::vector<std::pair<const Register*, unsigned>> saved_registers(const MrRig& rig) {
    std::vector<std::pair<const Register*, unsigned>> saved{
        {&mr::PRCR, 2},   {&mr::SCKSCR, 1}, {&mr::SCKDIVCR, 4}, {&mr::HOCOCR, 1},  {&mr::MOCOCR, 1},
        {&mr::OPCCR, 1},  {&mr::SOPCCR, 1}, {&seq.fpckar, 2},   {&seq.fwepror, 1}};
    if (rig.chip->traits().has_fmeprot) saved.emplace_back(&*seq.fmeprot, 2);
    return saved;
}

class InitClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(InitClock, FpckarHoldsTheFlashClockAndUnInitRestoresTheSavedRegisters) {
    const ClockCase& c = GetParam();
    auto rig = make_mr_rig(c.deliverable, [&](mr::MrChipConfig& config) {
        config.clock = c.clock;
        config.ofs1 = c.ofs1;
        config.main_osc_hz = c.clk;
        config.clock_timing = {.hoco_stable_after_reads = 2, .mode_done_after_reads = 2};
    });
    std::vector<std::uint32_t> before;
    for (auto [r, width] : saved_registers(rig)) before.push_back(rig.reg(*r, width));

    ASSERT_TRUE(returned(rig->init(c.clk), 0));
    EXPECT_EQ(rig.reg(mr::SCKSCR, 1), c.sckscr_after);
    EXPECT_EQ(rig.reg(seq.fpckar, 2), c.fpckar_mhz);
    EXPECT_EQ(rig.reg(seq.fwepror, 1), 0x01u);
    EXPECT_EQ(rig.reg(mr::OPCCR, 1) | rig.reg(mr::SOPCCR, 1), 0u) << "high-speed mode";
    if (rig.chip->traits().has_fmeprot) {
        EXPECT_EQ(rig.reg(*seq.fmeprot, 2), 0u) << "P/E entry unprotected";
    }
    // The chip checks the clock and FPCKAR at every command.
    EXPECT_TRUE(returned(rig->erase_sector(rig.chip->traits().data_flash_base), 0));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});

    const std::uint32_t fpckar_after_init = rig.reg(seq.fpckar, 2);
    ASSERT_TRUE(returned(rig->uninit(), 0));
    const bool keeps_fpckar = rig.chip->kind() != mr::ChipKind::mardo_mekta_mivo_mirsa;
    const auto saved = saved_registers(rig);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const auto [r, width] = saved[i];
        const std::uint32_t expected = r == &seq.fpckar && keeps_fpckar ? fpckar_after_init : before[i];
        // Melko, Mulvo and Mosna do not wait for the mode transitions they start.
        const bool mode = r == &mr::OPCCR || r == &mr::SOPCCR;
        EXPECT_EQ(rig.reg(*r, width) & (mode ? ~std::uint32_t{orvel::chips::mode_transition} : ~0u), expected)
            << r->name << " after UnInit";
    }
    EXPECT_EQ(rig.chip->pe_mode(), mr::read_mode);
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
        // (24 MHz / 2) x ((19 + 1) / 2) = 120 MHz, flash clock divided by 4.
        ClockCase{"PllKept", mardo, pll(0x1301, 0x20000000), no_hoco, 24'000'000, 5, 30},
        // 16 MHz x ((11 + 1) / 2) = 96 MHz, halved.
        ClockCase{"PllFromHocoKept", mekta, pll(0x0B10, 0x10000000, true), ofs1_hoco(0), 24'000'000, 5, 48},
        ClockCase{"PllFromHocoWithoutFrequencyChanged", mardo, pll(0x0B10, 0x10000000, true), no_hoco, 24'000'000, 1, 8},
        // Melko: the same range; the PLL multiplier is the field plus one.
        ClockCase{"MelkoSlowSourceChanged", melko, clock_from(2), ofs1_hoco(2), 24'000'000, 0, 20},
        // (12 MHz / 2) x (9 + 1) = 60 MHz, halved: 30 MHz.
        ClockCase{"MelkoPllKept", melko, pll(0x0901, 0x10000000), no_hoco, 12'000'000, 5, 0x1E},
        ClockCase{"MelkoMainOscillatorKept", melko, clock_from(3), no_hoco, 8'000'000, 3, 8},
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
    auto rig = make_mr_rig(deliverable, [](mr::MrChipConfig& config) {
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
    const std::vector<W> restore{{mr::SCKDIVCR.address, 0x44000000}, {mr::SCKSCR.address, 3}, {mr::HOCOCR.address, 1},
                                 {mr::MOCOCR.address, 1},           {mr::OPCCR.address, 0},  {mr::SOPCCR.address, 1},
                                 {seq.fwepror.address, 0x02}};
    std::vector<W> general{{seq.fpckar.address, 0x1E32}, pe_read_mode, {mr::PRCR.address, 0xA503}};
    general.insert(general.end(), restore.begin(), restore.end());
    general.insert(general.end(), {{mr::PRCR.address, 0xA502}, {seq.fmeprot->address, 0xD901}});
    EXPECT_EQ(uninit_writes("Mirsa_DATA_C128K"), general);

    std::vector<W> melko{pe_read_mode};
    melko.insert(melko.end(), restore.begin(), restore.end());
    melko.insert(melko.end(), {{mr::PRCR.address, 0xA502}, {seq.fmeprot->address, 0xD901}});
    EXPECT_EQ(uninit_writes("Melko_DATA_C1M"), melko) << "no FPCKAR, no unlock first";

    std::vector<W> mulvo{pe_read_mode};
    mulvo.insert(mulvo.end(), restore.begin(), restore.end());
    mulvo.push_back({mr::PRCR.address, 0xA502});
    EXPECT_EQ(uninit_writes("Mosna_CONF"), mulvo) << "no FPCKAR, no FMEPROT";
}

TEST(UnInit, OnlyMardoToMirsaWaitForTheModeTransitions) {
    for (const char* deliverable : {"Mivo_128K", "Melko_DATA_C512K", "Mulvo_CONF"}) {
        auto rig = make_mr_rig(deliverable, [](mr::MrChipConfig& config) {
            config.clock = with_modes(clock_from(1), 2, 1);
            config.clock_timing.mode_done_after_reads = 3;
        });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->uninit(), 0));
        unsigned mode_reads = 0;
        for (const auto& access : rig.chip->trace().accesses()) {
            if (access.kind == AccessKind::read &&
                (access.address == mr::OPCCR.address || access.address == mr::SOPCCR.address)) {
                ++mode_reads;
            }
        }
        const bool waits = rig.chip->kind() == mr::ChipKind::mardo_mekta_mivo_mirsa;
        EXPECT_EQ(mode_reads, waits ? 8u : 0u) << deliverable << ": three busy reads and one done, per register";
    }
}

TEST(Init, SavesTheRegistersInOrderWithTheirWidths) {
    using R = std::pair<std::uint32_t, unsigned>;
    const std::vector<R> general{{mr::PRCR.address, 2},   {mr::SCKSCR.address, 1}, {mr::SCKDIVCR.address, 4},
                                 {mr::PLLCCR.address, 2}, {mr::HOCOCR.address, 1}, {mr::MOCOCR.address, 1},
                                 {mr::SOPCCR.address, 1}, {mr::OPCCR.address, 1},  {seq.fpckar.address, 2},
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

TEST(Init, ASecondInitWithoutUnInitSavesTheChangedSettings) {
    auto rig = make_mr_rig("Mirsa_256K", [](mr::MrChipConfig& config) {
        config.clock = clock_from(4);
        config.ofs1 = ofs1_hoco(0);
    });
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig->uninit(), 0));
    EXPECT_EQ(rig.reg(mr::SCKSCR, 1), 0u) << "HOCO, as the first Init left it";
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

// The busy waits run no timer: their length shows in the instructions
// executed. A Wait_us pass is eleven no-operations, a decrement and a
// branch; a moco_wait pass ten no-operations, a decrement and a branch.
constexpr std::uint64_t wait_us_pass = 13;
constexpr std::uint64_t moco_wait_pass = 12;

std::uint64_t init_instructions(const char* deliverable, mr::ClockRegisters clock, std::uint32_t clk) {
    auto rig = make_mr_rig(deliverable, [&](mr::MrChipConfig& config) {
        config.clock = clock;
        config.main_osc_hz = clk;
    });
    const auto call = rig->init(clk);
    EXPECT_TRUE(returned(call, 0)) << deliverable;
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    return call.instructions;
}

// The wait after starting MOCO, 15 us at the system clock Init found:
// 1 000 000 000 / clock ns a cycle, never below 10 ns, 14 cycles a pass.
TEST(InitWaits, MocoStartWaitsAtTheMeasuredSystemClock) {
    // 100 MHz from the main oscillator, too fast for the flash: changed to MOCO.
    const auto at = [](std::uint32_t sckdivcr) { return moco_stopped(clock_from(3, sckdivcr)); };
    const std::uint64_t iclk_100mhz = init_instructions(mardo, at(0x00000000), 100'000'000);  // 107 passes
    const std::uint64_t iclk_50mhz = init_instructions(mardo, at(0x01000000), 100'000'000);   // 53 passes
    const std::uint64_t iclk_25mhz = init_instructions(mardo, at(0x02000000), 100'000'000);   // 26 passes
    EXPECT_EQ(iclk_100mhz - iclk_50mhz, (107 - 53) * wait_us_pass);
    EXPECT_EQ(iclk_50mhz - iclk_25mhz, (53 - 26) * wait_us_pass);
    // 200 MHz would be 5 ns a cycle: the 10 ns floor keeps 107 passes.
    EXPECT_EQ(init_instructions(mardo, at(0x00000000), 200'000'000), iclk_100mhz);
}

// Before any clock is known (source code 6) the wait is computed at the
// chip's maximum system clock, 100 MHz for Mardo and Mivo, 200 MHz for Mekta
// and Mirsa: both at the 10 ns floor, 107 passes, as at a measured 100 MHz.
TEST(InitWaits, BeforeTheClockIsKnownTheWaitIsAtTheChipsMaximumClock) {
    const auto with_moco = [](mr::ClockRegisters clock, bool stopped) { return stopped ? moco_stopped(clock) : clock; };
    const auto wait_of = [&](const char* deliverable, mr::ClockRegisters clock, std::uint32_t clk) {
        return init_instructions(deliverable, with_moco(clock, true), clk) -
               init_instructions(deliverable, with_moco(clock, false), clk);
    };
    const std::uint64_t measured_100mhz = wait_of("Mivo_128K", clock_from(3), 100'000'000);
    EXPECT_EQ(wait_of("Mivo_128K", clock_from(6), 24'000'000), measured_100mhz);
    EXPECT_EQ(wait_of("Mirsa_128K", clock_from(6), 24'000'000), measured_100mhz);
    EXPECT_EQ(init_instructions("Mirsa_128K", moco_stopped(clock_from(6)), 24'000'000),
              init_instructions("Mivo_128K", moco_stopped(clock_from(6)), 24'000'000));
    EXPECT_EQ(wait_of("Mivo_128K", clock_from(3, 0x01000000), 100'000'000), measured_100mhz - 54 * wait_us_pass)
        << "a measured 50 MHz waits 53 passes";
}

// Melko, Mulvo and Mosna: moco_wait, (15 000 / (1 000 000 000 / clk)) / 10
// passes, with clk the host's figure when the change is decided before any
// frequency is decoded.
TEST(InitWaits, MocoWaitWithTheHostsClockWhenChangedAtOnce) {
    for (const char* deliverable : {melko, mulvo}) {
        SCOPED_TRACE(deliverable);
        const auto clock = moco_stopped(clock_from(2));  // a 32 768 Hz source: changed at once
        const std::uint64_t at_4mhz = init_instructions(deliverable, clock, 4'000'000);    // 250 ns: 6 passes
        const std::uint64_t at_8mhz = init_instructions(deliverable, clock, 8'000'000);    // 125 ns: 12 passes
        const std::uint64_t at_16mhz = init_instructions(deliverable, clock, 16'000'000);  // 62 ns: 24 passes
        EXPECT_EQ(at_8mhz - at_4mhz, (12 - 6) * moco_wait_pass);
        EXPECT_EQ(at_16mhz - at_8mhz, (24 - 12) * moco_wait_pass);
    }
}

// ... and the flash clock it decoded when the range check failed.
TEST(InitWaits, MocoWaitWithTheDecodedFlashClockWhenOutOfRange) {
    for (const char* deliverable : {melko, mulvo}) {
        SCOPED_TRACE(deliverable);
        // 12 MHz divided by 4 (3 MHz, 333 ns: 4 passes) or by 8 (1.5 MHz, 666 ns: 2 passes).
        const std::uint64_t at_3mhz = init_instructions(deliverable, moco_stopped(clock_from(3, 0x20000000)), 12'000'000);
        const std::uint64_t at_1_5mhz =
            init_instructions(deliverable, moco_stopped(clock_from(3, 0x30000000)), 12'000'000);
        EXPECT_EQ(at_3mhz - at_1_5mhz, (4 - 2) * moco_wait_pass);
    }
}

TEST(InitWaits, HocoStartPollsUntilStable) {
    for (const char* deliverable : {mardo, melko, mulvo}) {
        auto rig = make_mr_rig(deliverable, [](mr::MrChipConfig& config) {
            config.clock = clock_from(4);
            config.ofs1 = ofs1_hoco(2);
            config.clock_timing.hoco_stable_after_reads = 5;
        });
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)) << deliverable;
        EXPECT_EQ(rig.reg(mr::SCKSCR, 1), 0u);
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{}) << "switched only once stable";
    }
}

}  // namespace
