// SPDX-License-Identifier: Apache-2.0
// A deliverable of either flash-sequencer driver (high-performance or
// mid-range) on its chip model, for the image tests that run the images of
// both alike: the rig each driver's own tests use, its chip typed as the
// sequencer family's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "chip_rig.hpp"
#include "chips/sequencer/sequencer_chip.hpp"
#include "high_performance/high_performance_rig.hpp"
#include "mid_range/mid_range_rig.hpp"
#include "shipped_images.hpp"

namespace orvel::testing {

using SequencerRig = ChipRig<chips::sequencer::SequencerChip>;

template <typename Chip>
SequencerRig as_sequencer_rig(ChipRig<Chip>&& typed) {
    return {std::move(typed.rig), typed.chip};
}

inline SequencerRig make_sequencer_rig(const std::string& deliverable_name) {
    const catalogue::Deliverable* d = catalogue::find(deliverable_name.c_str());
    if (d != nullptr && d->build.driver == catalogue::Driver::high_performance) {
        return as_sequencer_rig(make_hp_rig(deliverable_name));
    }
    return as_sequencer_rig(make_mr_rig(deliverable_name));  // refuses a name of neither driver
}

// The built images of both drivers, the high-performance ones first.
inline std::vector<const catalogue::Deliverable*> built_sequencer_deliverables() {
    std::vector<const catalogue::Deliverable*> both = built_deliverables(catalogue::Driver::high_performance);
    for (const catalogue::Deliverable* d : built_deliverables(catalogue::Driver::mid_range)) both.push_back(d);
    return both;
}

}  // namespace orvel::testing
