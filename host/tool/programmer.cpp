// SPDX-License-Identifier: Apache-2.0
#include "tool/programmer.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "image/flash_device.hpp"

namespace orvel::tool {
namespace {

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

bool touches(const Firmware& firmware, std::uint64_t begin, std::uint64_t end) {
    return std::any_of(firmware.chunks.begin(), firmware.chunks.end(),
                       [&](const Chunk& c) { return c.address < end && begin < c.end(); });
}

class Run {
public:
    Run(Session& session, ProgramSummary& summary) : session_(session), summary_(summary) {}

    // Counts the call; false (and the summary's failure) unless it completed with `expected`.
    bool expect(std::string_view entry, const emu::CallResult& call, std::uint32_t expected, std::string_view what) {
        auto found = std::find_if(summary_.calls.begin(), summary_.calls.end(),
                                  [&](const CallCount& c) { return c.entry == entry; });
        if (found == summary_.calls.end()) found = summary_.calls.insert(found, CallCount{std::string(entry)});
        ++found->calls;
        found->instructions += call.instructions;
        summary_.instructions += call.instructions;
        std::string failure;
        if (!call.completed()) {
            failure = std::string(entry) + std::string(what) + ": " + call.message;
        } else if (call.r0 != expected) {
            failure = std::string(entry) + std::string(what) + " returned " + hex(call.r0) +
                      (entry == "Verify" ? " (expected " + hex(expected) + ")" : "");
        }
        if (failure.empty()) return true;
        ++found->failed;
        if (summary_.ok) {
            summary_.ok = false;
            summary_.failure = failure;
        }
        return false;
    }

    Session& session() { return session_; }

private:
    Session& session_;
    ProgramSummary& summary_;
};

std::string at(std::uint32_t address) { return "(" + hex(address) + ")"; }

}  // namespace

void require_inside(const FlashDevice& record, const Firmware& firmware) {
    const std::uint64_t begin = record.DevAdr;
    const std::uint64_t end = begin + record.szDev;
    if (firmware.chunks.empty()) throw ToolError("firmware: no data to program");
    for (const Chunk& c : firmware.chunks) {
        if (c.address < begin || c.end() > end)
            throw ToolError("firmware: data from " + hex(c.address) + " to " + hex(c.end()) + " lies outside " +
                            image::device_name(record) + " (" + hex(begin) + " to " + hex(end) +
                            "); nothing was run");
    }
}

std::vector<Chunk> pages_of(const FlashDevice& record, const Firmware& firmware) {
    std::vector<Chunk> pages;
    const std::uint64_t region_end = std::uint64_t{record.DevAdr} + record.szDev;
    for (const Chunk& c : firmware.chunks) {
        std::uint64_t address = c.address;
        while (address < c.end()) {
            const std::uint64_t page = record.DevAdr + (address - record.DevAdr) / record.szPage * record.szPage;
            const std::uint64_t page_end = std::min(page + record.szPage, region_end);
            if (pages.empty() || pages.back().address != page) {
                pages.push_back({static_cast<std::uint32_t>(page),
                                 std::vector<std::uint8_t>(static_cast<std::size_t>(page_end - page), record.valEmpty)});
            }
            const std::uint64_t stop = std::min(page_end, c.end());
            std::copy(c.bytes.begin() + static_cast<std::ptrdiff_t>(address - c.address),
                      c.bytes.begin() + static_cast<std::ptrdiff_t>(stop - c.address),
                      pages.back().bytes.begin() + static_cast<std::ptrdiff_t>(address - page));
            address = stop;
        }
    }
    return pages;
}

std::vector<Sector> sectors_touched(const FlashDevice& record, const Firmware& firmware) {
    std::vector<Sector> touched;
    for (const Sector& s : sectors_of(record)) {
        if (touches(firmware, s.start, std::uint64_t{s.start} + s.size)) touched.push_back(s);
    }
    return touched;
}

ProgramSummary program(Session& session, const Firmware& firmware, const ProgramOptions& options,
                       const Progress& progress) {
    const FlashDevice& record = session.record();
    require_inside(record, firmware);
    ProgramSummary summary;
    summary.bytes = firmware.size();
    Run run(session, summary);
    auto& host = session.host();
    FaultInjector faults(options.faults);
    const auto arm = [&](CallKind kind) { faults.before_call(session.chip(), kind); };
    const auto report = [&](std::string_view phase, std::size_t done, std::size_t total) {
        if (progress) progress(phase, done, total);
    };
    const auto phase = [&](std::uint32_t fnc, const auto& body) {
        if (!summary.ok) return;
        if (run.expect("Init", host.init(record.DevAdr, options.clock_hz, fnc, session.erase_budget()), 0, "")) body();
        run.expect("UnInit", host.uninit(fnc, session.erase_budget()), 0, "");
    };

    const auto sectors = sectors_touched(record, firmware);
    const auto pages = pages_of(record, firmware);
    if (options.erase != EraseMode::none || options.blank_check) {
        phase(FNC_ERASE, [&] {
            if (options.erase == EraseMode::chip) {
                arm(CallKind::erase);
                if (!run.expect("EraseChip", host.erase_chip(session.chip_erase_budget()), 0, "")) return;
                report("erase", 1, 1);
            } else if (options.erase == EraseMode::sectors) {
                for (std::size_t i = 0; i < sectors.size(); ++i) {
                    arm(CallKind::erase);
                    if (!run.expect("EraseSector", host.erase_sector(sectors[i].start, session.erase_budget()), 0,
                                    at(sectors[i].start)))
                        return;
                    ++summary.sectors;
                    report("erase", i + 1, sectors.size());
                }
            }
            if (!options.blank_check) return;
            for (std::size_t i = 0; i < sectors.size(); ++i) {
                // A sector may run past the region (a half last sector): check the region's part.
                const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{sectors[i].start} + sectors[i].size,
                                                                  std::uint64_t{record.DevAdr} + record.szDev);
                const auto size = static_cast<std::uint32_t>(end - sectors[i].start);
                const std::uint64_t budget = session.erase_budget() * (size / std::max(record.szPage, 1u) + 1);
                arm(CallKind::other);
                if (!run.expect("BlankCheck", host.blank_check(sectors[i].start, size, record.valEmpty, budget), 0,
                                at(sectors[i].start)))
                    return;
                report("blank check", i + 1, sectors.size());
            }
        });
    }
    phase(FNC_PROGRAM, [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            arm(CallKind::program);
            if (!run.expect("ProgramPage", host.program_page(pages[i].address, pages[i].bytes, session.program_budget()),
                            0, at(pages[i].address)))
                return;
            ++summary.pages;
            report("program", i + 1, pages.size());
        }
    });
    if (options.verify) {
        phase(FNC_VERIFY, [&] {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const std::uint32_t end = pages[i].address + static_cast<std::uint32_t>(pages[i].bytes.size());
                arm(CallKind::other);
                if (!run.expect("Verify", host.verify(pages[i].address, pages[i].bytes, session.program_budget()), end,
                                at(pages[i].address)))
                    return;
                report("verify", i + 1, pages.size());
            }
        });
    }
    return summary;
}

}  // namespace orvel::tool
