// SPDX-License-Identifier: Apache-2.0
// What the images promise any host: they run wherever they are placed, their
// static data where r9 points; images of one build, or of builds that differ
// only in EraseChip, make the same register accesses; and the arguments they
// ignore change nothing.
#include <gtest/gtest.h>

#include "call_recording.hpp"
#include "function_code_checks.hpp"
#include "mid_range_rig.hpp"

namespace {

using namespace orvel::testing;

// The sequencer exercise, with the clock changed (so the statics
// are written and read back across calls). EraseChip only when asked.
Recording exercise(const char* deliverable, const orvel::emu::Placement& placement = mr_large_ram(),
                   bool erase_chip = true) {
    auto rig = make_mr_rig(
        deliverable,
        [](mid_range::MrChipConfig& config) {
            polls_counted_in_reads(config);
            config.clock.sckscr = 4;
            config.ofs1 = 0xFFFFFDFF;  // HOCO 20 MHz
        },
        placement);
    return record_sequencer_exercise(*rig.rig, {.code = 0x00002000,
                                                .data = rig.chip->traits().data_flash_base,
                                                .config = 0x0100A100,
                                                .erase_chip = erase_chip});
}

class PositionIndependence : public ::testing::TestWithParam<const char*> {};

TEST_P(PositionIndependence, SameBehaviourAtAnotherLoadAddressAndWithPrgDataApart) {
    expect_position_independent([](const auto& placement) { return exercise(GetParam(), placement); }, mr_large_ram());
}

INSTANTIATE_TEST_SUITE_P(OnePerChipGroup, PositionIndependence,
                         ::testing::Values("Mardo_DATA_C256K", "Mekta_256K", "Melko_DATA_C1M_D", "Mosna_CONF"),
                         name_of);

TEST(SameDriver, ImagesOfOneBuildMakeTheSameRegisterAccesses) {
    expect_same(exercise("Mardo_128K"), exercise("Mardo_DATA_C128K"));
    expect_same(exercise("Mirsa_256K"), exercise("Mirsa_DATA_C256K"));
    expect_same(exercise("Mivo_128K"), exercise("Mivo_DATA"));
    expect_same(exercise("Mulvo_CONF"), exercise("Mosna_CONF"));
    // One build on two cores: the instruction set variant changes no access.
    expect_same(exercise("Mekta_256K"), exercise("Mekta_DATA"), InstructionCounts::ignored);
}

TEST(SameDriver, ChipsAndBuildsDifferOnlyWhereTheyShould) {
    // The maximum clock differs, but the clock is measured before any wait.
    expect_same(exercise("Mardo_256K"), exercise("Mirsa_256K"));
    // The Melko builds differ only in EraseChip.
    const Recording melko = exercise("Melko_DATA_C512K", mr_large_ram(), false);
    for (const char* other : {"Melko_DATA_C1M", "Melko_DATA_C512K_D", "Melko_DATA_C1M_D"}) {
        expect_same(melko, exercise(other, mr_large_ram(), false));
    }
    // The code flash size setting changes only EraseChip.
    expect_same(exercise("Mardo_128K", mr_large_ram(), false), exercise("Mardo_256K", mr_large_ram(), false));
}

TEST(IgnoredArguments, InitAndUnInitResultsWhateverTheFunctionCodeAndAddress) {
    for (const char* deliverable : {"Mivo_CONF", "Melko_DATA_C512K", "Mulvo_CONF"}) {
        SCOPED_TRACE(deliverable);
        check_function_code_ignored([deliverable] { return make_mr_rig(deliverable).rig; });
        auto rig = make_mr_rig(deliverable);
        EXPECT_TRUE(returned(rig->host().init(0xDEADBEEF, main_oscillator_hz, FNC_ERASE), 0)) << "any address";
        EXPECT_TRUE(returned(rig->uninit(), 0));
    }
}

}  // namespace
