// SPDX-License-Identifier: Apache-2.0
// Any deliverable's image on the chip model of its build, for the tests that
// run every image alike; the typed chip where a test needs its particular
// faults.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/memories.hpp"
#include "chips/for_deliverable.hpp"
#include "chips/lp/lp_chip.hpp"
#include "chips/sequencer/sequencer_chip.hpp"
#include "image_calls.hpp"
#include "shipped_images.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

struct EdgeRig {
    std::unique_ptr<target::Rig> rig;
    chips::sequencer::SequencerChip* sequencer = nullptr;  // on the chips with a command sequencer
    chips::lp::LpChip* low_power = nullptr;                // on the low-power chips

    target::Rig* operator->() const { return rig.get(); }
    chips::ChipModel& chip() const { return rig->chip(); }
    const catalogue::Deliverable& deliverable() const { return rig->deliverable(); }
    catalogue::MemoryMap memories() const { return catalogue::memories_of(deliverable().build); }
};

inline EdgeRig make_edge_rig(const catalogue::Deliverable& deliverable, const emu::Placement& placement = {}) {
    EdgeRig made;
    made.rig = std::make_unique<target::Rig>(deliverable, ORVEL_FLASH_DIR, chips::make_chip(deliverable), placement);
    made.sequencer = dynamic_cast<chips::sequencer::SequencerChip*>(&made.rig->chip());
    made.low_power = dynamic_cast<chips::lp::LpChip*>(&made.rig->chip());
    return made;
}

// Every shipped image, for tests parameterised by deliverable.
inline std::vector<const catalogue::Deliverable*> every_image() { return built_deliverables(); }

}  // namespace orvel::testing
