// Clock generator, operating mode control and register write protection of
// the mid-range chips: the registers the flash driver saves, switches and
// restores, and the flash clock they give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/flash_array.hpp"
#include "chips/mr/registers.hpp"
#include "chips/register.hpp"

namespace orvel::chips::mr {

// Register values at power-on. The defaults: system clock from MOCO, both
// dividers 1, HOCO stopped, high-speed mode, clock registers protected.
struct ClockRegisters {
    std::uint16_t prcr = 0x0000;
    std::uint8_t sckscr = 1;
    std::uint32_t sckdivcr = 0;
    std::uint16_t pllccr = 0;
    std::uint8_t hococr = 1;
    std::uint8_t mococr = 0;
    std::uint8_t opccr = 0;
    std::uint8_t sopccr = 0;
};

struct ClockTiming {
    std::uint32_t hoco_stable_after_reads = 0;  // flag reads that show HOCO unstable after a start
    std::uint32_t mode_done_after_reads = 0;    // OPCCR or SOPCCR reads that show the transition bit after a write
};

class ClockGenerator {
public:
    // OFS1 is read from `ofs1_array` on every use: programming or erasing it
    // changes the HOCO.
    ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing, const ChipTraits& traits,
                   const FlashArray& ofs1_array, ViolationLog& violations);

    std::uint32_t read(const Register& reg);
    void write(const Register& reg, std::uint32_t value);

    // The flash clock the registers give now; nothing when they select no usable source.
    std::optional<std::uint64_t> flash_clock_hz() const;

    // Every reason the present setting forbids flash programming, one line each.
    std::vector<std::string> programming_faults() const;

private:
    struct Source {
        std::optional<std::uint64_t> hz;
        std::string why_none;
    };

    std::optional<std::uint32_t> hoco_hz() const;
    Source system_source() const;
    bool uses_hoco() const;
    bool hoco_running() const { return (hococr_ & oscillator_stopped) == 0; }
    bool moco_running() const { return (mococr_ & oscillator_stopped) == 0; }
    bool writable(const Register& reg, std::uint32_t value, std::uint32_t present);
    void check_oscillator_in_use(const std::string& change);
    std::uint32_t mode_read(std::uint8_t mode, std::uint32_t& busy_reads);

    std::uint16_t prcr_;
    std::uint8_t sckscr_;
    std::uint32_t sckdivcr_;
    std::uint16_t pllccr_;
    std::uint8_t hococr_;
    std::uint8_t mococr_;
    std::uint8_t opccr_;
    std::uint8_t sopccr_;
    std::uint32_t hoco_unstable_reads_ = 0;
    std::uint32_t opccr_busy_reads_ = 0;
    std::uint32_t sopccr_busy_reads_ = 0;
    std::uint32_t main_osc_hz_;
    ClockTiming timing_;
    const ChipTraits& traits_;
    const FlashArray& ofs1_array_;
    ViolationLog& violations_;
};

}  // namespace orvel::chips::mr
