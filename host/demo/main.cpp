// SPDX-License-Identifier: Apache-2.0
// The main job: every built image at work on its emulated chip. Each region
// is erased sector by sector, its first and last pages programmed and
// verified, a page between them blank-checked, and the chip left as found.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "image/flash_device.hpp"
#include "image/hex.hpp"
#include "target/rig.hpp"

namespace {

namespace catalogue = orvel::catalogue;

// Runs the flash algorithms of the catalogue on their emulated chips and prints one table row for
// each. main() builds a rig per deliverable and hands it to run(), which makes the calls in the
// order a programming host would and sends each result through step(). An Outcome collects the
// totals and the first failure. An image that fails does not stop the ones after it, but it makes
// the exit status 1.
constexpr std::uint32_t main_oscillator_hz = orvel::target::default_main_oscillator_hz;

struct Outcome {
    bool ok = true;
    std::string failure;
    std::uint64_t instructions = 0;
    orvel::emu::Picoseconds time = 0;  // emulated, a lower bound of silicon time
    std::size_t sectors = 0;
    std::size_t pages = 0;
};

// The totals grow even after a failure, since run() goes on calling to the end. Only the first
// failure is kept, as later ones may merely follow from it.
void step(Outcome& outcome, const char* what, const orvel::emu::CallResult& call, std::uint32_t expected) {
    outcome.instructions += call.instructions;
    outcome.time += call.emulated_time;
    if (!outcome.ok) return;
    if (!call.completed()) {
        outcome.ok = false;
        outcome.failure = std::string(what) + ": " + call.message;
    } else if (call.r0 != expected) {
        outcome.ok = false;
        outcome.failure = std::string(what) + " returned " + orvel::hex(call.r0, 1);
    }
}

// The first and the last page; of a configuration area the last only, the
// one unit every chip of the library can write there.
std::vector<std::uint32_t> pages_to_program(const catalogue::Deliverable& d, const FlashDevice& record) {
    // A region of 0x10000 bytes at 0 with pages of 0x100 gives 0xFF00. The minimum keeps a region
    // smaller than a page from yielding an address below its base.
    const std::uint32_t last = record.DevAdr + record.szDev - std::min(record.szPage, record.szDev);
    if (catalogue::is_configuration_area(*d.region) || last == record.DevAdr) return {last};
    return {record.DevAdr, last};
}

Outcome run(orvel::target::Rig& rig) {
    Outcome outcome;
    const FlashDevice& record = rig.record();
    step(outcome, "Init", rig.init(main_oscillator_hz, FNC_ERASE), 0);
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(record)) {
        step(outcome, "EraseSector", rig.erase_sector(sector.start), 0);
        ++outcome.sectors;
    }
    // Seeded with the region's base, so each run programs the same data and a failure can be
    // repeated.
    std::mt19937 generator(record.DevAdr);
    for (std::uint32_t page : pages_to_program(rig.deliverable(), record)) {
        // Cut at the region's end, for a region shorter than one page.
        std::vector<std::uint8_t> data(std::min(record.szPage, record.DevAdr + record.szDev - page));
        for (auto& b : data) b = static_cast<std::uint8_t>(generator());
        step(outcome, "ProgramPage", rig.program_page(page, data), 0);
        // Verify reports success by returning the address just past the data: 0x100 bytes at
        // 0xFF00 must give 0x10000.
        step(outcome, "Verify", rig.verify(page, data), page + static_cast<std::uint32_t>(data.size()));
        ++outcome.pages;
    }
    // With three pages or more, the second is neither the first nor the last, so it is still
    // erased when it is checked.
    if (record.szDev >= 3 * record.szPage) {
        step(outcome, "BlankCheck", rig.blank_check(record.DevAdr + record.szPage, record.szPage), 0);
    }
    step(outcome, "UnInit", rig.uninit(FNC_ERASE), 0);
    // A violation counts only when the calls themselves succeeded, so it never hides the failure
    // of a step.
    if (outcome.ok && !rig.chip().violations().empty()) {
        outcome.ok = false;
        outcome.failure = "chip: " + rig.chip().violations().front();
    }
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = orvel::target::check_flash_dir_argument(argc, argv, "orvel-demo"); status != 0) return status;
    const std::filesystem::path flash_dir = argv[1];
    std::printf("%-20s %-34s %-10s %-9s %7s %5s %12s %12s  %s\n", "Deliverable", "Region", "Base", "Size", "Sectors",
                "Pages", "Instructions", "At least ms", "Result");
    int shown = 0, failed = 0;
    for (const catalogue::Deliverable* d : catalogue::all) {
        ++shown;
        // An exception, for instance from building the rig, costs only this image; the loop goes
        // on with the next.
        try {
            orvel::target::Rig rig(*d, flash_dir);
            const Outcome outcome = run(rig);
            std::printf("%-20s %-34s %-10s %-9s %7zu %5zu %12llu %12.3f  %s\n", d->name,
                        orvel::image::device_name(rig.record()).c_str(), orvel::hex(rig.record().DevAdr).c_str(),
                        orvel::hex(rig.record().szDev, 1).c_str(),
                        outcome.sectors, outcome.pages, static_cast<unsigned long long>(outcome.instructions),
                        static_cast<double>(outcome.time) / 1e9,
                        outcome.ok ? "erased, programmed, verified" : ("FAILED: " + outcome.failure).c_str());
            failed += outcome.ok ? 0 : 1;
        } catch (const std::exception& e) {
            std::printf("%-20s FAILED: %s\n", d->name, e.what());
            ++failed;
        }
    }
    std::printf("\n%d images, %d working on their emulated chips, %d failed\n", shown, shown - failed, failed);
    // An empty catalogue is a failure too, so that a run which tested nothing does not pass.
    return failed == 0 && shown > 0 ? 0 : 1;
}
