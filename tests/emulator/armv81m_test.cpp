// SPDX-License-Identifier: Apache-2.0
// The Armv8.1-M instructions the core model lacks: the assembler's
// encodings run on the emulated core with the results the architecture
// gives, and the encodings it leaves UNPREDICTABLE are invalid.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/algorithm_host.hpp"
#include "emulator/armv81m.hpp"
#include "emulator/machine.hpp"
#include "test_chip.hpp"
#include "test_image.hpp"

namespace {

using namespace orvel::emu;
using namespace orvel::testing;

struct Host {
    TestChip chip;
    AlgorithmHost host{test_image(), chip};
    Host() { host.init(TestChip::kFlashBase, 1, 1); }
    std::uint32_t run(const std::string& name, std::vector<std::uint32_t> args) {
        const CallResult result = host.call(routine(name), args, 10'000'000);
        if (!result.completed()) throw std::runtime_error(name + ": " + result.message);
        return result.r0;
    }
};

Host& host() {
    static Host shared;
    return shared;
}

// What `cmp a, b` followed by a condition means, independent of flags.
bool holds(const std::string& cond, std::uint32_t a, std::uint32_t b) {
    const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
    const auto difference = static_cast<std::int32_t>(a - b);
    const bool overflow = (sa < 0) != (sb < 0) && (difference < 0) != (sa < 0);
    if (cond == "eq") return a == b;
    if (cond == "ne") return a != b;
    if (cond == "hs") return a >= b;
    if (cond == "lo") return a < b;
    if (cond == "mi") return difference < 0;
    if (cond == "pl") return difference >= 0;
    if (cond == "vs") return overflow;
    if (cond == "vc") return !overflow;
    if (cond == "hi") return a > b;
    if (cond == "ls") return a <= b;
    if (cond == "ge") return sa >= sb;
    if (cond == "lt") return sa < sb;
    if (cond == "gt") return sa > sb;
    return sa <= sb;  // le
}

constexpr std::array<std::array<std::uint32_t, 2>, 7> kOperands{{
    {5, 5}, {3, 7}, {7, 3}, {0x80000000, 1}, {0x7FFFFFFF, 0xFFFFFFFF}, {0, 0xFFFFFFFF}, {0xFFFFFFFF, 0},
}};

TEST(Armv81m, CselTakesEveryConditionFromTheFlags) {
    constexpr std::uint32_t x = 0x1111, y = 0x2222;
    for (const std::string cond : {"eq", "ne", "hs", "lo", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"}) {
        for (const auto& [a, b] : kOperands) {
            EXPECT_EQ(host().run("csel_" + cond, {a, b, x, y}), holds(cond, a, b) ? x : y)
                << "csel " << cond << " after cmp " << a << ", " << b;
        }
    }
}

struct Snippet {
    const char* routine;
    std::vector<std::uint32_t> args;
    std::uint32_t expected;
};

void PrintTo(const Snippet& s, std::ostream* out) { *out << s.routine; }

class Snippets : public ::testing::TestWithParam<Snippet> {};

TEST_P(Snippets, GiveTheArchitecturesResult) {
    EXPECT_EQ(host().run(GetParam().routine, GetParam().args), GetParam().expected);
}

const Snippet kSnippets[] = {
    // (a, b, x, y): cmp a, b; op r0, x, y, cond
    {"csinc_eq", {1, 1, 10, 20}, 10},
    {"csinc_eq", {1, 2, 10, 20}, 21},
    {"csinc_eq", {1, 2, 10, 0xFFFFFFFF}, 0},
    {"csinv_eq", {1, 2, 10, 20}, ~20u},
    {"csinv_eq", {2, 2, 10, 20}, 10},
    {"csneg_eq", {1, 2, 10, 20}, static_cast<std::uint32_t>(-20)},
    {"csneg_eq", {1, 2, 10, 0x80000000}, 0x80000000},
    {"csinc_lt", {0xFFFFFFFF, 0, 10, 20}, 10},
    {"csinc_lt", {0, 0xFFFFFFFF, 10, 20}, 21},
    {"csneg_hi", {0xFFFFFFFF, 0, 10, 20}, 10},
    {"csneg_hi", {0, 0xFFFFFFFF, 10, 20}, static_cast<std::uint32_t>(-20)},
    // aliases
    {"cset_eq", {4, 4}, 1},
    {"cset_eq", {4, 5}, 0},
    {"csetm_lt", {0x80000000, 0}, 0xFFFFFFFF},
    {"csetm_lt", {0, 0x80000000}, 0},
    {"cinc_ne", {1, 2, 41}, 42},
    {"cinc_ne", {2, 2, 41}, 41},
    {"cinv_eq", {3, 3, 0x0F0F0F0F}, 0xF0F0F0F0},
    {"cinv_eq", {3, 4, 0x0F0F0F0F}, 0x0F0F0F0F},
    {"cneg_gt", {5, 1, 9}, static_cast<std::uint32_t>(-9)},
    {"cneg_gt", {1, 5, 9}, 9},
    {"csel_zero_registers", {6, 6, 77}, 0},
    {"csel_zero_registers", {6, 7, 77}, 77},
    // loops: passes of the body
    {"dls_count", {1}, 1},
    {"dls_count", {2}, 2},
    {"dls_count", {300}, 300},
    {"dls_count", {0}, 1},  // DLS does not skip: LR = 0 ends the loop at the first LE
    {"wls_count", {0}, 0},  // WLS with a zero count branches past the loop
    {"wls_count", {1}, 1},
    {"wls_count", {7}, 7},
    {"le_forever_count", {1}, 1},
    {"le_forever_count", {9}, 9},
    {"lr_after_loop", {5}, 1},
    // entry points of the test image built on them
    {"BlankCheck", {TestChip::kFlashBase, 64, 0xFF}, 0},
    {"BlankCheck", {TestChip::kFlashBase, 0, 0x00}, 0},
    {"BlankCheck", {TestChip::kFlashBase, 64, 0x00}, 1},
};

INSTANTIATE_TEST_SUITE_P(Armv81m, Snippets, ::testing::ValuesIn(kSnippets),
                         [](const auto& info) { return std::string(info.param.routine) + "_" + std::to_string(info.index); });

// Encodings that the architecture makes UNPREDICTABLE, that need the
// vector extension, or that are other instructions, are not executed.
TEST(Armv81m, RefusesWhatIsNotOneOfTheInstructions) {
    const orvel::emu::CoreRegisters regs{};
    struct Encoding {
        std::uint16_t first, second;
        const char* what;
    };
    const Encoding refused[] = {
        {0xEA52, 0x8D03, "csel sp, r2, r3"},
        {0xEA52, 0x8F03, "csel pc, r2, r3"},
        {0xEA5D, 0x8103, "csel r1, sp, r3"},
        {0xEA52, 0x810D, "rm = sp: a long shift of the vector extension"},
        {0xEA52, 0x81E3, "csel with AL"},
        {0xEA52, 0x81F3, "csel with NV"},
        {0xEA52, 0x0103, "orrs.w r1, r2, r3 (bit 15 clear)"},
        {0xF04D, 0xE001, "dls lr, sp"},
        {0xF04F, 0xE001, "dls lr, pc"},
        {0xF04D, 0xC803, "wls lr, sp"},
        {0xF000, 0xE001, "dlstp.8"},
        {0xF000, 0xC801, "wlstp.8"},
        {0xF01F, 0xC00F, "letp"},
        {0xF00F, 0xE001, "lctp"},
        {0xF040, 0xE003, "dls with a wrong second halfword"},
    };
    for (const Encoding& e : refused) {
        EXPECT_FALSE(orvel::emu::execute_armv81m(0x1000, e.first, e.second, regs)) << e.what;
    }
}

TEST(Armv81m, LoopOffsetsReachTheirLimits) {
    orvel::emu::CoreRegisters regs{};
    regs.r[14] = 2;
    // le lr, with immh = 0x3FF and imml = 1: 4094 bytes back from PC.
    const auto back = orvel::emu::execute_armv81m(0x2000, 0xF00F, 0xCFFF, regs);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->next_pc, 0x2004u - 0xFFEu);
    EXPECT_EQ(back->written_value, 1u);
    // wls lr, r0 with r0 = 0: as far forward.
    const auto skip = orvel::emu::execute_armv81m(0x2000, 0xF040, 0xCFFF, regs);
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->next_pc, 0x2004u + 0xFFEu);
    EXPECT_FALSE(skip->written_register);
}

// Inside an IT block the selects and loops are UNPREDICTABLE: the host
// reports them instead of guessing.
TEST(Armv81m, InstructionInsideAnItBlockIsInvalid) {
    TestChip chip;
    orvel::emu::Machine machine(chip, 0x20000000, 0x1000);
    // it eq; csel r1, r2, r3, eq; bkpt
    const std::vector<std::uint8_t> code{0x08, 0xBF, 0x52, 0xEA, 0x03, 0x81, 0x00, 0xBE};
    machine.write_ram(0x20000000, code);
    machine.set_reg(orvel::emu::Reg::xpsr, orvel::emu::kThumbState | 0x40000000);  // Z set
    const auto outcome = machine.run(0x20000000, 0x20000006, 100);
    EXPECT_EQ(outcome.kind, orvel::emu::StopKind::invalid_instruction);
    EXPECT_NE(outcome.message.find("inside an IT block"), std::string::npos) << outcome.message;
}

}  // namespace
