// A mid-range deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "chips/for_deliverable.hpp"
#include "chips/mr/mr_chip.hpp"
#include "chips/mr/registers.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

namespace mr = chips::mr;

// Pairs the rig that runs the driver image with a direct view of its chip model. The rig owns the
// chip, so `chip` is a plain pointer that stays valid only while `rig` lives; moving the struct
// keeps both usable, as neither object itself moves.
struct MrRig {
    std::unique_ptr<target::Rig> rig;
    mr::MrChip* chip = nullptr;

    // Driver calls go through the arrow, as in `rig->init(...)`, while the model's state is
    // reached with `rig.chip->...`.
    target::Rig* operator->() const { return rig.get(); }

    std::uint32_t reg(const chips::Register& r, unsigned width) const { return chip->read(r.address, width); }
    const catalogue::mid_range_build& deliverable_build() const { return *rig->deliverable().build.mid_range; }
};

// Room for a buffer of the largest region (1 MB code flash) and the image.
inline emu::Placement large_ram() { return large_ram(0x200000); }

inline MrRig make_mr_rig(const std::string& deliverable_name,
                         const std::function<void(mr::MrChipConfig&)>& adjust = {},
                         const emu::Placement& placement = large_ram()) {
    const catalogue::Deliverable* d = catalogue::find(deliverable_name.c_str());
    if (d == nullptr || d->build.mid_range == nullptr) {
        throw std::invalid_argument("not a mid-range deliverable: " + deliverable_name);
    }
    auto config = chips::mr_chip_config(*d->build.mid_range);
    config.main_osc_hz = main_oscillator_hz;
    // Runs after the defaults are set, so a test can override any of them, the oscillator
    // frequency included.
    if (adjust) adjust(config);
    auto chip = std::make_unique<mr::MrChip>(config);
    MrRig made;
    // The pointer must be taken before the move below, which leaves the local `chip` null.
    made.chip = chip.get();
    made.rig = std::make_unique<target::Rig>(*d, ORVEL_FLASH_DIR, std::move(chip), placement);
    return made;
}

}  // namespace orvel::testing
