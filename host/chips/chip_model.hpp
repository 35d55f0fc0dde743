// SPDX-License-Identifier: Apache-2.0
// The part every register-level chip model shares: dispatch of bus accesses
// to named registers with their widths, the access trace, the stop reason for
// an access the chip cannot answer, the log of refused requests, and the flash
// arrays with their load and save.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chips/access_trace.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/register.hpp"
#include "emulator/bus.hpp"

namespace orvel::chips {

// One line per request the chip refused or a rule the caller broke; a clean
// run leaves it empty.
class ViolationLog {
public:
    void record(std::string text) { entries_.push_back(std::move(text)); }
    const std::vector<std::string>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

class ChipModel : public emu::ChipBus {
public:
    ~ChipModel() override = default;
    ChipModel(const ChipModel&) = delete;
    ChipModel& operator=(const ChipModel&) = delete;

    std::span<const emu::DirectMemory> memories() const final { return memories_; }
    std::span<const emu::RegisterWindow> windows() const final { return windows_; }
    std::uint32_t read(std::uint32_t address, unsigned width) final;
    void write(std::uint32_t address, unsigned width, std::uint32_t value) final;
    std::optional<std::string> take_stop_reason() final;

    AccessTrace& trace() { return trace_; }
    const AccessTrace& trace() const { return trace_; }
    const std::vector<std::string>& violations() const { return violations_.entries(); }
    void clear_violations() { violations_.clear(); }

    // Faults the chip produces from now on, counted afresh: every model routes
    // the plan to the part that runs its commands, so that tools can inject
    // faults without knowing the model.
    virtual void set_fault_plan(const FaultPlan& plan) = 0;

    // Flash bytes for tests and tools; std::out_of_range unless the range lies
    // inside one array.
    std::span<std::uint8_t> flash(std::uint32_t address, std::uint32_t length);

    // The contents of every array, in a file of this model's layout. Both throw
    // std::runtime_error with a one-line reason; a failed load changes nothing.
    void save_contents(std::ostream& out) const;
    void load_contents(std::istream& in);

protected:
    // Every register the chip answers; the model keeps its own copy.
    explicit ChipModel(std::span<const Register> registers);
    // Arrays must outlive the model; call once per array from the constructor.
    void attach(FlashArray& array);

    ViolationLog& violation_log() { return violations_; }

    virtual std::uint32_t read_register(const Register& reg, unsigned width) = 0;
    virtual void write_register(const Register& reg, unsigned width, std::uint32_t value) = 0;

private:
    const Register* find(std::uint32_t address) const;
    void stop(std::string reason);

    std::vector<Register> registers_;  // sorted by address
    std::vector<emu::RegisterWindow> windows_;
    std::vector<FlashArray*> arrays_;
    std::vector<emu::DirectMemory> memories_;
    AccessTrace trace_;
    ViolationLog violations_;
    std::optional<std::string> stop_reason_;
};

}  // namespace orvel::chips
