// SPDX-License-Identifier: Apache-2.0
// Clock checks that the chip models with a system clock selector share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chips/chip_model.hpp"
#include "chips/clock_parts.hpp"
#include "chips/register.hpp"

namespace orvel::chips::test {

// Selects HOCO while it is stopped, starts HOCO, selects MOCO and stops it,
// on a chip with PRCR open whose HOCO is stable one read after its start:
// running the system clock from a stopped or unsettled oscillator is a
// violation each time. `first_sckscr_width` is the width of the first write.
inline void expect_stopped_or_unsettled_oscillators_refused(ChipModel& chip, const Register& sckscr,
                                                            unsigned first_sckscr_width) {
    chip.write(sckscr.address, first_sckscr_width, 0);
    chip.write(HOCOCR.address, 1, 0);
    chip.write(sckscr.address, 2, 1);
    chip.write(MOCOCR.address, 1, 1);
    EXPECT_THAT(chip.violation_kinds(), ::testing::ElementsAre(Violation::clock_unusable, Violation::oscillator_not_settled,
                                                               Violation::clock_unusable));
}

}  // namespace orvel::chips::test
