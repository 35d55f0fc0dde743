// SPDX-License-Identifier: Apache-2.0
// The mid-range chip models as the emulator meets them: memory maps of the
// three chip groups, the flash clock their clock registers give, the clock
// changes of the driver's Init and UnInit, and the refusals of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "sequencer_driver_script.hpp"

namespace orvel::chips::mid_range::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using sequencer::test::expect_clean_switch_to_hoco_and_erase;
using sequencer::test::keyed;
using sequencer::test::Steps;
using Area = std::pair<std::uint32_t, std::uint32_t>;  // base, size

// Places a two-bit HOCO frequency code in bits 10:9 and leaves every other bit set, since
// 0xFFFFF9FF has zeros in just those two places. Code 2 gives 2 << 9 = 0x400, so the word is
// 0xFFFFFDFF. Keep the code in 0 to 3: bit 11 is already set in the mask, so code 4 would come out
// the same as code 0.
constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFFF9FFu | field << 9; }

// The areas in `mapped` are compared as a whole vector, so they must stand in the order in which
// the chip lists its memories.
struct LayoutCase {
    MrChipConfig config;
    std::vector<Area> mapped;
};

// The second Melko case shows what dual mode does: 0x80000 bytes split into two halves of 0x40000,
// the upper one starting at 0x00200000. The configuration area is smaller than a page but still
// takes a full 0x1000.
TEST(MrChipLayout, MapsEachGroupsArraysAsWholePagesAndTheRegistersAsThreeWindows) {
    const LayoutCase cases[] = {
        {{.code_flash_size = 0x20000}, {{0x0, 0x20000}, {0x0100A000, 0x1000}, {0x08000000, 0x1000}}},
        {{.code_flash_size = 0x40000}, {{0x0, 0x40000}, {0x0100A000, 0x1000}, {0x08000000, 0x1000}}},
        {{.kind = ChipKind::melko, .code_flash_size = 0x100000},
         {{0x0, 0x100000}, {0x0100A000, 0x1000}, {0x08000000, 0x2000}}},
        {{.kind = ChipKind::melko, .code_flash_size = 0x80000, .bank_mode = BankMode::dual},
         {{0x0, 0x40000}, {0x00200000, 0x40000}, {0x0100A000, 0x1000}, {0x08000000, 0x2000}}},
        {{.kind = ChipKind::mulvo_mosna}, {{0x0, 0x40000}, {0x0100A000, 0x1000}, {0x40100000, 0x2000}}},
    };
    for (const LayoutCase& c : cases) {
        MrChip chip(c.config);
        std::vector<Area> mapped;
        for (const emu::DirectMemory& m : chip.memories()) mapped.emplace_back(m.base, m.size);
        EXPECT_EQ(mapped, c.mapped);
        std::vector<std::uint32_t> windows;
        for (const emu::RegisterWindow& w : chip.windows()) windows.push_back(w.base);
        EXPECT_THAT(windows, ElementsAre(0x4001E000u, 0x407E0000u, 0x407FE000u));
    }
    // Sizes the model does not know are refused in the constructor, so no chip with a wrong map
    // can come into being.
    EXPECT_THROW(MrChip({.code_flash_size = 0x10000}), std::invalid_argument);
    EXPECT_THROW(MrChip({.code_flash_size = 0x24000}), std::invalid_argument);
}

// The option word is stored low byte first, so 0x12345678 reads back as 78 56 34 12.
TEST(MrChipLayout, Ofs1LiesInTheConfigurationAreaOrOnMulvoAndMosnaInCodeFlash) {
    MrChip mardo({.ofs1 = 0x12345678});
    EXPECT_THAT(mardo.flash(0x0100A200, 4), ElementsAre(0x78, 0x56, 0x34, 0x12));
    // With the area starting at 0x0100A100, 0x200 bytes end just before 0x0100A300. The smaller
    // Mulvo area of 0x80 bytes likewise ends just before 0x0100A180.
    EXPECT_THROW(mardo.flash(0x0100A300, 1), std::out_of_range) << "the area is 0x200 bytes";
    MrChip mulvo({.kind = ChipKind::mulvo_mosna, .ofs1 = 0x12345678});
    EXPECT_THAT(mulvo.flash(0x00000404, 4), ElementsAre(0x78, 0x56, 0x34, 0x12));
    EXPECT_THROW(mulvo.flash(0x0100A180, 1), std::out_of_range) << "the area is 0x80 bytes";
}

// An access to an absent register shows up as a stop reason, so that is what both halves look at.
// Melko is the counter-check: the same address reads as protected there and gives no stop reason.
TEST(MrChipLayout, MulvoAndMosnaHaveNoFmeprot) {
    MrChip mulvo({.kind = ChipKind::mulvo_mosna});
    mulvo.write(sequencer_registers.fmeprot->address, 2, keyed(fmeprot_key, 0));
    EXPECT_THAT(mulvo.take_stop_reason(), testing::Optional(HasSubstr("no register there")));
    MrChip melko({.kind = ChipKind::melko, .code_flash_size = 0x80000});
    EXPECT_EQ(melko.read(sequencer_registers.fmeprot->address, 2), fmeprot_protected);
    EXPECT_EQ(melko.take_stop_reason(), std::nullopt);
}

// `flash_hz` is empty where the selected source has no known frequency. The default `ofs1` of all
// ones holds HOCO code 3, which has none, so a case that runs from HOCO with a frequency must give
// its own word.
struct ClockCase {
    const char* name;
    ChipKind kind;
    std::uint8_t sckscr;
    std::uint32_t sckdivcr;
    std::optional<std::uint64_t> flash_hz;
    std::uint32_t ofs1 = 0xFFFFFFFF;
    std::uint16_t pllccr = 0;
};

constexpr auto general = ChipKind::mardo_mekta_mivo_mirsa;

// Bits 30:28 of the divider register hold a power of two: field 7 divides 24 MHz by 128, which
// gives 187,500 Hz. The main oscillator cases rest on the configuration's default of 24 MHz, so a
// change to that default moves their results.
TEST(MrChipClock, FlashClockFromTheClockRegisters) {
    const ClockCase cases[] = {
        {"MOCO", general, 1, 0, 8'000'000},
        {"main oscillator halved", general, 3, 0x10000000, 12'000'000},
        {"main oscillator by 128", general, 3, 0x70000000, 187'500},
        {"bit 31 is no divider bit", general, 3, 0x80000000, 24'000'000},
        {"system divider does not count", general, 3, 0x07000000, 24'000'000},
        {"HOCO 16 MHz", general, 0, 0, 16'000'000, ofs1_hoco(0)},
        {"HOCO 20 MHz by 8", general, 0, 0x30000000, 2'500'000, ofs1_hoco(2)},
        {"HOCO without a frequency", general, 0, 0, std::nullopt},
        {"32 768 Hz code 2", general, 2, 0, 32'768},
        {"32 768 Hz code 4", ChipKind::melko, 4, 0, 32'768},
        {"code 6", general, 6, 0, std::nullopt},
        // (24 MHz / 2) x ((19 + 1) / 2)
        {"PLL, multiplier halved", general, 5, 0, 120'000'000, 0xFFFFFFFF, 0x1301},
        // (24 MHz / 2) x (9 + 1)
        {"Melko PLL", ChipKind::melko, 5, 0, 120'000'000, 0xFFFFFFFF, 0x0901},
        // 18 MHz x (4 + 1), halved
        {"Mulvo PLL from HOCO", ChipKind::mulvo_mosna, 5, 0x10000000, 45'000'000, ofs1_hoco(1), 0x0410},
        {"PLL from HOCO without a frequency", general, 5, 0, std::nullopt, 0xFFFFFFFF, 0x0410},
    };
    for (const ClockCase& c : cases) {
        // This code flash size is accepted for all three groups, so one value serves the whole
        // table.
        MrChipConfig config{.kind = c.kind, .code_flash_size = 0x80000, .ofs1 = c.ofs1};
        config.clock.sckscr = c.sckscr;
        config.clock.sckdivcr = c.sckdivcr;
        config.clock.pllccr = c.pllccr;
        EXPECT_EQ(MrChip(config).flash_clock_hz(), c.flash_hz) << c.name;
    }
}

// The HOCO frequency follows what the flash holds at the moment, not the value the chip was built
// with. Mardo goes from code 0 (16 MHz) to code 2 (20 MHz) by programming, and Mulvo loses its
// frequency by an erase.
TEST(MrChipClock, ProgrammingOrErasingOfs1ChangesTheHoco) {
    MrChipConfig hoco{.ofs1 = ofs1_hoco(0)};
    hoco.clock.sckscr = 0;
    // Zero means HOCO runs; the value 1 stops it.
    hoco.clock.hococr = 0;
    MrChip mardo(hoco);
    Steps steps{mardo};
    // The argument matches the 16 MHz flash clock that code 0 gives.
    steps.permit(16);
    steps.enter(code_pe_mode);
    std::vector<std::uint8_t> unit(16, 0xFF);
    unit[1] = 0xFD;  // bits 10:9 = 2: 20 MHz
    // No erase comes first. Going from 0xF9 to 0xFD turns a 0 bit into a 1, which works because
    // the configuration command rewrites its unit.
    steps.config_program(0x0100A200, unit);
    EXPECT_EQ(mardo.flash_clock_hz(), 20'000'000u);

    hoco.kind = ChipKind::mulvo_mosna;
    MrChip mulvo(hoco);
    Steps mulvo_steps{mulvo};
    mulvo_steps.permit(16);
    mulvo_steps.enter(code_pe_mode);
    // On this group OFS1 sits at 0x404, inside the first block, so erasing block 0 sets it to all
    // ones.
    mulvo_steps.erase(0x00000000);
    EXPECT_EQ(mulvo.flash_clock_hz(), std::nullopt) << "an erased OFS1 gives no HOCO frequency";
}

MrChipConfig with(ChipKind kind, std::uint8_t sckscr, std::uint32_t main_osc_hz, std::uint32_t sckdivcr = 0) {
    MrChipConfig config{.kind = kind, .code_flash_size = 0x80000, .main_osc_hz = main_osc_hz};
    config.clock.sckscr = sckscr;
    config.clock.sckdivcr = sckdivcr;
    return config;
}

// Plays the whole round trip: unlock, leave the low-speed mode, switch to HOCO and erase, then
// undo it all. One step out of order would leave an entry in the violation list, which must be
// empty at the end.
TEST(MrChipClock, ASwitchToHocoAndBackIsCleanWhenMadeInTheRightOrder) {
    MrChipConfig config = with(general, 3, 8'000'000);  // sub-oscillator speed mode: must change
    config.ofs1 = ofs1_hoco(2);
    config.clock.sopccr = 1;
    // Non-zero counts make the waits matter: HOCO settles after two reads and the mode change
    // after one, so a script that skips its polling is caught.
    config.clock_timing = {.hoco_stable_after_reads = 2, .mode_done_after_reads = 1};
    MrChip chip(config);
    Steps steps{chip};
    // Both low bits are set because the clock registers and SOPCCR are guarded by different bits
    // of PRCR.
    steps.write(PRCR, 2, keyed(prcr_key, 0x03));
    steps.write(SOPCCR, 1, 0);
    EXPECT_EQ(steps.read(SOPCCR, 1), mode_transition);
    steps.pass(5 * emu::kPicosecondsPerMicrosecond);
    EXPECT_EQ(steps.read(SOPCCR, 1), 0u);
    expect_clean_switch_to_hoco_and_erase(steps, ~0x77000000u, 0x00000000);
    // The restore: back to the main oscillator, then HOCO stopped and the mode set again.
    steps.write(SCKSCR, 2, 3);
    // HOCO may stop once the clock source has moved off it, so this must stay below the SCKSCR
    // write.
    steps.write(HOCOCR, 1, 1);
    steps.write(SOPCCR, 1, 1);
    // Locking comes last, as the restore writes above need the protection open.
    steps.write(PRCR, 2, keyed(prcr_key, 0x00));
    EXPECT_THAT(chip.violations(), IsEmpty());
    EXPECT_EQ(chip.flash_clock_hz(), 8'000'000u);
}

// MOCO is stopped in the configuration and then selected. HOCO is started but selected with no
// read in between, so the one read it needs to settle has not happened.
TEST(MrChipClock, SwitchingToAnOscillatorThatIsNotRunningIsAViolation) {
    MrChipConfig config = with(general, 3, 12'000'000);
    config.ofs1 = ofs1_hoco(0);
    config.clock.prcr = prcr_clock;
    config.clock.mococr = 1;
    config.clock_timing.hoco_stable_after_reads = 1;
    MrChip chip(config);
    Steps steps{chip};
    steps.write(SCKSCR, 2, 1);
    steps.write(HOCOCR, 1, 0);
    steps.write(SCKSCR, 2, 0);
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::clock_unusable, Violation::clock_unusable,
                                                    Violation::oscillator_not_settled));
}

// PRCR is opened for the clock registers alone. The refused write leaves SOPCCR at 0 and is
// recorded as a violation.
TEST(MrChipRefusals, PrcrBit1GuardsSopccr) {
    MrChip chip;
    Steps steps{chip};
    steps.write(PRCR, 2, keyed(prcr_key, prcr_clock));
    steps.write(SOPCCR, 1, 1);
    EXPECT_EQ(steps.read(SOPCCR, 1), 0u);
    EXPECT_THAT(chip.violation_kinds(), ElementsAre(Violation::write_protected));
}

// PRCR is not unlocked here, so the test holds only while these values equal the default
// configuration's. Change a default and the matching line must change too.
TEST(MrChipRefusals, AProtectedWriteOfThePresentValueChangesNothingAndIsNoViolation) {
    MrChip chip;
    Steps steps{chip};
    steps.write(SCKDIVCR, 4, 0);
    steps.write(SCKSCR, 2, 1);
    steps.write(HOCOCR, 1, 1);
    steps.write(OPCCR, 1, 0);
    steps.write(SOPCCR, 1, 0);
    EXPECT_THAT(chip.violations(), IsEmpty());
}

// This group has no FMEPROT to unlock, so the mode change must succeed on the remaining permission
// steps alone.
TEST(MrChipRefusals, MulvoEntersPEModeWithoutFmeprot) {
    MrChip chip({.kind = ChipKind::mulvo_mosna});
    Steps steps{chip};
    steps.permit();
    steps.enter(data_pe_mode);
    EXPECT_EQ(chip.pe_mode(), data_pe_mode);
    EXPECT_THAT(chip.violations(), IsEmpty());
}

}  // namespace
}  // namespace orvel::chips::mid_range::test
