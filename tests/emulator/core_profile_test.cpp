// SPDX-License-Identifier: Apache-2.0
// What the emulated core charges and refuses beyond the Mainline model it
// runs on: emulated time as a lower bound of silicon time (the fastest clock
// of a block for its start, the slowest for its end), and an Armv8-M
// Baseline core's faults on unaligned accesses and on instructions it lacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/baseline.hpp"
#include "emulator/emulated_time.hpp"
#include "emulator/machine.hpp"
#include "test_chip.hpp"

namespace {

using namespace orvel::emu;
using namespace orvel::testing;
using ::testing::HasSubstr;

TEST(EmulatedTime, EachBlockChargedAtItsFastestClockAndEndsAtItsSlowest) {
    EmulatedTime time;
    time.set_core_clock(8'000'000);
    // Times are in picoseconds, and two instructions are charged as one cycle, the fastest the
    // core is taken to run. So 16 instructions are 8 cycles, and at 8 MHz that is 1'000'000 ps.
    time.begin_block(16);  // 8 cycles at 8 MHz: 1 µs
    // While a block runs, earliest() stays at its start and latest() gives its end. The block is
    // added to earliest() only when the next one begins.
    EXPECT_EQ(time.earliest(), 0u);
    EXPECT_EQ(time.latest(), 1'000'000u);
    time.set_core_clock(64'000'000);  // the clock rises inside the block
    EXPECT_EQ(time.latest(), 1'000'000u) << "the end of the block: no sooner than at the slowest clock";
    time.begin_block(2);
    // The 8 cycles of the first block are now charged at the fastest clock seen in it: 8 / 64 MHz
    // = 125'000 ps.
    EXPECT_EQ(time.earliest(), 125'000u) << "the block ran at most at 64 MHz";
    // The stamp lies at the end of the running block, later than earliest(), so the difference
    // stops at 0 and does not wrap round as an unsigned value.
    EXPECT_EQ(time.since(time.latest()), 0u);
    const std::uint64_t stamped = time.latest();
    time.begin_block(64);
    // An empty block closes the one before it, so that its time shows in earliest().
    time.begin_block(0);
    EXPECT_EQ(time.since(stamped), time.earliest() - stamped);
    // At 64 MHz the block of 2 instructions is 1 cycle or 15'625 ps, and the block of 64 is 32
    // cycles or 500'000 ps.
    EXPECT_EQ(time.earliest() - 125'000u, 15'625u + 500'000u);
    time.set_core_clock(0);
    EXPECT_EQ(time.core_clock_hz(), 64'000'000u) << "no source: the last clock stays";
}

TEST(EmulatedTime, AdvanceChargesTheRunningBlockThenLetsTimePass) {
    EmulatedTime time;
    time.set_core_clock(8'000'000);
    time.begin_block(16);  // 1 µs
    const std::uint64_t stamped = time.latest();
    time.advance(5'000'000);
    // The running block is closed first, 1'000'000 ps, and the 5'000'000 ps come on top. A stamp
    // taken at the end of that block therefore sees exactly the time advanced.
    EXPECT_EQ(time.earliest(), 6'000'000u);
    EXPECT_EQ(time.latest(), time.earliest()) << "no block runs";
    EXPECT_EQ(time.since(stamped), 5'000'000u);
}

// A bare core on the test chip, running a few Thumb halfwords from RAM.
struct Bare {
    static constexpr std::uint32_t kRam = 0x20000000;
    // The chip is declared before the machine because the machine is constructed with it.
    TestChip chip;
    Machine machine;
    explicit Bare(CoreProfile core) : machine(chip, kRam, 0x1000, core) {}

    // Runs the code once from the start of RAM with r1 as given, which the cases use as the
    // address operand.
    orvel::emu::RunOutcome run(std::vector<std::uint16_t> code, std::uint32_t r1) {
        std::vector<std::uint8_t> bytes;
        for (std::uint16_t h : code) {
            // Thumb code is stored as little-endian halfwords: 0xEB01 becomes the bytes 01 EB.
            bytes.push_back(static_cast<std::uint8_t>(h));
            bytes.push_back(static_cast<std::uint8_t>(h >> 8));
        }
        machine.write_ram(kRam, bytes);
        machine.set_reg(Reg::r1, r1);
        // The stack grows down from the end of the 0x1000 bytes of RAM, away from the code at
        // their start.
        machine.set_reg(Reg::sp, kRam + 0x1000);
        machine.set_reg(Reg::xpsr, orvel::emu::kThumbState);
        // The run counts as returned when it reaches the address after the last halfword, so the
        // code needs no return instruction. The 1000 bounds a run that never gets there.
        return machine.run(kRam, kRam + static_cast<std::uint32_t>(bytes.size()), 1000);
    }
};

struct AccessCase {
    const char* name;
    std::uint16_t instruction;  // r0 and [r1]
    std::uint32_t address;
    bool faults_on_baseline;
};

TEST(Baseline, UnalignedHalfwordAndWordAccessesFaultOnlyThere) {
    // Halfway up the RAM, so that a store cannot hit the instruction being run.
    constexpr std::uint32_t buffer = Bare::kRam + 0x800;
    const AccessCase cases[] = {
        {"ldrh r0, [r1] odd", 0x8808, buffer + 1, true},  {"ldrh r0, [r1] even", 0x8808, buffer + 2, false},
        {"ldr r0, [r1] +2", 0x6808, buffer + 2, true},    {"ldr r0, [r1] aligned", 0x6808, buffer, false},
        {"strh r0, [r1] odd", 0x8008, buffer + 3, true},  {"str r0, [r1] +1", 0x6008, buffer + 1, true},
        {"ldrb r0, [r1] odd", 0x7808, buffer + 1, false}, {"ldr r0, [r1] flash +2", 0x6808, TestChip::kFlashBase + 2, true},
    };
    for (const AccessCase& c : cases) {
        // A new core for each case keeps a fault or a store from affecting the next one. The last
        // case reads chip flash, so the alignment check has to cover more than RAM.
        Bare baseline({.baseline = true});
        const auto outcome = baseline.run({c.instruction}, c.address);
        if (c.faults_on_baseline) {
            EXPECT_EQ(outcome.kind, StopKind::fault) << c.name;
            EXPECT_THAT(outcome.message, HasSubstr("unaligned")) << c.name;
        } else {
            EXPECT_EQ(outcome.kind, StopKind::returned) << c.name << ": " << outcome.message;
        }
        // The same instruction at the same address must succeed with the default profile, which
        // shows that the fault comes from the profile and not from the test's setup.
        Bare mainline({});
        EXPECT_EQ(mainline.run({c.instruction}, c.address).kind, StopKind::returned) << c.name << " on Mainline";
    }
}

// A 16-bit instruction has 0 as its second halfword.
struct EncodingCase {
    const char* name;
    std::uint16_t first;
    std::uint16_t second;
    bool in_baseline;
};

TEST(Baseline, InstructionSetAsTheArchitectureGivesIt) {
    // Size alone does not decide: movw, udiv and ldrex are 32 bits wide and present, while the
    // 16-bit "it" is not. Nor does the first halfword: bl, b.w and beq.w all begin with 0xF000
    // here, and only the second tells the missing beq.w apart.
    const EncodingCase cases[] = {
        {"adds r0, #1", 0x3001, 0, true},         {"cbz r0, +4", 0xB110, 0, true},
        {"nop", 0xBF00, 0, true},                 {"it eq", 0xBF08, 0, false},
        {"bl", 0xF000, 0xF800, true},             {"b.w (unconditional)", 0xF000, 0xB800, true},
        {"beq.w", 0xF000, 0x8000, false},         {"movw r0, #0x1234", 0xF241, 0x2034, true},
        {"movt r0, #0x1234", 0xF2C1, 0x2034, true}, {"udiv r0, r1, r2", 0xFBB1, 0xF0F2, true},
        {"sdiv r0, r1, r2", 0xFB91, 0xF0F2, true}, {"mrs r0, primask", 0xF3EF, 0x8010, true},
        {"dsb sy", 0xF3BF, 0x8F4F, true},         {"ldrex r0, [r1]", 0xE851, 0x0F00, true},
        {"tbb [r0, r1]", 0xE8D0, 0xF001, false},  {"ldr.w r0, [r1, #4]", 0xF8D1, 0x0004, false},
        {"add.w r0, r1, r2", 0xEB01, 0x0002, false}, {"mul.w (mla)", 0xFB01, 0x2003, false},
        {"ubfx r0, r1, #4, #4", 0xF3C1, 0x1003, false}, {"clz r0, r1", 0xFAB1, 0xF081, false},
    };
    for (const EncodingCase& c : cases) EXPECT_EQ(orvel::emu::in_armv8m_baseline(c.first, c.second), c.in_baseline) << c.name;
}

TEST(Baseline, AnInstructionTheCoreLacksFaults) {
    Bare baseline({.baseline = true});
    // The instruction works on registers alone, so r1 = 0 cannot cause an access fault that would
    // pass for the expected one.
    const auto outcome = baseline.run({0xEB01, 0x0002}, 0);  // add.w r0, r1, r2
    EXPECT_EQ(outcome.kind, StopKind::fault);
    EXPECT_THAT(outcome.message, HasSubstr("Armv8-M Baseline lacks"));
    Bare mainline({});
    EXPECT_EQ(mainline.run({0xEB01, 0x0002}, 0).kind, StopKind::returned);
}

}  // namespace
