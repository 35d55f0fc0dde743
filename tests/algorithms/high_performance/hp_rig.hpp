// A high-performance deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "chips/for_deliverable.hpp"
#include "chips/hp/hp_chip.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

struct HpRig {
    std::unique_ptr<target::Rig> rig;
    chips::hp::HpChip* chip = nullptr;

    target::Rig* operator->() const { return rig.get(); }
};

// Room for a buffer of the largest region (2 MB code flash) and the image.
inline emu::Placement large_ram() { return large_ram(0x400000); }

inline HpRig make_hp_rig(const char* deliverable_name,
                         const std::function<void(chips::hp::HpChipConfig&)>& adjust = {},
                         const emu::Placement& placement = large_ram()) {
    const catalogue::Deliverable* d = catalogue::find(deliverable_name);
    if (d == nullptr || d->build.high_performance == nullptr) {
        throw std::invalid_argument(std::string("not a high-performance deliverable: ") + deliverable_name);
    }
    auto config = chips::hp_chip_config(*d->build.high_performance);
    config.main_osc_hz = main_oscillator_hz;
    if (adjust) adjust(config);
    auto chip = std::make_unique<chips::hp::HpChip>(config);
    HpRig made;
    made.chip = chip.get();
    made.rig = std::make_unique<target::Rig>(*d, ORVEL_FLASH_DIR, std::move(chip), placement);
    return made;
}

}  // namespace orvel::testing
