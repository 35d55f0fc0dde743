// SPDX-License-Identifier: Apache-2.0
// The Thumb instructions of Armv8-M Baseline (the Cortex-M23): the Armv6-M
// set with CBZ/CBNZ, the wide unconditional branch, MOVW/MOVT, the divides,
// the exclusive and acquire/release accesses, SG and TT. The emulated core is
// a Mainline model and would run the rest; a Baseline core faults on them.
#pragma once

#include <cstdint>

namespace orvel::emu {

// Whether the instruction that starts with `first` (and, when it is 32 bits
// wide, goes on with `second`) exists in Armv8-M Baseline.
bool in_armv8m_baseline(std::uint16_t first, std::uint16_t second);

}  // namespace orvel::emu
