// SPDX-License-Identifier: Apache-2.0
// Register steps as the low-power flash driver makes them, played straight
// on the chip model's bus.
#pragma once

#include <cstdint>
#include <optional>

#include "chips/low_power/low_power_chip.hpp"
#include "chips/low_power/registers.hpp"

namespace orvel::chips::low_power::test {

inline constexpr std::uint32_t keyed(std::uint8_t key, std::uint8_t low) { return std::uint32_t{key} << 8 | low; }

constexpr double microseconds_of(emu::Picoseconds time) {
    return static_cast<double>(time) / emu::kPicosecondsPerMicrosecond;
}

struct Steps {
    LpChip& chip;
    // The FISR figure set_clock_figure gave; enter() writes it again in the
    // P/E mode, where the controller takes it.
    std::optional<std::uint8_t> figure{};

    // Lets `us` microseconds of emulated time pass, as a driver's wait does.
    void wait(double us) {
        chip.emulated_time()->advance(static_cast<emu::Picoseconds>(us * emu::kPicosecondsPerMicrosecond));
    }
    // What the controller asks after each step, and a change of the P/E mode.
    static constexpr double read_mode_settling_us = microseconds_of(ControllerTiming{}.read_mode_settling);
    static constexpr double pe_mode_settling_us = microseconds_of(ControllerTiming{}.pe_mode_settling);
    static constexpr double data_flash_entry_us = microseconds_of(ControllerTiming{}.data_flash_entry);
    static constexpr double pe_mode_change_us = microseconds_of(ControllerTiming{}.pe_mode_change);
    static constexpr double done_flag_drop_us = microseconds_of(ControllerTiming{}.done_flag_drop);
    static constexpr double poll_pass_us = 0.1;

    std::uint32_t read(const Register& reg, unsigned width) { return chip.read(reg.address, width); }
    void write(const Register& reg, unsigned width, std::uint32_t value) { chip.write(reg.address, width, value); }
    std::uint16_t errors() { return static_cast<std::uint16_t>(read(ERROR_STATUS, 2)); }

    void sequence(std::uint8_t fpmcr) {
        write(MODE_KEY, 1, fpmcr_unlock_key);
        write(FPMCR, 1, fpmcr);
        write(FPMCR, 1, static_cast<std::uint8_t>(~fpmcr));
        write(FPMCR, 1, fpmcr);
    }

    void read_mode() {
        sequence(fpmcr_read);
        wait(read_mode_settling_us);
        write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
        wait(pe_mode_change_us);
    }

    // Through read mode into the P/E mode of code flash, data flash or (with
    // FASR) the configuration area.
    void enter(std::uint16_t mode, bool config_area = false) {
        read_mode();
        if (mode == data_pe_mode || config_area) write(DFLCTL, 1, 1);
        write(PE_MODE, 2, keyed(pe_mode_key, static_cast<std::uint8_t>(mode)));
        if (mode == data_pe_mode) wait(data_flash_entry_us);
        sequence(mode == data_pe_mode ? fpmcr_data_pe : fpmcr_code_pe);
        wait(pe_mode_change_us);
        write(FASR, 1, config_area ? 1 : 0);
        if (figure) write(FISR, 1, *figure);
    }

    void range(std::uint32_t start, std::uint32_t end) {
        write(START_LOW, 2, start & 0xFFFF);
        write(START_HIGH, 2, start >> 16);
        write(END_LOW, 2, end & 0xFFFF);
        write(END_HIGH, 2, end >> 16);
    }

    // Bounded, unlike the driver's: an operation that never completes ends
    // the wait. Each read takes the time of a pass of a driver's poll.
    bool wait_status(std::uint8_t bit, bool set, int reads = 100) {
        while (reads-- > 0) {
            if (((read(OPERATION_STATUS, 1) & bit) != 0) == set) return true;
            wait(poll_pass_us);
        }
        return false;
    }

    // The handshake of a command register, `done` its status bit; the error
    // status after it.
    std::uint16_t handshake(const Register& command_register, std::uint8_t done, std::uint8_t code) {
        write(command_register, 1, command_start | code);
        wait_status(done, true);
        write(command_register, 1, code);
        write(command_register, 1, 0x00);
        wait_status(done, false);
        return errors();
    }

    std::uint16_t command(std::uint8_t code) { return handshake(COMMAND, operation_done, code); }
    std::uint16_t extra_command(std::uint8_t code) { return handshake(EXTRA_COMMAND, extra_operation_done, code); }

    void data(std::uint32_t word) {
        write(DATA_LOW, 2, word & 0xFFFF);
        write(DATA_HIGH, 2, word >> 16);
    }

    void reset() {
        write(FLASH_RESET, 1, 1);
        write(FLASH_RESET, 1, 0);
    }

    // FISR carrying the figure of the default 8 MHz clock, from the next
    // P/E mode entry on (and at once when in a P/E mode).
    void set_clock_figure(std::uint8_t clock_figure = 7) {
        figure = clock_figure;
        write(FISR, 1, clock_figure);
    }
};

}  // namespace orvel::chips::low_power::test
