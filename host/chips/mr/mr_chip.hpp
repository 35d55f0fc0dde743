// Register-level model of the mid-range chips as their flash algorithms meet
// it: code flash (linear, or Melko's two halves), data flash, the
// configuration area, the clock generator and the flash sequencer.
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - Any error bit (illegal state, erase error, program error, access error)
//   locks the sequencer: later commands are ignored until clear_errors().
// - A program command onto bytes that are not erased is refused with the
//   program error bit; nothing is written.
// - The configuration program command rewrites its 16 bytes whatever they held
//   (the area has no erase); it takes 16-byte aligned units in code flash P/E
//   mode only.
// - FWEPROR is not guarded by PRCR; PRCR bit 0 guards SCKSCR, SCKDIVCR,
//   HOCOCR and MOCOCR, bit 1 guards OPCCR and SOPCCR. A guarded write of the
//   value the register already holds changes nothing and is not refused.
// - SCKDIVCR keeps only its 3-bit fields; bit 31 and the bits between read 0.
// - The main oscillator, the 32 768 Hz sources and the PLL always run.
// - Mulvo and Mosna: OFS1 lies in code flash (erasing its block changes the
//   HOCO), and their code and data flash sizes are this model's choice.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/mr/clock_generator.hpp"
#include "chips/mr/registers.hpp"
#include "chips/mr/sequencer.hpp"

namespace orvel::chips::mr {

enum class BankMode { linear, dual };

struct MrChipConfig {
    ChipKind kind = ChipKind::mardo_mekta_mivo_mirsa;
    // 128 KB or 256 KB (Mardo to Mirsa), 512 KB or 1 MB (Melko), any whole
    // number of 32 KB blocks above 64 KB (Mulvo, Mosna).
    std::uint32_t code_flash_size = 0x40000;
    BankMode bank_mode = BankMode::linear;   // dual: two halves (Melko)
    std::uint32_t main_osc_hz = 24'000'000;  // the `clk` a host passes to Init
    ClockRegisters clock{};
    FlashControlRegisters flash_control{};
    std::uint32_t ofs1 = 0xFFFFFFFF;  // the OFS1 word; HOCO field 0x600 (none)
    ClockTiming clock_timing{};
    SequencerTiming sequencer_timing{};
};

class MrChip final : public ChipModel {
public:
    // Throws std::invalid_argument for a code flash size the block layout cannot tile.
    explicit MrChip(const MrChipConfig& config = {});

    ChipKind kind() const { return kind_; }
    const ChipTraits& traits() const { return traits_; }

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

    ChipKind kind_;
    const ChipTraits& traits_;
    std::vector<FlashArray> code_flash_;
    FlashArray config_area_;
    FlashArray data_flash_;
    ClockGenerator clock_;
    Sequencer sequencer_;
};

}  // namespace orvel::chips::mr
