// SPDX-License-Identifier: Apache-2.0
// A mid-range deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "chip_rig.hpp"
#include "chips/for_deliverable.hpp"
#include "chips/mid_range/mid_range_chip.hpp"
#include "chips/mid_range/registers.hpp"
#include "sequencer_checks.hpp"

namespace orvel::testing {

namespace mid_range = chips::mid_range;

// The P/E modes the cases expect the sequencer in.
inline constexpr std::uint16_t code_mode = mid_range::code_pe_mode;
inline constexpr std::uint16_t data_mode = mid_range::data_pe_mode;

struct MrRig : ChipRig<mid_range::MrChip> {
    std::uint32_t reg(const chips::Register& r, unsigned width) const { return chip->read(r.address, width); }
    const catalogue::mid_range_build& deliverable_build() const { return *rig->deliverable().build.mid_range; }
};

// Room for a buffer of the largest region (1 MB code flash) and the image.
inline emu::Placement mr_large_ram() { return large_ram(0x200000); }

inline MrRig make_mr_rig(const std::string& deliverable_name,
                         const std::function<void(mid_range::MrChipConfig&)>& adjust = {},
                         const emu::Placement& placement = mr_large_ram()) {
    const catalogue::Deliverable& d = deliverable_of(catalogue::Driver::mid_range, deliverable_name);
    return MrRig{make_chip_rig<mid_range::MrChip>(d, busy_after_each_command(chips::mr_chip_config(*d.build.mid_range)), adjust, placement)};
}

}  // namespace orvel::testing
