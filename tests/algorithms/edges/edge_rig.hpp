// SPDX-License-Identifier: Apache-2.0
// Any deliverable's image on the chip model of its build, for the tests that
// run every image alike; the typed chip where a test needs its particular
// faults.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "catalogue/memories.hpp"
#include "chips/for_deliverable.hpp"
#include "chips/low_power/low_power_chip.hpp"
#include "chips/low_power/registers.hpp"
#include "chips/sequencer/sequencer_chip.hpp"
#include "image/flash_device.hpp"
#include "image_calls.hpp"
#include "shipped_images.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

struct EdgeRig {
    std::unique_ptr<target::Rig> rig;
    chips::sequencer::SequencerChip* sequencer = nullptr;  // on the chips with a command sequencer
    chips::low_power::LpChip* low_power = nullptr;                // on the low-power chips

    target::Rig* operator->() const { return rig.get(); }
    chips::ChipModel& chip() const { return rig->chip(); }
    const catalogue::Deliverable& deliverable() const { return rig->deliverable(); }
    catalogue::MemoryMap memories() const { return catalogue::memories_of(deliverable().build); }
};

inline EdgeRig make_edge_rig(const catalogue::Deliverable& deliverable, const emu::Placement& placement = {},
                             chips::ClockStart start = chips::ClockStart::power_on) {
    EdgeRig made;
    made.rig =
        std::make_unique<target::Rig>(deliverable, ORVEL_FLASH_DIR, chips::make_chip(deliverable, start), placement);
    made.sequencer = dynamic_cast<chips::sequencer::SequencerChip*>(&made.rig->chip());
    made.low_power = dynamic_cast<chips::low_power::LpChip*>(&made.rig->chip());
    return made;
}

// Every shipped image, for tests parameterised by deliverable.
inline std::vector<const catalogue::Deliverable*> every_image() { return built_deliverables(); }

// A fresh start of the flash controller, as its reset gives: errors, hung
// commands, standing faults and logs cleared, no faults planned.
inline void reset_flash_controller(EdgeRig& rig) {
    if (rig.sequencer != nullptr) {
        rig.sequencer->clear_errors();
        rig.sequencer->clear_commands();
    } else {
        rig.low_power->set_internal_fault(false);
        rig.chip().write(chips::low_power::FLASH_RESET.address, 1, 1);
        rig.chip().write(chips::low_power::FLASH_RESET.address, 1, 0);
        rig.low_power->clear_operations();
    }
    rig.chip().set_fault_plan({});
    rig.chip().clear_violations();
}

inline bool is_config(const catalogue::Memory& m) { return catalogue::is_configuration_area(*m.layout); }

// The starts of a memory's sectors, in its record's runs from its base.
inline std::vector<std::uint32_t> sector_starts(const catalogue::Memory& m) {
    std::vector<std::uint32_t> starts;
    for (const image::Sector& sector : image::sectors_of(m.layout->sectors, m.base, m.size)) starts.push_back(sector.start);
    return starts;
}

}  // namespace orvel::testing
