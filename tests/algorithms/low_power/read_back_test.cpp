// SPDX-License-Identifier: Apache-2.0
// Verify (read mode, 128-byte chunks, 32-bit counts) and BlankCheck (the
// controller's range check; the configuration area and empty ranges
// reported blank without a command).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using ::testing::ElementsAre;

// Runs verify and blank_check of the low-power images on an emulated chip, driven by tables of
// cases. Each rig is initialised before the call under test, and the returned value is then
// compared together with what the chip model recorded. The verify cases share one rig, while each
// blank-check case builds its own and clears the trace after init, so that init's register
// accesses are not counted.
struct VerifyCase {
    const char* name;
    std::uint32_t adr;
    std::uint32_t sz;
    // An offset into the data, not an address. In 128-byte chunks, 300 bytes split into 128, 128
    // and 44, so 255 ends the second chunk and 299 the short third.
    std::optional<std::uint32_t> differ_at;
    // Equal data gives the address after the last byte, 0x1000 + 300 = 0x112C; a difference gives
    // 1. One equal byte at address 0 gives 0 + 1 = 1 too.
    std::uint32_t result;
};

TEST(Verify, ComparesChunkByChunkAndStopsAtTheFirstDifference) {
    const VerifyCase cases[] = {
        {"three chunks equal", 0x1000, 300, std::nullopt, 0x1000 + 300},
        {"last byte of the second chunk", 0x1000, 300, 255, 1},
        {"first byte", 0x1000, 300, 0, 1},
        {"last byte", 0x1000, 300, 299, 1},
        {"nothing", 0x1000, 0, std::nullopt, 0x1000},
        {"one byte at 0: success looks like failure", 0x0, 1, std::nullopt, 1},
        {"data flash", 0x40100000, 0x2000, std::nullopt, 0x40102000},
        {"the configuration area", 0x01010000, 0x34, 0x33, 1},
    };
    auto rig = make_lp_rig("Lorin_512K");
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = random_bytes(c.sz, 9);
        if (c.sz != 0) std::ranges::copy(data, rig.chip->flash(c.adr, c.sz).begin());
        // Flipped after the copy, so the flash keeps the original and only the host's buffer
        // differs, by one bit.
        if (c.differ_at) data[*c.differ_at] ^= 0x80;
        EXPECT_TRUE(returned(rig->verify(c.adr, data), c.result));
        EXPECT_EQ(rig.chip->pe_mode(), low_power::read_mode);
    }
}

struct BlankCase {
    const char* deliverable;
    std::uint32_t adr;
    std::uint32_t sz;
    std::optional<std::uint8_t> code;  // the command; nothing: no register access at all
    // Controller addresses, with the end inclusive: 0x40100400 in data flash becomes 0xFE000400,
    // and 0x400 bytes end at 0xFE0007FF.
    std::uint32_t start;
    std::uint32_t end;
};

TEST(BlankCheck, TheControllerChecksTheRangeOfItsAddressClass) {
    const BlankCase cases[] = {
        {"Lorin_512K", 0x00000800, 0x800, 0x03, 0x00000800, 0x00000FFF},
        {"Lorin_512K", 0x00000000, 0x80000, 0x03, 0x00000000, 0x0007FFFF},
        {"Lorin_DATA", 0x40100000, 0x2000, 0x0B, 0xFE000000, 0xFE001FFF},
        {"Lesta_DATA", 0x40100400, 0x400, 0x0B, 0xFE000400, 0xFE0007FF},
        {"Lorin_CONF", 0x01010000, 0x34, std::nullopt, 0, 0},
        {"Lesta_64K", 0x00000000, 0, std::nullopt, 0, 0},
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deliverable << " " << std::hex << c.adr);
        auto rig = make_lp_rig(c.deliverable);
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip->trace().clear();
        ASSERT_TRUE(returned(rig->blank_check(c.adr, c.sz, 0x00), 0)) << "pat is not used";
        if (!c.code) {
            EXPECT_EQ(rig.chip->trace().total(), 0u);
            continue;
        }
        ASSERT_EQ(rig.chip->operations().size(), 1u);
        EXPECT_EQ(rig.chip->operations()[0].kind, low_power::OperationKind::blank_check);
        EXPECT_EQ(rig.chip->operations()[0].code, *c.code);
        EXPECT_EQ(rig.chip->operations()[0].start, c.start);
        EXPECT_EQ(rig.chip->operations()[0].end, c.end);

        // One cleared bit in the final byte would go unnoticed if the checked range ended a byte
        // early.
        rig.chip->flash(c.adr + c.sz - 1, 1)[0] = 0xFE;
        rig.chip->trace().clear();
        EXPECT_TRUE(returned(rig->blank_check(c.adr, c.sz, 0xFF), 1)) << "the last byte is programmed";
        EXPECT_THAT(writes_to(*rig.chip, low_power::FLASH_RESET), ElementsAre(1u, 0u));
        EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
    }
}

}  // namespace
