// SPDX-License-Identifier: Apache-2.0
// The emulated Arm core (Unicorn's Cortex-M33 model, Thumb) with target RAM
// and a chip's memories and register windows mapped around it. It runs code
// from a start address until the PC reaches a stop address, counts the
// instructions against a budget, executes the Armv8.1-M instructions the
// model lacks, and turns every fault into a one-line outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "emulator/bus.hpp"

namespace orvel::emu {

enum class Reg : unsigned { r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, sp, lr, pc, xpsr };

inline constexpr std::uint32_t kThumbState = 1u << 24;  // xPSR.T

enum class StopKind {
    returned,             // the PC reached the stop address
    fault,                // an exception of the core (breakpoint, coprocessor, bad state, ...)
    unmapped_access,      // a read, write or fetch where nothing is mapped
    flash_write,          // a store to a chip memory, which the core can only read
    invalid_instruction,  // undefined, and not one of the Armv8.1-M instructions emulated here
    budget_exceeded,      // the next block would have passed the instruction budget
    chip_stop,            // the chip model asked to stop (ChipBus::take_stop_reason)
};

struct RunOutcome {
    StopKind kind = StopKind::returned;
    std::string message;            // one line; empty when returned
    std::uint64_t instructions = 0;  // executed, including emulated ones
    Picoseconds emulated_time = 0;  // lower bound of the run on silicon; 0 when the chip keeps no time
};

// How long a run may go on: at most `instructions`, and, when set, no longer
// than `time` of emulated time (checked every few blocks).
struct Budget {
    std::uint64_t instructions;
    std::optional<Picoseconds> time;
    Budget(std::uint64_t instruction_budget) : instructions(instruction_budget) {}  // NOLINT: a count is a budget
    Budget(std::uint64_t instruction_budget, Picoseconds time_budget)
        : instructions(instruction_budget), time(time_budget) {}
    // This budget `n` times over (a call that does n pages' work).
    Budget times(std::uint64_t n) const {
        Budget scaled(instructions * n);
        if (time) scaled.time = *time * n;
        return scaled;
    }
};

// What the emulator must know of the image's core beyond the Mainline model
// it runs on.
struct CoreProfile {
    // The fewest half cycles an instruction takes: 1 on a dual-issue core.
    std::uint32_t half_cycles_per_instruction = 2;
    // Armv8-M Baseline: an unaligned halfword or word access, or an
    // instruction the Baseline set lacks, faults.
    bool baseline = false;
};

class Machine {
public:
    // Maps RAM (read, write, execute) and every memory and window of the
    // bus, which must outlive the machine. std::invalid_argument with a
    // one-line reason when a region cannot be mapped (alignment, overlap).
    Machine(ChipBus& bus, std::uint32_t ram_base, std::uint32_t ram_size, CoreProfile core = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    std::uint32_t ram_base() const;
    std::uint32_t ram_size() const;
    bool in_ram(std::uint32_t address, std::uint32_t size) const;
    // Both throw std::out_of_range outside RAM.
    void write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> ram(std::uint32_t address, std::uint32_t size) const;

    std::uint32_t reg(Reg r) const;
    void set_reg(Reg r, std::uint32_t value);

    // Runs Thumb code at start (bit 0 ignored) until the PC equals stop_at,
    // within the budget.
    RunOutcome run(std::uint32_t start, std::uint32_t stop_at, Budget budget);

    // Counts the core's stores to RAM from now on (a hook on every store:
    // for measurements, not for normal runs).
    void count_ram_stores();
    std::uint64_t ram_stores() const;

private:
    RunOutcome run_until(std::uint32_t start, std::uint32_t stop_at, Budget budget);
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace orvel::emu
