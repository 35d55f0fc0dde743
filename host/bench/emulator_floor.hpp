// SPDX-License-Identifier: Apache-2.0
// The emulator library's own floor for a mix of work: raw loops on the bare
// core model with the same number of instructions, register reads and
// writes (to a window whose callbacks do nothing) and RAM stores, and no
// hook of ours. What an emulated host costs beyond it is the host's own.
#pragma once

#include <cstdint>

namespace orvel::bench {

struct WorkMix {
    std::uint64_t instructions = 0;
    std::uint64_t register_reads = 0;
    std::uint64_t register_writes = 0;
    std::uint64_t ram_stores = 0;
};

// Seconds of wall-clock time the bare library takes for `mix`; throws
// std::runtime_error when the library cannot be set up.
double emulator_floor_seconds(const WorkMix& mix);

}  // namespace orvel::bench
