// SPDX-License-Identifier: Apache-2.0
// Pieces the clock generator models are built of: the clock registers and
// frequencies every chip kind shares, register write protection (PRCR), the
// on-chip oscillators with the system clock selector, and an operating mode
// register with its transition bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/register.hpp"
#include "drivers/common/clock_registers.hpp"

namespace orvel::chips {

// Clock registers every chip kind has at the same address and widths (each
// adds its PRCR, SCKSCR and its own), as drivers/common/clock_registers.hpp
// describes them.
namespace clocks = chip_registers::clocks;
inline constexpr Register SCKDIVCR = describe<clocks::SckdivcrRegister>();
inline constexpr Register HOCOCR = describe<clocks::HOCOCR>();
inline constexpr Register MOCOCR = describe<clocks::MOCOCR>();
inline constexpr Register OSC_STABLE = describe<clocks::OSCSF>();
inline constexpr Register OPCCR = describe<clocks::OPCCR>();

// Register bits the clock generators of every chip kind share.
inline constexpr std::uint8_t prcr_key = clocks::PRCR_KEY;
inline constexpr std::uint16_t prcr_clock = clocks::PrcrFields::CLOCK::mask;
inline constexpr std::uint16_t prcr_mode = clocks::PrcrFields::MODE::mask;
inline constexpr std::uint8_t oscillator_stopped = clocks::HOCOCR::STOP::mask;
inline constexpr std::uint8_t hoco_stable = clocks::OSCSF::HOCO_STABLE::mask;
inline constexpr std::uint8_t opccr_mode = clocks::OPCCR::MODE::mask;  // 0: high-speed mode
// SOPCCR, where a chip has it: 1 is sub-oscillator speed mode.
inline constexpr std::uint8_t sopccr_mode = clocks::SOPCCR::MODE::mask;
inline constexpr std::uint8_t mode_transition = clocks::OPCCR::TRANSITION::mask;  // OPCCR, SOPCCR
static_assert(clocks::SOPCCR::TRANSITION::mask == mode_transition);

// Frequencies every chip kind's sources share: MOCO, and the 32 768 Hz of the
// sub-clock oscillator and LOCO.
inline constexpr std::uint64_t moco_hz = clocks::MOCO_HZ;
inline constexpr std::uint64_t slow_source_hz = clocks::SLOW_SOURCE_HZ;

inline constexpr std::uint64_t hz_per_mhz = 1'000'000;
// A clock in whole MHz, rounded up: how the flash controllers are told it.
constexpr std::uint64_t whole_mhz(std::uint64_t hz) { return (hz + hz_per_mhz - 1) / hz_per_mhz; }

// The source a clock generator's registers select: its frequency, or why
// there is none.
struct ClockSource {
    std::optional<std::uint64_t> hz;
    std::string why_none;
};

// A status that reads "not yet" for a set number of reads after an event.
class Countdown {
public:
    void start(std::uint32_t reads) { left_ = reads; }
    bool running() const { return left_ > 0; }
    // One read: true while the event has not yet settled.
    bool take() {
        if (left_ == 0) return false;
        --left_;
        return true;
    }

private:
    std::uint32_t left_ = 0;
};

// Something that takes time once started: an oscillator's start-up, a mode
// change. It is done once `duration` of emulated time has surely passed since
// the start and, where a test asks for it, a number of status reads have
// shown it not yet done. Never started: done since reset.
class Settling {
public:
    Settling(const emu::EmulatedTime& time, emu::Picoseconds duration) : time_(&time), duration_(duration) {}

    void start(std::uint32_t reads = 0) {
        started_ = time_->latest();
        reads_.start(reads);
    }
    bool done() const { return !reads_.running() && (!started_ || time_->since(*started_) >= duration_); }
    // One status read: true while not done.
    bool take() {
        const bool timing = started_ && time_->since(*started_) < duration_;
        return reads_.take() || timing;
    }
    // What is left of the duration, for messages.
    emu::Picoseconds left() const {
        if (!started_) return 0;
        const emu::Picoseconds passed = time_->since(*started_);
        return passed >= duration_ ? 0 : duration_ - passed;
    }
    emu::Picoseconds duration() const { return duration_; }

private:
    const emu::EmulatedTime* time_;
    emu::Picoseconds duration_;
    std::optional<emu::Picoseconds> started_;
    Countdown reads_;
};


// PRCR: written only with its key (prcr_key); each of its bits opens a group
// of registers.
class WriteProtection {
public:
    WriteProtection(std::uint16_t initial, ViolationLog& violations) : prcr_(initial & 0xFF), violations_(violations) {}

    std::uint16_t value() const { return prcr_; }
    void write(std::uint32_t value);

    // Whether `value` may be written to `reg`, which PRCR bit `guard` opens. A
    // refused write is a fault, except on chips where a write of `present`
    // (what the register holds) passes quietly since it would change nothing.
    bool allows(const Register& reg, std::uint16_t guard, std::uint32_t value,
                std::optional<std::uint32_t> present = std::nullopt);

private:
    std::uint16_t prcr_;
    ViolationLog& violations_;
};

// HOCO, MOCO and SCKSCR, which selects the system clock source. Every write
// that leaves the system clock on a stopped or unsettled oscillator is a fault.
class Oscillators {
public:
    // SCKSCR codes these models share; the others are each chip's.
    static constexpr std::uint8_t hoco = 0;
    static constexpr std::uint8_t moco = 1;
    static constexpr std::uint8_t pll = 5;

    struct Setting {
        std::uint8_t sckscr;
        std::uint8_t hococr;
        std::uint8_t mococr;
    };

    struct Timing {
        emu::Picoseconds moco_start_up;      // from MOCOCR := 0 until MOCO may be used
        emu::Picoseconds hoco_start_up;      // from HOCOCR := 0 until the stable flag rises
        std::uint32_t hoco_stable_after_reads = 0;  // and at least this many flag reads show it unstable
    };

    // `pll_from_hoco`: the PLL (a fixed setting) runs from HOCO.
    // `source_bits`: the SCKSCR bits that select the source; the others
    // hold what was written and select nothing.
    Oscillators(const Setting& initial, bool pll_from_hoco, const Timing& timing, const emu::EmulatedTime& time,
                ViolationLog& violations, std::uint8_t source_bits = 0xFF);

    std::uint8_t sckscr() const { return sckscr_; }
    std::uint8_t hococr() const { return hococr_; }
    std::uint8_t mococr() const { return mococr_; }
    // The source code SCKSCR selects.
    std::uint8_t source() const { return sckscr_ & source_bits_; }
    bool uses_hoco() const { return source() == hoco || (source() == pll && pll_from_hoco_); }

    // The HOCO stable bit of the oscillator stabilization flag register.
    std::uint32_t read_stable_flag();
    void write_sckscr(std::uint32_t value);
    // A start of a running HOCO changes nothing.
    void write_hococr(std::uint32_t value);
    void write_mococr(std::uint32_t value);

    // Why the oscillators forbid flash programming now, one line each.
    void add_programming_faults(std::vector<ChipFault>& faults) const;

private:
    bool hoco_running() const;
    bool moco_running() const;
    void check_in_use(const std::string& change);

    std::uint8_t sckscr_;
    std::uint8_t hococr_;
    std::uint8_t mococr_;
    std::uint8_t source_bits_;
    bool pll_from_hoco_;
    std::uint32_t hoco_stable_after_reads_;
    Settling hoco_settling_;
    Settling moco_settling_;
    ViolationLog& violations_;
};

// An operating mode register (OPCCR, SOPCCR): a write starts a transition that
// shows in its transition bit for `transition` of emulated time and at least
// a set number of reads. A write during a transition is refused.
class ModeRegister {
public:
    ModeRegister(const char* name, std::uint8_t initial, std::uint8_t mode_bits, std::uint32_t done_after_reads,
                 emu::Picoseconds transition, const emu::EmulatedTime& time, ViolationLog& violations)
        : name_(name),
          value_(initial),
          mode_bits_(mode_bits),
          done_after_reads_(done_after_reads),
          transition_(time, transition),
          violations_(violations) {}

    std::uint8_t value() const { return value_; }
    // The mode it selects; 0 is the chip's full-speed mode.
    std::uint8_t mode() const { return value_ & mode_bits_; }
    bool in_transition() const { return !transition_.done(); }

    std::uint32_t read();
    void write(std::uint8_t value);

private:
    const char* name_;
    std::uint8_t value_;
    std::uint8_t mode_bits_;
    std::uint32_t done_after_reads_;
    Settling transition_;
    ViolationLog& violations_;
};

}  // namespace orvel::chips
