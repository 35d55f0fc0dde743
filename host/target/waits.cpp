// SPDX-License-Identifier: Apache-2.0
#include "target/waits.hpp"

#include <algorithm>

#include "target/rig.hpp"

namespace orvel::target {

// Runs a case's Init and UnInit on a fresh rig and reads the length of its wait from the chip's
// register trace. Each opening access is paired with the next closing one after it, and an opening
// that nothing closes gives no length.
std::vector<emu::Picoseconds> wait_lengths(std::span<const chips::RegisterAccess> trace, const WaitSite& site) {
    std::vector<emu::Picoseconds> lengths;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (!site.opens.matches(trace[i])) continue;
        // The search starts one past the opening, as a HOCO poll can match both patterns: reads of
        // unstable, unstable, stable give two lengths.
        const auto end = std::find_if(trace.begin() + static_cast<std::ptrdiff_t>(i) + 1, trace.end(),
                                      [&](const chips::RegisterAccess& access) { return site.closes.matches(access); });
        if (end != trace.end()) lengths.push_back(chips::time_between(trace[i], *end));
    }
    return lengths;
}

std::string_view setting_name(ClockSetting setting) {
    switch (setting) {
        case ClockSetting::slowest: return "slowest";
        case ClockSetting::reset: return "reset";
        case ClockSetting::fastest: return "fastest";
        case ClockSetting::unknown: return "unknown";
        case ClockSetting::divided: return "divided";
    }
    return "clock";
}

std::optional<emu::Picoseconds> WaitRun::shortest() const {
    if (lengths.empty()) return std::nullopt;
    return *std::ranges::min_element(lengths);
}

WaitRun run_wait(const WaitCase& wait, const std::filesystem::path& flash_dir) {
    Rig rig(*wait.deliverable, flash_dir, wait.make_chip());
    WaitRun run;
    run.init = rig.init(wait.clk);
    // Taken before UnInit runs, so that its accesses cannot add lengths; the violations are read
    // after both calls.
    run.lengths = wait_lengths(rig.chip().trace().accesses(), wait.site);
    run.uninit = rig.uninit();
    run.violations = rig.chip().violations();
    return run;
}

}  // namespace orvel::target
