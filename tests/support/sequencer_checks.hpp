// SPDX-License-Identifier: Apache-2.0
// What the image tests of the two flash-sequencer drivers (high-performance
// and mid-range) check alike through the sequencer's command log: the full
// cycle's sample pages, the fault sweeps and the write units of ProgramPage.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "call_recording.hpp"
#include "chips/sequencer/registers.hpp"
#include "chips/sequencer/sequencer_chip.hpp"
#include "fault_sweep.hpp"
#include "padding_checks.hpp"
#include "region_cycle.hpp"

namespace orvel::testing {

// The image tests' chips show the sequencer busy for a status read after
// every command and the data buffer full after every halfword, so that an
// image that skips a ready or buffer wait meets a busy sequencer.
template <typename Config>
Config busy_after_each_command(Config config) {
    config.sequencer_timing.ready_after_reads = 1;
    config.sequencer_timing.buffer_free_after_reads = 1;
    return config;
}

// Polls that end after a set number of reads rather than a set time: two
// runs then match read for read whatever the code's placement or core, which
// change how a lower bound of time adds up. The MOCO start-up, which no
// driver polls, keeps its time.
template <typename Config>
void polls_counted_in_reads(Config& config) {
    config.clock_timing.hoco_start_up = 0;
    config.clock_timing.hoco_stable_after_reads = 2;
    config.clock_timing.mode_transition = 0;
    config.clock_timing.mode_done_after_reads = 2;
    config.sequencer_timing.pe_mode_change = 0;
}

// First and last page, and for code flash the pages on either side of the
// change from 8 KB to 32 KB blocks.
inline CycleSamples sequencer_samples(const FlashDevice& record) {
    if (record.szPage == 0x2000) return first_last_and(record, {record.DevAdr + 0xE000, record.DevAdr + 0x10000});
    return first_last_and(record);
}

// The full cycle; a configuration area is never erased, so its sector
// erases issue no command.
inline void run_sequencer_full_cycle(target::Rig& rig, const chips::sequencer::SequencerChip& chip) {
    run_full_cycle(rig, sequencer_samples(rig.record()), [&] {
        if (rig.record().szPage == 0x10) {
            EXPECT_TRUE(chip.commands().empty()) << "configuration areas are never erased";
        }
    });
}

// A second Init without UnInit, after the system clock was left on a code
// the driver cannot decode and MOCO stopped: it must still wait at the
// figure of the chip's fastest clock (`fastest`, named on failure), so the
// chip sees no violation. `rig` has had one Init that changed to MOCO.
inline void check_second_init_waits_at_the_fastest_figure(target::Rig& rig, const char* fastest) {
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    rig.chip().write(chips::sequencer::SCKSCR.address, 2, 6);
    rig.chip().write(chips::sequencer::MOCOCR.address, 1, 1);
    ASSERT_EQ(rig.chip().violations(), std::vector<std::string>{});
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{}) << "MOCO waited for at " << fastest;
}

// Two Inits without UnInit between them, on a chip whose first Init changes
// the system clock to HOCO: the second saves the settings the first left, so
// UnInit leaves HOCO running the system.
inline void check_second_init_saves_the_changed_settings(target::Rig& rig) {
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig.uninit(), 0));
    EXPECT_EQ(rig.chip().read(chips::sequencer::SCKSCR.address, 1), 0u) << "HOCO, as the first Init left it";
}

// An Init at `clk` that changes the clock leaves SCKDIVCR as `changed` (the
// flash and system clock dividers cleared, the others kept); UnInit puts it
// back as `before`; neither is a violation.
inline void check_init_dividers_and_their_restore(target::Rig& rig, std::uint32_t clk, std::uint32_t changed,
                                                  std::uint32_t before) {
    ASSERT_TRUE(returned(rig.init(clk), 0));
    EXPECT_EQ(rig.chip().read(chips::sequencer::SCKDIVCR.address, 4), changed);
    ASSERT_TRUE(returned(rig.uninit(), 0));
    EXPECT_EQ(rig.chip().read(chips::sequencer::SCKDIVCR.address, 4), before);
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
}

// UnInit after an erase of `erased` returns only in read mode, however long
// the sequencer takes to reach it: `read_at` may then be read at once.
inline void check_uninit_returns_in_read_mode(target::Rig& rig, std::uint32_t erased, std::uint32_t read_at) {
    ASSERT_TRUE(returned(rig.init(main_oscillator_hz), 0));
    ASSERT_TRUE(returned(rig.erase_sector(erased), 0));
    ASSERT_TRUE(returned(rig.uninit(), 0));
    EXPECT_TRUE(rig.chip().read_of_closed_memory(read_at));
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
}

// BlankCheck of the 64 data flash bytes at `at`: one blank check command of
// the sequencer over exactly them, whatever value is given, the sequencer
// left in data flash P/E mode; and 1 once the byte at `written` is not erased.
inline void check_data_flash_blank_check_asks_the_sequencer(target::Rig& rig,
                                                           const chips::sequencer::SequencerChip& chip,
                                                           std::uint32_t at, std::uint32_t written) {
    EXPECT_TRUE(returned(rig.blank_check(at, 0x40, 0x00), 0)) << "the value given is not used";
    ASSERT_EQ(chip.commands().size(), 1u);
    EXPECT_EQ(chip.commands()[0].kind, chips::sequencer::CommandKind::blank_check);
    EXPECT_EQ(chip.commands()[0].address, at);
    EXPECT_EQ(chip.commands()[0].end_address, at + 0x3F);
    EXPECT_EQ(chip.pe_mode(), chips::data_pe_mode) << "left in data flash P/E mode";

    rig.chip().flash(written, 1)[0] = 0x12;
    EXPECT_TRUE(returned(rig.blank_check(at, 0x40), 1));
}

// Where a sequencer driver's exercise works: a code flash block (and the
// next, blank-checked), a data flash block and a configuration area unit.
struct SequencerExercise {
    std::uint32_t code;
    std::uint32_t data;
    std::uint32_t config;
    bool erase_chip = true;
};

// A bit of everything a sequencer driver does, recorded over the two code
// flash blocks: for comparing builds and placements call for call.
inline Recording record_sequencer_exercise(target::Rig& rig, const SequencerExercise& at) {
    return record_calls(rig, {at.code, 0x4000}, [&](const NoteCall& note) {
        const auto page = random_bytes(0x2000, 21);
        note(rig.init(main_oscillator_hz));
        note(rig.erase_sector(at.code));
        note(rig.program_page(at.code, page));
        note(rig.verify(at.code, page));
        note(rig.blank_check(at.code + 0x2000, 0x2000));
        note(rig.erase_sector(at.data));
        note(rig.program_page(at.data, {page.data(), 0x40}));
        note(rig.blank_check(at.data + 0x40, 0x40));
        note(rig.program_page(at.config, {page.data(), 0x10}));
        note(rig.verify(at.config, {page.data(), 0x10}));
        if (at.erase_chip) note(rig.erase_chip());
        note(rig.uninit());
    });
}

// The writes of read mode to the P/E mode entry register in the chip's trace.
inline unsigned read_mode_entries(const chips::sequencer::SequencerChip& chip) {
    unsigned entries = 0;
    for (const auto& access : chip.trace().accesses()) {
        if (access.kind == chips::AccessKind::write && access.address == chip.sequencer_registers().pe_mode.address &&
            (access.value & 0xFF) == 0) {
            ++entries;
        }
    }
    return entries;
}

// Each try with errors and commands cleared, under its own fault plan.
inline FaultRig sequencer_fault_rig(target::Rig& rig, chips::sequencer::SequencerChip& chip) {
    return {rig,
            [&chip](const chips::FaultPlan& plan) {
                chip.clear_errors();
                chip.clear_commands();
                chip.set_fault_plan(plan);
            },
            [&chip] { return chip.commands().size(); }};
}

// The EraseChip sweep, the block that failed with the erase error not carried out.
inline void sweep_sequencer_erase_chip_failures(target::Rig& rig, chips::sequencer::SequencerChip& chip,
                                                std::uint32_t blocks, const std::vector<std::uint32_t>& refused_at) {
    sweep_erase_chip_failures(sequencer_fault_rig(rig, chip), blocks, refused_at,
                              [&chip] { ASSERT_FALSE(chip.commands().back().carried_out); });
}

// EraseSector of `sector` under an erase error, an illegal state and an
// access error fails each time; after the erase error the driver reports it
// without reading the access status register (`access_status_address`) of
// the error check.
inline void check_erase_sector_faults(target::Rig& rig, chips::sequencer::SequencerChip& chip, std::uint32_t sector,
                                      std::uint32_t access_status_address) {
    const FaultRig faulty = sequencer_fault_rig(rig, chip);
    faulty.start_over({.erase_error_at = 1});
    const std::size_t from = chip.trace().accesses().size();
    EXPECT_TRUE(returned(rig.erase_sector(sector), 1));
    const auto accesses = chip.trace().accesses();
    for (std::size_t i = from; i < accesses.size(); ++i) {
        EXPECT_NE(accesses[i].address, access_status_address) << "no error check after an erase error";
    }
    faulty.start_over({.illegal_state_at = 1});
    EXPECT_TRUE(returned(rig.erase_sector(sector), 1));
    faulty.start_over({.access_error_at = 1});
    EXPECT_TRUE(returned(rig.erase_sector(sector), 1));
}

// A ProgramPage that failed with the program error reports it at once, by
// that bit, as an EraseSector does its erase error: after the failing unit's
// final command byte the call reads no access status (the error check).
inline void expect_program_error_reported_at_once(const chips::sequencer::SequencerChip& chip) {
    const auto accesses = chip.trace().accesses();
    const chips::sequencer::SequencerRegisters& regs = chip.sequencer_registers();
    const auto is_final = [&](const chips::RegisterAccess& a) {
        return a.kind == chips::AccessKind::write && a.address == regs.command_area.address && a.width == 1 &&
               a.value == chips::sequencer::command_final;
    };
    const auto last_final = std::find_if(accesses.rbegin(), accesses.rend(), is_final);
    ASSERT_NE(last_final, accesses.rend()) << "no command was issued";
    for (auto after = accesses.rbegin(); after != last_final; ++after) {
        EXPECT_NE(after->address, regs.access_status.address) << "no error check after a program error";
    }
}

// One command of `kind` a write unit of `padded`, the first at `first_address`.
inline void expect_unit_commands(const chips::sequencer::SequencerChip& chip, chips::sequencer::CommandKind kind,
                                 std::uint32_t first_address, std::uint32_t unit,
                                 const std::vector<std::uint8_t>& padded) {
    const auto commands = chip.commands();
    ASSERT_EQ(commands.size(), padded.size() / unit);
    for (std::uint32_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].kind, kind) << "command " << i;
        EXPECT_EQ(commands[i].address, first_address + i * unit) << "command " << i;
        const std::vector<std::uint8_t> data(padded.begin() + i * unit, padded.begin() + (i + 1) * unit);
        EXPECT_EQ(commands[i].data, data) << "command " << i;
    }
}

// A ProgramPage of `size` bytes at `address`, in `commands` commands of
// `unit` bytes each, the first at `first_sequencer_address` (where the chip
// addresses the region apart from the memory map), in P/E mode `pe_mode`.
struct WriteUnitCase {
    const char* name;
    const char* deliverable;
    std::uint32_t address;
    std::uint32_t size;
    chips::sequencer::CommandKind kind;
    std::uint32_t commands;
    std::uint32_t unit;
    std::uint32_t first_sequencer_address;
    std::uint16_t pe_mode;
};

inline void PrintTo(const WriteUnitCase& c, std::ostream* out) { *out << c.name; }

// The case on an initialised rig: the commands carry the data and then the
// 0xFF padding of a short last unit, which the caller's buffer and the flash
// hold too.
inline void check_write_units(target::Rig& rig, const chips::sequencer::SequencerChip& chip, const WriteUnitCase& c) {
    const auto data = random_bytes(c.size, c.address);
    ASSERT_TRUE(returned(rig.program_page(c.address, data), 0));
    const auto padded = padded_to_units(data, c.commands, c.unit);
    expect_unit_commands(chip, c.kind, c.first_sequencer_address, c.unit, padded);
    EXPECT_EQ(chip.pe_mode(), c.pe_mode);
    expect_padded_in_buffer_and_flash(rig, c.address, padded);
    EXPECT_EQ(chip.violations(), std::vector<std::string>{});
}

}  // namespace orvel::testing
