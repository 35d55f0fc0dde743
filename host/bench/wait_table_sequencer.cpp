// SPDX-License-Identifier: Apache-2.0
#include <stdexcept>
#include <string>

#include "emulator/algorithm_host.hpp"
#include "target/sequencer_waits.hpp"
#include "wait_table.hpp"

namespace orvel::bench {

// Runs each wait case on its image and turns the shortest wait seen during Init into one table
// row, in the order of the cases. The first case that fails ends the whole table with an exception
// naming its deliverable and site.
std::vector<WaitRow> sequencer_wait_rows(const std::filesystem::path& flash_dir) {
    std::vector<WaitRow> rows;
    for (const target::WaitCase& wait : target::sequencer_wait_cases()) {
        const target::WaitRun run = target::run_wait(wait, flash_dir);
        const std::string where = std::string(wait.deliverable->name) + " " + wait.site.name;
        if (!run.init.completed()) throw std::runtime_error(where + ": Init: " + run.init.message);
        const auto shortest = run.shortest();
        // Without this test a site that was not reached would have no duration to dereference
        // below.
        if (!shortest) throw std::runtime_error(where + ": Init made no such wait at " + wait.clock);
        constexpr double ps_per_us = emu::kPicosecondsPerMicrosecond;
        rows.push_back({wait.deliverable->name, wait.site.name,
                        std::string(target::setting_name(wait.setting)) + ": " + wait.clock,
                        static_cast<double>(wait.site.asked) / ps_per_us, static_cast<double>(*shortest) / ps_per_us});
    }
    return rows;
}

}  // namespace orvel::bench
