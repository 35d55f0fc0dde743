// SPDX-License-Identifier: Apache-2.0
// Sweeps of injected faults over the units of one call, for the image tests
// of every driver: each try starts afresh with its fault plan, and the call
// must stop at the failing unit and touch nothing after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "chips/fault_plan.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

// A rig with its driver's way of starting a try afresh under a fault plan
// and of counting the flash operations the chip was asked for since.
struct FaultRig {
    target::Rig& rig;
    std::function<void(const chips::FaultPlan&)> start_over;
    std::function<std::size_t()> operations;
};

// ProgramPage of `data` at the erased `page`, with a program error at unit k
// for each k of `failing_units`: the call fails after k operations, the units
// before k hold their data and the rest of the page is still erased.
// `after_failure` adds the driver's own checks of the failed call.
inline void sweep_program_failures(const FaultRig& faulty, std::uint32_t page, std::span<const std::uint8_t> data,
                                   std::uint32_t unit_size, const std::vector<std::uint32_t>& failing_units,
                                   const std::function<void()>& after_failure = {}) {
    for (std::uint32_t k : failing_units) {
        SCOPED_TRACE(::testing::Message() << "program error at unit " << k);
        faulty.start_over({});
        ASSERT_TRUE(returned(faulty.rig.erase_sector(page), 0));
        faulty.start_over({.program_error_at = k});
        ASSERT_TRUE(returned(faulty.rig.program_page(page, data), 1));
        ASSERT_EQ(faulty.operations(), k);
        if (after_failure) after_failure();
        const auto flash = faulty.rig.chip().flash(page, static_cast<std::uint32_t>(data.size()));
        const auto done = static_cast<long>((k - 1) * unit_size);
        ASSERT_TRUE(std::equal(data.begin(), data.begin() + done, flash.begin()));
        ASSERT_TRUE(std::all_of(flash.begin() + done, flash.end(), [](auto b) { return b == 0xFF; }))
            << "nothing written from the failing unit on";
    }
}

// The units 1 to n, for a sweep over every unit of a call.
inline std::vector<std::uint32_t> units_up_to(std::uint32_t n) {
    std::vector<std::uint32_t> units(n);
    for (std::uint32_t k = 1; k <= n; ++k) units[k - 1] = k;
    return units;
}

// EraseChip over `blocks` blocks with an erase error at each block, then
// refused (access error, illegal state) at each of `refused_at`: every try
// fails after exactly k operations. `after_erase_error` adds the driver's own
// checks of a block that failed with the erase error.
inline void sweep_erase_chip_failures(const FaultRig& faulty, std::uint32_t blocks,
                                      const std::vector<std::uint32_t>& refused_at,
                                      const std::function<void()>& after_erase_error = {}) {
    for (std::uint32_t k = 1; k <= blocks; ++k) {
        faulty.start_over({.erase_error_at = k});
        ASSERT_TRUE(returned(faulty.rig.erase_chip(), 1)) << "erase error at block " << k;
        ASSERT_EQ(faulty.operations(), k);
        if (after_erase_error) after_erase_error();
    }
    for (std::uint32_t k : refused_at) {
        faulty.start_over({.access_error_at = k});
        ASSERT_TRUE(returned(faulty.rig.erase_chip(), 1)) << "access error at block " << k;
        ASSERT_EQ(faulty.operations(), k);
        faulty.start_over({.illegal_state_at = k});
        ASSERT_TRUE(returned(faulty.rig.erase_chip(), 1)) << "illegal state at block " << k;
        ASSERT_EQ(faulty.operations(), k);
    }
}

}  // namespace orvel::testing
