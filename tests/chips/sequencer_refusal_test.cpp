// SPDX-License-Identifier: Apache-2.0
// What the high-performance and mid-range chips refuse: writes without their
// key or while PRCR protects the register, P/E mode entry without permission,
// and commands in the wrong mode, at the wrong address or in the wrong form
// (illegal state). Every refusal leaves one line in the violation log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "chips/hex.hpp"
#include "sequencer_driver_script.hpp"

namespace orvel::chips::sequencer::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Action = std::function<void(Steps&, const Model&)>;

// One row of the register table. The test runs `act` on a new chip, reads the register back and
// compares it with `value_after`, then looks for `violation` as a substring of the one log line.
// The register and the expected value are functions because both can differ between models: PRCR
// comes from the model, FPCKAR from the chip's own register map.
struct RegisterRefusal {
    const char* name;
    Action act;
    std::function<Register(const Steps&, const Model&)> reg;
    // Width of the read-back, not of the write: the SCKSCR row writes 2 bytes but reads 1.
    unsigned width;
    // Takes the model because an ignored FPCKAR write leaves the power-on value, which is 60 on
    // the high-performance models and 50 on the mid-range ones.
    std::function<std::uint32_t(const Model&)> value_after;
    const char* violation;
};

// Wraps a value that is the same on both models, so that it fits the `value_after` column.
std::function<std::uint32_t(const Model&)> is(std::uint32_t value) {
    return [value](const Model&) { return value; };
}

TEST(SequencerChipRefusals, RegisterWritesTheChipIgnores) {
    // Rows about the P/E mode entry register's key or value call this first. Without it, the
    // missing permission would be a second reason for refusal and the row would no longer test the
    // one it names.
    const auto permitted = [](Steps& s, const Model&) { s.permit(); };
    const auto prcr = [](const Steps&, const Model& m) { return m.prcr; };
    const auto fpckar = [](const Steps& s, const Model&) { return s.regs.fpckar; };
    const auto fmeprot = [](const Steps& s, const Model&) { return *s.regs.fmeprot; };
    const auto pe_mode = [](const Steps& s, const Model&) { return s.regs.pe_mode; };
    // For registers that are named directly and not looked up in the chip's map. The inner lambda
    // holds its own copy of the register, so it stays valid after this call returns.
    const auto clock = [](const Register& reg) { return [reg](const Steps&, const Model&) { return reg; }; };
    const auto fpckar_at_power_on = [](const Model& m) { return m.fpckar_at_power_on; };
    const RegisterRefusal cases[] = {
        {"PRCR without its key", [](Steps& s, const Model& m) { s.write(m.prcr, 2, 0x5A03); }, prcr, 2, is(0x00),
         "PRCR := 0x5A03 ignored: wrong write key"},
        {"SCKDIVCR while protected", [](Steps& s, const Model&) { s.write(SCKDIVCR, 4, 0x10000000); }, clock(SCKDIVCR),
         4, is(0), "SCKDIVCR := 0x10000000 ignored: PRCR protects it (PRCR 0x00)"},
        {"SCKSCR while protected", [](Steps& s, const Model&) { s.write(SCKSCR, 2, 3); }, clock(SCKSCR), 1, is(1),
         "SCKSCR := 0x3 ignored"},
        {"HOCOCR while protected", [](Steps& s, const Model&) { s.write(HOCOCR, 1, 0); }, clock(HOCOCR), 1, is(1),
         "HOCOCR := 0x0 ignored"},
        {"MOCOCR while protected", [](Steps& s, const Model&) { s.write(MOCOCR, 1, 1); }, clock(MOCOCR), 1, is(0),
         "MOCOCR := 0x1 ignored"},
        {"OPCCR with only the clock registers unprotected",
         [](Steps& s, const Model& m) {
             // This write has its key and is accepted, so it adds no log line. It sets PRCR to
             // 0x01, the value quoted in the expected message, which shows that opening the clock
             // registers does not open OPCCR.
             s.write(m.prcr, 2, keyed(prcr_key, prcr_clock));
             s.write(OPCCR, 1, 2);
         },
         clock(OPCCR), 1, is(0), "OPCCR := 0x2 ignored: PRCR protects it (PRCR 0x01)"},
        {"FPCKAR without its key", [](Steps& s, const Model&) { s.write(s.regs.fpckar, 2, 0x1D08); }, fpckar, 2,
         fpckar_at_power_on, "FPCKAR := 0x1D08 ignored: wrong write key"},
        {"FMEPROT without its key", [](Steps& s, const Model&) { s.write(*s.regs.fmeprot, 2, 0x0000); }, fmeprot, 2, is(fmeprot_protected),
         "FMEPROT := 0x0000 ignored: wrong write key"},
        {"P/E mode without its key",
         [&](Steps& s, const Model& m) {
             permitted(s, m);
             s.write(s.regs.pe_mode, 2, 0xA501);
         },
         pe_mode, 2, is(read_mode), "P/E mode entry register := 0xA501 ignored: wrong write key"},
        {"P/E mode while FMEPROT protects it",
         [](Steps& s, const Model&) {
             // Only FWEPROR is opened and FMEPROT keeps its power-on protection, so FMEPROT alone
             // can be the reason. The wait inside `enter` gives up after its 100 polls, because
             // the mode never arrives.
             s.write(s.regs.fwepror, 1, fwepror_permitted);
             s.enter(code_pe_mode);
         },
         pe_mode, 2, is(read_mode), "not taken: FMEPROT protects P/E mode entry"},
        {"P/E mode without FWEPROR permission",
         [](Steps& s, const Model&) {
             // The reverse of the row above: FMEPROT is opened with its key and FWEPROR stays at
             // its power-on value, 0x02.
             s.write(*s.regs.fmeprot, 2, keyed(fmeprot_key, 0));
             s.enter(data_pe_mode);
         },
         pe_mode, 2, is(read_mode), "not taken: FWEPROR 0x02 does not permit P/E"},
        {"code to data flash P/E mode without read mode",
         [&](Steps& s, const Model& m) {
             permitted(s, m);
             s.enter(code_pe_mode);
             // Written directly because `enter` would go through read mode first, and that is the
             // step this row leaves out. The register must still read code flash P/E mode
             // afterwards.
             s.write(s.regs.pe_mode, 2, keyed(pe_mode_key, 0x80));
         },
         pe_mode, 2, is(code_pe_mode), "ignored: code flash P/E mode is left only through read mode"},
        {"a P/E mode value that is no mode",
         [&](Steps& s, const Model& m) {
             permitted(s, m);
             // The key is right here, so the low byte is the only thing wrong.
             s.write(s.regs.pe_mode, 2, keyed(pe_mode_key, 0x81));
         },
         pe_mode, 2, is(read_mode), "ignored: not a sequencer mode"},
    };
    // Several rows and the `fmeprot` lambda dereference `regs.fmeprot` without a check, so a model
    // added to this list must have that register.
    for (const Model* model : both_kinds) {
        for (const RegisterRefusal& c : cases) {
            SCOPED_TRACE(testing::Message() << model->name << ": " << c.name);
            // A new chip for each row puts the registers back at power-on values and empties the
            // log, which the count of exactly one violation depends on.
            const auto chip = model->make();
            Steps steps{*chip};
            const Register reg = c.reg(steps, *model);
            c.act(steps, *model);
            EXPECT_EQ(steps.read(reg, c.width), c.value_after(*model));
            // Fatal, because the next line indexes the log. A failure here ends the whole test, so
            // the rows after it do not run.
            ASSERT_EQ(chip->violations().size(), 1u);
            EXPECT_THAT(chip->violations()[0], HasSubstr(c.violation));
        }
    }
}

// The counterpart of the table above: the same kinds of write with their keys and permissions must
// take effect and leave the log empty. It guards against a chip that passes the refusal cases by
// ignoring everything.
TEST(SequencerChipRefusals, KeyedAndUnprotectedWritesTakeEffect) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        const auto chip = model->make();
        Steps steps{*chip};
        // 0x03 opens more than the clock bit: the OPCCR row above shows that 0x01 alone would
        // leave the OPCCR write below refused, and the log would not stay empty.
        steps.write(model->prcr, 2, keyed(prcr_key, 0x03));
        steps.write(SCKDIVCR, 4, 0x10000000);
        steps.write(OPCCR, 1, 0);
        // The clock passed here, 4, is what FPCKAR must read back below: the key in the high byte
        // is not kept.
        steps.permit(4);
        steps.enter(data_pe_mode);
        EXPECT_EQ(steps.read(model->prcr, 2), 0x03u) << "keys read back as 0";
        EXPECT_EQ(steps.read(SCKDIVCR, 4), 0x10000000u);
        EXPECT_EQ(steps.read(steps.regs.fpckar, 2), 4u);
        EXPECT_EQ(steps.read(*steps.regs.fmeprot, 2), 0u);
        EXPECT_EQ(steps.read(steps.regs.pe_mode, 2), data_pe_mode);
        EXPECT_THAT(chip->violations(), ElementsAre());
    }
}

// One wrong command and the line it must log. `expect_refused` enters `mode` before it runs `act`,
// and `read_mode` means that no P/E mode is entered.
struct CommandRefusal {
    std::string name;
    // Held by reference, so the model must outlive the row. The rows here refer to models at
    // namespace scope.
    const Model& model;
    std::uint16_t mode;
    std::function<void(Steps&)> act;
    // A string and not a `const char*`, since some rows build the text from the model's addresses.
    std::string violation;
};

// Runs one row on a new chip and checks it from three sides: status registers, violation log and
// flash contents. Its fatal assertion returns from this function only, so the caller's remaining
// rows still run.
void expect_refused(const CommandRefusal& c) {
    SCOPED_TRACE(c.model.name + (": " + c.name));
    const auto chip = c.model.make();
    Steps steps{*chip};
    steps.permit();
    if (c.mode != read_mode) steps.enter(c.mode);
    // Zeros make a wrongly executed erase visible, as it would turn them to 0xFF. The data flash
    // and configuration area are left at 0xFF, where a wrongly executed program would show. The
    // fill goes to the model's memory and not over the bus, so it is no command and needs no mode.
    std::ranges::fill(chip->flash(c.model.code_flash, 0x2000), 0x00);
    c.act(steps);
    // Both bits must be set: a refused command leaves the sequencer ready, so a driver's wait ends
    // and it can then see the error. Other status bits are masked out and not checked.
    EXPECT_EQ(steps.status() & (status_illegal_state | status_ready), status_illegal_state | status_ready);
    EXPECT_EQ(steps.read(steps.regs.access_status, 1), command_lock) << "the illegal state locks the sequencer";
    ASSERT_EQ(chip->violations().size(), 1u);
    EXPECT_THAT(chip->violations()[0], HasSubstr(c.violation));
    // Passes with no iterations when the chip recorded no command at all, as well as when it
    // recorded one that was not carried out.
    for (const IssuedCommand& command : chip->commands()) EXPECT_FALSE(command.carried_out);
    EXPECT_EQ(chip->flash(c.model.code_flash, 1)[0], 0x00) << "the first code flash block is as it was";
    // The flash is looked up at the chip's address for it, while the commands use the sequencer's
    // address, `data_flash_at`.
    EXPECT_EQ(chip->flash(c.model.data_flash, 0x40).front(), 0xFF);
    EXPECT_EQ(chip->flash(c.model.config_area, 1)[0], 0xFF);
}

// The same wrong command on every kind of chip, at its own addresses.
std::vector<CommandRefusal> wrong_on_every_chip(const Model& m) {
    // These locals are gone by the time the rows run, so the lambdas below capture by value.
    // Capturing them by reference would leave the returned rows dangling.
    const std::uint32_t code = m.code_flash;
    const std::uint32_t data = m.data_flash_at;
    // One past the last data flash byte. An erase there is wholly outside, while a blank check
    // from `data_end - 0x40` to `data_end` is wrong by one byte, because the end address is
    // inclusive.
    const std::uint32_t data_end = m.data_flash_at + m.data_flash_size;
    const std::uint32_t config = m.config_area;
    const auto data_of = [](std::size_t n) { return pattern(n); };
    // Each at an address of its own, as every command is.
    const auto command_area = [=](Steps& s, std::initializer_list<std::pair<unsigned, std::uint32_t>> writes) {
        // The address fits the current mode, so only the bytes that follow are wrong. Without this
        // write, a command could also be logged for lacking an address of its own, and the count
        // of one violation would fail.
        s.write(s.regs.start_address, 4, s.chip.pe_mode() == data_pe_mode ? data : code);
        for (const auto& [width, value] : writes) s.write(s.regs.command_area, width, value);
    };
    // Most rows miss a limit narrowly. An erase at 0x1000 is halfway into an 8 KB block; 0x12000
    // is a multiple of 8 KB but not of 32 KB, so it lies 0x2000 into a 32 KB block. A program of 4
    // bytes announces 2 halfwords where code flash takes 64. The blank check from 0x40 to 0x3F
    // ends one byte below its start.
    return {
        {"erase in read mode", m, read_mode, [=](Steps& s) { s.erase(code); },
         "block erase at " + hex(code) + " refused: the sequencer is in read mode"},
        {"code flash erase in data flash mode", m, data_pe_mode, [=](Steps& s) { s.erase(code); },
         "no data flash block there"},
        {"data flash erase in code flash mode", m, code_pe_mode, [=](Steps& s) { s.erase(data); },
         "no code flash block there"},
        {"erase inside an 8 KB block", m, code_pe_mode, [=](Steps& s) { s.erase(code + 0x1000); },
         "not the start of a block"},
        {"erase at 8 KB steps inside a 32 KB block", m, code_pe_mode, [=](Steps& s) { s.erase(code + 0x12000); },
         "not the start of a block"},
        {"erase inside a data flash block", m, data_pe_mode, [=](Steps& s) { s.erase(data + 0x20); },
         "not the start of a block"},
        {"erase beyond the code flash", m, code_pe_mode, [=](Steps& s) { s.erase(code + m.code_flash_size); },
         "no code flash block there"},
        {"erase of the configuration area", m, code_pe_mode, [=](Steps& s) { s.erase(config); },
         "no code flash block there"},
        {"erase past the data flash", m, data_pe_mode, [=](Steps& s) { s.erase(data_end); }, "no data flash block there"},
        {"code flash program of 4 bytes", m, code_pe_mode, [=](Steps& s) { s.program(code, data_of(4)); },
         "4 bytes where the code flash write unit is 128"},
        {"code flash program off a 128-byte boundary", m, code_pe_mode,
         [=](Steps& s) { s.program(code + 0x40, data_of(128)); }, "not on a 128-byte write unit boundary"},
        {"data flash program in code flash mode", m, code_pe_mode, [=](Steps& s) { s.program(data, data_of(128)); },
         "no code flash there"},
        {"data flash program off a 4-byte boundary", m, data_pe_mode, [=](Steps& s) { s.program(data + 2, data_of(4)); },
         "not on a 4-byte write unit boundary"},
        {"blank check in code flash mode", m, code_pe_mode, [=](Steps& s) { s.blank_check(data, data + 0x3F); },
         "a blank check needs data flash P/E mode"},
        {"blank check ending below its start", m, data_pe_mode, [=](Steps& s) { s.blank_check(data + 0x40, data + 0x3F); },
         "the end address lies below the start address"},
        {"blank check past the data flash", m, data_pe_mode, [=](Steps& s) { s.blank_check(data_end - 0x40, data_end); },
         "the range is not all data flash"},
        {"a byte that is no command", m, code_pe_mode, [=](Steps& s) { command_area(s, {{1, 0x55}}); },
         "command area := 0x55: not a command"},
        {"a command byte written as a halfword", m, code_pe_mode, [=](Steps& s) { command_area(s, {{2, 0x0020}}); },
         "16-bit write where a command byte is due"},
        {"a data halfword written as a byte", m, data_pe_mode,
         [=](Steps& s) { command_area(s, {{1, command_program}, {1, 2}, {1, 0x12}}); },
         "8-bit write where a data halfword is due"},
        {"a configuration program of 4 halfwords", m, code_pe_mode,
         [=](Steps& s) { command_area(s, {{1, command_config_program}, {1, 4}}); },
         "a configuration program command takes 8 halfwords"},
        {"a configuration program of 0x40 halfwords", m, code_pe_mode,
         [=](Steps& s) { command_area(s, {{1, command_config_program}, {1, 0x40}}); },
         "a configuration program command takes 8 halfwords"},
        {"an erase closed by another byte", m, code_pe_mode,
         [=](Steps& s) { command_area(s, {{1, command_block_erase}, {1, 0xD1}}); }, "the final 0xD0 is due"},
    };
}

TEST(SequencerChipRefusals, CommandsInTheWrongModeAtTheWrongAddressOrInTheWrongFormAreIllegal) {
    // The rows are built anew for each model because their addresses and expected texts are
    // computed from it.
    for (const Model* model : both_kinds)
        for (const CommandRefusal& c : wrong_on_every_chip(*model)) expect_refused(c);
}

// What is wrong only on some chips: their own memory maps and configuration areas.
TEST(SequencerChipRefusals, CommandsThatOnlySomeChipsRefuse) {
    // 16 bytes are the 8 halfwords a configuration program takes, so the length is right and only
    // the address or the mode can be refused.
    const auto config_unit_at = [](std::uint32_t address) {
        return [address](Steps& s) { s.config_program(address, pattern(16)); };
    };
    // The addresses are literal because each row belongs to one chip's map. Alignment differs too:
    // 0x0300A104 is 4 bytes past an 8-byte boundary, while 0x0100A108 is on an 8-byte boundary and
    // is still refused, as the mid-range unit is 16 bytes.
    const CommandRefusal cases[] = {
        {"erase of the upper half of a linear chip", hp_linear, code_pe_mode, [](Steps& s) { s.erase(0x02200000); },
         "no code flash block there"},
        {"code configuration program in data flash mode", hp_linear, data_pe_mode, config_unit_at(0x0300A100),
         "outside the data flash configuration area"},
        {"configuration program off an 8-byte boundary", hp_linear, code_pe_mode, config_unit_at(0x0300A104),
         "not on an 8-byte boundary"},
        {"upper half of a linear Melko", melko_linear, code_pe_mode, [](Steps& s) { s.erase(0x00200000); },
         "no code flash block there"},
        {"data flash at its chip address", mulvo, data_pe_mode, [](Steps& s) { s.erase(0x40100000); },
         "no data flash block there"},
        {"configuration unit in data flash mode", mardo, data_pe_mode, config_unit_at(0x0100A100),
         "needs code flash P/E mode"},
        {"configuration unit at the masked address", mardo, code_pe_mode, config_unit_at(0x0000A100),
         "outside the configuration area"},
        {"configuration unit past the area", mulvo, code_pe_mode, config_unit_at(0x0100A180),
         "outside the configuration area"},
        {"configuration unit off its boundary", mardo, code_pe_mode, config_unit_at(0x0100A108),
         "not on a 16-byte boundary"},
    };
    for (const CommandRefusal& c : cases) expect_refused(c);
}

// A well-formed program over bytes that are not blank is a different failure from an illegal
// command: it sets the program error bit and must leave the illegal state bit clear.
TEST(SequencerChipRefusals, ProgrammingBytesThatAreNotErasedFailsWithTheProgramErrorBit) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model);
        // The third byte of the 4-byte unit at offset 4, with a single bit cleared. That is enough
        // to refuse the whole unit: the read-back below expects the other three bytes still at
        // 0xFF and this one still at 0xFE.
        r.chip.flash(model->data_flash + 6, 1)[0] = 0xFE;
        r.steps.program(model->data_flash_at + 4, pattern(4));
        // The illegal state bit is in the mask so that the comparison also proves it is not set.
        EXPECT_EQ(r.steps.status() & (status_program_error | status_illegal_state), status_program_error);
        EXPECT_THAT(r.chip.flash(model->data_flash + 4, 4), ElementsAre(0xFF, 0xFF, 0xFE, 0xFF));
        EXPECT_THAT(r.chip.violations(),
                    ElementsAre("program at " + hex(model->data_flash_at + 4) + " refused: the bytes are not erased"));
    }
}

TEST(SequencerChipRefusals, AnErrorLocksTheSequencerUntilTheErrorsAreCleared) {
    for (const Model* model : both_kinds) {
        SCOPED_TRACE(model->name);
        Ready r(*model);
        // An invalid command byte puts the sequencer in its locked state before any erase is
        // tried.
        r.steps.write(r.steps.regs.command_area, 1, 0x55);
        // A marker that an executed erase would turn to 0xFF. It is still 0x00 after both erases,
        // so the lock held.
        r.chip.flash(model->data_flash, 1)[0] = 0x00;
        r.steps.erase(model->data_flash_at);
        // The second attempt shows that commands sent while locked add no log lines of their own:
        // the log keeps only the line for the 0x55.
        r.steps.erase(model->data_flash_at);
        EXPECT_EQ(r.chip.flash(model->data_flash, 1)[0], 0x00);
        EXPECT_THAT(r.chip.violations(), ElementsAre(HasSubstr("not a command"))) << "one line per refusal";

        r.chip.clear_errors();
        // The same erase at the same address now succeeds, so the lock was the only thing that
        // stopped it.
        r.steps.erase(model->data_flash_at);
        EXPECT_EQ(r.chip.flash(model->data_flash, 1)[0], 0xFF);
        // Compares the whole register, so no error bit may remain.
        EXPECT_EQ(r.steps.status(), status_ready);
    }
}

// A command starts at the addresses written for it: without them the
// sequencer would erase or program where the command before did.
TEST(SequencerChipRefusals, EachCommandNeedsItsOwnAddressesWrittenBeforeIt) {
    // One sequence of steps and the violations it must log, in order. Kinds are compared here, not
    // message text. `data` is the address as the sequencer sees it.
    struct AddressCase {
        const char* name;
        std::function<void(Steps&, std::uint32_t data)> act;
        std::vector<Violation> kinds;
    };
    // Writes a command byte with no address before it, which `issue_erase` and `blank_check`
    // cannot do because they write theirs first.
    const auto byte = [](Steps& s, std::uint32_t value) { s.write(s.regs.command_area, 1, value); };
    const AddressCase cases[] = {
        {"a second erase at the first one's address",
         [&](Steps& s, std::uint32_t data) {
             // A complete, valid erase. It leaves its address in the start address register, so
             // the bytes that follow would have a plausible target if the chip accepted a leftover
             // one.
             s.erase(data);
             byte(s, command_block_erase);
             byte(s, command_final);
         },
         {Violation::sequence_broken}},
        {"the start address written after the command byte",
         [&](Steps& s, std::uint32_t data) {
             s.erase(data);
             byte(s, command_block_erase);
             // A new address, but too late: the command byte before it has already been written.
             // This row expects two entries where the row above expects one.
             s.write(s.regs.start_address, 4, data + 0x40);
             byte(s, command_final);
         },
         {Violation::sequence_broken, Violation::sequence_broken}},
        {"a blank check without its end address",
         [&](Steps& s, std::uint32_t data) {
             s.blank_check(data, data + 0x3F);
             // Only the start address is renewed. The end address is still `data + 0x3F` from the
             // first check, one byte below the new start, which accounts for the second expected
             // violation.
             s.write(s.regs.start_address, 4, data + 0x40);
             byte(s, command_blank_check);
             byte(s, command_final);
         },
         // and the end address left from before lies below the start
         {Violation::sequence_broken, Violation::request_refused}},
    };
    for (const Model* model : both_kinds) {
        for (const AddressCase& c : cases) {
            SCOPED_TRACE(testing::Message() << model->name << ": " << c.name);
            // A new chip for each row, so no address or error carries over from the row before.
            Ready r(*model);
            c.act(r.steps, model->data_flash_at);
            // The rows end in raw command bytes, which do not wait as `erase` and `blank_check`
            // do.
            r.steps.wait_ready();
            EXPECT_EQ(r.chip.violation_kinds(), c.kinds);
        }
    }
}

}  // namespace
}  // namespace orvel::chips::sequencer::test
