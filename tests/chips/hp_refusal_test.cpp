// What the chip refuses: writes without their key or while PRCR protects the
// register, P/E mode entry without permission, and commands in the wrong mode,
// at the wrong address or in the wrong form (illegal state). Every refusal
// leaves one line in the violation log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "hp_steps.hpp"

namespace orvel::chips::hp::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Action = std::function<void(Steps&)>;

// One row of the table. act runs on a fresh chip, reg is then read back with width and must give
// value_after, and violation must be part of the one line logged.
struct RegisterRefusal {
    const char* name;
    Action act;
    // Held by reference, so a row must name a register object that outlives the table, not a
    // temporary.
    const Register& reg;
    // Width of the read back, which may differ from that of the write: SCKSCR is written with 2
    // and read with 1.
    unsigned width;
    std::uint32_t value_after;
    const char* violation;
};

TEST(HpChipRefusals, RegisterWritesTheChipIgnores) {
    // Gives a P/E mode row the permissions it is not about, so the key or the mode value is left
    // as the only reason to refuse. The row lambdas capture it by reference, which holds because
    // both live until the test ends.
    const Action permitted = [](Steps& s) { s.permit(); };
    const RegisterRefusal cases[] = {
        {"PRCR without its key", [](Steps& s) { s.write(PRCR, 2, 0x5A03); }, PRCR, 2, 0x00, "PRCR := 0x5A03 ignored: wrong write key"},
        {"SCKDIVCR while protected", [](Steps& s) { s.write(SCKDIVCR, 4, 0x10000000); }, SCKDIVCR, 4, 0,
         "SCKDIVCR := 0x10000000 ignored: PRCR protects it"},
        {"SCKSCR while protected", [](Steps& s) { s.write(SCKSCR, 2, 3); }, SCKSCR, 1, 1, "SCKSCR := 0x3 ignored"},
        {"HOCOCR while protected", [](Steps& s) { s.write(HOCOCR, 1, 0); }, HOCOCR, 1, 1, "HOCOCR := 0x0 ignored"},
        {"OPCCR with only the clock registers unprotected",
         [](Steps& s) {
             // This keyed write must succeed silently. It opens the clock registers only, so OPCCR
             // stays shut and the log quotes PRCR as 0x01.
             s.write(PRCR, 2, keyed(prcr_key, prcr_clock));
             s.write(OPCCR, 1, 2);
         },
         OPCCR, 1, 0, "OPCCR := 0x2 ignored: PRCR protects it (PRCR 0x01)"},
        {"FPCKAR without its key", [](Steps& s) { s.write(FPCKAR, 2, 0x1D08); }, FPCKAR, 2, 60, "FPCKAR := 0x1D08 ignored: wrong write key"},
        {"FMEPROT without its key", [](Steps& s) { s.write(FMEPROT, 2, 0x0000); }, FMEPROT, 2, 1, "FMEPROT := 0x0000 ignored: wrong write key"},
        {"P/E mode without its key",
         [&](Steps& s) {
             permitted(s);
             s.write(PE_MODE, 2, 0xA501);
         },
         PE_MODE, 2, read_mode, "P/E mode entry register := 0xA501 ignored: wrong write key"},
        {"P/E mode while FMEPROT protects it",
         [](Steps& s) {
             // Grants one of the two permissions. FMEPROT keeps its starting value 1, so it alone
             // stands in the way.
             s.write(FWEPROR, 1, fwepror_permitted);
             s.enter(code_pe_mode);
         },
         PE_MODE, 2, read_mode, "not taken: FMEPROT protects P/E mode entry"},
        {"P/E mode without FWEPROR permission",
         [](Steps& s) {
             // The mirror of the row above: FMEPROT is opened and FWEPROR keeps 0x02, the value
             // the log line quotes.
             s.write(FMEPROT, 2, keyed(fmeprot_key, 0));
             s.enter(data_pe_mode);
         },
         PE_MODE, 2, read_mode, "not taken: FWEPROR 0x02 does not permit P/E"},
        {"code to data flash P/E mode without read mode",
         [&](Steps& s) {
             permitted(s);
             // The chip must really be in code flash P/E mode first. The next write has the right
             // key, so only the direct change to the other P/E mode is refused, and the register
             // still reads code_pe_mode.
             s.enter(code_pe_mode);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x80));
         },
         PE_MODE, 2, code_pe_mode, "ignored: code flash P/E mode is left only through read mode"},
        {"a P/E mode value that is no mode",
         [&](Steps& s) {
             permitted(s);
             s.write(PE_MODE, 2, keyed(pe_mode_key, 0x81));
         },
         PE_MODE, 2, read_mode, "ignored: not a sequencer mode"},
    };
    for (const RegisterRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chip for each row keeps the registers at their starting values and the log empty,
        // so the rows do not depend on their order.
        HpChip chip;
        Steps steps{chip};
        c.act(steps);
        EXPECT_EQ(steps.read(c.reg, c.width), c.value_after);
        // Exactly one line also proves that the preparing steps and the read back logged nothing.
        // ASSERT guards the index below, but it leaves the whole test, so later rows do not run
        // after it fails.
        ASSERT_EQ(chip.violations().size(), 1u);
        EXPECT_THAT(chip.violations()[0], HasSubstr(c.violation));
    }
}

// The counterpart of the refusals: the same registers, written in the right order with their keys,
// take their values and log nothing.
TEST(HpChipRefusals, KeyedAndUnprotectedWritesTakeEffect) {
    HpChip chip;
    Steps steps{chip};
    // Has to come before the two clock writes. 0x03 opens OPCCR as well, which prcr_clock alone
    // did not in the table above.
    steps.write(PRCR, 2, keyed(prcr_key, 0x03));
    steps.write(SCKDIVCR, 4, 0x10000000);
    steps.write(OPCCR, 1, 0);
    // Must come before enter, which needs both permissions. Its argument ends up in FPCKAR, read
    // as 4 below, and it leaves FMEPROT at 0.
    steps.permit(4);
    steps.enter(data_pe_mode);
    EXPECT_EQ(steps.read(PRCR, 2), 0x03u) << "keys read back as 0";
    EXPECT_EQ(steps.read(SCKDIVCR, 4), 0x10000000u);
    EXPECT_EQ(steps.read(FPCKAR, 2), 4u);
    EXPECT_EQ(steps.read(FMEPROT, 2), 0u);
    EXPECT_EQ(steps.read(PE_MODE, 2), data_pe_mode);
    EXPECT_THAT(chip.violations(), ElementsAre());
}

// One command row. The loop brings the chip into mode before act runs, so act holds nothing but
// the faulty command. What must hold afterwards is the same for each row and is checked in the
// loop.
struct CommandRefusal {
    const char* name;
    std::uint16_t mode;
    Action act;
    const char* violation;
};

TEST(HpChipRefusals, CommandsInTheWrongModeAtTheWrongAddressOrInTheWrongFormAreIllegal) {
    const auto data_of = [](std::size_t n) { return pattern(n); };
    const CommandRefusal cases[] = {
        {"erase in read mode", read_mode, [](Steps& s) { s.erase(0x02000000); }, "block erase at 0x02000000 refused: the sequencer is in read mode"},
        {"code flash erase in data flash mode", data_pe_mode, [](Steps& s) { s.erase(0x02000000); }, "no data flash block there"},
        {"data flash erase in code flash mode", code_pe_mode, [](Steps& s) { s.erase(0x27000000); }, "no code flash block there"},
        {"erase inside an 8 KB block", code_pe_mode, [](Steps& s) { s.erase(0x02001000); }, "not the start of a block"},
        {"erase at 8 KB steps inside a 32 KB block", code_pe_mode, [](Steps& s) { s.erase(0x02012000); }, "not the start of a block"},
        {"erase inside a data flash block", data_pe_mode, [](Steps& s) { s.erase(0x27000020); }, "not the start of a block"},
        {"erase of the upper half of a linear chip", code_pe_mode, [](Steps& s) { s.erase(0x02200000); }, "no code flash block there"},
        {"erase of a configuration area", code_pe_mode, [](Steps& s) { s.erase(0x0300A100); }, "no code flash block there"},
        {"erase past the data flash", data_pe_mode, [](Steps& s) { s.erase(0x27003000); }, "no data flash block there"},
        {"code flash program of 4 bytes", code_pe_mode, [&](Steps& s) { s.program(0x02000000, data_of(4)); },
         "4 bytes where the code flash write unit is 128"},
        {"code flash program off a 128-byte boundary", code_pe_mode, [&](Steps& s) { s.program(0x02000040, data_of(128)); },
         "not on a 128-byte write unit boundary"},
        {"data flash program in code flash mode", code_pe_mode, [&](Steps& s) { s.program(0x27000000, data_of(128)); },
         "no code flash there"},
        {"data flash program off a 4-byte boundary", data_pe_mode, [&](Steps& s) { s.program(0x27000002, data_of(4)); },
         "not on a 4-byte write unit boundary"},
        {"code configuration program in data flash mode", data_pe_mode,
         [&](Steps& s) { s.config_program(0x0300A100, data_of(16)); }, "outside the data flash configuration area"},
        {"configuration program off an 8-byte boundary", code_pe_mode,
         [&](Steps& s) { s.config_program(0x0300A104, data_of(16)); }, "not on an 8-byte boundary"},
        {"blank check in code flash mode", code_pe_mode, [](Steps& s) { s.blank_check(0x27000000, 0x2700003F); },
         "a blank check needs data flash P/E mode"},
        {"blank check ending below its start", data_pe_mode, [](Steps& s) { s.blank_check(0x27000040, 0x2700003F); },
         "the end address lies below the start address"},
        {"blank check past the data flash", data_pe_mode, [](Steps& s) { s.blank_check(0x27002FC0, 0x2700303F); },
         "the range is not all data flash"},
        {"a byte that is no command", code_pe_mode, [](Steps& s) { s.write(COMMAND_AREA, 1, 0x55); }, "command area := 0x55: not a command"},
        {"a command byte written as a halfword", code_pe_mode, [](Steps& s) { s.write(COMMAND_AREA, 2, 0x0020); },
         "16-bit write where a command byte is due"},
        {"a data halfword written as a byte", data_pe_mode,
         [](Steps& s) {
             // Builds the command by hand: the program byte, the count 2 for the two halfwords of
             // a 4-byte data flash unit, then data. The data has to be 16 bits wide, so the byte
             // 0x12 is refused.
             s.write(COMMAND_AREA, 1, command_program);
             s.write(COMMAND_AREA, 1, 2);
             s.write(COMMAND_AREA, 1, 0x12);
         },
         "8-bit write where a data halfword is due"},
        {"a configuration program of 4 halfwords", code_pe_mode,
         [](Steps& s) {
             s.write(COMMAND_AREA, 1, command_config_program);
             // The count itself is refused, with no data sent after it. Eight halfwords are the 16
             // bytes that the configuration rows above pass.
             s.write(COMMAND_AREA, 1, 4);
         },
         "a configuration program command takes 8 halfwords"},
        {"an erase closed by another byte", code_pe_mode,
         [](Steps& s) {
             // An erase is two bytes, its command and a final 0xD0. With 0xD1 in second place
             // nothing may be erased.
             s.write(COMMAND_AREA, 1, command_block_erase);
             s.write(COMMAND_AREA, 1, 0xD1);
         },
         "the final 0xD0 is due"},
    };
    for (const CommandRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        HpChip chip;
        Steps steps{chip};
        // Given for the read mode row too, so that row is refused for its mode and not for a
        // missing permission.
        steps.permit();
        // A fresh chip already is in read mode, so that row needs no entry step.
        if (c.mode != read_mode) steps.enter(c.mode);
        // Sets the first 8 KB of code flash to 0x00 behind the sequencer's back. A refused erase
        // that took effect after all would turn it to 0xFF; on flash left erased it would go
        // unnoticed.
        std::ranges::fill(chip.flash(0x02000000, 0x2000), 0x00);
        c.act(steps);
        // Both bits must be set: a refused command reports the illegal state and still leaves the
        // sequencer ready. Other status bits are masked out.
        EXPECT_EQ(steps.status() & (status_illegal_state | status_ready), status_illegal_state | status_ready);
        ASSERT_EQ(chip.violations().size(), 1u);
        EXPECT_THAT(chip.violations()[0], HasSubstr(c.violation));
        // Passes on an empty list, so a row need not get as far as an issued command. What it
        // forbids is one marked as carried out.
        for (const IssuedCommand& command : chip.commands()) EXPECT_FALSE(command.carried_out);
        EXPECT_EQ(chip.flash(0x02000000, 1)[0], 0x00);
        // These areas were left erased, so here 0xFF means untouched, the reverse of the 0x00
        // filled into the code flash.
        EXPECT_TRUE(chip.flash(0x27000000, 0x40).front() == 0xFF && chip.flash(0x0300A100, 1)[0] == 0xFF);
    }
}

TEST(HpChipRefusals, ProgrammingBytesThatAreNotErasedFailsWithTheProgramErrorBit) {
    HpChip chip;
    Steps steps{chip};
    steps.permit();
    steps.enter(data_pe_mode);
    // One cleared bit in the third byte of the unit at 0x27000004 is enough to make the unit count
    // as not erased.
    chip.flash(0x27000006, 1)[0] = 0xFE;
    const auto data = pattern(4);
    steps.program(0x27000004, data);
    // The mask holds both bits but only one is expected, so this also proves that the refusal is
    // no illegal state.
    EXPECT_EQ(steps.status() & (status_program_error | status_illegal_state), status_program_error);
    // The unit is refused as a whole: the three bytes that were erased are not programmed either.
    EXPECT_THAT(chip.flash(0x27000004, 4), ElementsAre(0xFF, 0xFF, 0xFE, 0xFF));
    EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("program at 0x27000004 refused: the bytes are not erased")));
}

TEST(HpChipRefusals, AnErrorLocksTheSequencerUntilTheErrorsAreCleared) {
    HpChip chip;
    Steps steps{chip};
    steps.permit();
    steps.enter(data_pe_mode);
    // This unknown byte raises the error that locks the sequencer. The two erases after it are
    // well formed and would succeed without it.
    steps.write(COMMAND_AREA, 1, 0x55);
    chip.flash(0x27000000, 1)[0] = 0x00;
    steps.erase(0x27000000);
    steps.erase(0x27000000);
    EXPECT_EQ(chip.flash(0x27000000, 1)[0], 0x00);
    EXPECT_THAT(chip.violations(), ElementsAre(HasSubstr("not a command"))) << "one line per refusal";

    // Clears the errors on the chip itself, not through Steps. The mode survives, since the same
    // erase then works without a new entry.
    chip.clear_errors();
    steps.erase(0x27000000);
    EXPECT_EQ(chip.flash(0x27000000, 1)[0], 0xFF);
    EXPECT_EQ(steps.status(), status_ready);
}

}  // namespace
}  // namespace orvel::chips::hp::test
