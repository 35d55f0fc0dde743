// SPDX-License-Identifier: Apache-2.0
// Register steps as the high-performance and mid-range flash drivers make
// them, played straight on a chip model's bus, and the chip models that the
// cases shared by both run on.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "chips/high_performance/high_performance_chip.hpp"
#include "chips/mid_range/mid_range_chip.hpp"
#include "chips/sequencer/sequencer_chip.hpp"

namespace orvel::chips::sequencer::test {

inline constexpr std::uint32_t keyed(std::uint8_t key, std::uint8_t low) { return std::uint32_t{key} << 8 | low; }

struct Steps {
    SequencerChip& chip;
    const SequencerRegisters& regs = chip.sequencer_registers();

    std::uint32_t read(const Register& reg, unsigned width) { return chip.read(reg.address, width); }
    void write(const Register& reg, unsigned width, std::uint32_t value) { chip.write(reg.address, width, value); }
    std::uint32_t status() { return read(regs.flash_status, 4); }

    // FCKMHZ (where the chip has it), FPCKAR, P/E entry unprotected (where the
    // chip has FMEPROT) and permitted, for a flash clock of `mhz`.
    void permit(std::uint8_t mhz = 8) {
        if (regs.fckmhz) write(*regs.fckmhz, 1, mhz);
        if (regs.fmeprot) write(*regs.fmeprot, 2, keyed(fmeprot_key, 0x00));
        write(regs.fwepror, 1, fwepror_permitted);
        write(regs.fpckar, 2, keyed(fpckar_key, mhz));
    }

    // Emulated time passes, as it would while a driver waits or polls.
    void pass(emu::Picoseconds duration) { chip.emulated_time()->advance(duration); }

    // HOCO started, then the oscillator stable flags read `polls` times 65 µs
    // apart, as the drivers poll them.
    std::vector<std::uint32_t> start_hoco_and_poll(int polls) {
        write(HOCOCR, 1, 0);
        std::vector<std::uint32_t> flags;
        for (int i = 0; i < polls; ++i) {
            if (i > 0) pass(65 * emu::kPicosecondsPerMicrosecond);
            flags.push_back(read(OSC_STABLE, 1));
        }
        return flags;
    }

    // Bounded, unlike the driver's: polls the P/E mode entry register until
    // it reads `mode`, a microsecond apart.
    bool wait_mode(std::uint16_t mode, int polls = 100) {
        while (polls-- > 0) {
            if (read(regs.pe_mode, 2) == mode) return true;
            pass(emu::kPicosecondsPerMicrosecond);
        }
        return false;
    }

    // As the drivers enter a mode: through read mode, each change waited for.
    void enter(std::uint16_t mode) {
        write(regs.pe_mode, 2, keyed(pe_mode_key, 0x00));
        wait_mode(read_mode);
        write(regs.pe_mode, 2, keyed(pe_mode_key, static_cast<std::uint8_t>(mode)));
        wait_mode(mode);
    }

    // Bounded, unlike the driver's: a sequencer that never gets ready ends the wait.
    bool wait_ready(int reads = 100) {
        while (reads-- > 0)
            if ((status() & status_ready) != 0) return true;
        return false;
    }

    // A block erase issued, not waited for.
    void issue_erase(std::uint32_t sequencer_address) {
        write(regs.start_address, 4, sequencer_address);
        write(regs.command_area, 1, command_block_erase);
        write(regs.command_area, 1, command_final);
    }

    void erase(std::uint32_t sequencer_address) {
        issue_erase(sequencer_address);
        wait_ready();
    }

    // The start of a write command: its address, the command and the count
    // of halfwords that will follow it.
    void begin_write(std::uint32_t sequencer_address, std::uint32_t command, std::uint32_t halfwords) {
        write(regs.start_address, 4, sequencer_address);
        write(regs.command_area, 1, command);
        write(regs.command_area, 1, halfwords);
    }

    void program(std::uint32_t sequencer_address, std::span<const std::uint8_t> data) {
        begin_write(sequencer_address, command_program, static_cast<std::uint32_t>(data.size() / 2));
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            write(regs.command_area, 2, std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8);
            while ((status() & status_buffer_full) != 0) {
            }
        }
        write(regs.command_area, 1, command_final);
        wait_ready();
    }

    void config_program(std::uint32_t address, std::span<const std::uint8_t> data) {
        begin_write(address, command_config_program, config_program_halfwords);
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            write(regs.command_area, 2, std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8);
        write(regs.command_area, 1, command_final);
        wait_ready();
    }

    // True when the sequencer reports the range blank.
    bool blank_check(std::uint32_t first, std::uint32_t last) {
        write(regs.start_address, 4, first);
        write(regs.end_address, 4, last);
        write(regs.command_area, 1, command_blank_check);
        write(regs.command_area, 1, command_final);
        wait_ready();
        return (read(regs.blank_status, 1) & not_blank) == 0;
    }
};

// Init's switch to HOCO as the drivers make it, and a command at the new
// clock: HOCO stable after its 100 µs start-up, selected, the dividers
// outside `sckdivcr_kept` cleared, then the block at `block` erased; none
// of it a violation. PRCR must be open for the clock registers.
inline void expect_clean_switch_to_hoco_and_erase(Steps& steps, std::uint32_t sckdivcr_kept, std::uint32_t block) {
    EXPECT_THAT(steps.start_hoco_and_poll(3), ::testing::ElementsAre(0u, 0u, hoco_stable));
    steps.write(SCKSCR, 2, 0);
    steps.write(SCKDIVCR, 4, steps.read(SCKDIVCR, 4) & sckdivcr_kept);
    steps.permit(20);
    steps.enter(code_pe_mode);
    steps.erase(block);
    EXPECT_THAT(steps.chip.violations(), ::testing::IsEmpty());
}

inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 0x11) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// The flash byte at `address`, or nullptr where no array has one.
inline std::uint8_t* byte_at(ChipModel& chip, std::uint32_t address) {
    try {
        return chip.flash(address, 1).data();
    } catch (const std::out_of_range&) {
        return nullptr;
    }
}

// One chip variant for the shared cases, and where its arrays lie.
struct Model {
    const char* name;
    std::function<std::unique_ptr<SequencerChip>(const SequencerTiming&)> make_with;
    std::uint32_t code_flash;       // the first code flash byte
    std::uint32_t code_flash_size;  // of the first area
    std::uint32_t data_flash;       // the first data flash byte, as the chip maps it
    std::uint32_t data_flash_at;    // the same, as the sequencer addresses it
    std::uint32_t data_flash_size;
    std::uint32_t config_area;  // the first byte of the code flash configuration area
    const Register& prcr;
    std::uint32_t fpckar_at_power_on;

    std::unique_ptr<SequencerChip> make(const SequencerTiming& timing = {}) const { return make_with(timing); }
};

inline Model high_performance(const char* name, high_performance::HpChipConfig config, std::uint32_t code_flash_size) {
    return {name,
            [config](const SequencerTiming& timing) mutable {
                config.sequencer_timing = timing;
                return std::make_unique<high_performance::HpChip>(config);
            },
            high_performance::code_flash_base, code_flash_size, high_performance::data_flash_base, high_performance::data_flash_base, high_performance::data_flash_size,
            high_performance::code_config_base, high_performance::PRCR, 60};
}

inline Model mid_range(const char* name, mid_range::MrChipConfig config) {
    const mid_range::ChipTraits& traits = mid_range::traits_of(config.kind);
    const std::uint32_t area = config.bank_mode == BankMode::dual ? config.code_flash_size / 2 : config.code_flash_size;
    return {name,
            [config](const SequencerTiming& timing) mutable {
                config.sequencer_timing = timing;
                return std::make_unique<mid_range::MrChip>(config);
            },
            mid_range::code_flash_base, area, traits.data_flash_base, traits.data_flash_sequencer_base, traits.data_flash_size,
            mid_range::config_area_base, mid_range::PRCR, 50};
}

inline const Model hp_linear = high_performance("Holva 1 MB", {}, 0x100000);
inline const Model hp_dual = high_performance("Holva 1 MB dual", {.bank_mode = BankMode::dual}, 0x80000);
inline const Model hp_2m_dual =
    high_performance("Holva 2 MB dual", {.code_flash_size = high_performance::CodeFlashSize::two_mb, .bank_mode = BankMode::dual}, 0xF8000);
inline const Model mardo = mid_range("Mardo 256 KB", {});
inline const Model melko_linear = mid_range("Melko 512 KB", {.kind = mid_range::ChipKind::melko, .code_flash_size = 0x80000});
inline const Model melko_dual =
    mid_range("Melko 1 MB dual", {.kind = mid_range::ChipKind::melko, .code_flash_size = 0x100000, .bank_mode = BankMode::dual});
inline const Model mulvo = mid_range("Mulvo 256 KB", {.kind = mid_range::ChipKind::mulvo_mosna});

// One chip of each kind with FMEPROT, FCKMHZ where it has it: the cases that
// hold on every chip run on these.
inline const Model* const both_kinds[] = {&hp_linear, &mardo};

// A chip with P/E entry permitted and the sequencer in `mode`.
struct Ready {
    std::unique_ptr<SequencerChip> owned;
    SequencerChip& chip;
    Steps steps;

    explicit Ready(const Model& model, std::uint16_t mode = data_pe_mode, const SequencerTiming& timing = {})
        : owned(model.make(timing)), chip(*owned), steps{chip} {
        steps.permit();
        steps.enter(mode);
    }
};

}  // namespace orvel::chips::sequencer::test
