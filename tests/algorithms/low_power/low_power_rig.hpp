// SPDX-License-Identifier: Apache-2.0
// A low-power deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "chip_rig.hpp"
#include "chips/for_deliverable.hpp"
#include "chips/low_power/low_power_chip.hpp"
#include "chips/low_power/registers.hpp"

namespace orvel::testing {

namespace low_power = chips::low_power;

using LpRig = ChipRig<low_power::LpChip>;

// Room for a buffer of the largest region (512 KB code flash) and the image.
inline emu::Placement lp_large_ram() { return large_ram(0x100000); }

inline const catalogue::Deliverable& low_power_deliverable(const std::string& name) {
    return deliverable_of(catalogue::Driver::low_power, name);
}

// The fastest clock Init keeps for programming: HOCO at 48 MHz (OFS1 field
// 4) in high-speed mode. There a driver's next access follows the end of an
// operation soonest.
inline void fastest_kept_clock(low_power::LpChipConfig& config) {
    config.clock.sckscr = 0;
    config.clock.hococr = 0;
    config.ofs1 = 0xFFFFCFFF;
}

inline LpRig make_lp_rig(const std::string& deliverable_name,
                         const std::function<void(low_power::LpChipConfig&)>& adjust = {},
                         const emu::Placement& placement = lp_large_ram()) {
    const catalogue::Deliverable& d = low_power_deliverable(deliverable_name);
    LpRig made = make_chip_rig<low_power::LpChip>(d, chips::lp_chip_config(*d.build.low_power), adjust, placement);
    // Far above what any call needs, far below the record's time-outs: a
    // driver that loops forever fails in a moment.
    made->budgets.program = 2'000'000;
    made->budgets.erase = 2'000'000;
    made->budgets.chip_erase = 10'000'000;
    return made;
}

// The writes of the trace, as (register address, value), for order checks.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> writes(const chips::ChipModel& chip) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    for (const chips::RegisterAccess& a : chip.trace().accesses())
        if (a.kind == chips::AccessKind::write) found.emplace_back(a.address, a.value);
    return found;
}

// The values written to one register, in order.
inline std::vector<std::uint32_t> writes_to(const chips::ChipModel& chip, const chips::Register& reg) {
    std::vector<std::uint32_t> found;
    for (const auto& [address, value] : writes(chip))
        if (address == reg.address) found.push_back(value);
    return found;
}

}  // namespace orvel::testing
