// A mid-range deliverable on its chip model, for the image tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chips/for_deliverable.hpp"
#include "chips/mr/mr_chip.hpp"
#include "chips/mr/registers.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

namespace mr = chips::mr;

inline constexpr std::uint32_t main_oscillator_hz = 24'000'000;

struct MrRig {
    std::unique_ptr<target::Rig> rig;
    mr::MrChip* chip = nullptr;

    target::Rig* operator->() const { return rig.get(); }

    std::uint32_t reg(const chips::Register& r, unsigned width) const { return chip->read(r.address, width); }
    const catalogue::mid_range_build& deliverable_build() const { return *rig->deliverable().build.mid_range; }
};

// Room for buffers of a whole region, which some tests pass in one call.
inline emu::Placement large_ram() {
    emu::Placement placement;
    placement.ram_size = 0x200000;
    return placement;
}

inline MrRig make_mr_rig(const std::string& deliverable_name,
                         const std::function<void(mr::MrChipConfig&)>& adjust = {},
                         const emu::Placement& placement = large_ram()) {
    const catalogue::Deliverable* d = catalogue::find(deliverable_name.c_str());
    if (d == nullptr || d->build.mid_range == nullptr) {
        throw std::invalid_argument("not a mid-range deliverable: " + deliverable_name);
    }
    auto config = chips::mr_chip_config(*d->build.mid_range);
    config.main_osc_hz = main_oscillator_hz;
    if (adjust) adjust(config);
    auto chip = std::make_unique<mr::MrChip>(config);
    MrRig made;
    made.chip = chip.get();
    made.rig = std::make_unique<target::Rig>(*d, ORVEL_FLASH_DIR, std::move(chip), placement);
    return made;
}

// What every entry point may use at most, as hosts are told.
inline constexpr std::uint32_t stack_bound = 176;

// A call that completed with the result wanted, within the stack bound.
inline ::testing::AssertionResult returned(const emu::CallResult& call, std::uint32_t expected) {
    if (!call.completed()) return ::testing::AssertionFailure() << emu::to_string(call);
    if (call.stack_depth > stack_bound) {
        return ::testing::AssertionFailure() << "used " << call.stack_depth << " bytes of stack";
    }
    if (call.r0 != expected) {
        return ::testing::AssertionFailure() << "returned 0x" << std::hex << call.r0 << ", expected 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline std::string name_of(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

}  // namespace orvel::testing
