// Clock generator, operating mode control and register write protection of
// the high-performance chips: the registers the flash driver saves, switches
// and restores, and the flash clock they give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/clock_parts.hpp"
#include "chips/flash_array.hpp"
#include "chips/hp/registers.hpp"
#include "chips/register.hpp"
#include "chips/sequencer/sequencer.hpp"

namespace orvel::chips::hp {

// Register values at power-on. The defaults: system clock from MOCO, both
// dividers 1, HOCO stopped, high-speed mode, clock registers protected.
struct ClockRegisters {
    std::uint16_t prcr = 0x0000;
    std::uint8_t sckscr = 1;
    std::uint32_t sckdivcr = 0;
    std::uint16_t pllccr = 0;
    std::uint16_t pllccr2 = 0;
    std::uint8_t hococr = 1;
    std::uint8_t mococr = 0;
    std::uint8_t opccr = 0;
};

struct ClockTiming {
    std::uint32_t hoco_stable_after_reads = 0;  // flag reads that show HOCO unstable after a start
    std::uint32_t opccr_done_after_reads = 0;   // OPCCR reads that show the transition bit after a write
};

class ClockGenerator final : public ChipClock {
public:
    // OFS1 is read from `code_config` on every use: programming it changes the HOCO.
    ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing,
                   const FlashArray& code_config, ViolationLog& violations);

    std::uint32_t read(const Register& reg) override;
    void write(const Register& reg, std::uint32_t value) override;
    std::optional<std::uint64_t> flash_clock_hz() const override;
    std::vector<std::string> programming_faults() const override;

private:
    struct Source {
        std::optional<std::uint64_t> hz;
        std::string why_none;
    };

    std::optional<std::uint32_t> hoco_hz() const;
    Source system_source() const;

    WriteProtection protection_;
    Oscillators oscillators_;
    std::uint32_t sckdivcr_;
    std::uint16_t pllccr_;
    std::uint16_t pllccr2_;
    ModeRegister opccr_;
    std::uint32_t main_osc_hz_;
    const FlashArray& code_config_;
};

}  // namespace orvel::chips::hp
