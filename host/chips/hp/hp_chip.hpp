// Register-level model of the high-performance chips (Holva, Hadro, Hutsi,
// Hemli, Hevra) as their flash algorithms meet it: code flash, data flash and
// both configuration areas, the clock generator and the flash sequencer.
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - Any error bit (illegal state, erase error, program error, access error)
//   locks the sequencer: later commands are ignored until clear_errors().
// - A program command onto bytes that are not erased is refused with the
//   program error bit; nothing is written.
// - The configuration program command rewrites its 16 bytes whatever they held
//   (the areas have no erase). It takes any 8-byte aligned start in the area;
//   bytes of the unit past the area's end (the last 16-byte page of the Hemli
//   and Hevra data flash configuration area, 0x27030360 to 0x27030367) have
//   no cells: they must be 0xFF, else the command fails with the program error
//   bit and writes nothing. Those addresses read as 0xFF.
// - FWEPROR is not guarded by PRCR; PRCR bit 0 guards SCKSCR, SCKDIVCR,
//   HOCOCR and MOCOCR, bit 1 guards OPCCR.
// - The main oscillator, the 32 768 Hz source and the PLL always run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/hp/clock_generator.hpp"
#include "chips/hp/sequencer.hpp"

namespace orvel::chips::hp {

enum class CodeFlashSize { one_mb, two_mb };
enum class BankMode { linear, dual };

struct HpChipConfig {
    CodeFlashSize code_flash_size = CodeFlashSize::one_mb;
    BankMode bank_mode = BankMode::linear;
    std::uint32_t main_osc_hz = 24'000'000;  // the `clk` a host passes to Init
    ClockRegisters clock{};
    FlashControlRegisters flash_control{};
    std::uint32_t ofs1 = 0xFFFFFFFF;  // the word at 0x0300A200; HOCO field 7 (48 MHz)
    ClockTiming clock_timing{};
    SequencerTiming sequencer_timing{};
};

class HpChip final : public ChipModel {
public:
    explicit HpChip(const HpChipConfig& config = {});

    void set_fault_plan(const FaultPlan& plan) { sequencer_.set_fault_plan(plan); }
    void raise_illegal_state() { sequencer_.raise_illegal_state(); }
    void raise_access_error() { sequencer_.raise_access_error(); }
    void clear_errors() { sequencer_.clear_errors(); }

    std::span<const IssuedCommand> commands() const { return sequencer_.commands(); }
    void clear_commands() { sequencer_.clear_commands(); }
    std::uint16_t pe_mode() const { return sequencer_.mode(); }
    std::optional<std::uint64_t> flash_clock_hz() const { return clock_.flash_clock_hz(); }

private:
    std::uint32_t read_register(const Register& reg, unsigned width) override;
    void write_register(const Register& reg, unsigned width, std::uint32_t value) override;

    std::vector<FlashArray> code_flash_;
    FlashArray code_config_;
    FlashArray data_flash_;
    FlashArray data_config_;
    ClockGenerator clock_;
    Sequencer sequencer_;
};

}  // namespace orvel::chips::hp
