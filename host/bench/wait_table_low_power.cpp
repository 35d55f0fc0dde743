// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "target/low_power_waits.hpp"
#include "wait_table.hpp"

namespace orvel::bench {

// Each chip's data flash image, whose session passes through both P/E modes:
// the shortest of each wait by call, at every clock setting.
std::vector<WaitRow> low_power_wait_rows(const std::filesystem::path& flash_dir) {
    // Rows come out grouped by chip, then clock setting, then call, in the order the sources list
    // them.
    std::vector<WaitRow> rows;
    for (const char* name : {"Lorin_DATA", "Lesta_DATA"}) {
        const catalogue::Deliverable* deliverable = catalogue::find(name);
        // A chip is skipped without an error when the catalogue has no such deliverable or
        // flash_dir lacks its image, so the result can be empty.
        if (deliverable == nullptr || !std::filesystem::exists(flash_dir / (std::string(name) + ".FLM"))) continue;
        for (const target::LowPowerClockSetting& setting : target::low_power_clock_settings()) {
            const target::MeasuredSession session = target::measure_low_power_session(*deliverable, flash_dir, setting);
            // A session with violations yields no rows: the first one is thrown, and the rows
            // gathered so far are lost with it.
            if (!session.violations.empty())
                throw std::runtime_error(std::string(name) + " at " + setting.name + ": " + session.violations.front());
            for (const target::MeasuredCall& call : session.calls) {
                if (!call.result.completed())
                    throw std::runtime_error(std::string(name) + " " + call.call + " at " + setting.name + ": " +
                                             call.result.message);
                std::map<target::LowPowerWaitKind, emu::Picoseconds> shortest;
                for (const target::LowPowerWait& wait : call.waits) {
                    // The first wait of a kind is stored as it is; later ones find the entry and
                    // lower it if shorter. Waits of 7, 5 and 9 ps leave 5.
                    const auto [at, fresh] = shortest.try_emplace(wait.kind, wait.at_least);
                    if (!fresh) at->second = std::min(at->second, wait.at_least);
                }
                for (const auto& [kind, at_least] : shortest) {
                    // The cast comes before the division so that fractions survive: 2,500,000 ps
                    // becomes 2.5 us.
                    rows.push_back({name, call.call + ": " + std::string(target::describe(kind)), setting.name,
                                    target::asked_microseconds(kind),
                                    static_cast<double>(at_least) / emu::kPicosecondsPerMicrosecond});
                }
            }
        }
    }
    return rows;
}

}  // namespace orvel::bench
