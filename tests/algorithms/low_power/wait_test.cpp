// SPDX-License-Identifier: Apache-2.0
// Every busy wait of the low-power images in emulated time, a lower bound of
// silicon time: each at least what it must last at the slowest, the reset and
// the fastest clock settings of each chip and with the figures the driver
// holds (an unknown clock, the figure of before a change), at most about
// three times that at the fastest clock, and at least that at every clock the
// chips run from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "low_power_rig.hpp"
#include "target/low_power_waits.hpp"

namespace {

using namespace orvel::testing;
using orvel::target::LowPowerClockSetting;
using orvel::target::LowPowerWait;
using orvel::target::LowPowerWaitKind;
using Kind = LowPowerWaitKind;

double microseconds(orvel::emu::Picoseconds time) {
    return static_cast<double>(time) / orvel::emu::kPicosecondsPerMicrosecond;
}

orvel::target::MeasuredSession measure(const char* deliverable, const LowPowerClockSetting& setting) {
    return orvel::target::measure_low_power_session(low_power_deliverable(deliverable), ORVEL_FLASH_DIR, setting);
}

// Each call of the session did its work, and every wait lasted what it must.
void expect_waits_long_enough(const orvel::target::MeasuredSession& session) {
    EXPECT_EQ(session.violations, std::vector<std::string>{});
    for (const auto& call : session.calls) {
        SCOPED_TRACE(call.call);
        EXPECT_TRUE(call.result.completed()) << orvel::emu::to_string(call.result);
        for (const LowPowerWait& wait : call.waits) {
            EXPECT_GE(microseconds(wait.at_least), orvel::target::asked_microseconds(wait.kind))
                << orvel::target::describe(wait.kind);
        }
    }
}

// The waits each call makes, by kind, as the driver's sequences have them.
std::map<std::string, std::multiset<Kind>> expected_waits(bool lesta, bool moco_started) {
    std::map<std::string, std::multiset<Kind>> expected;
    // Lorin passes through read mode, with its FPMCR sequence, on every P/E
    // entry; Lesta only writes the entry register.
    const std::multiset<Kind> through_read_mode = lesta ? std::multiset<Kind>{} : std::multiset<Kind>{Kind::read_mode};
    auto code_entry = through_read_mode;
    code_entry.insert(Kind::pe_mode);
    auto data_entry = code_entry;
    data_entry.insert(Kind::data_flash_entry);
    expected["Init"] = data_entry;
    expected["Init"].insert(Kind::read_mode);
    if (moco_started) expected["Init"].insert(Kind::moco_start_up);
    expected["BlankCheck (code flash)"] = code_entry;
    expected["BlankCheck (data flash)"] = data_entry;
    expected["Verify"] = {Kind::read_mode};
    expected["UnInit"] = {Kind::read_mode};
    return expected;
}

struct SettingCase {
    const char* deliverable;
    std::size_t setting;
};

class Waits : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Waits, EveryWaitOfEveryCallLastsWhatItMustAndNoMoreThanThriceAtTheFastestClock) {
    const SettingCase& c = GetParam();
    const LowPowerClockSetting& setting = orvel::target::low_power_clock_settings()[c.setting];
    SCOPED_TRACE(setting.name);
    const auto session = measure(c.deliverable, setting);
    expect_waits_long_enough(session);

    const bool lesta = std::string(c.deliverable).starts_with("Lesta");
    const auto expected = expected_waits(lesta, setting.clock.mococr == 1);
    for (const auto& call : session.calls) {
        SCOPED_TRACE(call.call);
        std::multiset<Kind> kinds;
        for (const LowPowerWait& wait : call.waits) kinds.insert(wait.kind);
        EXPECT_EQ(kinds, expected.at(call.call)) << "every wait of the call found";
        for (const LowPowerWait& wait : call.waits) {
            const std::string site = call.call + ": " + std::string(orvel::target::describe(wait.kind));
            const auto& fastest = setting.at_most_thrice;
            if (std::ranges::find(fastest, "*") == fastest.end() && std::ranges::find(fastest, site) == fastest.end())
                continue;
            EXPECT_LE(microseconds(wait.at_most), 3 * orvel::target::asked_microseconds(wait.kind)) << site;
        }
    }
}

std::vector<SettingCase> every_setting() {
    std::vector<SettingCase> cases;
    for (const char* deliverable : {"Lorin_DATA", "Lesta_DATA"})
        for (std::size_t i = 0; i < orvel::target::low_power_clock_settings().size(); ++i) cases.push_back({deliverable, i});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BothChips, Waits, ::testing::ValuesIn(every_setting()), [](const auto& info) {
    return std::string(info.param.deliverable) + "_" + orvel::target::low_power_clock_settings()[info.param.setting].id;
});

// From the main oscillator at every frequency from 1 MHz to the cores'
// 64 MHz (kept up to 48 MHz, changed to MOCO above), and from HOCO at each of
// its frequencies, in each operating mode: every wait long enough.
TEST(WaitsAtEveryClock, FromEveryMainOscillatorAndHocoFrequencyInEveryMode) {
    struct Clock {
        std::uint8_t opccr;
        std::uint8_t sckscr;
        std::uint32_t sckdivcr;
        std::uint32_t main_osc_hz;
        std::uint32_t hoco_field;
    };
    std::vector<Clock> clocks;
    for (const std::uint32_t mhz_tenths : {10u, 15u, 20u, 33u, 40u, 50u, 80u, 125u, 160u, 200u, 240u, 300u, 310u, 320u,
                                           330u, 400u, 475u, 480u, 481u, 560u, 640u})
        clocks.push_back({0, 3, 0, mhz_tenths * 100'000, 7});
    for (const std::uint32_t field : {0u, 2u, 4u, 5u}) clocks.push_back({0, 0, 0, 24'000'000, field});
    clocks.push_back({1, 3, 0, 24'000'000, 7});            // middle-speed: to 4 MHz
    clocks.push_back({1, 3, 0x01000000, 3'000'000, 7});    // kept at 1.5 MHz
    clocks.push_back({2, 3, 0, 4'000'000, 7});             // low-voltage: to 2 MHz
    clocks.push_back({3, 3, 0x03000000, 12'000'000, 7});   // low-speed: kept at 1.5 MHz
    clocks.push_back({3, 3, 0x05000000, 20'000'000, 7});   // 625 kHz: to 2 MHz
    for (const char* deliverable : {"Lorin_DATA", "Lesta_DATA"}) {
        for (const Clock& clock : clocks) {
            SCOPED_TRACE(::testing::Message() << deliverable << " mode " << int{clock.opccr} << " source "
                                              << int{clock.sckscr} << " SCKDIVCR 0x" << std::hex << clock.sckdivcr
                                              << std::dec << " main oscillator " << clock.main_osc_hz << " HOCO field "
                                              << clock.hoco_field);
            LowPowerClockSetting setting{"", "", {}, 0xFFFF8FFFu | clock.hoco_field << 12, clock.main_osc_hz,
                                         clock.main_osc_hz, {}};
            setting.clock.opccr = clock.opccr;
            setting.clock.sckscr = clock.sckscr;
            setting.clock.sckdivcr = clock.sckdivcr;
            setting.clock.mococr = 1;  // a change to MOCO starts it
            setting.clock.hococr = clock.sckscr == 0 ? 0 : 1;
            expect_waits_long_enough(measure(deliverable, setting));
        }
    }
}

}  // namespace
