// SPDX-License-Identifier: Apache-2.0
// The busy waits of the drivers, measured on the shipped images in emulated
// time, a lower bound of silicon time. A wait lies between two register
// accesses of the chip's trace and lasts at least the time that surely passed
// between them. The benchmark's wait table and the image tests both measure
// here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/access_trace.hpp"
#include "chips/chip_model.hpp"
#include "emulator/algorithm_host.hpp"

namespace orvel::target {

// An access of a trace: its kind, its register, and the bits `mask` of its
// value equal to `value` (no mask: any value).
struct AccessPattern {
    chips::AccessKind kind;
    std::uint32_t address;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;

    bool matches(const chips::RegisterAccess& access) const {
        return access.kind == kind && access.address == address && (access.value & mask) == value;
    }
};

// A busy wait of a driver: it begins at an access that `opens` it and ends at
// the next access that `closes` it, and must last `asked`.
struct WaitSite {
    std::string name;  // "Init: MOCO start-up", ...
    emu::Picoseconds asked;
    AccessPattern opens;
    AccessPattern closes;
};

// Each time the trace shows the wait, the least time it lasted.
std::vector<emu::Picoseconds> wait_lengths(std::span<const chips::RegisterAccess> trace, const WaitSite& site);

// The clock a chip runs at when its driver waits.
enum class ClockSetting {
    slowest,  // the slowest source the chip has
    reset,    // the speed it comes out of reset at
    fastest,  // its fastest clock
    unknown,  // a source the driver cannot decode: it keeps its figure of before the clock is known
    // its fastest source with the system clock divided down by a divider
    // field with its top bit set, changed for the operating mode: a clock the
    // driver decodes before it changes it
    divided,
};
std::string_view setting_name(ClockSetting setting);

// One wait site of one deliverable at one clock setting: the chip on which
// Init makes the wait, and the `clk` it is given.
struct WaitCase {
    const catalogue::Deliverable* deliverable;
    WaitSite site;
    ClockSetting setting;
    std::string clock;  // how the chip is clocked, for people: "PLL 240 MHz", ...
    std::uint32_t clk;
    std::function<std::unique_ptr<chips::ChipModel>()> make_chip;
};

// Init and UnInit of a case's image on its chip, and its wait as Init made it.
struct WaitRun {
    emu::CallResult init;
    emu::CallResult uninit;
    std::vector<emu::Picoseconds> lengths;  // in Init
    std::vector<std::string> violations;    // of both calls
    std::optional<emu::Picoseconds> shortest() const;
};

WaitRun run_wait(const WaitCase& wait, const std::filesystem::path& flash_dir);

}  // namespace orvel::target
