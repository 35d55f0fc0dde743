// SPDX-License-Identifier: Apache-2.0
// A high-performance deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <string>

#include "chip_rig.hpp"
#include "chips/for_deliverable.hpp"
#include "chips/high_performance/high_performance_chip.hpp"
#include "sequencer_checks.hpp"

namespace orvel::testing {

using HpRig = ChipRig<chips::high_performance::HpChip>;

// Room for a buffer of the largest region (2 MB code flash) and the image.
inline emu::Placement hp_large_ram() { return large_ram(0x400000); }

inline HpRig make_hp_rig(const std::string& deliverable_name,
                         const std::function<void(chips::high_performance::HpChipConfig&)>& adjust = {},
                         const emu::Placement& placement = hp_large_ram()) {
    const catalogue::Deliverable& d = deliverable_of(catalogue::Driver::high_performance, deliverable_name);
    return make_chip_rig<chips::high_performance::HpChip>(d, busy_after_each_command(chips::hp_chip_config(*d.build.high_performance)), adjust, placement);
}

}  // namespace orvel::testing
