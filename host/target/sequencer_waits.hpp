// SPDX-License-Identifier: Apache-2.0
// The busy waits of the high-performance and mid-range drivers, each on every
// chip at the slowest, the reset and the fastest clock setting, with the
// source the driver cannot decode (its figure of before the clock is known)
// and, where the driver counts at the clock it decodes, at a divided one:
// the wait after starting MOCO (15 µs) and, where the driver waits between
// them, the HOCO stability polls (65 µs apart).
#pragma once

#include <vector>

#include "target/waits.hpp"

namespace orvel::target {

// Where the sequencer drivers' waits lie in a trace.
WaitSite moco_start_up_wait();
WaitSite hoco_poll_wait();

std::vector<WaitCase> sequencer_wait_cases();

}  // namespace orvel::target
