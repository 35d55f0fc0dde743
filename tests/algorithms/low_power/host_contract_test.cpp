// What the images promise any host: they run wherever they are placed,
// their static data where r9 points; builds of one chip differ only in
// their settings; the arguments they ignore change nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "lp_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::RegisterAccess;

struct Recording {
    std::vector<std::uint32_t> results;
    std::vector<std::uint64_t> instructions;
    std::vector<RegisterAccess> accesses;
    std::vector<std::uint8_t> code_flash;
};

// A bit of everything the driver does, with the clock changed (so the
// statics are written in Init and read back by later calls).
Recording exercise(const char* deliverable, const orvel::emu::Placement& placement = large_ram(),
                   bool erase_chip = true) {
    auto rig = make_lp_rig(
        deliverable,
        [](lp::LpChipConfig& config) {
            config.clock.sckscr = 2;                 // 32 768 Hz: must change
            config.ofs1 = 0xFFFF8FFF | 2u << 12;  // to HOCO at 32 MHz
        },
        placement);
    Recording run;
    auto note = [&](const orvel::emu::CallResult& call) {
        EXPECT_TRUE(call.completed()) << orvel::emu::to_string(call);
        EXPECT_LE(call.stack_depth, stack_bound);
        run.results.push_back(call.r0);
        run.instructions.push_back(call.instructions);
    };
    const FlashDevice& record = rig->record();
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
    const auto accesses = rig.chip->trace().accesses();
    run.accesses.assign(accesses.begin(), accesses.end());
    const auto flash = rig.chip->flash(record.DevAdr, std::min(record.szDev, 4 * record.szPage));
    run.code_flash.assign(flash.begin(), flash.end());
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    return run;
}

orvel::emu::Placement placed_at(std::uint32_t code, std::optional<std::uint32_t> data = std::nullopt) {
    orvel::emu::Placement placement = large_ram();
    placement.code_address = code;
    placement.data_address = data;
    return placement;
}

void expect_same(const Recording& a, const Recording& b) {
    EXPECT_EQ(a.results, b.results);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(a.accesses, b.accesses);
    EXPECT_EQ(a.code_flash, b.code_flash);
}

TEST(PositionIndependence, SameBehaviourAtAnotherLoadAddressAndWithPrgDataApart) {
    for (const char* name : {"Lorin_512K", "Lesta_DATA", "Lorin_CONF"}) {
        SCOPED_TRACE(name);
        const Recording at_ram_start = exercise(name);
        expect_same(at_ram_start, exercise(name, placed_at(0x20006008)));
        expect_same(at_ram_start, exercise(name, placed_at(0x20000000, 0x2000D004)));
    }
}

TEST(SameDriver, TheTwoLestaCodeFlashBuildsDifferOnlyInEraseChip) {
    expect_same(exercise("Lesta_64K", large_ram(), false), exercise("Lesta_32K", large_ram(), false));
}

TEST(IgnoredArguments, InitResultAndUnInitResultWhateverTheFunctionCode) {
    for (std::uint32_t fnc : {0u, FNC_ERASE, FNC_PROGRAM, FNC_VERIFY, 0xFFFFFFFFu}) {
        auto rig = make_lp_rig("Lorin_DATA");
        EXPECT_TRUE(returned(rig->init(main_oscillator_hz, fnc), 0)) << fnc;
        EXPECT_TRUE(returned(rig->uninit(fnc), 0)) << fnc;
    }
    auto failing = make_lp_rig("Lesta_CONF", [](lp::LpChipConfig& config) {
        config.clock.sckscr = 2;
        config.ofs1 = 0xFFFF8FFF | 6u << 12;  // no HOCO frequency
    });
    for (std::uint32_t fnc : {FNC_ERASE, FNC_VERIFY}) {
        EXPECT_TRUE(returned(failing->init(main_oscillator_hz, fnc), 1)) << fnc;
        EXPECT_TRUE(returned(failing->uninit(fnc), 0)) << fnc;
    }
}

}  // namespace
