// SPDX-License-Identifier: Apache-2.0
// The benchmark's wait table: every busy wait of every driver, measured in
// emulated time (a lower bound of silicon time) between the two register
// accesses it separates, at the slowest, the reset and the fastest clock
// setting of each chip, beside the time it must last.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::bench {

struct WaitRow {
    std::string deliverable;  // the image measured
    std::string site;         // "Init: MOCO start-up", ...
    std::string clock;        // the clock setting: "slowest 32 kHz", "reset MOCO 8 MHz", ...
    double asked_us = 0;      // what the wait must last
    double emulated_us = 0;   // what it lasts at least
    double ratio() const { return asked_us == 0 ? 0.0 : emulated_us / asked_us; }
};

// Each driver's rows; a row that cannot be measured throws std::runtime_error.
std::vector<WaitRow> sequencer_wait_rows(const std::filesystem::path& flash_dir);
std::vector<WaitRow> low_power_wait_rows(const std::filesystem::path& flash_dir);

}  // namespace orvel::bench
