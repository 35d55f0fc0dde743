// SPDX-License-Identifier: Apache-2.0
// The chip model on which a deliverable runs: the chip variant its build
// serves (code flash size and bank mode), at power-on.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "catalogue/catalogue.hpp"
#include "chips/chip_model.hpp"
#include "chips/high_performance/high_performance_chip.hpp"
#include "chips/low_power/low_power_chip.hpp"
#include "chips/mid_range/mid_range_chip.hpp"

namespace orvel::chips {

// The high-performance chip variant of a build; the configuration-area
// builds run on any variant (the 1M linear one here).
high_performance::HpChipConfig hp_chip_config(const catalogue::high_performance_build& build);

// The mid-range chip variant of a build; the configuration-area builds of
// Mardo to Mirsa run on the 256 KB variant.
mid_range::MrChipConfig mr_chip_config(const catalogue::mid_range_build& build);

// The low-power chip of a build: the chip's code flash is the region its
// EraseChip erases; the data flash and configuration-area builds run on the
// largest variant of their chip.
low_power::LpChipConfig lp_chip_config(const catalogue::low_power_build& build);

enum class ClockStart {
    power_on,             // the chip as it comes out of reset
    too_fast_to_program,  // running from a main oscillator too fast to program at, MOCO stopped
                          // (halved on the low-power chips, whose cores run at 64 MHz at most)
};

// The main oscillator of ClockStart::too_fast_to_program, the `clk` to give Init.
inline constexpr std::uint32_t too_fast_main_oscillator_hz = 100'000'000;

// Throws std::invalid_argument for a deliverable whose chip has no model yet.
std::unique_ptr<ChipModel> make_chip(const catalogue::Deliverable& deliverable,
                                     ClockStart start = ClockStart::power_on);

}  // namespace orvel::chips
