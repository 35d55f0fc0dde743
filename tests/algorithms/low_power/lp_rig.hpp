// A low-power deliverable on its chip model, for the image tests.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chips/for_deliverable.hpp"
#include "chips/lp/lp_chip.hpp"
#include "chips/lp/registers.hpp"
#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

namespace lp = chips::lp;

struct LpRig {
    std::unique_ptr<target::Rig> rig;
    lp::LpChip* chip = nullptr;

    target::Rig* operator->() const { return rig.get(); }
};

// Room for a buffer of the largest region (512 KB code flash) and the image.
inline emu::Placement large_ram() { return large_ram(0x100000); }

inline const catalogue::Deliverable& low_power_deliverable(const std::string& name) {
    const catalogue::Deliverable* d = catalogue::find(name.c_str());
    if (d == nullptr || d->build.low_power == nullptr) throw std::invalid_argument("not a low-power deliverable: " + name);
    return *d;
}

inline LpRig make_lp_rig(const std::string& deliverable_name,
                         const std::function<void(lp::LpChipConfig&)>& adjust = {},
                         const emu::Placement& placement = large_ram()) {
    const catalogue::Deliverable& d = low_power_deliverable(deliverable_name);
    auto config = chips::lp_chip_config(*d.build.low_power);
    config.main_osc_hz = main_oscillator_hz;
    if (adjust) adjust(config);
    auto chip = std::make_unique<lp::LpChip>(config);
    LpRig made;
    made.chip = chip.get();
    made.rig = std::make_unique<target::Rig>(d, ORVEL_FLASH_DIR, std::move(chip), placement);
    // Far above what any call needs, far below the record's time-outs: a
    // driver that loops forever fails in a moment.
    made.rig->program_budget = 2'000'000;
    made.rig->erase_budget = 2'000'000;
    made.rig->chip_erase_budget = 10'000'000;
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
