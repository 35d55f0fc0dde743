// SPDX-License-Identifier: Apache-2.0
// Figures of every built image, on chip models that answer at once (so that
// only the driver's own work is counted): the size of segment 1, the
// deepest stack of each entry point (Init and UnInit also with the clock
// changed), and the instructions of a full-page
// ProgramPage and of EraseChip beside the register accesses they make,
// the floor no implementation can go below.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/for_deliverable.hpp"
#include "image/flash_device.hpp"
#include "image/hex.hpp"
#include "target/rig.hpp"
#include "emulator_floor.hpp"
#include "wait_table.hpp"

namespace {

namespace catalogue = orvel::catalogue;

constexpr std::uint32_t main_oscillator_hz = orvel::target::default_main_oscillator_hz;
// The figures' sizes in lower-case hex.
constexpr orvel::HexLetters lower = orvel::HexLetters::lower;

// Targets the figures are held against.
constexpr std::uint32_t segment_target = 0x900;
constexpr std::uint32_t stack_target = 160;
constexpr double instructions_per_access_target = 3.0;

// The values index the arrays of Figures and entry_names, so the order here and in the names must
// agree. entry_count stays last because it sizes those arrays.
enum Entry { init, uninit, erase_chip, erase_sector, program_page, verify, blank_check, entry_count };
constexpr const char* entry_names[entry_count] = {"Init", "UnInit", "EraseChip", "EraseSector",
                                                  "ProgramPage", "Verify", "BlankCheck"};

struct Work {
    std::uint64_t instructions = 0;
    std::uint64_t accesses = 0;
    // Gives 0 for a call that made no access, which avoids a division by zero and never counts as
    // the worst ratio.
    double per_access() const { return accesses == 0 ? 0.0 : double(instructions) / double(accesses); }
};

// The results of one image, filled by Measure. The stack, instruction and time arrays are indexed
// by Entry and hold maxima over the calls made.
struct Figures {
    std::uint32_t segment = 0;
    std::uint32_t stack[entry_count] = {};
    // The longest call of each entry point: its instructions and emulated time.
    std::uint64_t instructions[entry_count] = {};
    orvel::emu::Picoseconds time[entry_count] = {};
    Work program;
    Work chip_erase;
    // The first failure only; empty means that each call completed.
    std::string failure;
};

// Gathers the figures of successive calls on one rig. The chip's trace keeps a running total of
// accesses, so the work of a call is the difference from the total remembered after the call
// before it or at the last mark.
class Measure {
public:
    explicit Measure(orvel::target::Rig& rig) : rig_(rig) {}

    // Runs one call, keeps its deepest stack, and returns its work.
    Work call(Entry entry, const orvel::emu::CallResult& result) {
        // The emulated call has already run, as it is the argument of this function, so this total
        // includes its accesses. If 100 were remembered and the total is now 350, the call made
        // 250.
        const std::uint64_t accesses = rig_.chip().trace().total();
        // A later failure does not replace the first, which is the likelier cause of the rest.
        if (!result.completed() && figures.failure.empty()) {
            figures.failure = std::string(entry_names[entry]) + ": " + result.message;
        }
        figures.stack[entry] = std::max(figures.stack[entry], result.stack_depth);
        // Time decides which call is longest, and its instruction count is taken with it so that
        // the pair describes one call. The comparison includes equality so that a call of zero
        // emulated time still records its instructions.
        if (result.emulated_time >= figures.time[entry]) {
            figures.time[entry] = result.emulated_time;
            figures.instructions[entry] = result.instructions;
        }
        Work work{result.instructions, accesses - accesses_before_};
        accesses_before_ = accesses;
        return work;
    }
    // Starts the access count afresh, leaving out whatever the chip has seen so far.
    void mark() { accesses_before_ = rig_.chip().trace().total(); }

    Figures figures;

private:
    orvel::target::Rig& rig_;
    std::uint64_t accesses_before_ = 0;
};

// Runs one session on the rig in an order the calls depend on: Init first, erasing before
// programming, Verify against the page just programmed, and UnInit last.
Figures measure(orvel::target::Rig& rig) {
    Measure m(rig);
    const FlashDevice& record = rig.record();
    m.figures.segment = static_cast<std::uint32_t>(rig.host().image().load_bytes.size());
    const std::vector<std::uint8_t> page(record.szPage, 0x5A);
    const std::uint32_t first = record.DevAdr;

    m.mark();
    m.call(init, rig.init(main_oscillator_hz));
    m.mark();
    m.figures.chip_erase = m.call(erase_chip, rig.erase_chip());
    m.call(erase_sector, rig.erase_sector(first));
    m.mark();
    m.figures.program = m.call(program_page, rig.program_page(first, page));
    m.call(verify, rig.verify(first, page));
    // Checks the page after the programmed one, then the programmed page itself, so that the
    // BlankCheck figures cover both an erased and a written range.
    m.call(blank_check, rig.blank_check(first + record.szPage, record.szPage));
    m.call(blank_check, rig.blank_check(first, record.szPage));
    m.call(uninit, rig.uninit());
    return m.figures;
}

// 1 MiB programmed and verified on Hadro_1M as a host does it, page by page
// after erasing the sectors: the work it took, and how long.
struct HostRun {
    orvel::bench::WorkMix mix;
    double seconds = 0;
};

// Makes a fresh rig, erases, programs and verifies the whole device, and returns the totals. It
// throws on the first call that fails, so a returned result describes a complete run. count_stores
// is off for timed runs, whose ram_stores figure is not used.
HostRun program_and_verify_one_mebibyte(const std::filesystem::path& flash_dir, bool count_stores) {
    const catalogue::Deliverable* d = catalogue::find("Hadro_1M");
    if (d == nullptr) throw std::runtime_error("no deliverable Hadro_1M");
    // Started before the rig is built, so the host's own setup is part of its time.
    const auto start = std::chrono::steady_clock::now();
    orvel::target::Rig rig(*d, flash_dir, orvel::target::make_counting_chip(*d));
    if (count_stores) rig.host().machine().count_ram_stores();
    const FlashDevice& record = rig.record();
    std::vector<std::uint8_t> page(record.szPage);
    HostRun run;
    const auto done = [&](const orvel::emu::CallResult& call, const char* what) {
        // A non-zero r0 means failure for these calls, except Verify, which returns an address and
        // is checked separately by its caller.
        if (!call.completed() || (call.r0 != 0 && std::string(what) != "Verify"))
            throw std::runtime_error(std::string(what) + ": " + orvel::emu::to_string(call));
        run.mix.instructions += call.instructions;
    };
    done(rig.init(main_oscillator_hz), "Init");
    // All sectors are erased before the first page is written, so the programming loop needs no
    // erase between pages.
    for (const orvel::image::Sector& sector : orvel::image::sectors_of(record)) done(rig.erase_sector(sector.start), "EraseSector");
    for (std::uint32_t offset = 0; offset < record.szDev; offset += record.szPage) {
        // A pattern that varies along the page, cut to a byte: at offset 0 the bytes run 0, 7, 14,
        // and byte 37 is 259 - 256 = 3.
        for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>((offset + i) * 7u);
        done(rig.program_page(record.DevAdr + offset, page), "ProgramPage");
    }
    for (std::uint32_t offset = 0; offset < record.szDev; offset += record.szPage) {
        // Rebuilds the expected page from the same formula as the programming loop; the two must
        // stay identical or Verify reports a mismatch.
        for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>((offset + i) * 7u);
        const auto call = rig.verify(record.DevAdr + offset, page);
        done(call, "Verify");
        // Success is the address just past the range. For the first page of 0x100 bytes at address
        // 0, that would be 0x100; another value means a mismatch.
        if (call.r0 != record.DevAdr + offset + record.szPage) throw std::runtime_error("Verify failed");
    }
    done(rig.uninit(), "UnInit");
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.mix.register_reads = rig.chip().trace().reads();
    run.mix.register_writes = rig.chip().trace().writes();
    run.mix.ram_stores = rig.host().machine().ram_stores();
    return run;
}

// The host against the library's floor for the same work, best of three each.
bool print_host_speed(const std::filesystem::path& flash_dir) {
    // This run supplies the mix for the floor, and its own time is ignored because it also counts
    // RAM stores.
    const HostRun counted = program_and_verify_one_mebibyte(flash_dir, true);
    // Starting values larger than a real run takes, so the first measurement replaces them.
    double host = 1e9, floor = 1e9;
    for (int i = 0; i < 3; ++i) {
        // Host and floor are timed in turn within each round, so that a change in the machine's
        // load tends to affect both. The minimum discards rounds slowed by other work.
        host = std::min(host, program_and_verify_one_mebibyte(flash_dir, false).seconds);
        floor = std::min(floor, orvel::bench::emulator_floor_seconds(counted.mix));
    }
    const double ratio = host / floor;
    std::printf("\nhost speed, 1 MiB programmed and verified on Hadro_1M: %.3f s; the emulator library's floor for "
                "the same work (%llu instructions, %llu register reads, %llu writes, %llu RAM stores): %.3f s; "
                "ratio %.2f (target at most 1.3: %s)\n",
                host, static_cast<unsigned long long>(counted.mix.instructions),
                static_cast<unsigned long long>(counted.mix.register_reads),
                static_cast<unsigned long long>(counted.mix.register_writes),
                static_cast<unsigned long long>(counted.mix.ram_stores), floor, ratio,
                ratio <= 1.3 ? "met" : "MISSED");
    // The ratio is reported only: a missed speed target does not change the result, while a failed
    // run leaves by an exception.
    return true;
}

}  // namespace

// Measures each deliverable, then prints the times, the waits, the worst figures and the host
// speed. Failures are counted rather than ending the run, so that one bad image does not hide the
// figures of the others.
int main(int argc, char** argv) {
    // Must come before argv[1] is read, since this is where the command line is checked.
    if (const int status = orvel::target::check_flash_dir_argument(argc, argv, "orvel-bench"); status != 0) return status;
    const std::filesystem::path flash_dir = argv[1];
    std::printf("%-20s %-15s %8s  %s  %26s  %26s\n", "Deliverable", "Core", "Segment1",
                "Stack: Init UnIn EChp ESec Prog Veri Blnk", "ProgramPage instr/acc", "EraseChip instr/acc");
    // Kept until the loop ends because the table of times is printed after the main table. An
    // image that throws is absent from it; one with a failed call is still listed.
    std::vector<std::pair<std::string, Figures>> timed;  // for the table of entry-point times
    std::map<std::string, Figures> worst;  // per core
    std::uint32_t worst_segment = 0, worst_stack = 0;
    double worst_ratio = 0;
    std::string worst_ratio_image;
    int failed = 0;
    for (const catalogue::Deliverable* d : catalogue::all) {
        try {
            orvel::target::Rig rig(*d, flash_dir, orvel::target::make_counting_chip(*d));
            Figures f = measure(rig);
            // Init and UnInit also on their deepest path: the clock changed.
            orvel::target::Rig changing(*d, flash_dir,
                                        orvel::chips::make_chip(*d, orvel::chips::ClockStart::too_fast_to_program));
            // A second rig, started on a clock too fast for programming, makes Init change the
            // clock and UnInit restore it. The two calls must run in this order on the same rig.
            const auto changed = changing.init(orvel::chips::too_fast_main_oscillator_hz);
            const auto restored = changing.uninit();
            for (const auto* call : {&changed, &restored}) {
                if (!call->completed() && f.failure.empty()) f.failure = "clock change: " + call->message;
            }
            // Only the stack depths are merged. Instructions and times stay those of the first
            // rig, as the later table states that its figures are for the reset clock.
            f.stack[init] = std::max(f.stack[init], changed.stack_depth);
            f.stack[uninit] = std::max(f.stack[uninit], restored.stack_depth);
            std::printf("%-20s %-15s %8s  %11u %4u %4u %4u %4u %4u %4u  %9llu/%-7llu = %5.2f  %9llu/%-7llu = %5.2f%s%s\n",
                        d->name, d->core->id, orvel::hex(f.segment, 1, lower).c_str(), f.stack[init], f.stack[uninit], f.stack[erase_chip],
                        f.stack[erase_sector], f.stack[program_page], f.stack[verify], f.stack[blank_check],
                        static_cast<unsigned long long>(f.program.instructions),
                        static_cast<unsigned long long>(f.program.accesses), f.program.per_access(),
                        static_cast<unsigned long long>(f.chip_erase.instructions),
                        static_cast<unsigned long long>(f.chip_erase.accesses), f.chip_erase.per_access(),
                        f.failure.empty() ? "" : "  FAILED: ", f.failure.c_str());
            // Counted once for each image, however many of its calls failed.
            if (!f.failure.empty()) ++failed;
            timed.emplace_back(d->name, f);
            worst_segment = std::max(worst_segment, f.segment);
            worst_stack = std::max(worst_stack, *std::max_element(std::begin(f.stack), std::end(f.stack)));
            // Strictly greater, so when two images tie the first one in the catalogue is named.
            if (f.program.per_access() > worst_ratio) {
                worst_ratio = f.program.per_access();
                worst_ratio_image = d->name;
            }
        } catch (const std::exception& e) {
            // Reached when a rig cannot be built or a call throws; that image then adds nothing to
            // the worst figures.
            std::printf("%-20s FAILED: %s\n", d->name, e.what());
            ++failed;
        }
    }
    std::printf("\nEach entry point's longest call above, on the chip at its reset clock: instructions and emulated "
                "time (a lower bound of silicon time) in µs\n%-20s", "Deliverable");
    for (const char* name : entry_names) std::printf(" %21s", name);
    std::printf("\n");
    // Divides picoseconds down to microseconds, so 1,500,000 ps prints as 1.500.
    for (const auto& [name, f] : timed) {
        std::printf("%-20s", name.c_str());
        for (int e = 0; e < entry_count; ++e)
            std::printf(" %9llu/%11.3f", static_cast<unsigned long long>(f.instructions[e]),
                        static_cast<double>(f.time[e]) / orvel::emu::kPicosecondsPerMicrosecond);
        std::printf("\n");
    }
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    // The 0 is only a placeholder; an empty lowest_wait is what says that no row has been seen
    // yet.
    double lowest_wait_ratio = 0;
    std::string lowest_wait;
    try {
        std::vector<orvel::bench::WaitRow> waits = orvel::bench::sequencer_wait_rows(flash_dir);
        // Appends the low-power rows to the sequencer rows so that both share one table and one
        // search for the minimum.
        for (auto& row : orvel::bench::low_power_wait_rows(flash_dir)) waits.push_back(std::move(row));
        std::printf("\n%-20s %-40s %-28s %9s %12s %7s\n", "Deliverable", "Wait", "Clock", "asked µs",
                    "emulated µs", "ratio");
        for (const auto& row : waits) {
            std::printf("%-20s %-40s %-28s %9.3f %12.3f %7.2f\n", row.deliverable.c_str(), row.site.c_str(),
                        row.clock.c_str(), row.asked_us, row.emulated_us, row.ratio());
            // The first row is taken unconditionally, since no ratio could fall below the initial
            // 0. Ratios of 1.20, 1.05 and 1.30 leave 1.05 and the name of its row.
            if (lowest_wait.empty() || row.ratio() < lowest_wait_ratio) {
                lowest_wait_ratio = row.ratio();
                lowest_wait = row.deliverable + " " + row.site + " at " + row.clock;
            }
        }
    } catch (const std::exception& e) {
        std::printf("wait table FAILED: %s\n", e.what());
        ++failed;
    }
    // The size, stack and instruction targets are printed as met or missed without affecting the
    // exit status.
    std::printf("\nlargest segment 1: %s bytes (target at most %s: %s)\n", orvel::hex(worst_segment, 1, lower).c_str(),
                orvel::hex(segment_target, 1, lower).c_str(), verdict(worst_segment <= segment_target));
    std::printf("deepest stack: %u bytes (target at most %u: %s)\n", worst_stack, stack_target,
                verdict(worst_stack <= stack_target));
    std::printf("most instructions per register access of a full-page ProgramPage: %.2f, %s (target at most %.1f: %s)\n",
                worst_ratio, worst_ratio_image.c_str(), instructions_per_access_target,
                verdict(worst_ratio <= instructions_per_access_target));
    try {
        print_host_speed(flash_dir);
    } catch (const std::exception& e) {
        std::printf("host speed FAILED: %s\n", e.what());
        ++failed;
    }
    // Skipped when no row was obtained, as there is then no minimum to judge.
    if (!lowest_wait.empty()) {
        std::printf("shortest wait against what it must last: %.2f, %s (target at least 1: %s)\n", lowest_wait_ratio,
                    lowest_wait.c_str(), verdict(lowest_wait_ratio >= 1.0));
        // Unlike the other targets, a wait that is too short makes the program fail. The test uses
        // the unrounded ratio, so 0.997 prints as 1.00 and still counts as missed.
        if (lowest_wait_ratio < 1.0) ++failed;
    }
    // Returns 1 for one or more failures rather than the count, which could wrap to 0 where an
    // exit status keeps only eight bits.
    return failed == 0 ? 0 : 1;
}
