// SPDX-License-Identifier: Apache-2.0
// What the images promise any host: they run wherever they are placed,
// their static data where r9 points; builds of one driver differ only in
// their records; the arguments they ignore change nothing; and the memory
// fill behaves under all its names.
#include <gtest/gtest.h>

#include "call_recording.hpp"
#include "function_code_checks.hpp"
#include "high_performance_rig.hpp"

namespace {

using namespace orvel::testing;

// The sequencer exercise, with the clock changed (so the
// statics are written and read back across calls).
Recording exercise(const char* deliverable, const orvel::emu::Placement& placement = {}) {
    auto rig = make_hp_rig(
        deliverable,
        [](auto& config) {
            polls_counted_in_reads(config);
            config.clock.sckscr = 4;
            config.ofs1 = 0xFFFFF5FF;  // HOCO 20 MHz
        },
        placement);
    return record_sequencer_exercise(*rig.rig, {.code = 0x02000000, .data = 0x27000000, .config = 0x0300A100});
}

TEST(PositionIndependence, SameBehaviourAtAnotherLoadAddressAndWithPrgDataApart) {
    expect_position_independent([](const auto& placement) { return exercise("Hadro_DATA_C1M_D", placement); }, {});
}

TEST(SameDriver, BuildsOfOneDriverMakeTheSameRegisterAccesses) {
    const Recording hadro = exercise("Hadro_1M");
    expect_same(hadro, exercise("Hadro_DATA_C1M"));
    expect_same(hadro, exercise("Holva_1M"));
    const Recording hemli = exercise("Hemli_1M");
    expect_same(hemli, exercise("Hemli_DATA_C1M"));
    expect_same(hemli, exercise("Hevra_1M"));
    expect_same(hemli, exercise("Hevra_DATA_C1M"));
}

TEST(IgnoredArguments, InitResultAndUnInitResultWhateverTheFunctionCode) {
    check_function_code_ignored([] { return make_hp_rig("Hutsi_2M").rig; });
    auto failing = make_hp_rig("Hutsi_2M", [](auto& config) {
        config.clock.sckscr = 4;
        config.ofs1 = 0xFFFFFBFF;  // no usable HOCO
    });
    check_failing_init_whatever_function_code(*failing.rig);
}

std::uint32_t symbol_offset(orvel::target::Rig& rig, const char* name) {
    return rig.host().image().find_symbol(name).value().value;
}

TEST(MemoryFill, EveryNameFillsOrClearsExactlyTheRange) {
    auto rig = make_hp_rig("Hadro_1M");
    const std::uint32_t buffer = rig->host().allocate_buffer(64);
    const std::vector<std::uint8_t> marks(64, 0xA5);
    for (const char* name : {"__aeabi_memset", "_memset", "_memset_w"}) {
        rig->host().write_ram(buffer, marks);
        const std::uint32_t args[] = {buffer + 3, 29, 0x1FF};  // c is taken as a byte
        const auto call = rig->host().call(symbol_offset(*rig.rig, name), args, 10'000, true);
        ASSERT_TRUE(call.completed()) << name << ": " << orvel::emu::to_string(call);
        auto expected = marks;
        std::fill(expected.begin() + 3, expected.begin() + 32, 0xFF);
        EXPECT_EQ(rig->host().read_ram(buffer, 64), expected) << name;
    }
    for (const char* name : {"__aeabi_memclr", "__aeabi_memclr4", "__aeabi_memclr8", "__rt_memclr", "__rt_memclr_w"}) {
        rig->host().write_ram(buffer, marks);
        const std::uint32_t args[] = {buffer + 8, 16, 0x77};  // r2 is not an argument of these
        ASSERT_TRUE(rig->host().call(symbol_offset(*rig.rig, name), args, 10'000, true).completed()) << name;
        auto expected = marks;
        std::fill(expected.begin() + 8, expected.begin() + 24, 0x00);
        EXPECT_EQ(rig->host().read_ram(buffer, 64), expected) << name;
    }
    rig->host().write_ram(buffer, marks);
    const std::uint32_t nothing[] = {buffer, 0, 0};
    ASSERT_TRUE(rig->host().call(symbol_offset(*rig.rig, "__aeabi_memset"), nothing, 10'000, true).completed());
    EXPECT_EQ(rig->host().read_ram(buffer, 64), marks);
}

}  // namespace
