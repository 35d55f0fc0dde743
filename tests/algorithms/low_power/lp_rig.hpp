// A low-power deliverable on its chip model, for the image tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "chips/for_deliverable.hpp"
#include "chips/lp/lp_chip.hpp"
#include "chips/lp/registers.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

namespace lp = chips::lp;

inline constexpr std::uint32_t main_oscillator_hz = 12'000'000;

struct LpRig {
    std::unique_ptr<target::Rig> rig;
    lp::LpChip* chip = nullptr;

    target::Rig* operator->() const { return rig.get(); }

    // A register as the driver would read it (the read is traced too).
    std::uint32_t reg(const chips::Register& r) const {
        return chip->read(r.address, r.read == chips::bits32 ? 4 : r.read == chips::bits16 ? 2 : 1);
    }
};

// Room for buffers of a whole region, which some tests pass in one call.
inline emu::Placement large_ram() {
    emu::Placement placement;
    placement.ram_size = 0x100000;
    return placement;
}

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

inline bool is_config_area(const FlashDevice& record) { return record.DevAdr == lp::config_area_base; }

}  // namespace orvel::testing

namespace orvel::testing {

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
