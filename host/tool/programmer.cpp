// SPDX-License-Identifier: Apache-2.0
#include "tool/programmer.hpp"

#include <algorithm>
#include <charconv>

#include "image/flash_device.hpp"
#include "image/hex.hpp"
#include "target/budgets.hpp"
#include "tool/in_words.hpp"

namespace orvel::tool {
namespace {

// The address in round brackets, put right after an entry's name so that a failure reads like the
// call itself.
std::string at(std::uint32_t address) { return "(" + hex(address) + ")"; }

// The first address after the region, in 64 bits: a region at 0xFFFF0000 with 0x10000 bytes ends
// at 0x100000000, which would wrap to 0 in 32 bits.
std::uint64_t region_end(const FlashDevice& record) { return std::uint64_t{record.DevAdr} + record.szDev; }

// Whether any firmware byte lies in the half-open range from begin to end. The binary search needs
// chunks in ascending order without overlaps. A chunk that ends exactly at begin does not touch
// the range.
bool touches(const Firmware& firmware, std::uint64_t begin, std::uint64_t end) {
    auto it = std::partition_point(firmware.chunks.begin(), firmware.chunks.end(),
                                   [&](const Chunk& c) { return c.end() <= begin; });
    return it != firmware.chunks.end() && it->address < end;
}

// The part of a sector inside the region (a sector may run past a region that ends inside it).
std::uint32_t size_in_region(const FlashDevice& record, const Sector& sector) {
    // A sector at 0x1800 of 0x1000 bytes in a region that ends at 0x2000 counts as 0x800 bytes.
    // The sector must start inside the region, or the subtraction would go below zero.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{sector.start} + sector.size, region_end(record)) -
                                      sector.start);
}

// Reads a range of the chip's flash; nothing when the model keeps no flash array there.
std::optional<std::span<const std::uint8_t>> flash_bytes(chips::ChipModel& chip, std::uint32_t address, std::uint32_t size) {
    // The model throws out_of_range for addresses it keeps no array for. Callers treat the empty
    // result as "cannot tell" and decide for themselves what that means.
    try {
        return chip.flash(address, size);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

// One image's calls in a run: counts every call into its region's summary
// and notes the run's first failure.
class Run {
public:
    // Target, options and progress are held by reference and must outlive the run. The fault
    // injector is built once, so its state carries on from one image to the next.
    Run(Target& target, const ProgramOptions& options, const Progress& progress, Command command)
        : target_(target), options_(options), progress_(progress), faults_(options.faults) {
        summary_.command = command;
    }

    // Moves the summary out, so it is the last call made on a run.
    RunSummary finish() { return std::move(summary_); }
    bool ok() const { return summary_.ok; }

    // Starts the next image's part of the run.
    Session& start(std::size_t image) {
        // The old session is destroyed before the new one is built on the same chip. Assigning
        // alone would construct the new one while the old one still existed.
        session_.reset();
        session_ = std::make_unique<Session>(target_.images()[image], target_.chip());
        summary_.regions.emplace_back();
        summary_.regions.back().algorithm = target_.images()[image].deliverable->name;
        return *session_;
    }
    // The region and the session belong to the image started last; neither may be asked for before
    // start().
    RegionSummary& region() { return summary_.regions.back(); }
    Session& session() { return *session_; }

    // Counts the call; false (and the run's failure) unless it completed with `expected`.
    bool expect(std::string_view entry, const emu::CallResult& call, std::uint32_t expected, std::string_view what,
                const std::function<std::string()>& explain = {}) {
        // Calls are grouped by entry name within the region. The first call of an entry adds its
        // row together with the time-out that applies to it.
        auto& calls = region().calls;
        auto found = std::find_if(calls.begin(), calls.end(), [&](const CallCount& c) { return c.entry == entry; });
        if (found == calls.end()) {
            // insert returns an iterator to the new row; the old one is no longer valid once the
            // vector has grown.
            found = calls.insert(found, CallCount{std::string(entry)});
            const FlashDevice& record = session_->record();
            // ProgramPage and Verify are held to the record's toProg, sector erase and Init to
            // toErase. EraseChip takes its limit from the session's budgets and has no name in the
            // record, hence the empty string.
            const bool programs = entry == "ProgramPage" || entry == "Verify";
            found->timeout_name = entry == "EraseChip" ? "" : programs ? "toProg" : "toErase";
            found->timeout_ms = entry == "EraseChip" ? session_->budgets().chip_erase_ms
                                : programs           ? record.toProg
                                                     : record.toErase;
        }
        // The figures are added before the verdict, so a failed call also counts in the number of
        // calls, the instructions and the time.
        ++found->calls;
        found->instructions += call.instructions;
        found->emulated_time += call.emulated_time;
        found->longest = std::max(found->longest, call.emulated_time);
        summary_.instructions += call.instructions;
        std::string failure;
        if (call.error == emu::CallError::budget_exceeded) {
            // Whichever ended the call: the time-out in emulated time, or the
            // instruction budget that stands for it on a fast clock.
            const bool timed_out = call.emulated_time >= found->timeout_ms * target::picoseconds_per_ms;
            // The message names the limit as the record does, such as toErase = 500 ms. An empty
            // name, as for EraseChip, reads as the host's limit instead.
            failure = std::string(entry) + std::string(what) + " did not finish within " +
                      (*found->timeout_name != '\0' ? std::string(found->timeout_name) + " = " : "the host's ") +
                      std::to_string(found->timeout_ms) + " ms of emulated time (" +
                      (timed_out ? std::to_string(call.instructions) + " instructions"
                                 : "stopped after the instruction budget of " + std::to_string(call.instructions) +
                                       " instructions, " + std::to_string(target::instructions_per_ms) +
                                       " a millisecond, at " + emu::format_time(call.emulated_time)) +
                      ")";
        } else if (!call.completed()) {
            // The call ended for another reason than its budget, so the emulator's own message
            // says why.
            failure = std::string(entry) + std::string(what) + ": " + call.message;
        } else if (call.r0 != expected) {
            // The call came back but with the wrong value. Verify returns an address rather than
            // an error code, so the address that was expected is printed too.
            failure = std::string(entry) + std::string(what) + " returned " + hex(call.r0) +
                      (entry == "Verify" ? " (expected " + hex(expected) + ")" : "");
            // The explanation is asked for only at this point, so comparing the flash costs
            // nothing while calls succeed.
            if (explain) failure += explain();
        }
        // The call did what it should, so a fault armed for it is forgotten and cannot be blamed
        // for a later failure.
        if (failure.empty()) {
            armed_.clear();
            return true;
        }
        // Why, as far as the chip model tells: what it refused during the call, or the fault injected into it.
        const auto& violations = target_.chip().violations();
        // Only what the chip reported after the last arm() counts, and only the first such report
        // is quoted. Older reports belong to earlier calls.
        if (violations.size() > violations_before_) failure += "; the chip reports: " + violations[violations_before_];
        if (const auto bits = target_.chip().error_bits_set(); !bits.empty()) {
            failure += "; the flash controller shows the " + in_words(bits, " and ") +
                       (bits.size() == 1 ? " bit set" : " bits set");
        }
        if (!armed_.empty()) failure += "; the injected fault " + armed_ + " fell on this call";
        armed_.clear();
        ++found->failed;
        // Recorded last, when the text holds every reason collected above.
        fail(failure);
        return false;
    }

    // Keeps the first failure only. An UnInit that fails after a failed operation is counted but
    // does not hide what went wrong first.
    void fail(const std::string& failure) {
        if (!summary_.ok) return;
        summary_.ok = false;
        summary_.failure = failure;
    }

    // Before every operation call: arms an injected fault that falls on it,
    // and notes what the chip has reported so far.
    void arm(CallKind kind) {
        // The fault is armed first and the reports are counted afterwards, so whatever arming adds
        // to the list is not taken for something the call caused.
        armed_ = faults_.before_call(target_.chip(), kind);
        violations_before_ = target_.chip().violations().size();
    }

    void report(std::string_view phase, std::size_t done, std::size_t total) const {
        // The progress callback may be empty, in which case nothing is reported.
        if (progress_) progress_(phase, done, total);
    }

    // Init(fnc), the body when Init succeeded, UnInit(fnc); nothing after a failure.
    template <typename Body>
    void phase(std::uint32_t fnc, const Body& body) {
        // A phase does not begin once the run has failed, so an erase that fails means no
        // ProgramPage calls follow.
        if (!summary_.ok) return;
        auto& host = session_->host();
        const FlashDevice& record = session_->record();
        // UnInit below runs whether or not Init and the body succeeded. The body reports failure
        // through the run, not through a return value.
        if (expect("Init", host.init(record.DevAdr, options_.clock_hz, fnc, session_->erase_budget()), 0, "")) body();
        expect("UnInit", host.uninit(fnc, session_->erase_budget()), 0, "");
    }

    const ProgramOptions& options() const { return options_; }

private:
    Target& target_;
    const ProgramOptions& options_;
    const Progress& progress_;
    FaultInjector faults_;
    std::string armed_;
    std::size_t violations_before_ = 0;
    RunSummary summary_;
    std::unique_ptr<Session> session_;
};

// Erases in the order given and stops at the first sector that fails. Must run inside a phase,
// between Init and UnInit.
void erase_sectors(Run& run, std::span<const Sector> sectors) {
    auto& session = run.session();
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        // arm() has to come before the call itself, because the injected fault must be in the chip
        // when the algorithm runs.
        run.arm(CallKind::erase);
        if (!run.expect("EraseSector", session.host().erase_sector(sectors[i].start, session.erase_budget()), 0,
                        at(sectors[i].start)))
            return;
        // Reached only after a successful call, so the count holds sectors that were really
        // erased.
        ++run.region().sectors;
        run.report("erase", i + 1, sectors.size());
    }
}

// One call for the whole device. The sector count of the region stays as it was; the erase shows
// up only among the calls.
void erase_chip(Run& run) {
    run.arm(CallKind::erase);
    if (!run.expect("EraseChip", run.session().host().erase_chip(run.session().chip_erase_budget()), 0, "")) return;
    run.report("erase", 1, 1);
}

// BlankCheck of each sector: a call that returns 1 finds the sector not blank, which is a finding, not a failure.
void blank_check_sectors(Run& run, std::span<const Sector> sectors, bool not_blank_fails) {
    auto& session = run.session();
    const FlashDevice& record = session.record();
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const std::uint32_t size = size_in_region(record, sectors[i]);
        // The time allowed grows with the sector: 0x2000 bytes with pages of 0x400 get 8 + 1 = 9
        // erase budgets. The maximum with 1 avoids a division by zero when the record gives no
        // page size.
        const emu::Budget budget = session.erase_budget().times(size / std::max(record.szPage, 1u) + 1);
        run.arm(CallKind::other);
        const auto call = session.host().blank_check(sectors[i].start, size, record.valEmpty, budget);
        // When a sector that is not blank is only a finding, the result 1 is passed on as the
        // expected value. The call then counts as successful, the sector is noted and the loop
        // goes on.
        if (call.completed() && call.r0 == 1 && !not_blank_fails) {
            run.expect("BlankCheck", call, 1, "");
            run.region().not_blank.push_back(sectors[i].start);
        } else if (!run.expect("BlankCheck", call, 0, at(sectors[i].start))) {
            return;
        }
        // Counts blank sectors and noted ones alike, so checked minus the size of not_blank gives
        // the blank ones.
        ++run.region().checked;
        run.report("blank check", i + 1, sectors.size());
    }
}

// " : flash differs first at 0x... (flash 0x.., file 0x..)", read through the memory map.
std::string first_difference(chips::ChipModel& chip, std::uint32_t address, std::span<const std::uint8_t> expected) {
    // The comparison reads the model directly, not through the algorithm, so it shows what the
    // flash holds whatever Verify answered.
    const auto flash = flash_bytes(chip, address, static_cast<std::uint32_t>(expected.size()));
    if (!flash) return "";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if ((*flash)[i] == expected[i]) continue;
        return ": the flash differs first at " + hex(address + i) + " (flash " + hex((*flash)[i], 2) + ", expected " +
               hex(expected[i], 2) + ")";
    }
    // Flash and expected bytes agree, so there is no difference to name and the failure text stays
    // as it is.
    return "";
}

// ": the page was not erased: 0x... holds 0x.." when the page to program holds
// programmed bytes (configuration areas rewrite whole units and are left out).
std::string not_erased_text(Session& session, const Page& page) {
    // A configuration area is rewritten without an erase before it, so old contents there explain
    // nothing.
    if (catalogue::is_configuration_area(*session.source().deliverable->region)) return "";
    const FlashDevice& record = session.record();
    chips::ChipModel& chip = session.chip();
    const auto flash = flash_bytes(chip, page.address, page.size);
    if (!flash) return "";
    // A byte that differs from the erased value is enough: the first one is named as proof that
    // the page was not erased.
    const auto programmed = std::find_if(flash->begin(), flash->end(), [&](std::uint8_t b) { return b != record.valEmpty; });
    if (programmed == flash->end()) return "";
    return ": the page at " + hex(page.address) + " was not erased (" +
           hex(page.address + static_cast<std::uint64_t>(programmed - flash->begin())) + " holds " + hex(*programmed, 2) + ")";
}

// Checks one range through the algorithm's Verify. If it fails, the first differing byte is looked
// up in the flash and added to the message.
bool verify_call(Run& run, std::uint32_t address, std::span<const std::uint8_t> bytes) {
    auto& session = run.session();
    run.arm(CallKind::other);
    // Success is the address just after the last byte: 256 bytes at 0x08000000 must return
    // 0x08000100.
    const std::uint32_t end = address + static_cast<std::uint32_t>(bytes.size());
    return run.expect("Verify", session.host().verify(address, bytes, session.program_budget()), end, at(address),
                      [&] { return first_difference(session.chip(), address, bytes); });
}

// One image's share of a programming run: save what the erase would destroy, erase and blank
// check, program page by page, then verify. Each stage is a phase of its own with its own Init and
// UnInit.
void program_part(Run& run, const Firmware& firmware) {
    auto& session = run.session();
    const FlashDevice& record = session.record();
    const ProgramOptions& options = run.options();
    // Throws before the first call, so firmware that does not fit leaves the chip untouched.
    require_inside(record, firmware);
    run.region().bytes = firmware.size();
    const auto sectors = sectors_touched(record, firmware);

    // What the sectors to be erased hold beyond the firmware goes back in with it.
    Firmware merged;
    // Points at the firmware itself or at merged below, which is why merged is declared outside
    // the block that fills it.
    const Firmware* content = &firmware;
    // Kept bytes exist only for sector erase. A chip erase clears everything, and without an erase
    // nothing is lost.
    if (options.erase == EraseMode::sectors && options.keep_unwritten) {
        // Has to be read before the erase phase, as the bytes are gone afterwards.
        Firmware kept = unwritten_bytes(session.chip(), record, sectors, firmware);
        run.region().kept = kept.size();
        if (!kept.chunks.empty()) {
            std::vector<Chunk> chunks = firmware.chunks;
            // The two sets of chunks cannot overlap, because unwritten_bytes leaves out each
            // address that the firmware covers.
            chunks.insert(chunks.end(), std::make_move_iterator(kept.chunks.begin()), std::make_move_iterator(kept.chunks.end()));
            merged = normalise(std::move(chunks));
            content = &merged;
        }
    }
    // Taken from the merged content, so that kept bytes are programmed and verified along with the
    // firmware.
    const auto pages = pages_of(record, *content);

    // A blank check without an erase also runs in this phase, so it needs the erase Init just the
    // same.
    if (options.erase != EraseMode::none || options.blank_check) {
        run.phase(FNC_ERASE, [&] {
            if (options.erase == EraseMode::chip) erase_chip(run);
            else if (options.erase == EraseMode::sectors) erase_sectors(run, sectors);
            // The erase functions return no result, so ok() tells whether they got through. Here a
            // sector that is not blank is a failure, unlike in the blank check command.
            if (run.ok() && options.blank_check) blank_check_sectors(run, sectors, true);
        });
    }
    run.phase(FNC_PROGRAM, [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto bytes = page_bytes(record, *content, pages[i]);
            // Looked at before the call, since afterwards the page holds new data and its earlier
            // state can no longer be seen. The text is used only if ProgramPage fails.
            const std::string not_erased = not_erased_text(session, pages[i]);
            run.arm(CallKind::program);
            if (!run.expect("ProgramPage", session.host().program_page(pages[i].address, bytes, session.program_budget()),
                            0, at(pages[i].address), [&] { return not_erased; }))
                return;
            ++run.region().pages;
            run.report("program", i + 1, pages.size());
        }
    });
    if (options.verify) {
        run.phase(FNC_VERIFY, [&] {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                // Compares whole pages, including the erased-value filling between chunks, because
                // that is what ProgramPage was given. The return leaves the loop and UnInit still
                // follows.
                if (!verify_call(run, pages[i].address, page_bytes(record, *content, pages[i]))) return;
                ++run.region().ranges;
                run.report("verify", i + 1, pages.size());
            }
        });
    }
}

// The runs of firmware bytes within each page: Verify compares exactly what the file holds.
void verify_part(Run& run, const Firmware& firmware) {
    const FlashDevice& record = run.session().record();
    require_inside(record, firmware);
    run.region().bytes = firmware.size();
    const auto pages = pages_of(record, firmware);
    run.phase(FNC_VERIFY, [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // A page from 0x1000 to 0x1400 with firmware at 0x1010 to 0x1020 and 0x1100 to 0x1180
            // leads to two Verify calls, and the bytes between them may hold anything.
            for (const Chunk& piece : firmware.slice(pages[i].address, std::uint64_t{pages[i].address} + pages[i].size).chunks) {
                if (!verify_call(run, piece.address, piece.bytes)) return;
                // Ranges are counted per piece, while progress moves on per page, so the two
                // numbers can differ.
                ++run.region().ranges;
            }
            run.report("verify", i + 1, pages.size());
        }
    });
}

std::uint64_t image_end(const ImageSource& image) { return region_end(image.image.flash_device()); }

// The sectors of each image that the ranges touch; ToolError for a range part that no image's region holds.
std::vector<std::vector<Sector>> sectors_of_ranges(const Target& target, std::span<const AddressRange> ranges) {
    // One list per image, in the order of target.images(). An image that no range touches keeps an
    // empty list, and the callers rely on the matching index.
    std::vector<std::vector<Sector>> per_image(target.images().size());
    for (const AddressRange& range : ranges) {
        // Adds up how many bytes of the range the regions hold. A range from 0x1000 to 0x3000 over
        // two regions that meet at 0x2000 adds 0x1000 twice and is fully covered. The sum works
        // because regions do not share addresses.
        std::uint64_t covered = 0;
        for (std::size_t i = 0; i < target.images().size(); ++i) {
            const FlashDevice record = target.images()[i].image.flash_device();
            const std::uint64_t begin = std::max<std::uint64_t>(range.begin, record.DevAdr);
            const std::uint64_t end = std::min(range.end, region_end(record));
            // The range misses this region. Without the test the unsigned difference below would
            // wrap to a huge number.
            if (begin >= end) continue;
            covered += end - begin;
            for (const Sector& s : sectors_touched(record, begin, end)) {
                auto& list = per_image[i];
                // Two ranges may touch the same sector; it is listed once so that it is erased or
                // checked once.
                if (std::none_of(list.begin(), list.end(), [&](const Sector& t) { return t.start == s.start; }))
                    list.push_back(s);
            }
        }
        // Any byte outside all regions refuses the whole request, before a single call is made.
        if (covered != range.end - range.begin)
            throw ToolError("the range " + hex(range.begin) + " to " + hex(range.end) + " is not all inside " +
                            target.name() + "'s flash (" + [&] {
                                std::string regions;
                                for (const ImageSource& image : target.images()) {
                                    const FlashDevice r = image.image.flash_device();
                                    regions += (regions.empty() ? "" : ", ") + hex(r.DevAdr) + " to " + hex(region_end(r));
                                }
                                return regions;
                            }() + "); nothing was run");
    }
    // Ranges can come in any order, but the calls then go through each region in ascending order.
    for (auto& list : per_image)
        std::sort(list.begin(), list.end(), [](const Sector& a, const Sector& b) { return a.start < b.start; });
    return per_image;
}

// Each image's sectors that the ranges touch; with no range, all of its region's.
std::vector<std::vector<Sector>> sectors_wanted(const Target& target, std::span<const AddressRange> ranges) {
    if (!ranges.empty()) return sectors_of_ranges(target, ranges);
    std::vector<std::vector<Sector>> sectors;
    for (const ImageSource& image : target.images()) sectors.push_back(image::sectors_of(image.image.flash_device()));
    return sectors;
}

// `work` in the erase phase on each image that has sectors to work on, image
// by image, until a call fails.
template <typename Work>
RunSummary run_on_sectors(Target& target, const std::vector<std::vector<Sector>>& sectors,
                          const ProgramOptions& options, const Progress& progress, Command command, const Work& work) {
    Run run(target, options, progress, command);
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (!run.ok()) break;
        // An image without sectors is not started, so it gets no session, no Init and no entry in
        // the summary.
        if (sectors[i].empty()) continue;
        run.start(i);
        run.phase(FNC_ERASE, [&] { work(run, sectors[i]); });
    }
    return run.finish();
}

// `work` on each image's part of the firmware, image by image, until a call fails.
RunSummary run_on_parts(Target& target, const Firmware& firmware, const ProgramOptions& options,
                        const Progress& progress, Command command, void (*work)(Run&, const Firmware&)) {
    // Splitting comes first because it throws for firmware that belongs to no region, and at this
    // point no algorithm has run yet.
    const auto parts = split_for(target, firmware);
    Run run(target, options, progress, command);
    for (const ImagePart& part : parts) {
        if (!run.ok()) break;
        run.start(part.image);
        work(run, part.firmware);
    }
    return run.finish();
}

}  // namespace

namespace {

// One figure summed over the regions of a run.
template <typename Figure>
auto sum_over(const std::vector<RegionSummary>& regions, Figure figure) {
    // decltype only names the type that figure returns and does not evaluate front(), so an empty
    // list of regions is fine and gives 0.
    decltype(figure(regions.front())) n = 0;
    for (const auto& r : regions) n += figure(r);
    return n;
}

}  // namespace

std::uint64_t RunSummary::bytes() const { return sum_over(regions, [](const auto& r) { return r.bytes; }); }
std::uint32_t RunSummary::sectors() const { return sum_over(regions, [](const auto& r) { return r.sectors; }); }
std::uint32_t RunSummary::pages() const { return sum_over(regions, [](const auto& r) { return r.pages; }); }
std::uint64_t RunSummary::kept() const { return sum_over(regions, [](const auto& r) { return r.kept; }); }
std::uint32_t RunSummary::not_blank() const {
    return sum_over(regions, [](const auto& r) { return static_cast<std::uint32_t>(r.not_blank.size()); });
}
// Merges the rows of all regions by entry name, in the order the entries first appear. Numbers and
// times are added, but longest is the maximum, and the time-out shown is that of the first region
// that used the entry.
std::vector<CallCount> RunSummary::calls() const {
    std::vector<CallCount> total;
    for (const auto& r : regions) {
        for (const CallCount& c : r.calls) {
            auto found = std::find_if(total.begin(), total.end(), [&](const CallCount& t) { return t.entry == c.entry; });
            if (found == total.end()) {
                total.push_back(c);
            } else {
                found->calls += c.calls;
                found->failed += c.failed;
                found->instructions += c.instructions;
                found->emulated_time += c.emulated_time;
                found->longest = std::max(found->longest, c.longest);
            }
        }
    }
    return total;
}

// Reads three forms: 0x1000+0x200 and 0x1000-0x1200 both mean 0x1000 up to but not including
// 0x1200, and 0x1000 alone is the single byte there. Numbers may be decimal or hexadecimal;
// anything else gives nothing.
std::optional<AddressRange> parse_range(std::string_view text) {
    const auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
        int base = 10;
        // A bare 0x is too short for the prefix to be removed. It is then read as decimal, stops
        // at the x and is refused.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            digits.remove_prefix(2);
            base = 16;
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // The whole text must be used up, so trailing characters are refused. The limit lets an
        // exclusive end lie one past the 32-bit space and keeps the later addition far from
        // overflow.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > 0x100000000ull)
            return std::nullopt;
        return value;
    };
    const std::size_t plus = text.find('+');
    const std::size_t minus = text.find('-');
    // A plus takes precedence. If both signs occur, one of the halves still contains the minus and
    // is refused as a number.
    const std::size_t cut = plus != std::string_view::npos ? plus : minus;
    const auto begin = number(text.substr(0, cut));
    // The start must be a real 32-bit address, so 0x100000000, which number() accepts as an end,
    // is refused here.
    if (!begin || *begin > 0xFFFFFFFFull) return std::nullopt;
    if (cut == std::string_view::npos) return AddressRange{*begin, *begin + 1};
    const auto second = number(text.substr(cut + 1));
    if (!second) return std::nullopt;
    const std::uint64_t end = plus != std::string_view::npos ? *begin + *second : *second;
    // Refuses empty and reversed ranges, such as 0x1000+0 or 0x2000-0x1000. The users of a range
    // subtract begin from end and depend on this order.
    if (end <= *begin || end > 0x100000000ull) return std::nullopt;
    return AddressRange{*begin, end};
}

void require_inside(const FlashDevice& record, const Firmware& firmware) {
    const std::uint64_t begin = record.DevAdr;
    const std::uint64_t end = region_end(record);
    // Empty firmware is refused, since a run with nothing to do would otherwise look like a
    // success.
    if (firmware.chunks.empty()) throw ToolError("firmware: no data to program");
    for (const Chunk& c : firmware.chunks) {
        // A chunk may end exactly at the region's end, because both ends are exclusive.
        if (c.address < begin || c.end() > end)
            throw ToolError("firmware: data from " + hex(c.address) + " to " + hex(c.end()) + " lies outside " +
                            image::device_name(record) + " (" + hex(begin) + " to " + hex(end) + "); nothing was run");
    }
}

// Lists each page that holds at least one firmware byte, once and in ascending order. The firmware
// must lie inside the region, its chunks must be sorted and the page size must not be zero.
std::vector<Page> pages_of(const FlashDevice& record, const Firmware& firmware) {
    std::vector<Page> pages;
    const std::uint64_t end_of_region = region_end(record);
    for (const Chunk& c : firmware.chunks) {
        std::uint64_t address = c.address;
        while (address < c.end()) {
            // Pages are counted from the start of the region, not from address 0. With a region at
            // 0x08000000 and pages of 0x400, address 0x08000450 falls in page 1, which starts at
            // 0x08000400.
            const std::uint64_t page = record.DevAdr + (address - record.DevAdr) / record.szPage * record.szPage;
            // The last page is cut short where the region ends before a full page does.
            const std::uint64_t page_end = std::min(page + record.szPage, end_of_region);
            // Two chunks in one page must not program it twice. Comparing with the last page is
            // enough because the chunks ascend.
            if (pages.empty() || pages.back().address != page)
                pages.push_back({static_cast<std::uint32_t>(page), static_cast<std::uint32_t>(page_end - page)});
            address = std::min(page_end, c.end());
        }
    }
    return pages;
}

std::vector<std::uint8_t> page_bytes(const FlashDevice& record, const Firmware& firmware, const Page& page) {
    // Bytes the firmware does not define keep the erased value, so programming the page leaves
    // them as an erase does.
    std::vector<std::uint8_t> bytes(page.size, record.valEmpty);
    firmware.copy_into(page.address, bytes);
    return bytes;
}

std::vector<Sector> sectors_touched(const FlashDevice& record, std::uint64_t begin, std::uint64_t end) {
    std::vector<Sector> touched;
    for (const Sector& s : image::sectors_of(record)) {
        // Both ranges are half-open, so a sector that begins exactly at end is not touched.
        if (s.start < end && begin < std::uint64_t{s.start} + s.size) touched.push_back(s);
    }
    return touched;
}

// Unlike the version with two addresses, this one goes by the actual bytes: a sector that lies
// wholly in a gap between chunks is not listed and so not erased.
std::vector<Sector> sectors_touched(const FlashDevice& record, const Firmware& firmware) {
    std::vector<Sector> touched;
    for (const Sector& s : image::sectors_of(record)) {
        if (touches(firmware, s.start, std::uint64_t{s.start} + s.size)) touched.push_back(s);
    }
    return touched;
}

// Collects what the sectors hold now and the firmware does not replace, so that program_part can
// write it back after the erase. It must be called while the old contents are still there.
Firmware unwritten_bytes(chips::ChipModel& chip, const FlashDevice& record, std::span<const Sector> sectors,
                         const Firmware& firmware) {
    std::vector<Chunk> kept;
    for (const Sector& sector : sectors) {
        const std::uint32_t size = size_in_region(record, sector);
        const auto flash = flash_bytes(chip, sector.start, size);
        // Without a flash array there is nothing to read, so nothing is kept from this sector.
        if (!flash) continue;
        std::vector<bool> covered(size, false);
        for (const Chunk& c : firmware.slice(sector.start, std::uint64_t{sector.start} + size).chunks)
            std::fill_n(covered.begin() + (c.address - sector.start), c.bytes.size(), true);
        for (std::uint32_t i = 0; i < size; ++i) {
            // A byte that already has the erased value comes back by the erase itself and needs no
            // programming.
            if (covered[i] || (*flash)[i] == record.valEmpty) continue;
            const std::uint32_t address = sector.start + i;
            // A new chunk begins wherever the addresses do not follow on. Kept bytes at 0x10, 0x11
            // and 0x20 make one chunk of two bytes and one of a single byte.
            if (kept.empty() || kept.back().end() != address) kept.push_back({address, {}});
            kept.back().bytes.push_back((*flash)[i]);
        }
    }
    return normalise(std::move(kept));
}

std::vector<ImagePart> split_for(const Target& target, const Firmware& firmware) {
    // When images are not chosen by address, the first image takes all the firmware, and it has to
    // fit in that image's region.
    if (!target.by_address()) {
        require_inside(target.images().front().image.flash_device(), firmware);
        return {{0, firmware}};
    }
    std::vector<ImagePart> parts;
    ChipPlan plan{target.chip_id(), &target.variant(), {}};
    // Added in the order of the images, so a position in this list is also the image's index,
    // which the search below relies on.
    for (const ImageSource& image : target.images()) plan.algorithms.push_back(image.deliverable);
    if (firmware.chunks.empty()) throw ToolError("firmware: no data to program");
    for (FirmwarePart& part : split_by_region(plan, firmware)) {
        const auto index = static_cast<std::size_t>(
            std::find(plan.algorithms.begin(), plan.algorithms.end(), part.algorithm) - plan.algorithms.begin());
        parts.push_back({index, std::move(part.firmware)});
    }
    return parts;
}

// The firmware is divided among the images and each part goes through program_part. A failed call
// ends the run and is reported in the summary, while firmware that does not fit throws.
RunSummary program(Target& target, const Firmware& firmware, const ProgramOptions& options, const Progress& progress) {
    return run_on_parts(target, firmware, options, progress, Command::program, program_part);
}

RunSummary verify(Target& target, const Firmware& firmware, const ProgramOptions& options, const Progress& progress) {
    return run_on_parts(target, firmware, options, progress, Command::verify, verify_part);
}

RunSummary erase(Target& target, std::span<const AddressRange> ranges, const ProgramOptions& options,
                 const Progress& progress) {
    std::vector<std::vector<Sector>> sectors = sectors_wanted(target, ranges);
    if (ranges.empty()) {
        // With no range given, configuration areas are left out. Their lists are emptied rather
        // than removed, so that the index still matches the image. An explicit range is not
        // filtered.
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            if (catalogue::is_configuration_area(*target.images()[i].deliverable->region)) sectors[i].clear();
        }
        // If only configuration areas were left, the run would do nothing and still report
        // success, so the caller is told to name a range.
        if (std::all_of(sectors.begin(), sectors.end(), [](const auto& s) { return s.empty(); }))
            throw ToolError(target.name() + " serves a configuration area, which is never erased; give a range to "
                            "call EraseSector on");
    }
    return run_on_sectors(target, sectors, options, progress, Command::erase,
                          [&](Run& run, std::span<const Sector> of_image) {
                              // In chip mode EraseChip is called once for each image that has
                              // sectors listed. Every other mode erases the listed sectors one by
                              // one.
                              if (options.erase == EraseMode::chip) erase_chip(run);
                              else erase_sectors(run, of_image);
                          });
}

RunSummary blank_check(Target& target, std::span<const AddressRange> ranges, const ProgramOptions& options,
                       const Progress& progress) {
    // Passing false lets the check go through all sectors and collect those that are not blank,
    // instead of stopping at the first.
    return run_on_sectors(target, sectors_wanted(target, ranges), options, progress, Command::blank_check,
                          [](Run& run, std::span<const Sector> of_image) { blank_check_sectors(run, of_image, false); });
}

// Reads from the chip model directly, without a session or any algorithm call. With no range
// given, the regions of all images are read.
Firmware read_flash(Target& target, std::span<const AddressRange> ranges) {
    std::vector<AddressRange> wanted(ranges.begin(), ranges.end());
    if (wanted.empty()) {
        for (const ImageSource& image : target.images())
            wanted.push_back({image.image.flash_device().DevAdr, image_end(image)});
    } else {
        (void)sectors_of_ranges(target, wanted);  // refuses what lies outside every region
    }
    std::vector<Chunk> chunks;
    for (const AddressRange& range : wanted) {
        const auto size = static_cast<std::uint32_t>(range.end - range.begin);
        const auto address = static_cast<std::uint32_t>(range.begin);
        const auto bytes = flash_bytes(target.chip(), address, size);
        // Being inside the regions is not enough: a range must also lie within one array of the
        // model, because it is read as a single span.
        if (!bytes)
            throw ToolError("the range " + hex(range.begin) + " to " + hex(range.end) +
                            " is not one flash array of the chip model");
        // The bytes are copied, so the returned firmware does not change when the chip's flash
        // does.
        chunks.push_back({address, {bytes->begin(), bytes->end()}});
    }
    return normalise(std::move(chunks));
}

}  // namespace orvel::tool
