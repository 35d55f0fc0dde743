// Register steps as the mid-range flash driver makes them, played straight on
// the chip model's bus.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chips/mr/mr_chip.hpp"
#include "chips/mr/registers.hpp"

namespace orvel::chips::mr::test {

// The key goes in the high byte and the value in the low byte, so one halfword write carries both:
// keyed(0xAA, 0x00) is 0xAA00.
inline constexpr std::uint32_t keyed(std::uint8_t key, std::uint8_t low) { return std::uint32_t{key} << 8 | low; }

// Holds a reference, so the chip must outlive the steps.
struct Steps {
    MrChip& chip;

    std::uint32_t read(const Register& reg, unsigned width) { return chip.read(reg.address, width); }
    void write(const Register& reg, unsigned width, std::uint32_t value) { chip.write(reg.address, width, value); }
    std::uint32_t status() { return read(FLASH_STATUS, 4); }

    // FPCKAR, P/E entry unprotected (where the chip has FMEPROT) and permitted,
    // for a flash clock of `mhz`.
    void permit(std::uint8_t mhz = 8) {
        // On a chip without FMEPROT this write would hit an address with no register and leave a
        // stop reason.
        if (chip.traits().has_fmeprot) write(FMEPROT, 2, keyed(fmeprot_key, 0x00));
        write(FWEPROR, 1, fwepror_permitted);
        write(FPCKAR, 2, keyed(fpckar_key, mhz));
    }

    void enter(std::uint16_t mode) {
        // Goes through a low byte of 0 before the wanted mode. The cast keeps just the low byte of
        // `mode`, as the high byte belongs to the key.
        write(PE_MODE, 2, keyed(pe_mode_key, 0x00));
        write(PE_MODE, 2, keyed(pe_mode_key, static_cast<std::uint8_t>(mode)));
    }

    // Bounded, unlike the driver's: a sequencer that never gets ready ends the wait.
    bool wait_ready(int reads = 100) {
        // Makes at most `reads` status reads; with 0 it returns false without touching the chip.
        while (reads-- > 0)
            if ((status() & status_ready) != 0) return true;
        return false;
    }

    void erase(std::uint32_t sequencer_address) {
        write(START_ADDRESS, 4, sequencer_address);
        write(COMMAND_AREA, 1, command_block_erase);
        write(COMMAND_AREA, 1, command_final);
        // The result is dropped, so a caller who cares about a timeout or an error must look at
        // the status afterwards.
        wait_ready();
    }

    void program(std::uint32_t sequencer_address, std::span<const std::uint8_t> data) {
        write(START_ADDRESS, 4, sequencer_address);
        write(COMMAND_AREA, 1, command_program);
        write(COMMAND_AREA, 1, static_cast<std::uint32_t>(data.size() / 2));
        // Comparing i + 1 with the size keeps an empty span from wrapping around, and an odd last
        // byte is not sent.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            write(COMMAND_AREA, 2, std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8);
            // The reads themselves let the model free its buffer, so the next halfword is not
            // refused.
            while ((status() & status_buffer_full) != 0) {
            }
        }
        write(COMMAND_AREA, 1, command_final);
        wait_ready();
    }

    void config_program(std::uint32_t address, std::span<const std::uint8_t> data) {
        write(START_ADDRESS, 4, address);
        write(COMMAND_AREA, 1, command_config_program);
        // The count is a constant and does not follow `data`, so callers must pass 16 bytes for a
        // valid command.
        write(COMMAND_AREA, 1, config_program_halfwords);
        for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            write(COMMAND_AREA, 2, std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8);
        write(COMMAND_AREA, 1, command_final);
        wait_ready();
    }

    // True when the sequencer reports the range blank.
    bool blank_check(std::uint32_t first, std::uint32_t last) {
        // `last` is the address of the final byte checked, not one past it.
        write(START_ADDRESS, 4, first);
        write(END_ADDRESS, 4, last);
        write(COMMAND_AREA, 1, command_blank_check);
        write(COMMAND_AREA, 1, command_final);
        wait_ready();
        // This looks at the blank bit alone; whether the check was refused shows in `status()`.
        return (read(BLANK_STATUS, 1) & not_blank) == 0;
    }
};

// Bytes rise by 7 modulo 256. As 7 is odd, 256 bytes pass before one repeats, so swapped or
// shifted data shows up in a comparison.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 0x11) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Code 0 gives 0xFFFFF9FF, and code 3 gives all ones, the same as an erased word.
inline constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFFF9FFu | field << 9; }

}  // namespace orvel::chips::mr::test
