// SPDX-License-Identifier: Apache-2.0
// Emulated time: a lower bound of the time the same code takes on silicon.
//
// Every instruction is charged the fewest core cycles it can take on the
// image's core (one cycle; half a cycle on a dual-issue core), at the core
// clock that the chip's clock registers select while it runs. Wait states,
// stalls and slower instructions only add to real time, so a wait that lasts
// long enough here lasts long enough on any chip of that kind.
//
// The emulator charges code a block at a time, and a register access inside
// a block is not placed within it. So the clock gives two readings: the
// earliest the present instant can be (the start of the running block, the
// blocks before it charged at the fastest clock each ran at) and the latest
// (the end of the running block at the slowest clock it has run at). An event
// is stamped with the latest reading and a deadline checked against the
// earliest: the time between two accesses is never over-estimated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvel::emu {

// Picoseconds: 2^64 ps is more than 200 days of emulated time.
using Picoseconds = std::uint64_t;
inline constexpr Picoseconds kPicosecondsPerMicrosecond = 1'000'000;
inline constexpr Picoseconds kPicosecondsPerSecond = 1'000'000'000'000;

// "12.345 µs", "3.000 ms", "1.500 s": emulated time for people.
inline std::string format_time(Picoseconds time) {
    constexpr Picoseconds per_ms = kPicosecondsPerSecond / 1000;
    char text[32];
    const double ps = static_cast<double>(time);
    if (time < per_ms)
        std::snprintf(text, sizeof text, "%.3f \u00b5s", ps / kPicosecondsPerMicrosecond);
    else if (time < kPicosecondsPerSecond)
        std::snprintf(text, sizeof text, "%.3f ms", ps / per_ms);
    else
        std::snprintf(text, sizeof text, "%.3f s", ps / kPicosecondsPerSecond);
    return text;
}

class EmulatedTime {
public:
    // The core clock from now on; 0 (no source) keeps the last one, since a
    // core without a clock runs no instruction to charge.
    void set_core_clock(std::uint64_t hz) {
        if (hz == 0 || hz == clock_hz_) return;
        clock_hz_ = hz;
        slowest_in_block_ = std::min(slowest_in_block_, hz);
        fastest_in_block_ = std::max(fastest_in_block_, hz);
        if (slowest_in_block_ != fastest_in_block_) segment_room_ = 0;  // the next block settles
    }
    std::uint64_t core_clock_hz() const { return clock_hz_; }

    // A block of code starts that takes at least `half_cycles` half cycles.
    void begin_block(std::uint64_t half_cycles) {
        if (begin_block_at_one_clock(half_cycles)) return;
        settle();
        block_half_cycles_ = half_cycles;
    }
    // begin_block in the usual case, one clock throughout and room in the
    // segment; false, having done nothing, otherwise.
    bool begin_block_at_one_clock(std::uint64_t half_cycles) {
        if (segment_half_cycles_ >= segment_room_) return false;
        segment_half_cycles_ += block_half_cycles_;
        block_half_cycles_ = half_cycles;
        return true;
    }
    // Charges the running block; called when a run of the core ends.
    void settle() {
        segment_start_ = earliest_of_segment();
        segment_start_ += block_half_cycles_ * kPicosecondsPerSecond / (2 * fastest_in_block_);
        segment_half_cycles_ = 0;
        block_half_cycles_ = 0;
        segment_hz_ = slowest_in_block_ = fastest_in_block_ = clock_hz_;
        segment_room_ = kSegmentLimit;
    }

    // Lets `duration` pass with no code running, as a test that steps a
    // chip's registers by hand waits between two of its steps.
    void advance(Picoseconds duration) {
        settle();
        segment_start_ += duration;
    }

    Picoseconds earliest() const { return earliest_of_segment(); }
    Picoseconds latest() const {
        const std::uint64_t divisor = 2 * slowest_in_block_;
        return earliest() + (block_half_cycles_ * kPicosecondsPerSecond + divisor - 1) / divisor;
    }
    // Time that has surely passed since an event stamped `at` with latest().
    Picoseconds since(Picoseconds at) const {
        const Picoseconds now = earliest();
        return now > at ? now - at : 0;
    }

private:
    // Blocks run at one clock are summed in half cycles and turned into time
    // when asked, a division per question rather than per block; a segment
    // is closed before the product could overflow.
    static constexpr std::uint64_t kSegmentLimit = 1'000'000;
    Picoseconds earliest_of_segment() const {
        return segment_start_ + segment_half_cycles_ * kPicosecondsPerSecond / (2 * segment_hz_);
    }

    std::uint64_t clock_hz_ = 8'000'000;
    std::uint64_t segment_hz_ = clock_hz_;
    std::uint64_t slowest_in_block_ = clock_hz_;
    std::uint64_t fastest_in_block_ = clock_hz_;
    std::uint64_t block_half_cycles_ = 0;
    std::uint64_t segment_half_cycles_ = 0;
    // kSegmentLimit while the running block has run at one clock, else 0:
    // what the usual case of begin_block asks in one comparison.
    std::uint64_t segment_room_ = kSegmentLimit;
    Picoseconds segment_start_ = 0;
};

}  // namespace orvel::emu
