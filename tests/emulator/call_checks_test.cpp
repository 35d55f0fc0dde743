// SPDX-License-Identifier: Apache-2.0
// One call of the emulated host from start to end: the entry points on a
// trivial chip, the error each broken routine ends with, and what every call
// reports (result, instructions, stack depth).
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "emulator/algorithm_host.hpp"
#include "test_chip.hpp"
#include "test_image.hpp"

namespace {

using namespace orvel::emu;
using namespace orvel::testing;

::testing::AssertionResult returned(const CallResult& call, std::uint32_t expected) {
    // A call that did not complete fails with its own description, so a wrong r0 is reported only
    // for a routine that ran to its return.
    if (!call.completed()) return ::testing::AssertionFailure() << orvel::emu::to_string(call);
    if (call.r0 != expected) return ::testing::AssertionFailure() << "returned " << call.r0 << ", expected " << expected;
    return ::testing::AssertionSuccess();
}

// A host on a fresh chip with Init already run, so a test can call any routine that needs r9 and
// the statics. The chip has to stay declared before the host: members are built in declaration
// order, and the host's initialiser takes the chip.
struct Rig {
    TestChip chip;
    AlgorithmHost host{test_image(), chip};

    Rig() {
        // These arguments end up in the image's statics, and the Broken tests read kFlash and
        // 8'000'000 back, so change both places together. A failure is thrown because gtest's
        // ASSERT macros cannot be used in a constructor.
        const CallResult init = host.init(kFlash, 8'000'000, 1);
        if (!init.completed()) throw std::runtime_error(orvel::emu::to_string(init));
    }
    // The name becomes an offset into the image with the Thumb bit set, and an unknown name
    // throws. The default budget ends a routine that never returns.
    CallResult call(const char* name, std::vector<std::uint32_t> args = {}, std::uint64_t budget = 100'000) {
        return host.call(routine(name), args, budget);
    }
};

// Each byte differs from its neighbours, so shifted or swapped data does not compare equal. The
// values wrap: byte 252 is 255 and byte 253 is 0, so 256 bytes hold every value once.
std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{3});
    return bytes;
}

TEST(EntryPoints, RunAgainstTheChip) {
    Rig rig;
    EXPECT_EQ(rig.chip.ctrl(), 1u) << "Init wrote CTRL";
    const std::vector<std::uint8_t> page = ramp(256);
    // The steps build on each other: the sector is erased and found blank, then programmed and
    // compared, and only then does the same blank check have something to find.
    EXPECT_TRUE(returned(rig.host.erase_sector(kFlash + 0x1000), 0));
    EXPECT_TRUE(returned(rig.host.blank_check(kFlash + 0x1000, 256, 0xFF), 0));
    EXPECT_TRUE(returned(rig.host.program_page(kFlash + 0x1000, page), 0));
    EXPECT_TRUE(std::equal(page.begin(), page.end(), rig.chip.flash().begin() + 0x1000));
    // On a match the result is the address after the last byte compared, 0x1000 + 0x100 = 0x1100
    // into flash, and not 0 as with the other entry points.
    EXPECT_TRUE(returned(rig.host.verify(kFlash + 0x1000, page), kFlash + 0x1100));
    EXPECT_TRUE(returned(rig.host.blank_check(kFlash + 0x1000, 256, 0xFF), 1));
    std::vector<std::uint8_t> other = page;
    // One flipped bit in the middle of the page is enough to turn the result from the end address
    // into 1.
    other[200] ^= 1;
    EXPECT_TRUE(returned(rig.host.verify(kFlash + 0x1000, other), 1));
    EXPECT_TRUE(returned(rig.host.erase_chip(), 0));
    EXPECT_TRUE(returned(rig.host.uninit(3), 0));
    EXPECT_EQ(rig.chip.ctrl(), 0u);

    std::size_t data_writes = 0;
    // The bool adds 0 or 1 for each logged access. Only one page was programmed in this test, and
    // its 256 bytes at 4 per write make 64.
    for (const auto& a : rig.chip.accesses) data_writes += a.write && a.address == TestChip::kData;
    EXPECT_EQ(data_writes, 64u) << "one word per DATA write";
}

TEST(EntryPoints, BuffersAre16ByteAlignedAndLongDataGetsItsOwn) {
    Rig rig;
    const auto& layout = rig.host.layout();
    EXPECT_EQ(layout.page_buffer % 16, 0u);
    EXPECT_EQ(layout.page_buffer_size, 0x100u) << "szPage of the record";
    ASSERT_TRUE(rig.host.program_page(kFlash, ramp(16)).completed());
    EXPECT_EQ(rig.host.last_buffer(), layout.page_buffer);
    // The register is read after the call, when it stands just past the 16 bytes of data that
    // began at the page buffer.
    EXPECT_EQ(rig.host.machine().reg(Reg::r2), layout.page_buffer + 16) << "buf was passed in r2";
    // 0x900 bytes cannot fit in the page buffer of 0x100, so the host has to place them elsewhere.
    const std::vector<std::uint8_t> long_data = ramp(0x900);
    // The data goes straight into the chip's flash, so verify finds a match without nine pages
    // being programmed first.
    std::copy(long_data.begin(), long_data.end(), rig.chip.flash().begin());
    EXPECT_TRUE(returned(rig.host.verify(kFlash, long_data), kFlash + 0x900));
    EXPECT_NE(rig.host.last_buffer(), layout.page_buffer);
    EXPECT_EQ(rig.host.last_buffer() % 16, 0u);
    // A size that is no multiple of 16 must not push the next buffer off its boundary.
    EXPECT_EQ(rig.host.allocate_buffer(5) % 16, 0u);
}

TEST(EntryPoints, OnlyInitSetsTheStaticBaseAndStack) {
    // Rig is no use here, because its constructor has already called Init.
    TestChip chip;
    AlgorithmHost host(test_image(), chip);
    const CallResult before_init = host.call(routine("read_statics"), {});
    EXPECT_EQ(before_init.error, CallError::unmapped_access) << "r9 is not set before Init: " << before_init.message;
    ASSERT_TRUE(host.init(kFlash, 1234, 1).completed());
    EXPECT_EQ(host.machine().reg(Reg::r9), host.layout().static_base);
    EXPECT_EQ(host.machine().reg(Reg::sp), host.layout().stack_top);
    // The value must be a mapped address, because read_statics loads through r9 and has to
    // complete for the check after it to mean anything.
    host.machine().set_reg(Reg::r9, 0x20000000);  // a later call must not set it again
    const CallResult later = host.call(routine("read_statics"), {});
    ASSERT_TRUE(later.completed());
    EXPECT_EQ(host.machine().reg(Reg::r9), 0x20000000u);
}

TEST(EntryPoints, MissingEntryPointIsNotCallable) {
    // This has to be a copy: test_image() returns one object shared by all tests, and its
    // EraseChip entry must stay for the others.
    orvel::image::FlmImage image = test_image();
    image.entries.erase_chip.reset();
    TestChip chip;
    AlgorithmHost host(image, chip);
    const CallResult result = host.erase_chip();
    EXPECT_EQ(result.error, CallError::not_callable);
    EXPECT_EQ(result.message, "the image has no EraseChip");
    // routine() sets bit 0 to mark Thumb code; clearing it leaves the right address but one the
    // host refuses.
    EXPECT_EQ(host.call(routine("count_six") & ~1u, {}).error, CallError::not_callable) << "not Thumb code";
}

struct BrokenRoutine {
    const char* routine;
    std::vector<std::uint32_t> args;
    CallError error;
    const char* message;  // a part of the one-line message
};

void PrintTo(const BrokenRoutine& b, std::ostream* out) { *out << b.routine; }

class Broken : public ::testing::TestWithParam<BrokenRoutine> {};

TEST_P(Broken, EndsTheCallWithItsError) {
    Rig rig;
    // The budget of 1000 is quoted in the message expected of "spin", so the two have to change
    // together.
    const CallResult result = rig.call(GetParam().routine, GetParam().args, 1000);
    EXPECT_EQ(result.error, GetParam().error) << result.message;
    EXPECT_NE(result.message.find(GetParam().message), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find('\n'), std::string::npos);

    // The host carries on: the next call starts from the registers of before
    // (changed code stays changed).
    if (GetParam().error == CallError::code_changed) return;
    const CallResult next = rig.call("read_statics");
    ASSERT_TRUE(next.completed()) << next.message;
    // The two values are the Init arguments from Rig, loaded through r9. After "clobber_r9" or
    // "leave_sp_moved" they come back only if the host restored the registers.
    EXPECT_EQ(next.r0, kFlash);
    EXPECT_EQ(rig.host.machine().reg(Reg::r1), 8'000'000u);
}

// Each message is matched as a substring, so "at 0x2" accepts any address that begins that way,
// such as one in RAM at 0x20000000, and does not pin where a routine lies. The use_stack row asks
// for 8 bytes more than the 1024 of the whole stack. The text of the last two rows comes in part
// from TestChip::write.
const BrokenRoutine kBroken[] = {
    {"read_unmapped", {}, CallError::unmapped_access, "unmapped read of 4 bytes at 0x50000000"},
    {"write_unmapped", {}, CallError::unmapped_access, "unmapped write of 4 bytes at 0x50000010"},
    {"write_flash", {7}, CallError::flash_write, "write to flash at 0x10000020"},
    {"spin", {}, CallError::budget_exceeded, "instruction budget of 1000 exceeded"},
    {"undefined", {}, CallError::invalid_instruction, "invalid instruction de00 at 0x2"},
    {"tail_predicated_loop_end", {}, CallError::invalid_instruction, "invalid instruction f01f c001 at 0x2"},
    {"breakpoint", {}, CallError::fault, "breakpoint at 0x2"},
    {"floating_point", {}, CallError::fault, "floating-point or coprocessor instruction at 0x2"},
    {"clobber_r4", {}, CallError::register_not_preserved, "r4 not preserved: 0xc0de0004 before, 0x00000001 after"},
    {"clobber_r9", {}, CallError::register_not_preserved, "r9 not preserved"},
    {"clobber_r11", {}, CallError::register_not_preserved, "r11 not preserved"},
    {"leave_sp_moved", {}, CallError::register_not_preserved, "SP not preserved"},
    {"write_code", {0}, CallError::code_changed, "code changed at 0x2"},
    {"use_stack", {1024 + 8, 0}, CallError::stack_overflow, "below the stack limit"},
    {"stop_in_chip", {5}, CallError::chip_stop, "stop requested at register 5"},
    {"throw_in_chip", {}, CallError::chip_stop, "chip model failed: model broke"},
};

// gtest allows only letters, digits and underscores in these names and wants them unique, so a
// routine can have one row only.
INSTANTIATE_TEST_SUITE_P(Calls, Broken, ::testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.routine); });

TEST(CallReport, CountsInstructionsExactly) {
    Rig rig;
    EXPECT_EQ(rig.call("count_six").instructions, 6u);
    // The budget is inclusive: a routine of six instructions completes with 6 and fails with 5.
    EXPECT_TRUE(rig.call("count_six", {}, 6).completed());
    EXPECT_EQ(rig.call("count_six", {}, 5).error, CallError::budget_exceeded);
    // Emulated loop instructions count once per pass, across restarts.
    for (const std::uint32_t n : {1u, 10u, 1000u}) {
        // Two instructions per pass and five around the loop: n = 1 gives 7, n = 10 gives 25 and n
        // = 1000 gives 2005.
        EXPECT_EQ(rig.call("dls_count", {n}).instructions, 2 * n + 5) << n;
    }
    // This loop would need 2'000'005 instructions, so the budget must also stop a loop whose
    // instructions are emulated.
    EXPECT_EQ(rig.call("dls_count", {1'000'000}, 100'000).error, CallError::budget_exceeded);
}

TEST(CallReport, MeasuresTheDeepestStackUseOfEachCall) {
    Rig rig;
    EXPECT_EQ(rig.call("count_six").stack_depth, 0u);
    EXPECT_EQ(rig.call("use_stack", {64, 1}).stack_depth, 64u);
    // The large use comes before the small one on purpose: without a renewed pattern the next call
    // would still report 512.
    EXPECT_EQ(rig.call("use_stack", {512, 1}).stack_depth, 512u);
    EXPECT_EQ(rig.call("use_stack", {16, 1}).stack_depth, 16u) << "the pattern is renewed before each call";
    const CallResult whole = rig.call("use_stack", {1024, 1});
    EXPECT_TRUE(whole.completed()) << "the whole stack may be used: " << whole.message;
    EXPECT_EQ(whole.stack_depth, 1024u);
    EXPECT_EQ(rig.call("dls_count", {3}).stack_depth, 4u) << "push {lr}";
}

TEST(CallReport, RegistersReadWithTheirWidth) {
    Rig rig;
    // Init has already written CTRL through the Rig, and that access would otherwise be counted
    // below.
    rig.chip.accesses.clear();
    ASSERT_TRUE(rig.call("read_register_byte", {TestChip::kCtrl}).completed());
    ASSERT_EQ(rig.chip.accesses.size(), 1u);
    EXPECT_EQ(rig.chip.accesses[0].width, 1u);
    EXPECT_FALSE(rig.chip.accesses[0].write);
}

TEST(CallReport, DescribesCompletedAndFailedCalls) {
    Rig rig;
    EXPECT_EQ(orvel::emu::to_string(rig.call("count_six")), "completed, r0 = 0x00000005, 6 instructions, stack 0 bytes");
    // rfind with position 0 tests for a prefix, which leaves the rest of the line free to change.
    EXPECT_EQ(orvel::emu::to_string(rig.call("spin", {}, 100)).rfind("error: instruction budget of 100 exceeded", 0), 0u);
}

}  // namespace
