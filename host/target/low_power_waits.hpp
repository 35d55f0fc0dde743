// SPDX-License-Identifier: Apache-2.0
// The busy waits of the low-power driver, measured in emulated time on the
// shipped images: each is found in a call's register trace between the two
// accesses it separates. The benchmark's wait table and the image tests both
// measure here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/access_trace.hpp"
#include "chips/low_power/clock_generator.hpp"
#include "emulator/algorithm_host.hpp"

namespace orvel::target {

// What a wait of the low-power driver is for, by the access it follows.
enum class LowPowerWaitKind : std::uint8_t {
    moco_start_up,     // after MOCOCR := 0, before MOCO is used
    read_mode,         // after the FPMCR sequence of read mode, before the entry register
    pe_mode,           // after the FPMCR sequence of a P/E mode, before the entry register is read
    data_flash_entry,  // after the entry register takes data flash P/E mode, before the FPMCR sequence
};

inline constexpr LowPowerWaitKind all_low_power_wait_kinds[] = {
    LowPowerWaitKind::moco_start_up, LowPowerWaitKind::read_mode, LowPowerWaitKind::pe_mode,
    LowPowerWaitKind::data_flash_entry};

// What the wait must last, in microseconds.
double asked_microseconds(LowPowerWaitKind kind);
// "MOCO start-up", "read mode", ...
std::string_view describe(LowPowerWaitKind kind);

// One wait as a trace shows it.
struct LowPowerWait {
    LowPowerWaitKind kind;
    emu::Picoseconds at_least;  // time that surely passed between its two accesses
    emu::Picoseconds at_most;   // the most that can have passed between them
};

// Every wait in the accesses of one call, in order.
std::vector<LowPowerWait> find_low_power_waits(std::span<const chips::RegisterAccess> accesses);

// A clock setting of a low-power chip as Init meets it, and the `clk` the host passes.
struct LowPowerClockSetting {
    std::string id;    // "Hoco48": a name for test cases
    std::string name;  // "fastest kept: HOCO 48 MHz"
    chips::low_power::ClockRegisters clock;
    std::uint32_t ofs1;         // its HOCO field
    std::uint32_t main_osc_hz;  // the main oscillator's frequency
    std::uint32_t clk;          // what the host passes to Init
    // The waits ("Init: MOCO start-up"; "*", every one) that last at most
    // about three times what they must: those at the chip's fastest clock, and
    // the long ones where the driver holds the figure of the clock they run at.
    std::vector<std::string> at_most_thrice;
};

// From the slowest to the fastest clock: the sub-clock, the slowest clock
// kept for programming, the clock at reset, an unknown clock, the fastest
// clock kept, the fastest main oscillator and the fastest HOCO.
const std::vector<LowPowerClockSetting>& low_power_clock_settings();

// One call of a measured session and the waits it made.
struct MeasuredCall {
    std::string call;  // "Init", "BlankCheck (code flash)", ...
    emu::CallResult result;
    std::vector<LowPowerWait> waits;
};

struct MeasuredSession {
    std::vector<MeasuredCall> calls;
    std::vector<std::string> violations;  // what the chip refused
};

// Init, a blank check of code flash and of data flash, Verify and UnInit with
// `deliverable`'s image (a low-power one) on its chip at `setting`.
MeasuredSession measure_low_power_session(const catalogue::Deliverable& deliverable,
                                          const std::filesystem::path& flash_dir,
                                          const LowPowerClockSetting& setting);

}  // namespace orvel::target
