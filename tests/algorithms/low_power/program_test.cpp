// SPDX-License-Identifier: Apache-2.0
// ProgramPage: whole pages in the write units of each area, padding of a
// short page in the caller's buffer, the start address written once per
// page, and buffers at any alignment (Armv8-M Baseline has no unaligned
// access).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using ::testing::ElementsAre;

// 0xFF is both the erased state of the flash and the padding value, so this serves for buffers and
// flash alike. An empty span counts as erased.
bool all_erased(std::span<const std::uint8_t> bytes) {
    return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0xFF; });
}

// 0x100 bytes of a 0x800 byte page leave 0x700 bytes to pad. The whole page is still programmed,
// in 0x800 / 4 = 512 operations.
TEST(ProgramPage, AShortCodeFlashPageIsPaddedInTheBufferAndProgrammedWhole) {
    auto rig = make_lp_rig("Lorin_512K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    const auto data = random_bytes(0x100, 3);
    ASSERT_TRUE(returned(rig->program_page(0x1000, data), 0));
    // Reads back the full page, more than was passed in, because the driver writes its padding
    // behind the caller's data.
    const auto buffer = rig->last_buffer(0x800);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_TRUE(all_erased(std::span(buffer).subspan(0x100))) << "padded with 0xFF to the end of the page";

    const auto operations = rig.chip->operations();
    ASSERT_EQ(operations.size(), 512u) << "every 4-byte unit of the page";
    for (std::size_t i = 0; i < operations.size(); ++i) {
        ASSERT_EQ(operations[i].kind, low_power::OperationKind::program);
        // Runs from 0x1000 for the first unit to 0x17FC for the last, without a gap or a repeat.
        ASSERT_EQ(operations[i].start, 0x1000 + 4 * i) << "the controller advances the address itself";
    }
    // ElementsAre with one value also fixes the count: a second write of the start address would
    // fail here.
    EXPECT_THAT(writes_to(*rig.chip, low_power::START_LOW), ElementsAre(0x1000u));
    EXPECT_THAT(writes_to(*rig.chip, low_power::START_HIGH), ElementsAre(0x0000u));
    EXPECT_TRUE(std::ranges::equal(rig.chip->flash(0x1000, 0x100), data));
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

// One call programs one page: more would be reported done with the rest
// unwritten, so it is refused before anything is touched.
TEST(ProgramPage, MoreThanAPageIsRefusedAndLeavesTheBufferAsItIs) {
    auto rig = make_lp_rig("Lesta_64K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    rig.chip->trace().clear();
    const auto data = random_bytes(0x1000, 4);
    // The refusal must show in the return value, since a result of 0 would tell the caller that
    // all 0x1000 bytes were written.
    ASSERT_TRUE(returned(rig->program_page(0x2000, data), 1));
    // The whole trace has to be empty, not just its writes, so the size check must come before any
    // register access.
    EXPECT_EQ(rig.chip->trace().total(), 0u);
    EXPECT_TRUE(rig.chip->operations().empty());
    EXPECT_TRUE(all_erased(rig.chip->flash(0x2000, 0x1000)));
    // Equal over the full length, so no padding or other change reached the buffer either.
    EXPECT_EQ(rig->last_buffer(0x1000), data);
}

// The write unit is one byte, so a page of 0x400 bytes takes 0x400 handshakes of three writes
// each, 3072 command writes in all. The start address is still written once, as 0xFE00 and 0x0400
// for 0x40100400.
TEST(ProgramPage, DataFlashByteByByteWithItsOwnHandshakeEach) {
    for (const char* name : {"Lorin_DATA", "Lesta_DATA"}) {
        SCOPED_TRACE(name);
        auto rig = make_lp_rig(name);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        const auto data = random_bytes(0x400, 5);
        ASSERT_TRUE(returned(rig->program_page(0x40100400, data), 0));
        EXPECT_THAT(writes_to(*rig.chip, low_power::START_LOW), ElementsAre(0x0400u));
        EXPECT_THAT(writes_to(*rig.chip, low_power::START_HIGH), ElementsAre(0xFE00u));
        // A single byte fits in the low data register, so the high one is left alone.
        EXPECT_TRUE(writes_to(*rig.chip, low_power::DATA_HIGH).empty());
        const auto low = writes_to(*rig.chip, low_power::DATA_LOW);
        // Compares the full register values with the bytes, so anything in the upper bits would
        // fail.
        EXPECT_TRUE(std::ranges::equal(low, data)) << "one byte in each low halfword";
        const auto commands = writes_to(*rig.chip, low_power::COMMAND);
        // Must stay an ASSERT: the loop below takes three elements at a time and would run past
        // the end of a shorter list.
        ASSERT_EQ(commands.size(), 3 * 0x400u);
        for (std::size_t i = 0; i < commands.size(); i += 3)
            ASSERT_THAT(std::vector(commands.begin() + static_cast<long>(i), commands.begin() + static_cast<long>(i) + 3),
                        ElementsAre(0x81u, 0x01u, 0x00u));
        EXPECT_TRUE(std::ranges::equal(rig.chip->flash(0x40100400, 0x400), data));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

// Two bytes are filled up to the 4-byte unit and go out in one operation. Low byte first, 0x12
// 0x34 0xFF 0xFF becomes 0xFFFF3412.
TEST(ProgramPage, AShortConfigurationUnitIsPaddedBeforeItIsWritten) {
    auto rig = make_lp_rig("Lesta_CONF");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    const std::vector<std::uint8_t> two{0x12, 0x34};
    ASSERT_TRUE(returned(rig->program_page(0x01010018, two), 0));
    EXPECT_THAT(rig->last_buffer(4), ElementsAre(0x12, 0x34, 0xFF, 0xFF));
    ASSERT_EQ(rig.chip->operations().size(), 1u);
    EXPECT_EQ(rig.chip->operations()[0].data, 0xFFFF3412u);
    EXPECT_THAT(rig.chip->flash(0x01010018, 4), ElementsAre(0x12, 0x34, 0xFF, 0xFF));
}

// Host buffers are usually aligned; the driver takes any.
TEST(ProgramPage, BuffersAtAnOddAddressProgramTheSameBytes) {
    for (auto [name, page] : {std::pair{"Lorin_512K", 0x00010000u}, std::pair{"Lesta_DATA", 0x40100000u}}) {
        SCOPED_TRACE(name);
        auto rig = make_lp_rig(name);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        // The page size comes from the deliverable's own record, as it differs between the two
        // areas.
        const std::uint32_t size = rig->record().szPage;
        const auto data = random_bytes(size, 6);
        // One byte more than the page is allocated, so that the buffer shifted by one still ends
        // inside the allocation.
        const std::uint32_t buffer = rig->host().allocate_buffer(size + 1) + 1;
        rig->host().write_ram(buffer, data);
        // The entry point is called directly with page, size and buffer address, because the rig's
        // program_page takes only the data and leaves no say over where it lies.
        const std::uint32_t args[] = {page, size, buffer};
        const auto call = rig->host().call(rig->host().image().entries.program_page, args, 10'000'000);
        ASSERT_TRUE(returned(call, 0));
        EXPECT_TRUE(std::ranges::equal(rig.chip->flash(page, size), data));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

}  // namespace
