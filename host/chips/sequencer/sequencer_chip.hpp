// SPDX-License-Identifier: Apache-2.0
// A chip model whose flash is driven by the command-issuing sequencer: the
// flash arrays, the clock generator, the sequencer, and the dispatch of
// register accesses between the two. Each chip kind says what it is made of.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/register.hpp"
#include "chips/sequencer/clock_generator.hpp"
#include "chips/sequencer/sequencer.hpp"

namespace orvel::chips::sequencer {

enum class BankMode { linear, dual };

// The code flash as one linear area or two halves of `area_size` bytes each;
// every area has eight 8 KB blocks, then 32 KB blocks.
std::vector<FlashArray> code_flash_areas(std::uint32_t base, std::uint32_t upper_half_base, std::uint32_t area_size,
                                         BankMode mode);
// Data flash of 64-byte blocks.
FlashArray data_flash_array(std::uint32_t base, std::uint32_t size);

// What one chip is made of.
struct ChipParts {
    // Every register the chip answers, from the description of its registers
    // (drivers/<driver>/registers.hpp).
    std::vector<Register> register_map;
    ClockDesign clock_design;
    ClockRegisters clock;
    ClockTiming clock_timing;
    std::uint64_t max_core_clock_hz;  // the fastest core clock, in high-speed mode
    std::uint32_t main_osc_hz;  // the `clk` a host passes to Init
    std::vector<FlashArray> code_flash;
    FlashArray code_config;
    FlashArray data_flash;
    std::optional<FlashArray> data_config;
    SequencerTraits traits;
    FlashControlRegisters flash_control;
    SequencerTiming timing;
    std::uint32_t ofs1_address;  // OFS1, which sets the HOCO frequency, in one of the arrays
    std::uint32_t ofs1;          // its value at power-on
};

class SequencerChip : public ChipModel {
public:
    void set_fault_plan(const FaultPlan& plan) override { sequencer_.set_fault_plan(plan); }
    std::vector<std::string_view> error_bits_set() const override { return sequencer_.error_bits_set(); }
    void raise_illegal_state() { sequencer_.raise_illegal_state(); }
    void raise_access_error() { sequencer_.raise_access_error(); }
    void clear_errors() { sequencer_.clear_errors(); }

    std::span<const IssuedCommand> commands() const { return sequencer_.commands(); }
    void clear_commands() { sequencer_.clear_commands(); }
    std::uint16_t pe_mode() const { return sequencer_.mode(); }
    std::optional<std::uint64_t> flash_clock_hz() const { return clock_.flash_clock_hz(); }
    const SequencerRegisters& sequencer_registers() const { return sequencer_.registers(); }

protected:
    // Arrays are mapped in the order code flash, code flash configuration area,
    // data flash, data flash configuration area. Throws std::invalid_argument
    // when OFS1 lies in none of them.
    explicit SequencerChip(ChipParts parts);

private:
    std::uint32_t read_register(const Register& reg, unsigned width) final;
    void write_register(const Register& reg, unsigned width, std::uint32_t value) final;
    // Open only in read mode, once the sequencer has settled there.
    bool arrays_readable() final { return sequencer_.arrays_readable(); }
    void keep_command_records(bool keep) final { sequencer_.keep_commands(keep); }
    // The emulated time runs at the core clock; a setting that gives none (a
    // reserved source code, a main oscillator of 0 Hz) is charged at the
    // chip's fastest, the least time the code can take.
    void pace_core();
    FlashArray& array_holding(std::uint32_t address, std::uint32_t length);
    FlashLayout layout();

    std::vector<FlashArray> code_flash_;
    FlashArray code_config_;
    FlashArray data_flash_;
    std::optional<FlashArray> data_config_;
    ClockGenerator clock_;
    Sequencer sequencer_;
};

}  // namespace orvel::chips::sequencer
