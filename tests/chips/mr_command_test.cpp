// What each mid-range command does to the flash arrays, the sequencer
// addresses each P/E mode takes, the refusals, the status timing, the command
// log, and the faults a test can inject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "mr_steps.hpp"

namespace orvel::chips::mr::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A chip already in P/E mode, with the steps bound to it. `chip` must be declared before `steps`,
// because members are built in that order and `steps` holds a reference to it. Keep the object in
// place: the steps of a copy would still refer to the chip of the source.
struct Ready {
    MrChip chip;
    Steps steps{chip};

    // Permission comes before the mode entry. The default mode suits data flash, so tests on code
    // flash or the configuration area must pass `code_pe_mode`.
    explicit Ready(const MrChipConfig& config = {}, std::uint16_t mode = data_pe_mode) : chip(config) {
        steps.permit();
        steps.enter(mode);
    }
};

// Dual mode gives two halves of 0x80000 bytes: 0x00000000 to 0x0007FFFF and 0x00200000 to
// 0x0027FFFF.
const MrChipConfig melko_dual{.kind = ChipKind::melko, .code_flash_size = 0x100000, .bank_mode = BankMode::dual};
const MrChipConfig mulvo{.kind = ChipKind::mulvo_mosna};

// The two addresses differ for Mulvo data flash, which the sequencer counts from 0 while the chip
// maps it at 0x40100000. Commands take the first address, checks of the contents the second.
struct EraseCase {
    const char* name;
    MrChipConfig config;
    std::uint16_t mode;
    std::uint32_t sequencer_address;
    std::uint32_t chip_address;
    std::uint32_t block_size;
};

// The cases sit on the edges of the block map. The last 8 KB block starts at 0xE000 and ends at
// 0x10000, where the 32 KB blocks begin; 0x08000FC0 + 0x40 = 0x08001000 is the end of the data
// flash.
TEST(MrChipCommands, BlockEraseErasesExactlyTheBlockAtTheSequencerAddress) {
    const EraseCase cases[] = {
        {"last 8 KB block", {}, code_pe_mode, 0x0000E000, 0x0000E000, 0x2000},
        {"first 32 KB block", {}, code_pe_mode, 0x00010000, 0x00010000, 0x8000},
        {"last data flash block", {}, data_pe_mode, 0x08000FC0, 0x08000FC0, 0x40},
        {"Melko upper half", melko_dual, code_pe_mode, 0x00200000, 0x00200000, 0x2000},
        {"Melko last lower block", melko_dual, code_pe_mode, 0x00078000, 0x00078000, 0x8000},
        {"Melko last data flash block", melko_dual, data_pe_mode, 0x08001FC0, 0x08001FC0, 0x40},
        {"Mulvo data flash from sequencer address 0", mulvo, data_pe_mode, 0x00000040, 0x40100040, 0x40},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r(c.config, c.mode);
        // Mark the block and the bytes either side of it, where the array has them.
        const auto byte_at = [&](std::uint32_t address) -> std::uint8_t* {
            // A neighbour may lie outside every array, as 0x08001000 does for the last data flash
            // block. The exception then becomes a null pointer, which the loop below leaves out.
            try {
                return r.chip.flash(address, 1).data();
            } catch (const std::out_of_range&) {
                return nullptr;
            }
        };
        // This is a view of the chip's own bytes, so the check after the erase sees the new
        // contents without fetching them again.
        const auto block = r.chip.flash(c.chip_address, c.block_size);
        // Erased flash reads 0xFF, so the block must hold something else first or an erase that
        // did nothing would pass.
        std::ranges::fill(block, 0x00);
        std::vector<std::uint8_t*> neighbours;
        for (std::uint8_t* byte : {byte_at(c.chip_address - 1), byte_at(c.chip_address + c.block_size)}) {
            if (byte != nullptr) neighbours.push_back(byte);
        }
        // Zeros beside the block show an erase that reaches one byte too far in either direction.
        for (std::uint8_t* byte : neighbours) *byte = 0x00;
        r.steps.erase(c.sequencer_address);
        EXPECT_THAT(block, Each(0xFF));
        for (const std::uint8_t* byte : neighbours) EXPECT_EQ(*byte, 0x00);
        EXPECT_THAT(r.chip.violations(), IsEmpty());
    }
}

// Covers both write unit sizes, 128 bytes for code flash and 4 for data flash. The first unit ends
// exactly at 0x00280000, the end of the upper half.
TEST(MrChipCommands, ProgramWritesOneWriteUnitAtTheAddress) {
    Ready code(melko_dual, code_pe_mode);
    const auto unit = pattern(128);
    code.steps.program(0x0027FF80, unit);  // the last unit of the 1 MB upper half
    EXPECT_THAT(code.chip.flash(0x0027FF80, 128), ElementsAreArray(unit));

    Ready data(mulvo);
    data.steps.program(0x00000004, pattern(4, 0x40));
    // Reads four bytes on either side of the unit as well. Sequencer address 4 becomes chip
    // address 0x40100004, and the pattern grows by 7 from 0x40: 40, 47, 4E, 55.
    EXPECT_THAT(data.chip.flash(0x40100000, 12),
                ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x47, 0x4E, 0x55, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(code.chip.violations(), IsEmpty());
    EXPECT_THAT(data.chip.violations(), IsEmpty());
}

// The second write has to turn 0 bits into 1 bits: the first byte goes from 0x01 to 0x80. An
// ordinary program command is refused on bytes that are not erased; this one is not.
TEST(MrChipCommands, ConfigurationProgramRewritesItsUnitWhateverItHeld) {
    Ready r({}, code_pe_mode);
    r.steps.config_program(0x0100A2F0, pattern(16, 0x01));
    const auto second = pattern(16, 0x80);
    r.steps.config_program(0x0100A2F0, second);
    EXPECT_THAT(r.chip.flash(0x0100A2F0, 16), ElementsAreArray(second));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

// Both ends of the range are included. A single cleared bit in the last byte, 0x08000FFF, fails a
// check that ends there, while a check ending at 0x08000FFE still passes.
TEST(MrChipCommands, BlankCheckReportsWhetherTheRangeIsErased) {
    Ready r;
    EXPECT_TRUE(r.steps.blank_check(0x08000000, 0x08000FFF));
    r.chip.flash(0x08000FFF, 1)[0] = 0x7F;
    EXPECT_FALSE(r.steps.blank_check(0x08000FC0, 0x08000FFF));
    EXPECT_TRUE(r.steps.blank_check(0x08000000, 0x08000FFE));
    Ready m(mulvo);
    m.chip.flash(0x40100000, 1)[0] = 0x00;
    EXPECT_FALSE(m.steps.blank_check(0x00000000, 0x0000003F));
    // The range starts one block after the marked byte and runs to the end of the 8 KB data flash,
    // in sequencer addresses.
    EXPECT_TRUE(m.steps.blank_check(0x00000040, 0x00001FFF));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
    EXPECT_THAT(m.chip.violations(), IsEmpty());
}

// `act` plays the faulty steps on a ready chip, and `violation` is a part of the message expected,
// not the whole text.
struct CommandRefusal {
    const char* name;
    MrChipConfig config;
    std::uint16_t mode;
    std::function<void(Steps&)> act;
    const char* violation;
};

// Each case must give the illegal state bit, exactly one violation and no command carried out. The
// sequencer address depends on chip and mode: 0x0 is a valid erase address in code flash mode but
// has no data flash block behind it on the default chip.
TEST(MrChipRefusals, CommandsInTheWrongModeAtTheWrongAddressOrInTheWrongFormAreIllegal) {
    // The case lambdas capture this by reference, so it must live until the loop has run them.
    const auto data_of = [](std::size_t n) { return pattern(n); };
    const CommandRefusal cases[] = {
        {"erase in read mode", {}, read_mode, [](Steps& s) { s.erase(0x0); }, "refused: the sequencer is in read mode"},
        {"code flash erase in data flash mode", {}, data_pe_mode, [](Steps& s) { s.erase(0x0); }, "no data flash block there"},
        {"data flash erase in code flash mode", {}, code_pe_mode, [](Steps& s) { s.erase(0x08000000); }, "no code flash block there"},
        {"erase inside an 8 KB block", {}, code_pe_mode, [](Steps& s) { s.erase(0x1000); }, "not the start of a block"},
        {"erase beyond the code flash", {}, code_pe_mode, [](Steps& s) { s.erase(0x40000); }, "no code flash block there"},
        {"erase of the configuration area", {}, code_pe_mode, [](Steps& s) { s.erase(0x0100A100); }, "no code flash block there"},
        {"Mulvo data flash at its chip address", mulvo, data_pe_mode, [](Steps& s) { s.erase(0x40100000); }, "no data flash block there"},
        {"upper half of a linear Melko", {.kind = ChipKind::melko, .code_flash_size = 0x80000}, code_pe_mode,
         [](Steps& s) { s.erase(0x00200000); }, "no code flash block there"},
        {"code flash unit of data flash size", {}, code_pe_mode, [&](Steps& s) { s.program(0x0, data_of(4)); },
         "4 bytes where the code flash write unit is 128"},
        {"data flash unit off its boundary", {}, data_pe_mode, [&](Steps& s) { s.program(0x08000002, data_of(4)); },
         "not on a 4-byte write unit boundary"},
        {"configuration unit in data flash mode", {}, data_pe_mode,
         [&](Steps& s) { s.config_program(0x0100A100, data_of(16)); }, "needs code flash P/E mode"},
        {"configuration unit at the masked address", {}, code_pe_mode,
         [&](Steps& s) { s.config_program(0x0000A100, data_of(16)); }, "outside the configuration area"},
        {"configuration unit past the Mulvo area", mulvo, code_pe_mode,
         [&](Steps& s) { s.config_program(0x0100A180, data_of(16)); }, "outside the configuration area"},
        {"configuration unit off its boundary", {}, code_pe_mode,
         [&](Steps& s) { s.config_program(0x0100A108, data_of(16)); }, "not on a 16-byte boundary"},
        {"blank check in code flash mode", {}, code_pe_mode, [](Steps& s) { s.blank_check(0x0, 0x3F); }, "needs data flash P/E mode"},
        {"blank check ending below its start", {}, data_pe_mode,
         [](Steps& s) { s.blank_check(0x08000040, 0x0800003F); }, "the end address lies below the start address"},
        {"blank check past the data flash", {}, data_pe_mode,
         [](Steps& s) { s.blank_check(0x08000FC0, 0x08001000); }, "the range is not all data flash"},
        {"a byte that is no command", {}, code_pe_mode, [](Steps& s) { s.write(COMMAND_AREA, 1, 0x99); }, "0x99: not a command"},
        {"a configuration command with a count other than 8", {}, code_pe_mode,
         [](Steps& s) {
             // Written by hand because `config_program` sends the right count whatever its data.
             // Here the count is 0x40, which is 64 halfwords instead of 8.
             s.write(COMMAND_AREA, 1, command_config_program);
             s.write(COMMAND_AREA, 1, 0x40);
         },
         "a configuration program command takes 8 halfwords"},
    };
    for (const CommandRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r(c.config, c.mode);
        c.act(r.steps);
        // The bit is masked out because other status bits, such as ready, may be set beside it.
        EXPECT_EQ(r.steps.status() & status_illegal_state, status_illegal_state);
        // An assertion rather than an expectation, as the next line reads element 0 and must not
        // run on an empty list.
        ASSERT_EQ(r.chip.violations().size(), 1u);
        EXPECT_THAT(r.chip.violations()[0], HasSubstr(c.violation));
        // This also holds for an empty log, so it fits sequences refused before they become a
        // command.
        EXPECT_TRUE(std::ranges::none_of(r.chip.commands(), [](const IssuedCommand& ic) { return ic.carried_out; }));
    }
}

// One used byte is enough to refuse the whole unit: the three erased bytes around it stay 0xFF, so
// nothing is written in part.
TEST(MrChipRefusals, ProgrammingBytesThatAreNotErasedFailsWithTheProgramError) {
    Ready r;
    r.chip.flash(0x08000001, 1)[0] = 0x00;
    r.steps.program(0x08000000, pattern(4));
    EXPECT_EQ(r.steps.status() & status_program_error, status_program_error);
    EXPECT_THAT(r.chip.flash(0x08000000, 4), ElementsAre(0xFF, 0x00, 0xFF, 0xFF));
    EXPECT_THAT(r.chip.violations(), ElementsAre("program at 0x08000000 refused: the bytes are not erased"));
}

TEST(MrChipCommands, LogsEveryCommandWithItsAddressAndData) {
    Ready r;
    const auto data = pattern(4);
    r.steps.erase(0x08000000);
    r.steps.program(0x08000000, data);
    r.steps.blank_check(0x08000040, 0x0800007F);
    // The refused erase comes last on purpose. Its error locks the sequencer, and a command after
    // it would be ignored. It is off the block start by 0x13, yet it must still be logged with the
    // address given.
    r.steps.erase(0x08000013);
    const auto commands = r.chip.commands();
    // Stops the test here if the count is wrong, since the lines below index up to element 3.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].kind, CommandKind::block_erase);
    EXPECT_EQ(commands[1].kind, CommandKind::program);
    EXPECT_THAT(commands[1].data, ElementsAreArray(data));
    EXPECT_EQ(commands[2].kind, CommandKind::blank_check);
    EXPECT_EQ(commands[2].end_address, 0x0800007Fu);
    EXPECT_EQ(commands[3].address, 0x08000013u);
    EXPECT_TRUE(commands[2].carried_out);
    EXPECT_FALSE(commands[3].carried_out);
    r.chip.clear_commands();
    EXPECT_THAT(r.chip.commands(), IsEmpty());
}

// Reads of the status register are the model's clock. After a halfword, one read still shows the
// buffer full and the next shows it free; after the final byte, two reads pass without ready and
// the third has it.
TEST(MrChipTiming, StatusBitsFollowTheConfiguredNumberOfReads) {
    Ready r({.sequencer_timing = {.ready_after_reads = 2, .buffer_free_after_reads = 1}});
    r.steps.write(START_ADDRESS, 4, 0x08000000);
    r.steps.write(COMMAND_AREA, 1, command_program);
    // The count is in halfwords, so 2 announces the four bytes that are checked at the end.
    r.steps.write(COMMAND_AREA, 1, 2);
    r.steps.write(COMMAND_AREA, 2, 0x1234);
    EXPECT_EQ(r.steps.status(), status_ready | status_buffer_full);
    EXPECT_EQ(r.steps.status(), status_ready);
    // Allowed now because the reads above freed the buffer.
    r.steps.write(COMMAND_AREA, 2, 0x5678);
    r.steps.write(COMMAND_AREA, 1, command_final);
    // No read has passed since the second halfword, so the buffer still shows full here while
    // ready has already dropped.
    EXPECT_EQ(r.steps.status(), status_buffer_full);
    EXPECT_EQ(r.steps.status(), 0u);
    EXPECT_EQ(r.steps.status(), status_ready);
    EXPECT_THAT(r.chip.flash(0x08000000, 4), ElementsAre(0x34, 0x12, 0x78, 0x56));
    EXPECT_THAT(r.chip.violations(), IsEmpty());
}

// No status read is made between the writes, so neither the buffer nor the sequencer can move on
// and the second write meets it in its earlier state.
TEST(MrChipTiming, WritingWhileTheBufferIsFullOrTheSequencerBusyIsIllegal) {
    Ready full({.sequencer_timing = {.buffer_free_after_reads = 1}});
    full.steps.write(COMMAND_AREA, 1, command_program);
    full.steps.write(COMMAND_AREA, 1, 2);
    full.steps.write(COMMAND_AREA, 2, 0x1234);
    full.steps.write(COMMAND_AREA, 2, 0x5678);
    EXPECT_THAT(full.chip.violations(), ElementsAre("command area := 0x5678: written while the data buffer is full"));

    Ready busy({.sequencer_timing = {.ready_after_reads = 1}});
    busy.steps.write(START_ADDRESS, 4, 0x08000000);
    busy.steps.write(COMMAND_AREA, 1, command_block_erase);
    busy.steps.write(COMMAND_AREA, 1, command_final);
    // Key 0xAA over a low byte of 0 makes the 0xAA00 in the message. Leaving P/E mode is ignored
    // while the erase runs.
    busy.steps.write(PE_MODE, 2, keyed(pe_mode_key, 0));
    busy.steps.write(COMMAND_AREA, 1, command_block_erase);
    EXPECT_THAT(busy.chip.violations(),
                ElementsAre("P/E mode entry register := 0xAA00 ignored: the sequencer is busy",
                            "command area := 0x20: the sequencer is busy"));
}

// `status_bits` are those expected beside ready, and `access_bits` is the whole access status
// register. An access error shows in the second and leaves the first at 0.
struct FaultCase {
    const char* name;
    FaultPlan plan;
    std::uint32_t status_bits;
    std::uint8_t access_bits;
};

// Three erases then three programs of data flash; each fault falls on the
// second command of its kind (the fifth command for the kind-blind faults).
TEST(MrChipFaults, APlannedFaultFallsOnItsCommandAndLocksTheSequencer) {
    const FaultCase cases[] = {
        {"erase error", {.erase_error_at = 2}, status_erase_error, 0},
        {"program error", {.program_error_at = 2}, status_program_error, 0},
        {"illegal state", {.illegal_state_at = 5}, status_illegal_state, 0},
        {"access error", {.access_error_at = 5}, 0, access_error},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ready r;
        // 0xC0 bytes are three blocks of 0x40. Zeros make each erase visible, and the programs
        // then depend on the first erase having worked.
        std::ranges::fill(r.chip.flash(0x08000000, 0xC0), 0x00);
        r.chip.set_fault_plan(c.plan);
        for (std::uint32_t block = 0; block < 3; ++block) r.steps.erase(0x08000000 + block * 0x40);
        for (std::uint32_t unit = 0; unit < 3; ++unit) r.steps.program(0x08000000 + unit * 4, pattern(4, 0x20));

        // Only the erase case fails at command 2; the others fail at command 5, the second
        // program. One flag can therefore choose both the expected log and the expected contents.
        const bool on_erase = c.plan.erase_error_at.has_value();
        std::vector<bool> carried_out;
        for (const IssuedCommand& command : r.chip.commands()) carried_out.push_back(command.carried_out);
        EXPECT_THAT(carried_out, on_erase ? ElementsAre(true, false, false, false, false, false)
                                          : ElementsAre(true, true, true, true, false, false));
        EXPECT_EQ(r.steps.status(), status_ready | c.status_bits);
        EXPECT_EQ(r.steps.read(ACCESS_STATUS, 1), c.access_bits);
        // Block 1 is the target of the second erase. It keeps its zeros when that erase fails and
        // reads 0xFF when the fault comes later.
        EXPECT_EQ(r.chip.flash(0x08000040, 1)[0], on_erase ? 0x00 : 0xFF) << "the failed erase erased nothing";
        // True in every case: the first erase cleared this unit, and its program either failed or
        // was ignored after the erase error.
        EXPECT_EQ(r.chip.flash(0x08000004, 1)[0], 0xFF) << "the failed program wrote nothing";
        // The injected fault is no violation in itself. The erase case ignores four later commands
        // and still records a single entry.
        EXPECT_THAT(r.chip.violations(), ElementsAre(HasSubstr("ignored: an earlier error locks the sequencer")));
    }
}

// `erase` gives up after its 100 reads and returns, so the wait is tried again with a larger
// bound. The byte stays 0x00, which shows that the stuck command had no effect, and clearing the
// errors makes the sequencer ready again.
TEST(MrChipFaults, ASequencerThatNeverBecomesReady) {
    Ready r;
    r.chip.set_fault_plan({.never_ready_at = 1});
    r.chip.flash(0x08000000, 1)[0] = 0x00;
    r.steps.erase(0x08000000);
    EXPECT_FALSE(r.steps.wait_ready(1000));
    EXPECT_EQ(r.chip.flash(0x08000000, 1)[0], 0x00);
    r.chip.clear_errors();
    EXPECT_EQ(r.steps.status(), status_ready);
}

// The two errors live in separate registers and leave the ready bit set, so a reader that polls
// for ready alone would miss both.
TEST(MrChipFaults, ErrorBitsRaisedAtOnceShowBeforeAnyCommand) {
    MrChip chip;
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
}  // namespace orvel::chips::mr::test
