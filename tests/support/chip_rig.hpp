// SPDX-License-Identifier: Apache-2.0
// A deliverable's image on a chip model of a driver's own type, for the image
// tests: the typed chip beside the rig, so tests reach its particular checks.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

template <typename Chip>
struct ChipRig {
    std::unique_ptr<target::Rig> rig;
    Chip* chip = nullptr;

    target::Rig* operator->() const { return rig.get(); }
};

// The deliverable called `name`, which must be built by `driver`.
inline const catalogue::Deliverable& deliverable_of(catalogue::Driver driver, const std::string& name) {
    const catalogue::Deliverable* d = catalogue::find(name.c_str());
    if (d == nullptr || d->build.driver != driver) {
        throw std::invalid_argument("not a " + std::string(catalogue::driver_folder(driver)) + " deliverable: " + name);
    }
    return *d;
}

// `deliverable` on a new Chip made from `config`, clocked by the main
// oscillator the hosts pass to Init, after `adjust` has had its say.
template <typename Chip, typename Config>
ChipRig<Chip> make_chip_rig(const catalogue::Deliverable& deliverable, Config config,
                            const std::function<void(Config&)>& adjust, const emu::Placement& placement) {
    config.main_osc_hz = main_oscillator_hz;
    if (adjust) adjust(config);
    auto chip = std::make_unique<Chip>(config);
    ChipRig<Chip> made;
    made.chip = chip.get();
    made.rig = std::make_unique<target::Rig>(deliverable, ORVEL_FLASH_DIR, std::move(chip), placement);
    return made;
}

}  // namespace orvel::testing
