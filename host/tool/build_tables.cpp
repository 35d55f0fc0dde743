// SPDX-License-Identifier: Apache-2.0
#include "tool/build_tables.hpp"

#include <cstdio>
#include <sstream>
#include <vector>

namespace orvel::tool {
namespace {

using catalogue::Build;

// Builds a driver's variant table as Markdown text. builds_markdown writes the header, then for
// each build of that driver the id, the middle cells from the row function of its settings, and
// the deliverables that share the id. Header and row function must agree on the number of columns,
// since the row functions write their own separators between cells.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Whole megahertz, rounded down: 1'500'000 Hz gives "1 MHz".
std::string megahertz(std::uint32_t hz) { return std::to_string(hz / 1'000'000) + " MHz"; }

// "`Hadro_1M`, `Hutsi_1M`": the deliverables that run this build.
std::string deliverables_of(const Build& build) {
    // Stays empty when no deliverable has the build's id, which leaves an empty last cell in the
    // row.
    std::string text;
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (!catalogue::same_text(d->build.id, build.id)) continue;
        if (!text.empty()) text += ", ";
        text += "`" + std::string(d->name) + "`";
    }
    return text;
}

const char* bank_text(catalogue::BankMode mode) { return mode == catalogue::BankMode::dual ? "dual" : "linear"; }

std::string high_performance_row(const catalogue::high_performance_build& b) {
    using catalogue::CodeFlash;
    using catalogue::Halves;
    // Still three cells, as the header has three columns between the build and its deliverables.
    if (b.configuration_area) return "- (configuration area) | - | nothing";
    const std::string size = b.code_flash == CodeFlash::size_2m ? "2 MB" : "1 MB";
    std::string erases = "the code flash";
    // `halves` counts only in dual mode; a linear build erases the code flash as a whole, whatever
    // the field says.
    if (b.bank_mode == catalogue::BankMode::dual) {
        erases = b.halves == Halves::both    ? "both code flash halves"
                 : b.halves == Halves::upper ? "the upper code flash half"
                                             : "the lower code flash half";
    }
    return size + " | " + bank_text(b.bank_mode) + " | " + erases + " and the data flash";
}

std::string mid_range_row(const catalogue::mid_range_build& b) {
    using catalogue::MidRangeChips;
    // The last arm takes every remaining value, so a new chip group needs an arm of its own or it
    // is listed as Mardo to Mirsa.
    const char* chips = b.chips == MidRangeChips::melko         ? "Melko"
                        : b.chips == MidRangeChips::mulvo_mosna ? "Mulvo, Mosna"
                                                                : "Mardo, Mekta, Mivo, Mirsa";
    // A clock of 0 means the build states none, shown as a dash.
    const std::string clock = b.max_clock_hz != 0 ? megahertz(b.max_clock_hz) : "-";
    const std::string erases = b.configuration_area ? "nothing" : hex(b.code_flash_size) + " bytes of code flash and the data flash";
    return std::string(chips) + " | " + clock + " | " + bank_text(b.bank_mode) + " | " + erases;
}

std::string low_power_row(const catalogue::low_power_build& b) {
    const char* chip = b.chip == catalogue::LowPowerChip::lesta ? "Lesta" : "Lorin";
    // An area count of 0 means that EraseChip erases nothing. Otherwise count, size and base are
    // shown: 2 areas of 0x2000 from 0 give "2 x 0x2000 bytes from 0x0".
    const std::string erases = b.erase_chip_areas == 0
                                   ? "nothing"
                                   : std::to_string(b.erase_chip_areas) + " x " + hex(b.erase_chip_area_size) +
                                         " bytes from " + hex(b.erase_chip_base);
    return std::string(chip) + " | " + hex(b.sector_size) + " | " + hex(b.page_size) + " | " + erases;
}

const char* header(catalogue::Driver driver) {
    switch (driver) {
        case catalogue::Driver::high_performance:
            return "| Build | Code flash | Banks | EraseChip erases | Deliverables |\n|---|---|---|---|---|\n";
        case catalogue::Driver::mid_range:
            return "| Build | Chips | Clock assumed before it is measured | Banks | EraseChip erases | Deliverables |\n"
                   "|---|---|---|---|---|---|\n";
        case catalogue::Driver::low_power:
            return "| Build | Chip | Sector | Page | EraseChip erases | Deliverables |\n|---|---|---|---|---|---|\n";
    }
    // Reached only by a value outside the cases above; the table then has no header.
    return "";
}

}  // namespace

std::string builds_markdown(catalogue::Driver driver) {
    std::ostringstream out;
    out << header(driver);
    for (const Build& build : catalogue::all_builds) {
        if (build.driver != driver) continue;
        out << "| `" << build.id << "` | ";
        // The settings pointer that is set picks the cells. A build should have just the one that
        // belongs to its driver, since each further one would append its cells to the same row.
        if (build.high_performance != nullptr) out << high_performance_row(*build.high_performance);
        if (build.mid_range != nullptr) out << mid_range_row(*build.mid_range);
        if (build.low_power != nullptr) out << low_power_row(*build.low_power);
        out << " | " << deliverables_of(build) << " |\n";
    }
    return out.str();
}

}  // namespace orvel::tool
