// SPDX-License-Identifier: Apache-2.0
// Clock generator, operating mode control and register write protection of
// the chips with the command-issuing sequencer: the registers the flash
// drivers save, switch and restore, and the flash clock they give. What sets
// one chip's apart is data (ClockDesign).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/clock_parts.hpp"
#include "chips/register.hpp"
#include "chips/sequencer/registers.hpp"

namespace orvel::chips::sequencer {

// Register values at power-on. The defaults: system clock from MOCO, all
// dividers 1, HOCO stopped, high-speed mode, clock registers protected.
struct ClockRegisters {
    std::uint16_t prcr = 0x0000;
    std::uint8_t sckscr = 1;
    std::uint32_t sckdivcr = 0;
    std::uint16_t pllccr = 0;
    std::uint16_t pllccr2 = 0;  // where the chip has PLLCCR2
    std::uint8_t hococr = 1;
    std::uint8_t mococr = 0;
    std::uint8_t opccr = 0;
    std::uint8_t sopccr = 0;  // where the chip has SOPCCR
};

struct ClockTiming {
    emu::Picoseconds moco_start_up = 15 * emu::kPicosecondsPerMicrosecond;
    emu::Picoseconds hoco_start_up = 100 * emu::kPicosecondsPerMicrosecond;
    emu::Picoseconds mode_transition = 5 * emu::kPicosecondsPerMicrosecond;  // OPCCR, SOPCCR
    std::uint32_t hoco_stable_after_reads = 0;  // and at least these flag reads show HOCO unstable after a start
    std::uint32_t mode_done_after_reads = 0;    // and these OPCCR or SOPCCR reads the transition bit after a write
};

// What one chip's clock generator has of its own.
struct ClockDesign {
    Register prcr;
    std::optional<Register> pllccr2;  // the PLL output divider, where the chip has it
    std::optional<Register> sopccr;   // sub-oscillator speed mode, where the chip has it
    // A guarded write of the value the register already holds changes nothing;
    // on some chips it is no fault either.
    bool unchanged_guarded_write_passes;
    std::uint32_t sckdivcr_fields;  // the SCKDIVCR bits that hold a value; the others read 0
    // HOCO frequency by the OFS1 field from bit 9 up (as wide as the table
    // has entries, a power of two); 0: the field gives none.
    std::span<const std::uint32_t> hoco_by_field;
    std::uint16_t pll_multiplier_field;  // the PLLCCR bits from bit 8 up that hold the multiplier
    bool pll_multiplier_halved;          // (field + 1) / 2, else field + 1
    bool has_loco;                       // SCKSCR code 2 selects the 32 768 Hz LOCO, else no source
};

// The fastest core clock (ICLK) each operating mode allows. High-speed mode
// allows the chip's maximum; the slower modes are this model's choice, each
// at most the chip's maximum: middle-speed (OPCCR 1) 60 MHz, low-voltage
// (OPCCR 2) 32 MHz, low-speed (OPCCR 3) and sub-oscillator speed (SOPCCR 1)
// 8 MHz, the MOCO frequency.
std::uint64_t mode_maximum_hz(std::uint8_t opccr, std::uint8_t sopccr, std::uint64_t chip_maximum_hz);

class ClockGenerator {
public:
    // `ofs1` is read on every use: programming or erasing it changes the HOCO.
    // `max_core_clock_hz`: the fastest core clock of the chip, in high-speed
    // mode.
    ClockGenerator(const ClockDesign& design, const ClockRegisters& initial, std::uint32_t main_osc_hz,
                   ClockTiming timing, std::span<const std::uint8_t> ofs1, std::uint64_t max_core_clock_hz,
                   const emu::EmulatedTime& time, ViolationLog& violations);

    std::uint32_t read(const Register& reg);
    void write(const Register& reg, std::uint32_t value);

    // The flash clock the registers give now; nothing when they select no usable source.
    std::optional<std::uint64_t> flash_clock_hz() const;
    // The core clock (ICLK) the registers give now; nothing when they select no usable source.
    std::optional<std::uint64_t> core_clock_hz() const;
    std::uint64_t max_core_clock_hz() const { return max_core_clock_hz_; }

    // Every reason the clock setting forbids flash programming, one line each
    // (the flash clock's range is the sequencer's own check).
    std::vector<ChipFault> programming_faults() const;

private:
    bool is(const std::optional<Register>& reg, std::uint32_t address) const {
        return reg && reg->address == address;
    }
    std::optional<std::uint32_t> hoco_hz() const;
    ClockSource system_source() const;
    bool in_mode_transition() const { return opccr_.in_transition() || sopccr_.in_transition(); }
    // After every write of a clock or mode register: the core clock must not
    // exceed what the operating mode allows (during a transition, the slower
    // of the modes before and after it).
    void check_core_clock(const std::string& change);

    ClockDesign design_;
    WriteProtection protection_;
    Oscillators oscillators_;
    std::uint32_t sckdivcr_;
    std::uint16_t pllccr_;
    std::uint16_t pllccr2_;
    ModeRegister opccr_;
    ModeRegister sopccr_;
    // The modes before the latest transition of each mode register.
    std::uint8_t opccr_before_;
    std::uint8_t sopccr_before_;
    std::uint32_t main_osc_hz_;
    std::span<const std::uint8_t> ofs1_;
    std::uint64_t max_core_clock_hz_;
    ViolationLog& violations_;
};

}  // namespace orvel::chips::sequencer
