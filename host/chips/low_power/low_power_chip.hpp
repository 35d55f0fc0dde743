// SPDX-License-Identifier: Apache-2.0
// Register-level model of the low-power chips (Lorin, Lesta) as their flash
// algorithms meet it: code flash, data flash and the configuration area, the
// clock generator and the register-driven flash controller.
//
// Choices where the hardware leaves room (a driver must not depend on more):
// - An operation the controller refuses (wrong mode, FPMCR not matching the
//   mode, FASR not matching the target, a range off the block boundaries or
//   outside the array, a write unit off its boundary) completes at once with
//   the internal error bit; nothing is changed. Programming bytes that are not
//   erased fails with the program error bit.
// - Any error bit keeps later operations from taking effect until the flash
//   reset register is pulsed (written 1): the reset clears the error bits.
//   An operation started meanwhile is refused with the internal error bit,
//   so that whatever error bits a driver tests after it, it sees the refusal.
// - FPMCR changes only through the unlock key, value, complement, value
//   sequence with no other register access between; anything else leaves it
//   as it is. Operations need the entry register and FPMCR to agree.
// - Data flash P/E mode needs DFLCTL set, as do the extra-area commands.
// - Extra-area command 0x02 writes the word at 0x01010010; the Lorin chip
//   keeps that setting in the word at 0x01010008 as well and rewrites both.
//   Commands 0x03 to 0x06 write the words at 0x01010018 to 0x01010030. The
//   area has no erase: a command rewrites its word whatever it held.
// - PRCR bit 0 guards SCKSCR, SCKDIVCR, HOCOCR and MOCOCR, bit 1 guards OPCCR
//   and SOPCCR. A guarded write of the value the register already holds
//   changes nothing and is not a fault.
// - SCKSCR selects the source by bits 2:0; the bits above hold what was
//   written and select nothing. The system clock is the source shifted by
//   SCKDIVCR bits 26:24 (7 selects none). At every operation the model
//   checks that it lies from 1 MHz to the mode's maximum (OPCCR mode 0:
//   48 MHz, 1: 4 MHz, 2 and 3: 2 MHz), that SOPCCR bit 0 is clear, and that
//   FISR bits 5:0 hold the clock figure.
// - The main oscillator and the 32 768 Hz sources always run. OFS1 is the word
//   at 0x00000404 of the code flash; its HOCO field as the chip found it at
//   reset sets the HOCO frequency, whatever later happens to that word.
//
// Time and order, as the controller needs them (ClockTiming, ControllerTiming):
// - After the last FPMCR write of its sequence the next register access waits
//   15 us (read mode) or 2 us (a P/E mode); after the entry register takes data
//   flash P/E mode, 1 us. A change of the entry register's mode takes 10 us:
//   it reads back the mode before meanwhile, and an operation started or a
//   mode written during it is refused. The arrays are closed to the core
//   unless the controller is settled in read mode with FPMCR for read mode.
// - FISR's figure reaches the controller only by a write in a P/E mode (the
//   entry read back); written in read mode it is held but not used. The
//   flash reset too is taken only in a P/E mode.
// - A done flag stays up after its operation until the command register is
//   cleared (written 0), and drops 1 us after that. Until it reads 0 no
//   command is started on either command register, the entry register takes
//   no mode and FPMCR no value: each is refused and changes nothing.
// - A command needs its unit's write data written since the last command, low
//   halfword first; the flash command register needs the start address (and
//   for a range the end address) written since the P/E mode was entered.
// - MOCO is usable 1 us after its start, HOCO 50 us after; OPCCR and SOPCCR
//   transitions last 30 us, during which neither mode register is written, the
//   system clock not switched, the entry register not written and no
//   operation started. After every
//   clock or mode register write the core clock lies within the mode's
//   maximum (OPCCR mode 0: 64 MHz, 1: 24 MHz, 2: 4 MHz, 3: 2 MHz).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/low_power/clock_generator.hpp"
#include "chips/low_power/controller.hpp"
#include "chips/low_power/registers.hpp"

namespace orvel::chips::low_power {

struct LpChipConfig {
    Variant variant = Variant::lorin;
    std::uint32_t code_flash_size = 0x80000;  // 512 KB (Lorin); 64 KB or 32 KB (Lesta)
    std::uint32_t data_flash_size = 0x2000;   // 8 KB (Lorin); 2 KB (Lesta)
    std::uint32_t main_osc_hz = 12'000'000;   // the `clk` a host passes to Init
    ClockRegisters clock{};
    ControllerRegisters controller{};
    std::uint32_t ofs1 = 0xFFFFFFFF;  // the OFS1 word at reset; HOCO field 7 (none)
    ClockTiming clock_timing{};
    ControllerTiming controller_timing{};
};

class LpChip final : public ChipModel {
public:
    // Throws std::invalid_argument for sizes the block layout cannot tile.
    explicit LpChip(const LpChipConfig& config = {});

    Variant variant() const { return variant_; }

    // Counts start afresh with each plan; access_error_at has no counterpart
    // on these chips and is not used. illegal_state_at raises the internal
    // error bit at that operation.
    void set_fault_plan(const FaultPlan& plan) override { controller_.set_fault_plan(plan); }
    std::vector<std::string_view> error_bits_set() const override { return controller_.error_bits_set(); }
    // An internal error the flash reset does not clear, until withdrawn.
    void set_internal_fault(bool on) { controller_.set_internal_fault(on); }

    std::span<const Operation> operations() const { return controller_.operations(); }
    void clear_operations() { controller_.clear_operations(); }
    std::uint16_t pe_mode() const { return controller_.mode(); }
    bool pe_mode_changing() const { return controller_.changing_mode(); }
    std::optional<std::string> mode_transition() const { return clock_.mode_transition(); }
    ClockRegisters clock_registers() const { return clock_.registers(); }
    ControllerRegisters controller_registers() const { return controller_.registers(); }
    std::optional<std::uint64_t> system_clock_hz() const { return clock_.system_clock_hz(); }

private:
    bool arrays_readable() override;
    void keep_command_records(bool keep) override { controller_.keep_operations(keep); }
    std::uint32_t read_register(const Register& reg, unsigned width) override;
    void write_register(const Register& reg, unsigned width, std::uint32_t value) override;

    Variant variant_;
    FlashArray code_flash_;
    FlashArray config_area_;
    FlashArray data_flash_;
    ClockGenerator clock_;
    Controller controller_;
};

}  // namespace orvel::chips::low_power
