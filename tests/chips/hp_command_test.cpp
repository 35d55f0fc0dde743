// What each command does to the flash arrays, the status timing, the log of
// issued commands, and the faults a test can inject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "hp_steps.hpp"

namespace orvel::chips::hp::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs flash sequencer commands on a chip model and compares what they leave behind: the flash
// arrays, the status bits, the command log and the list of violations. Ready pairs a chip with the
// Steps that drive it and takes both to the point where commands are accepted, first permitting
// programming and then entering the mode asked for. Tests then use whole-command steps, or single
// register writes where the timing between them matters. An error locks the sequencer, so a test
// that provokes one uses a fresh Ready or clears the errors.
struct Ready {
    HpChip chip;
    // Bound to the chip above, so it must stay declared after it; members are initialised in
    // declaration order.
    Steps steps{chip};

    // Data flash mode is the default; tests on code flash or its configuration area pass
    // code_pe_mode.
    explicit Ready(const HpChipConfig& config = {}, std::uint16_t mode = data_pe_mode) : chip(config) {
        steps.permit();
        steps.enter(mode);
    }
};

// block_size is the expected result, not an input: the erase command gets only the address.
struct EraseCase {
    BankMode bank;
    std::uint16_t mode;
    std::uint32_t address;
    std::uint32_t block_size;
};

// The rows stand at the edges where the block size or the array changes. 0x0200E000 is the last 8
// KiB block before the 32 KiB blocks begin at 0x02010000, 0x020F8000 ends at the top of the 1 MB
// code flash, and 0x27002FC0 ends at the top of data flash.
TEST(HpChipCommands, BlockEraseErasesExactlyTheBlockThatStartsAtTheAddress) {
    const EraseCase cases[] = {
        {BankMode::linear, code_pe_mode, 0x02000000, 0x2000}, {BankMode::linear, code_pe_mode, 0x0200E000, 0x2000},
        {BankMode::linear, code_pe_mode, 0x02010000, 0x8000}, {BankMode::linear, code_pe_mode, 0x020F8000, 0x8000},
        {BankMode::dual, code_pe_mode, 0x02078000, 0x8000},   {BankMode::dual, code_pe_mode, 0x02200000, 0x2000},
        {BankMode::dual, code_pe_mode, 0x02210000, 0x8000},   {BankMode::linear, data_pe_mode, 0x27000040, 0x40},
        {BankMode::linear, data_pe_mode, 0x27002FC0, 0x40},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        Ready r({.bank_mode = c.bank}, c.mode);
        // Mark the block and the bytes either side of it, where the array has them.
        const auto byte_at = [&](std::uint32_t address) -> std::uint8_t* {
            try {
                return r.chip.flash(address, 1).data();
            } catch (const std::out_of_range&) {
                return nullptr;
            }
        };
        // A view of the chip's own bytes, not a copy, so it shows the result once the erase has
        // run. It is zeroed first because a new chip is already erased and an erase that did
        // nothing would pass.
        const auto block = r.chip.flash(c.address, c.block_size);
        std::ranges::fill(block, 0x00);
        std::uint8_t* before = byte_at(c.address - 1);
        std::uint8_t* after = byte_at(c.address + c.block_size);
        for (std::uint8_t* neighbour : {before, after})
            if (neighbour != nullptr) *neighbour = 0x00;

        r.steps.erase(c.address);
        EXPECT_THAT(block, Each(0xFF));
        for (std::uint8_t* neighbour : {before, after}) {
            if (neighbour != nullptr) {
                EXPECT_EQ(*neighbour, 0x00);
            }
        }
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

// The code flash unit ends at 0x022F8000, the exact end of the upper half (0x02200000 + 0xF8000).
// The data flash check reads four bytes on each side of the unit, so a write at the wrong place or
// of the wrong length shows.
TEST(HpChipCommands, ProgramWritesOneWriteUnitAtTheAddress) {
    Ready code({.code_flash_size = CodeFlashSize::two_mb, .bank_mode = BankMode::dual}, code_pe_mode);
    const auto unit = pattern(128);
    code.steps.program(0x022F7F80, unit);  // the last unit of the 2M upper half
    EXPECT_THAT(code.chip.flash(0x022F7F80, 128), ElementsAreArray(unit));

    Ready data;
    data.steps.program(0x27000004, pattern(4, 0x40));
    EXPECT_THAT(data.chip.flash(0x27000000, 12),
                ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x47, 0x4E, 0x55, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(code.chip.violations(), IsEmpty());
    EXPECT_THAT(data.chip.violations(), IsEmpty());
}

// The second program goes over the first without an erase between them, and no bits of the first
// pattern may remain.
TEST(HpChipCommands, ConfigurationProgramRewritesItsUnitWhateverItHeld) {
    Ready r({}, code_pe_mode);
    r.steps.config_program(0x0300A2F0, pattern(16, 0x01));
    const auto second = pattern(16, 0x80);
    r.steps.config_program(0x0300A2F0, second);
    EXPECT_THAT(r.chip.flash(0x0300A2F0, 16), ElementsAreArray(second));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

// The area ends at 0x27030360, so a 16-byte unit at 0x27030358 has its last 8 bytes outside it. It
// is accepted when those are all 0xFF.
TEST(HpChipCommands, TheLastHalfPageOfTheHemliDataFlashConfigurationAreaTakesOnlyPadding) {
    Ready r;
    std::vector<std::uint8_t> unit = pattern(8);
    unit.resize(16, 0xFF);
    r.steps.config_program(0x27030358, unit);
    EXPECT_THAT(r.chip.flash(0x27030358, 8), ElementsAreArray(pattern(8)));
    // Read through the mapped page because the bytes of interest lie past the area's end; offset
    // 0x360 is the first of them.
    const emu::DirectMemory& page = r.chip.memories().back();
    EXPECT_EQ(page.base, 0x27030000u);
    EXPECT_THAT(std::span(page.bytes + 0x360, 8), Each(0xFF)) << "past the area nothing is stored";
    EXPECT_THAT(r.chip.violations(), IsEmpty());

    // With data in the half past the end the whole unit is refused: the program error bit is set
    // and the first 8 bytes, which would have fitted, are not stored either.
    Ready refused;
    refused.steps.config_program(0x27030358, pattern(16));
    EXPECT_EQ(refused.steps.status() & status_program_error, status_program_error);
    EXPECT_THAT(refused.chip.flash(0x27030358, 8), Each(0xFF));
    EXPECT_THAT(refused.chip.violations(),
                ElementsAre("configuration program at 0x27030358 refused: data past the end of the area at 0x27030360"));
}

// The end address is part of the range. The byte marked at 0x27000FFF is the last of the second
// range and makes it fail, while the third starts one byte later and is still blank.
TEST(HpChipCommands, BlankCheckReportsWhetherTheRangeIsErased) {
    Ready r;
    EXPECT_TRUE(r.steps.blank_check(0x27000000, 0x27002FFF));
    r.chip.flash(0x27000FFF, 1)[0] = 0x7F;
    EXPECT_FALSE(r.steps.blank_check(0x27000FC0, 0x27000FFF));
    EXPECT_TRUE(r.steps.blank_check(0x27001000, 0x2700103F));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

TEST(HpChipCommands, LogsEveryCommandWithItsAddressAndData) {
    Ready r;
    const auto data = pattern(4);
    r.steps.erase(0x27000000);
    r.steps.program(0x27000000, data);
    r.steps.blank_check(0x27000040, 0x2700007F);
    // 0x27000013 is not the start of a 0x40-byte block, so this erase must be logged with the
    // address as given but marked as not carried out.
    r.steps.erase(0x27000013);
    const auto commands = r.chip.commands();
    // ASSERT, because the entries are indexed below.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].kind, CommandKind::block_erase);
    EXPECT_EQ(commands[1].kind, CommandKind::program);
    EXPECT_THAT(commands[1].data, ElementsAreArray(data));
    EXPECT_EQ(commands[2].kind, CommandKind::blank_check);
    EXPECT_EQ(commands[2].end_address, 0x2700007Fu);
    EXPECT_EQ(commands[3].address, 0x27000013u);
    EXPECT_TRUE(commands[2].carried_out);
    EXPECT_FALSE(commands[3].carried_out);
    r.chip.clear_commands();
    EXPECT_THAT(r.chip.commands(), IsEmpty());
}

// Each status read moves the model on by one step. After the first halfword the buffer shows full
// for one read while ready stays set; after the final byte the sequencer is busy for two reads,
// the first also showing the second halfword in the buffer, and the third shows ready. Halfwords
// are stored low byte first.
TEST(HpChipTiming, StatusBitsFollowTheConfiguredNumberOfReads) {
    Ready r({.sequencer_timing = {.ready_after_reads = 2, .buffer_free_after_reads = 1}});
    r.steps.write(START_ADDRESS, 4, 0x27000000);
    r.steps.write(COMMAND_AREA, 1, command_program);
    r.steps.write(COMMAND_AREA, 1, 2);
    r.steps.write(COMMAND_AREA, 2, 0x1234);
    EXPECT_EQ(r.steps.status(), status_ready | status_buffer_full);
    EXPECT_EQ(r.steps.status(), status_ready);
    r.steps.write(COMMAND_AREA, 2, 0x5678);
    r.steps.write(COMMAND_AREA, 1, command_final);
    EXPECT_EQ(r.steps.status(), status_buffer_full);
    EXPECT_EQ(r.steps.status(), 0u);
    EXPECT_EQ(r.steps.status(), status_ready);
    EXPECT_THAT(r.chip.flash(0x27000000, 4), ElementsAre(0x34, 0x12, 0x78, 0x56));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

// No status read is made between the writes, so neither the full buffer nor the busy sequencer can
// clear. The refused mode write shows 0xAA00, the key in the high byte over a value of 0.
TEST(HpChipTiming, WritingWhileTheBufferIsFullOrTheSequencerBusyIsIllegal) {
    Ready full({.sequencer_timing = {.buffer_free_after_reads = 1}});
    full.steps.write(COMMAND_AREA, 1, command_program);
    full.steps.write(COMMAND_AREA, 1, 2);
    full.steps.write(COMMAND_AREA, 2, 0x1234);
    full.steps.write(COMMAND_AREA, 2, 0x5678);
    EXPECT_THAT(full.chip.violations(), ElementsAre("command area := 0x5678: written while the data buffer is full"));

    Ready busy({.sequencer_timing = {.ready_after_reads = 1}});
    busy.steps.write(START_ADDRESS, 4, 0x27000000);
    busy.steps.write(COMMAND_AREA, 1, command_block_erase);
    busy.steps.write(COMMAND_AREA, 1, command_final);
    busy.steps.write(PE_MODE, 2, keyed(pe_mode_key, 0));
    busy.steps.write(COMMAND_AREA, 1, command_block_erase);
    EXPECT_THAT(busy.chip.violations(),
                ElementsAre("P/E mode entry register := 0xAA00 ignored: the sequencer is busy",
                            "command area := 0x20: the sequencer is busy"));
}

// The access error shows in a register of its own, so its expected bits are kept apart from those
// of the flash status.
struct FaultCase {
    const char* name;
    FaultPlan plan;
    std::uint32_t status_bits;
    std::uint8_t access_bits;
};

// Three erases then three programs of data flash; each fault falls on the
// second command of its kind (the fifth command for the kind-blind faults).
TEST(HpChipFaults, APlannedFaultFallsOnItsCommandAndLocksTheSequencer) {
    // The erase and program faults count only commands of their kind; the other two count all
    // commands, and the fifth is the second program after three erases.
    const FaultCase cases[] = {
        {"erase error", {.erase_error_at = 2}, status_erase_error, 0},
        {"program error", {.program_error_at = 2}, status_program_error, 0},
        {"illegal state", {.illegal_state_at = 5}, status_illegal_state, 0},
        {"access error", {.access_error_at = 5}, 0, access_error},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r;
        // 0xC0 bytes are the three blocks of 0x40. Zeroing them makes the successful erases
        // visible and shows that the failed one left its block alone.
        std::ranges::fill(r.chip.flash(0x27000000, 0xC0), 0x00);
        r.chip.set_fault_plan(c.plan);
        for (std::uint32_t block = 0; block < 3; ++block) r.steps.erase(0x27000000 + block * 0x40);
        for (std::uint32_t unit = 0; unit < 3; ++unit) r.steps.program(0x27000000 + unit * 4, pattern(4, 0x20));

        const bool on_erase = c.plan.erase_error_at.has_value();
        std::vector<bool> carried_out;
        for (const IssuedCommand& command : r.chip.commands()) carried_out.push_back(command.carried_out);
        // Once a command fails, the ones after it are logged but not carried out. A failed second
        // erase leaves one success out of six, and the other faults leave four.
        EXPECT_THAT(carried_out, on_erase ? ElementsAre(true, false, false, false, false, false)
                                          : ElementsAre(true, true, true, true, false, false));
        // Ready stays set next to the error bit, so polling for ready alone would not notice the
        // failure.
        EXPECT_EQ(r.steps.status(), status_ready | c.status_bits);
        EXPECT_EQ(r.steps.read(ACCESS_STATUS, 1), c.access_bits);
        EXPECT_EQ(r.chip.flash(0x27000040, 1)[0], on_erase ? 0x00 : 0xFF) << "the failed erase erased nothing";
        EXPECT_EQ(r.chip.flash(0x27000004, 1)[0], 0xFF) << "the failed program wrote nothing";
        // One violation is expected however many commands follow the failure: four after the
        // failed erase, one in the other cases.
        EXPECT_THAT(r.chip.violations(), ElementsAre(testing::HasSubstr("ignored: an earlier error locks the sequencer")))
            << "a command after the failure is the caller's fault";
    }
}

// The erase is issued in full but neither finishes nor changes the flash, and waiting gives up
// after its limit. clear_errors() also ends this state, after which the sequencer reads ready.
TEST(HpChipFaults, ASequencerThatNeverBecomesReady) {
    Ready r;
    r.chip.set_fault_plan({.never_ready_at = 1});
    r.chip.flash(0x27000000, 1)[0] = 0x00;
    r.steps.write(START_ADDRESS, 4, 0x27000000);
    r.steps.write(COMMAND_AREA, 1, command_block_erase);
    r.steps.write(COMMAND_AREA, 1, command_final);
    EXPECT_FALSE(r.steps.wait_ready(1000));
    EXPECT_EQ(r.chip.flash(0x27000000, 1)[0], 0x00);
    r.chip.clear_errors();
    EXPECT_EQ(r.steps.status(), status_ready);
}

// The chip is used without permit or enter, since both status registers can be read before
// programming is allowed.
TEST(HpChipFaults, ErrorBitsRaisedAtOnceShowBeforeAnyCommand) {
    HpChip chip;
    Steps steps{chip};
    chip.raise_access_error();
    chip.raise_illegal_state();
    EXPECT_EQ(steps.read(ACCESS_STATUS, 1), access_error);
    EXPECT_EQ(steps.status(), status_ready | status_illegal_state);
    chip.clear_errors();
    EXPECT_EQ(steps.read(ACCESS_STATUS, 1), 0u);
    EXPECT_EQ(steps.status(), status_ready);
}

}  // namespace
}  // namespace orvel::chips::hp::test
