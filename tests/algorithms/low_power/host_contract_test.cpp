// SPDX-License-Identifier: Apache-2.0
// What the images promise any host: they run wherever they are placed,
// their static data where r9 points; builds of one chip differ only in
// their settings; the arguments they ignore change nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "call_recording.hpp"
#include "function_code_checks.hpp"
#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;

// A bit of everything the driver does, with the clock changed (so the
// statics are written in Init and read back by later calls).
Recording exercise(const char* deliverable, const orvel::emu::Placement& placement = lp_large_ram(),
                   bool erase_chip = true) {
    auto rig = make_lp_rig(
        deliverable,
        [](low_power::LpChipConfig& config) {
            config.clock.sckscr = 2;                 // 32 768 Hz: must change
            config.ofs1 = 0xFFFF8FFF | 2u << 12;  // to HOCO at 32 MHz
        },
        placement);
    const FlashDevice& record = rig->record();
    return record_calls(*rig.rig, {record.DevAdr, std::min(record.szDev, 4 * record.szPage)},
                        [&](const NoteCall& note) {
                            const auto page = random_bytes(record.szPage, 21);
                            note(rig->init(main_oscillator_hz));
                            note(rig->erase_sector(record.DevAdr));
                            note(rig->program_page(record.DevAdr, page));
                            note(rig->verify(record.DevAdr, page));
                            note(rig->blank_check(record.DevAdr + record.szPage, record.szPage));
                            note(rig->blank_check(record.DevAdr, record.szPage));
                            note(rig->program_page(0x01010010, {page.data(), 4}));
                            if (erase_chip) note(rig->erase_chip());
                            note(rig->uninit());
                        });
}

TEST(PositionIndependence, SameBehaviourAtAnotherLoadAddressAndWithPrgDataApart) {
    for (const char* name : {"Lorin_512K", "Lesta_DATA", "Lorin_CONF"}) {
        SCOPED_TRACE(name);
        expect_position_independent([name](const auto& placement) { return exercise(name, placement); }, lp_large_ram());
    }
}

TEST(SameDriver, TheTwoLestaCodeFlashBuildsDifferOnlyInEraseChip) {
    expect_same(exercise("Lesta_64K", lp_large_ram(), false), exercise("Lesta_32K", lp_large_ram(), false));
}

TEST(IgnoredArguments, InitResultAndUnInitResultWhateverTheFunctionCode) {
    check_function_code_ignored([] { return make_lp_rig("Lorin_DATA").rig; });
    auto failing = make_lp_rig("Lesta_CONF", [](low_power::LpChipConfig& config) {
        config.clock.sckscr = 2;
        config.ofs1 = 0xFFFF8FFF | 6u << 12;  // no HOCO frequency
    });
    check_failing_init_whatever_function_code(*failing.rig);
}

}  // namespace
