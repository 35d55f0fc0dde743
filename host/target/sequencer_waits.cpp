// SPDX-License-Identifier: Apache-2.0
#include "target/sequencer_waits.hpp"

#include <optional>
#include <string>

#include "chips/for_deliverable.hpp"
#include "chips/high_performance/high_performance_chip.hpp"
#include "chips/mid_range/mid_range_chip.hpp"
#include "target/rig.hpp"

namespace orvel::target {
namespace {

namespace seq = chips::sequencer;
using chips::AccessKind;

// One image of each chip: the chips of a driver run the same code.
constexpr const char* high_performance_images[] = {"Holva_1M", "Hadro_1M", "Hutsi_1M", "Hemli_1M", "Hevra_1M"};
constexpr const char* mid_range_images[] = {"Mardo_128K", "Mekta_256K",     "Mivo_128K", "Mirsa_128K",
                                            "Melko_DATA_C1M", "Mulvo_CONF", "Mosna_CONF"};

constexpr std::uint32_t family_fastest_hz = 240'000'000;
constexpr std::uint32_t reset_hz = 8'000'000;  // MOCO, which the chips start on

// OFS1 words: the HOCO field that makes Init change to MOCO (no HOCO
// frequency, or the high-performance 48 MHz setting), and one of 20 MHz.
constexpr std::uint32_t ofs1_moco = 0xFFFFFFFF;
constexpr std::uint32_t hp_ofs1_hoco_20mhz = 0xFFFFF5FF;
constexpr std::uint32_t mr_ofs1_hoco_20mhz = 0xFFFFFDFF;

// How a chip is clocked when Init starts, and the `clk` it is given.
struct Clocking {
    ClockSetting setting;
    std::string clock;
    std::uint32_t clk;
    seq::ClockRegisters registers;
};

// The system clock from the PLL at `hz`, run from the main oscillator at
// `clk`, undivided: too fast for the flash, so Init changes the clock.
Clocking pll_at(std::uint32_t hz, std::uint32_t clk, std::uint16_t pllccr, std::uint32_t sckdivcr = 0) {
    seq::ClockRegisters registers;
    registers.sckscr = 5;
    registers.pllccr = pllccr;
    registers.sckdivcr = sckdivcr;
    return {ClockSetting::fastest, "PLL " + std::to_string(hz / 1'000'000) + " MHz", clk, registers};
}

// The system clock from the PLL at `hz`, divided by `divisor` in SCKDIVCR
// (`sckdivcr`, whose system clock field has its top bit set), in
// middle-speed mode: the flash clock lies in its range, and only the
// operating mode makes Init change the clock, which it has decoded first.
Clocking divided_pll(std::uint32_t hz, std::uint32_t clk, std::uint16_t pllccr, std::uint32_t sckdivcr,
                     std::uint32_t divisor) {
    seq::ClockRegisters registers;
    registers.sckscr = 5;
    registers.pllccr = pllccr;
    registers.sckdivcr = sckdivcr;
    registers.opccr = 1;
    return {ClockSetting::divided,
            "PLL " + std::to_string(hz / 1'000'000) + "/" + std::to_string(divisor) + ", OPCCR 1", clk,
            registers};
}

// The settings at which Init takes the wait: a source that forces a clock
// change at the slowest clock, at the reset speed and at the fastest, and a
// source code the driver cannot decode. `moco`: the wait after starting
// MOCO, which Init makes only when the clock does not already run from it.
// `slow_source`: the chip's SCKSCR code of a 32 768 Hz source. `divided`:
// for the drivers that count their waits at the clock they decode.
std::vector<Clocking> clockings(bool moco, std::uint8_t slow_source, const Clocking& fastest,
                                const std::optional<Clocking>& divided = std::nullopt) {
    seq::ClockRegisters slowest;
    slowest.sckscr = slow_source;
    seq::ClockRegisters reset;  // middle-speed mode forces the change
    reset.opccr = 1;
    if (moco) {
        reset.sckscr = 3;  // the main oscillator at the reset speed
    }
    seq::ClockRegisters unknown;
    unknown.sckscr = 6;
    std::vector<Clocking> settings{
        {ClockSetting::slowest, "32 kHz source", default_main_oscillator_hz, slowest},
        {ClockSetting::reset, moco ? "8 MHz osc, OPCCR 1" : "MOCO, OPCCR 1",
         moco ? reset_hz : default_main_oscillator_hz, reset},
        fastest,
        {ClockSetting::unknown, "SCKSCR 6", default_main_oscillator_hz, unknown},
    };
    if (divided) settings.push_back(*divided);
    return settings;
}

// Each clock setting of the MOCO start-up (`moco`) or the HOCO poll wait on
// `image`, on its chip clocked so and with the OFS1 word `ofs1`.
template <typename Chip, typename Config>
void add_cases(std::vector<WaitCase>& cases, const char* image, bool moco, const std::vector<Clocking>& settings,
               Config config, std::uint32_t ofs1) {
    const catalogue::Deliverable* deliverable = catalogue::find(image);
    const WaitSite site = moco ? moco_start_up_wait() : hoco_poll_wait();
    for (const Clocking& c : settings) {
        Config chip = config;
        chip.main_osc_hz = c.clk;
        chip.clock = c.registers;
        if (moco) chip.clock.mococr = 1;  // stopped: Init starts it
        chip.ofs1 = ofs1;
        cases.push_back({deliverable, site, c.setting, c.clock, c.clk,
                         [chip] { return std::make_unique<Chip>(chip); }});
    }
}

}  // namespace

WaitSite moco_start_up_wait() {
    return {"Init: MOCO start-up", 15 * emu::kPicosecondsPerMicrosecond,
            {AccessKind::write, chips::MOCOCR.address, chips::oscillator_stopped, 0},
            {AccessKind::write, seq::SCKSCR.address}};
}

WaitSite hoco_poll_wait() {
    return {"Init: HOCO stability poll", 65 * emu::kPicosecondsPerMicrosecond,
            {AccessKind::read, chips::OSC_STABLE.address, chips::hoco_stable, 0},
            {AccessKind::read, chips::OSC_STABLE.address}};
}

std::vector<WaitCase> sequencer_wait_cases() {
    std::vector<WaitCase> cases;
    for (const char* image : high_performance_images) {
        const auto config = chips::hp_chip_config(*catalogue::find(image)->build.high_performance);
        // (24 MHz / 1) x ((19 + 1) / 2) / 1, the flash clock halved to 120 MHz:
        // the system clock is not the flash clock.
        const Clocking fastest = pll_at(family_fastest_hz, 24'000'000, 0x1300, 0x10000000);
        // The same PLL, the system and the flash clock divided by 6 (field 9)
        // to 40 MHz.
        const Clocking divided = divided_pll(family_fastest_hz, 24'000'000, 0x1300, 0x99000000, 6);
        add_cases<chips::high_performance::HpChip>(cases, image, true, clockings(true, 4, fastest, divided), config,
                                                   ofs1_moco);
        add_cases<chips::high_performance::HpChip>(cases, image, false, clockings(false, 4, fastest, divided), config,
                                                   hp_ofs1_hoco_20mhz);
    }
    for (const char* image : mid_range_images) {
        const catalogue::mid_range_build& build = *catalogue::find(image)->build.mid_range;
        const auto config = chips::mr_chip_config(build);
        const bool measures_clock = build.chips == catalogue::MidRangeChips::mardo_mekta_mivo_mirsa;
        const bool melko = build.chips == catalogue::MidRangeChips::melko;
        // Mardo to Mirsa: (20 MHz / 1) x ((field + 1) / 2), 100 MHz, or 200 MHz
        // with the flash clock halved, too fast for the flash. Melko, Mulvo and
        // Mosna: (24 MHz / 1) x (9 + 1), the flash clock divided to just above
        // its range, by 4 to 60 MHz (Melko, 50 MHz at most) or by 2 to 120 MHz
        // (Mulvo, Mosna, 60 MHz at most).
        const bool at_100mhz = build.max_clock_hz == 100'000'000;
        Clocking fastest = measures_clock ? pll_at(build.max_clock_hz, 20'000'000, at_100mhz ? 0x0900 : 0x1300,
                                                   at_100mhz ? 0 : 0x10000000)
                                          : pll_at(family_fastest_hz, 24'000'000, 0x0900, melko ? 0x20000000 : 0x10000000);
        if (!measures_clock) fastest.clock = melko ? "PLL 240, flash 60" : "PLL 240, flash 120";
        // Mardo to Mirsa: the same PLL, the system clock divided by 16 (field
        // 4), the flash clock to 25 MHz. Melko, Mulvo and Mosna count the MOCO
        // wait at the chip's fastest clock whatever it runs at.
        std::optional<Clocking> divided;
        if (measures_clock)
            divided = divided_pll(build.max_clock_hz, 20'000'000, at_100mhz ? 0x0900 : 0x1300,
                                  at_100mhz ? 0x24000000 : 0x34000000, 16);
        add_cases<chips::mid_range::MrChip>(cases, image, true, clockings(true, 2, fastest, divided), config, ofs1_moco);
        // Melko, Mulvo and Mosna poll HOCO with no wait between the reads.
        if (measures_clock)
            add_cases<chips::mid_range::MrChip>(cases, image, false, clockings(false, 2, fastest, divided), config,
                                                mr_ofs1_hoco_20mhz);
    }
    return cases;
}

}  // namespace orvel::target
