// SPDX-License-Identifier: Apache-2.0
// What each sequencer command does to the flash arrays of the high-performance
// and mid-range chips, the sequencer addresses each P/E mode takes, the status
// timing, the log of issued commands, and the faults a test can inject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "sequencer_driver_script.hpp"

namespace orvel::chips::sequencer::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A command at `sequencer_address` in P/E mode `mode`, which works on the
// `size` bytes at `chip_address`: the block it erases, the unit it programs.
struct CommandCase {
    const char* name;
    const Model& model;
    std::uint16_t mode;
    // Equal to the chip address except for Mulvo's data flash, where 0x00000040 here stands for
    // 0x40100040 on the chip.
    std::uint32_t sequencer_address;
    std::uint32_t chip_address;
    // Also places the first byte behind the range, at `chip_address + size`, which the command
    // must leave alone.
    std::uint32_t size;
};

// Fills the block and its neighbours with 0x00, erases through the sequencer and expects 0xFF in
// the block only. Both too small and too large an erase would show.
TEST(SequencerCommands, BlockEraseErasesExactlyTheBlockAtTheSequencerAddress) {
    // The rows sit where the layout changes. Code flash starts with 8 KB blocks up to 64 KB, so
    // the last one is at 0xE000 and the first 32 KB block at 0x10000. In dual mode the upper half
    // starts at offset 0x200000, with small blocks of its own.
    const CommandCase cases[] = {
        {"first 8 KB block", hp_linear, code_pe_mode, 0x02000000, 0x02000000, 0x2000},
        {"last 8 KB block", hp_linear, code_pe_mode, 0x0200E000, 0x0200E000, 0x2000},
        {"first 32 KB block", hp_linear, code_pe_mode, 0x02010000, 0x02010000, 0x8000},
        {"last 32 KB block", hp_linear, code_pe_mode, 0x020F8000, 0x020F8000, 0x8000},
        {"last block of the lower half", hp_dual, code_pe_mode, 0x02078000, 0x02078000, 0x8000},
        {"first block of the upper half", hp_dual, code_pe_mode, 0x02200000, 0x02200000, 0x2000},
        {"first 32 KB block of the upper half", hp_dual, code_pe_mode, 0x02210000, 0x02210000, 0x8000},
        {"second data flash block", hp_linear, data_pe_mode, 0x27000040, 0x27000040, 0x40},
        {"last data flash block", hp_linear, data_pe_mode, 0x27002FC0, 0x27002FC0, 0x40},
        {"last 8 KB block", mardo, code_pe_mode, 0x0000E000, 0x0000E000, 0x2000},
        {"first 32 KB block", mardo, code_pe_mode, 0x00010000, 0x00010000, 0x8000},
        {"last data flash block", mardo, data_pe_mode, 0x08000FC0, 0x08000FC0, 0x40},
        {"upper half", melko_dual, code_pe_mode, 0x00200000, 0x00200000, 0x2000},
        {"last block of the lower half", melko_dual, code_pe_mode, 0x00078000, 0x00078000, 0x8000},
        {"last data flash block", melko_dual, data_pe_mode, 0x08001FC0, 0x08001FC0, 0x40},
        {"data flash from sequencer address 0", mulvo, data_pe_mode, 0x00000040, 0x40100040, 0x40},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model.name << ": " << c.name);
        Ready r(c.model, c.mode);
        // Mark the block and the bytes either side of it, where the array has them.
        const auto block = r.chip.flash(c.chip_address, c.size);
        // Written straight into the array and not by a command, so it needs no erase or program
        // beforehand.
        std::ranges::fill(block, 0x00);
        std::vector<std::uint8_t*> neighbours;
        // A null pointer means that no array holds the address, as before the first block; such a
        // neighbour is left out.
        for (std::uint8_t* byte : {byte_at(r.chip, c.chip_address - 1), byte_at(r.chip, c.chip_address + c.size)})
            if (byte != nullptr) neighbours.push_back(byte);
        for (std::uint8_t* byte : neighbours) *byte = 0x00;

        r.steps.erase(c.sequencer_address);
        // `block` views the chip's own bytes, so it shows the erase without being fetched again.
        EXPECT_THAT(block, Each(0xFF));
        for (const std::uint8_t* byte : neighbours) {
            EXPECT_EQ(*byte, 0x00);
        }
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

// The unit is 128 bytes in code flash and 4 in data flash. The arrays start out erased, so a stray
// write beside the unit would show as something other than 0xFF.
TEST(SequencerCommands, ProgramWritesOneWriteUnitAtTheAddressAndNothingAroundIt) {
    const CommandCase cases[] = {
        {"last unit of the upper half", hp_2m_dual, code_pe_mode, 0x022F7F80, 0x022F7F80, 128},
        {"second data flash unit", hp_linear, data_pe_mode, 0x27000004, 0x27000004, 4},
        {"last unit of the upper half", melko_dual, code_pe_mode, 0x0027FF80, 0x0027FF80, 128},
        {"second data flash unit", mulvo, data_pe_mode, 0x00000004, 0x40100004, 4},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model.name << ": " << c.name);
        Ready r(c.model, c.mode);
        const auto unit = pattern(c.size, 0x40);
        r.steps.program(c.sequencer_address, unit);
        EXPECT_THAT(r.chip.flash(c.chip_address, c.size), ElementsAreArray(unit));
        for (std::uint32_t i = 1; i <= 4; ++i) {
            // Looks at the four bytes on each side. For the unit at 0x27000004 these are
            // 0x27000000 to 0x27000003 and 0x27000008 to 0x2700000B, the whole units next to it.
            for (const std::uint8_t* byte : {byte_at(r.chip, c.chip_address - i), byte_at(r.chip, c.chip_address + c.size - 1 + i)}) {
                // A unit at the end of an array may have nothing behind it.
                if (byte != nullptr) {
                    EXPECT_EQ(*byte, 0xFF);
                }
            }
        }
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

TEST(SequencerCommands, ConfigurationProgramRewritesItsUnitWhateverItHeld) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model, code_pe_mode);
        // A 16-byte unit inside the configuration area, aligned to its own size.
        const std::uint32_t unit_at = model->config_area + 0x1F0;
        r.steps.config_program(unit_at, pattern(16, 0x01));
        const auto second = pattern(16, 0x80);
        // No erase in between. Programming that could only clear bits would leave a mix of both
        // patterns, so an exact match proves a rewrite.
        r.steps.config_program(unit_at, second);
        EXPECT_THAT(r.chip.flash(unit_at, 16), ElementsAreArray(second));
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

TEST(SequencerCommands, TheLastHalfPageOfTheHemliDataFlashConfigurationAreaTakesOnlyPadding) {
    Ready r(hp_linear);
    std::vector<std::uint8_t> unit = pattern(8);
    // The command takes 16 bytes, but the area ends at 0x27030360, 8 bytes after the unit starts.
    // The second half therefore has to be 0xFF.
    unit.resize(16, 0xFF);
    r.steps.config_program(0x27030358, unit);
    EXPECT_THAT(r.chip.flash(0x27030358, 8), ElementsAreArray(pattern(8)));
    // Looks at the memory behind the area, which reaches past the area's end, to see the bytes
    // that should stay untouched.
    const emu::DirectMemory& page = r.chip.memories().back();
    // Confirms that the last memory in the list is the page meant, since the offset 0x360 below
    // counts from this base.
    EXPECT_EQ(page.base, 0x27030000u);
    EXPECT_THAT(std::span(page.bytes + 0x360, 8), Each(0xFF)) << "past the area nothing is stored";
    EXPECT_THAT(r.chip.violations(), IsEmpty());

    // A new chip, so that neither the stored unit nor its status affects the refusal.
    Ready refused(hp_linear);
    refused.steps.config_program(0x27030358, pattern(16));
    // Masked, because other status bits may be set along with the error.
    EXPECT_EQ(refused.steps.status() & status_program_error, status_program_error);
    // The refusal covers the whole unit: even the 8 bytes that would have fitted are not stored.
    EXPECT_THAT(refused.chip.flash(0x27030358, 8), Each(0xFF));
    EXPECT_THAT(refused.chip.violation_kinds(), ElementsAre(Violation::data_past_area_end));
}

struct BlankRange {
    std::uint32_t first;  // sequencer addresses
    // Inclusive: 0x27000FC0 to 0x27000FFF is one block of 64 bytes.
    std::uint32_t last;
    bool blank;
};

struct BlankCase {
    const Model& model;
    std::uint32_t spoiled;  // the chip address of the one byte that is not erased
    // Each chip has one range that holds the spoiled byte and one that just misses it.
    std::vector<BlankRange> ranges;
};

// First checks the whole data flash as blank, then spoils one byte and checks ranges on either
// side of the edge. On Mardo the blank range ends at 0x08000FFE, one byte short of the spoiled
// one, so an end taken one too far would fail.
TEST(SequencerCommands, BlankCheckReportsWhetherTheRangeIsErased) {
    const BlankCase cases[] = {
        {hp_linear, 0x27000FFF, {{0x27000FC0, 0x27000FFF, false}, {0x27001000, 0x2700103F, true}}},
        {mardo, 0x08000FFF, {{0x08000FC0, 0x08000FFF, false}, {0x08000000, 0x08000FFE, true}}},
        {mulvo, 0x40100000, {{0x00000000, 0x0000003F, false}, {0x00000040, 0x00001FFF, true}}},
    };
    for (const BlankCase& c : cases) {
        SCOPED_TRACE(c.model.name);
        Ready r(c.model);
        // The end address names the last byte and not the one after it, hence the 1 taken off.
        const std::uint32_t all_last = c.model.data_flash_at + c.model.data_flash_size - 1;
        EXPECT_TRUE(r.steps.blank_check(c.model.data_flash_at, all_last)) << "the whole data flash at power-on";
        // One cleared bit in one byte is enough to make a range not blank.
        r.chip.flash(c.spoiled, 1)[0] = 0x7F;
        for (const BlankRange& range : c.ranges)
            EXPECT_EQ(r.steps.blank_check(range.first, range.last), range.blank) << std::hex << range.first;
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

// The sequencer takes both address registers as the command runs, whichever
// was written first.
TEST(SequencerCommands, BlankCheckTakesItsAddressesInEitherOrder) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model);
        const std::uint32_t first = model->data_flash_at + 0x40;
        // The last byte of the range to be checked, `first + 0x3F`. A sequencer that missed the
        // end address could not find it.
        r.chip.flash(model->data_flash + 0x7F, 1)[0] = 0x00;
        for (bool end_first : {false, true}) {
            SCOPED_TRACE(end_first ? "end address first" : "start address first");
            // Leaves only this round's command in the log, which the size and index checks below
            // count on.
            r.chip.clear_commands();
            if (end_first) r.steps.write(r.steps.regs.end_address, 4, first + 0x3F);
            r.steps.write(r.steps.regs.start_address, 4, first);
            if (!end_first) r.steps.write(r.steps.regs.end_address, 4, first + 0x3F);
            // The registers are written by hand here because the order of the two addresses is
            // what the test varies.
            r.steps.write(r.steps.regs.command_area, 1, command_blank_check);
            r.steps.write(r.steps.regs.command_area, 1, command_final);
            // The result may be read only when the sequencer is ready; an earlier read is a
            // violation.
            r.steps.wait_ready();
            EXPECT_EQ(r.steps.read(r.steps.regs.blank_status, 1) & not_blank, not_blank);
            // Stops the test here if the log is empty, as the next lines index into it.
            ASSERT_EQ(r.chip.commands().size(), 1u);
            EXPECT_EQ(r.chip.commands()[0].address, first);
            EXPECT_EQ(r.chip.commands()[0].end_address, first + 0x3F);
        }
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

TEST(SequencerCommands, LogsEveryCommandWithItsAddressAndData) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model);
        const std::uint32_t data_flash = model->data_flash_at;
        const auto data = pattern(4);
        r.steps.erase(data_flash);
        r.steps.program(data_flash, data);
        r.steps.blank_check(data_flash + 0x40, data_flash + 0x7F);
        // 0x13 is not the start of a 64-byte block, so this erase is refused.
        r.steps.erase(data_flash + 0x13);
        const auto commands = r.chip.commands();
        ASSERT_EQ(commands.size(), 4u);
        EXPECT_EQ(commands[0].kind, CommandKind::block_erase);
        EXPECT_EQ(commands[1].kind, CommandKind::program);
        EXPECT_THAT(commands[1].data, ElementsAreArray(data));
        EXPECT_EQ(commands[2].kind, CommandKind::blank_check);
        EXPECT_EQ(commands[2].end_address, data_flash + 0x7F);
        // A refused command is logged too, with the address as it was given and not rounded to a
        // block.
        EXPECT_EQ(commands[3].address, data_flash + 0x13);
        EXPECT_TRUE(commands[2].carried_out);
        EXPECT_FALSE(commands[3].carried_out);
        r.chip.clear_commands();
        EXPECT_THAT(r.chip.commands(), IsEmpty());
    }
}

// Status changes are counted in reads, so a test can step through them one at a time without
// depending on emulated time.
TEST(SequencerTiming, StatusBitsFollowTheConfiguredNumberOfReads) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model, data_pe_mode, {.ready_after_reads = 2, .buffer_free_after_reads = 1});
        const SequencerRegisters& regs = r.steps.regs;
        // Announces 2 halfwords, which make up the 4-byte data flash unit.
        r.steps.begin_write(model->data_flash_at, command_program, 2);
        r.steps.write(regs.command_area, 2, 0x1234);
        // The sequencer stays ready while it still takes data; only the buffer is full, and one
        // read frees it.
        EXPECT_EQ(r.steps.status(), status_ready | status_buffer_full);
        EXPECT_EQ(r.steps.status(), status_ready);
        r.steps.write(regs.command_area, 2, 0x5678);
        r.steps.write(regs.command_area, 1, command_final);
        // After the final byte the sequencer is busy for two reads. The first also sees the buffer
        // full, the second sees no bit at all, and the third finds it ready.
        EXPECT_EQ(r.steps.status(), status_buffer_full);
        EXPECT_EQ(r.steps.status(), 0u);
        EXPECT_EQ(r.steps.status(), status_ready);
        // Each halfword is stored low byte first: 0x1234 becomes 0x34, 0x12.
        EXPECT_THAT(r.chip.flash(model->data_flash, 4), ElementsAre(0x34, 0x12, 0x78, 0x56));
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

TEST(SequencerTiming, WritingWhileTheBufferIsFullOrTheSequencerBusyIsIllegal) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready full(*model, data_pe_mode, {.buffer_free_after_reads = 1});
        const SequencerRegisters& regs = full.steps.regs;
        full.steps.begin_write(model->data_flash_at, command_program, 2);
        full.steps.write(regs.command_area, 2, 0x1234);
        // No status read since the last halfword, so the buffer still counts as full.
        full.steps.write(regs.command_area, 2, 0x5678);
        EXPECT_THAT(full.chip.violation_kinds(), ElementsAre(Violation::data_buffer_full));

        Ready busy(*model, data_pe_mode, {.ready_after_reads = 1});
        // Starts the erase without waiting for it, which leaves the sequencer busy for both writes
        // below.
        busy.steps.issue_erase(model->data_flash_at);
        // A mode change and a new command are each refused while busy, giving one violation
        // apiece.
        busy.steps.write(regs.pe_mode, 2, keyed(pe_mode_key, 0));
        busy.steps.write(regs.command_area, 1, command_block_erase);
        EXPECT_THAT(busy.chip.violation_kinds(), ElementsAre(Violation::controller_busy, Violation::controller_busy));
    }
}

struct FaultCase {
    const char* name;
    // Positions count from 1: `erase_error_at = 2` means the second erase.
    FaultPlan plan;
    // Expected in addition to the ready bit. 0 for the access error, which shows only in the
    // access status.
    std::uint32_t status_bits;
    std::uint8_t access_bits;
};

// Three erases then three programs of data flash; each fault falls on the
// second command of its kind (the fifth command for the kind-blind faults),
// and whatever the error, the lock shows in the access status.
TEST(SequencerFaults, APlannedFaultFallsOnItsCommandAndLocksTheSequencer) {
    const FaultCase cases[] = {
        {"erase error", {.erase_error_at = 2}, status_erase_error, command_lock},
        {"program error", {.program_error_at = 2}, status_program_error, command_lock},
        {"illegal state", {.illegal_state_at = 5}, status_illegal_state, command_lock},
        {"access error", {.access_error_at = 5}, 0, command_lock},
    };
    for (const Model* model : both_kinds) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(testing::Message() << model->name << ": " << c.name);
            Ready r(*model);
            const std::uint32_t data_flash = model->data_flash_at;
            // Three blocks of 0x40 bytes are cleared, so that an erase which did or did not happen
            // can be told apart.
            std::ranges::fill(r.chip.flash(model->data_flash, 0xC0), 0x00);
            r.chip.set_fault_plan(c.plan);
            for (std::uint32_t block = 0; block < 3; ++block) r.steps.erase(data_flash + block * 0x40);
            // The three units lie in the first block, which the first erase has cleared in every
            // case. Command 5 is thus the second program.
            for (std::uint32_t unit = 0; unit < 3; ++unit) r.steps.program(data_flash + unit * 4, pattern(4, 0x20));

            const bool on_erase = c.plan.erase_error_at.has_value();
            std::vector<bool> carried_out;
            for (const IssuedCommand& command : r.chip.commands()) carried_out.push_back(command.carried_out);
            // An erase fault on command 2 locks out commands 3 to 6; the other faults fall on
            // command 5 and lock out only the sixth.
            EXPECT_THAT(carried_out, on_erase ? ElementsAre(true, false, false, false, false, false)
                                              : ElementsAre(true, true, true, true, false, false));
            // The lock does not keep the sequencer busy: it reports ready together with the error.
            EXPECT_EQ(r.steps.status(), status_ready | c.status_bits);
            EXPECT_EQ(r.steps.read(r.steps.regs.access_status, 1), c.access_bits);
            EXPECT_EQ(r.chip.flash(model->data_flash + 0x40, 1)[0], on_erase ? 0x00 : 0xFF)
                << "the failed erase erased nothing";
            EXPECT_EQ(r.chip.flash(model->data_flash + 4, 1)[0], 0xFF) << "the failed program wrote nothing";
            // One entry in both situations, although four commands follow the failed erase and
            // only one follows the failed program.
            EXPECT_THAT(r.chip.violation_kinds(), ElementsAre(Violation::locked_by_error))
                << "a command after the failure is the caller's fault";
        }
    }
}

TEST(SequencerFaults, ASequencerThatNeverBecomesReady) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model);
        r.chip.set_fault_plan({.never_ready_at = 1});
        // Marks the block, so that the unchanged byte later proves the erase never took effect.
        r.chip.flash(model->data_flash, 1)[0] = 0x00;
        r.steps.issue_erase(model->data_flash_at);
        // The limit makes the wait give up and return false where it would otherwise go on for
        // ever.
        EXPECT_FALSE(r.steps.wait_ready(1000));
        EXPECT_EQ(r.chip.flash(model->data_flash, 1)[0], 0x00);
        // Clearing the errors also ends the endless busy state.
        r.chip.clear_errors();
        EXPECT_EQ(r.steps.status(), status_ready);
    }
}

TEST(SequencerFaults, ErrorBitsRaisedAtOnceShowBeforeAnyCommand) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        // Built directly and not through Ready, so that no mode entry or command comes before the
        // errors.
        const auto chip = model->make();
        Steps steps{*chip};
        chip->raise_access_error();
        chip->raise_illegal_state();
        // Both errors together show as the lock bit alone; the illegal state also has its own bit
        // in the status register.
        EXPECT_EQ(steps.read(steps.regs.access_status, 1), command_lock);
        EXPECT_EQ(steps.status(), status_ready | status_illegal_state);
        chip->clear_errors();
        EXPECT_EQ(steps.read(steps.regs.access_status, 1), 0u);
        EXPECT_EQ(steps.status(), status_ready);
    }
}


constexpr emu::Picoseconds us = emu::kPicosecondsPerMicrosecond;

// A chip with P/E entry permitted, in read mode.
struct Permitted {
    std::unique_ptr<SequencerChip> chip;
    // Has to stay below `chip`: members are initialised in the order of declaration, and this one
    // is built from `*chip`.
    Steps steps;
    explicit Permitted(const Model& model) : chip(model.make()), steps{*chip} { steps.permit(); }
    // Writes the mode register with its key and returns at once, without letting the change
    // finish, so that a test can act in the middle of it.
    void write_mode(std::uint16_t mode) { steps.write(steps.regs.pe_mode, 2, keyed(pe_mode_key, static_cast<std::uint8_t>(mode))); }
    std::uint32_t read_mode_register() { return steps.read(steps.regs.pe_mode, 2); }
};

TEST(SequencerTiming, APEModeChangeTakesTimeAndReadsBackTheModeBeforeIt) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Permitted p(*model);
        p.write_mode(code_pe_mode);
        EXPECT_EQ(p.read_mode_register(), read_mode) << "the mode before, while it changes";
        // The chip itself already names the new mode, while the register still gives the old one.
        EXPECT_EQ(p.chip->pe_mode(), code_pe_mode);
        p.steps.pass(4 * us);
        EXPECT_EQ(p.read_mode_register(), read_mode);
        p.steps.pass(1 * us);
        EXPECT_EQ(p.read_mode_register(), code_pe_mode) << "after 5 µs";
        EXPECT_THAT(p.chip->violations(), IsEmpty());

        // This write is in order, as the first change is over. The two after it come with no time
        // in between and are both refused, so the chip stays on its way to read mode.
        p.write_mode(read_mode);
        p.write_mode(read_mode);
        p.write_mode(data_pe_mode);
        EXPECT_THAT(p.chip->violation_kinds(),
                    ElementsAre(Violation::mode_change_in_progress, Violation::mode_change_in_progress))
            << "no write, not even of the same mode, while one change runs";
        EXPECT_EQ(p.chip->pe_mode(), read_mode);
    }
}

TEST(SequencerTiming, ACommandStartedWhileTheModeChangesIsRefused) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Permitted p(*model);
        p.write_mode(data_pe_mode);
        // Cleared directly in the array, so that a refused erase leaves a visible 0x00.
        p.chip->flash(model->data_flash, 1)[0] = 0x00;
        p.steps.erase(model->data_flash_at);
        EXPECT_THAT(p.chip->violation_kinds(), ElementsAre(Violation::mode_change_in_progress));
        EXPECT_EQ(p.chip->flash(model->data_flash, 1)[0], 0x00) << "nothing erased";
        // The refusal is not only recorded by the chip: the driver sees it as an illegal state.
        EXPECT_NE(p.steps.status() & status_illegal_state, 0u);
    }
}

// Stands in for the emulator's memory map: which arrays are open to the core.
struct Gate : emu::MemoryGate {
    // Holds the new state from each call but not the array concerned, as the test expects the same
    // state for all of them.
    std::vector<bool> changes;
    void set_readable(const emu::DirectMemory&, bool readable) override { changes.push_back(readable); }
};

TEST(SequencerTiming, TheArraysAreClosedInPEModeAndUntilReadModeIsReached) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Permitted p(*model);
        Gate gate;
        // Connected before the mode is entered, so that the closing of the arrays is recorded.
        p.chip->connect(&gate);
        p.steps.enter(code_pe_mode);
        // Needed first, because Each also accepts an empty list.
        ASSERT_FALSE(gate.changes.empty());
        EXPECT_THAT(gate.changes, Each(false)) << "every array closed at the first write that leaves read mode";
        EXPECT_FALSE(p.chip->read_of_closed_memory(model->code_flash));

        // Drops the violation caused by the read just made, so that the next list holds only the
        // read below.
        p.chip->clear_violations();
        p.write_mode(read_mode);
        p.steps.pass(4 * us);
        EXPECT_FALSE(p.chip->read_of_closed_memory(model->code_flash)) << "read mode not yet reached";
        EXPECT_THAT(p.chip->violation_kinds(), ElementsAre(Violation::flash_read_closed));
        EXPECT_TRUE(p.chip->take_stop_reason().has_value()) << "the read ends the call";

        p.chip->clear_violations();
        // Completes the 5 µs that the change back to read mode takes.
        p.steps.pass(1 * us);
        // From here on only the opening of the arrays is recorded.
        gate.changes.clear();
        EXPECT_TRUE(p.chip->read_of_closed_memory(model->code_flash)) << "read mode reached";
        EXPECT_THAT(gate.changes, Each(true));
        EXPECT_THAT(p.chip->violations(), IsEmpty());
    }
}

TEST(SequencerTiming, TheBlankCheckStatusIsReadOnlyOnceTheSequencerIsReady) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        // Busy until one status read, so the sequence below reaches the result register too early
        // unless it polls first.
        Ready r(*model, data_pe_mode, {.ready_after_reads = 1});
        const SequencerRegisters& regs = r.steps.regs;
        r.steps.write(regs.start_address, 4, model->data_flash_at);
        r.steps.write(regs.end_address, 4, model->data_flash_at + 0x3F);
        r.steps.write(regs.command_area, 1, command_blank_check);
        r.steps.write(regs.command_area, 1, command_final);
        // The value does not matter; the read itself is the violation.
        r.steps.read(regs.blank_status, 1);
        EXPECT_THAT(r.chip.violation_kinds(), ElementsAre(Violation::status_read_early));
        r.chip.clear_violations();
        // Polling the status makes the sequencer ready, after which the same read is allowed.
        EXPECT_TRUE(r.steps.wait_ready());
        r.steps.read(regs.blank_status, 1);
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}


}  // namespace
}  // namespace orvel::chips::sequencer::test
