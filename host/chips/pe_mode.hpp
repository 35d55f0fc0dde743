// SPDX-License-Identifier: Apache-2.0
// The flash P/E mode entry register, alike on every chip kind: written with
// its key in the high byte and a mode in the low byte, and a P/E mode is left
// only through read mode. What else a chip asks before a mode is entered is
// its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chips/chip_model.hpp"
#include "chips/clock_parts.hpp"
#include "drivers/common/pe_mode_entry.hpp"

namespace orvel::chips {

inline constexpr std::uint8_t pe_mode_key = chip_registers::pe_mode_entry::KEY;

// Modes, as written (low byte) and read back (drivers/common/pe_mode_entry.hpp).
inline constexpr std::uint16_t read_mode = chip_registers::pe_mode_entry::Modes::READ_MODE;
inline constexpr std::uint16_t code_pe_mode = chip_registers::pe_mode_entry::Modes::CODE_FLASH_PE;
inline constexpr std::uint16_t data_pe_mode = chip_registers::pe_mode_entry::Modes::DATA_FLASH_PE;

// "read mode", "code flash P/E mode", "data flash P/E mode"; any other value
// by its figure.
std::string pe_mode_name(std::uint16_t mode);

class PeModeEntry {
public:
    // `unit` names the flash unit in messages ("sequencer", "controller").
    // A change of mode takes `change_time`: until then the register reads
    // back the mode before it, and a further write is refused.
    PeModeEntry(std::string_view unit, ViolationLog& violations, const emu::EmulatedTime& time,
                emu::Picoseconds change_time)
        : unit_(unit), violations_(violations), change_(time, change_time) {}

    // The mode written last, which is in force once the change is done.
    std::uint16_t mode() const { return mode_; }
    bool changing() const { return !change_.done(); }
    // What the register reads: the mode before the change while it runs.
    std::uint16_t read_back() const { return changing() ? previous_ : mode_; }
    // Read mode, settled: the arrays can be read.
    bool in_read_mode() const { return mode_ == read_mode && !changing(); }

    // Why a write cannot be taken now: `busy`, the unit cannot change mode at
    // all; `entry_refused`, it may not enter a P/E mode from read mode.
    struct Hold {
        std::optional<std::string> busy;
        std::optional<std::string> entry_refused;
    };

    // One write of the register; a refused one is a line in the log. Returns
    // whether it was taken (a write of the mode in force included).
    bool write(std::uint32_t value, const Hold& hold);

private:
    void change_to(std::uint16_t mode);

    std::string_view unit_;
    ViolationLog& violations_;
    Settling change_;
    std::uint16_t mode_ = read_mode;
    std::uint16_t previous_ = read_mode;
};

}  // namespace orvel::chips
