// SPDX-License-Identifier: Apache-2.0
// Clock generator, operating mode control and register write protection of
// the low-power chips: the registers the flash driver saves, switches and
// restores, the system clock they give, and whether the flash may be
// programmed at that clock in the present mode. Built of the shared clock
// parts; what is the low-power chips' own is their clock sources, the system
// divider and the mode maxima.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/clock_parts.hpp"
#include "chips/register.hpp"

namespace orvel::chips::low_power {

// Register values at power-on. The defaults: system clock from MOCO,
// undivided (8 MHz), HOCO stopped, operating mode 0, clock registers protected.
struct ClockRegisters {
    std::uint16_t prcr = 0x0000;
    std::uint8_t sckscr = 1;
    std::uint32_t sckdivcr = 0;
    std::uint8_t hococr = 1;
    std::uint8_t mococr = 0;
    std::uint8_t opccr = 0;
    std::uint8_t sopccr = 0;

    friend bool operator==(const ClockRegisters&, const ClockRegisters&) = default;
};

struct ClockTiming {
    emu::Picoseconds moco_start_up = 1 * emu::kPicosecondsPerMicrosecond;
    emu::Picoseconds hoco_start_up = 50 * emu::kPicosecondsPerMicrosecond;
    emu::Picoseconds mode_transition = 30 * emu::kPicosecondsPerMicrosecond;  // OPCCR, SOPCCR
    std::uint32_t hoco_stable_after_reads = 0;   // and at least these flag reads show HOCO unstable after a start
    std::uint32_t opccr_done_after_reads = 0;    // and these OPCCR reads the transition bit after a write
    std::uint32_t sopccr_done_after_reads = 0;   // the same for SOPCCR
};

class ClockGenerator {
public:
    // `ofs1` is the option setting word as the chip read it at reset: its
    // HOCO field stays in force whatever later happens to the flash word.
    ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, std::uint32_t ofs1, ClockTiming timing,
                   const emu::EmulatedTime& time, ViolationLog& violations);

    std::uint32_t read(const Register& reg);
    void write(const Register& reg, std::uint32_t value);

    // The registers as they stand (transition bits aside).
    ClockRegisters registers() const;

    // The system clock the registers give now; nothing when they select no usable source.
    std::optional<std::uint64_t> system_clock_hz() const;

    // Every reason the present setting forbids flash programming, one line each.
    std::vector<ChipFault> programming_faults() const;

    // The operating mode transition in progress, if any ("an OPCCR mode
    // transition is in progress").
    std::optional<std::string> mode_transition() const;

    // The fastest the core may run in an OPCCR operating mode.
    static std::uint64_t core_maximum_hz(std::uint8_t mode);

private:
    ClockSource system_source() const;
    // After a write that may change the clock or the mode: the core clock
    // within the mode's maximum.
    void check_core_clock(const std::string& change);

    WriteProtection protection_;
    Oscillators oscillators_;
    std::uint32_t sckdivcr_;
    ModeRegister opccr_;
    ModeRegister sopccr_;
    std::uint32_t main_osc_hz_;
    std::uint32_t ofs1_;
    ViolationLog& violations_;
};

}  // namespace orvel::chips::low_power
