// SPDX-License-Identifier: Apache-2.0
#include "checks/pack_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include "image/flash_device.hpp"
#include "image/hex.hpp"

namespace orvel::checks {
namespace {

// Checks a pack description against the files of its pack and gathers the failures, with counts of
// devices, images and measured stacks, into one report. check_pack drives a Rules object: file
// names and licence first, then each device with its algorithms and its default choices, and
// take() last. The algorithm files go through a cache keyed by path, so a file shared by many
// devices is read and checked once, while its fit to memory and RAM is judged for each device that
// names it.
std::string range_text(std::uint64_t start, std::uint64_t size) { return hex(start) + " + " + hex(size, 1); }

// The end may coincide with the outer end: 0x1000 + 0x1000 lies inside 0 + 0x2000. A size of 0
// tests a single address, and the outer end itself then passes.
bool inside(std::uint64_t start, std::uint64_t size, std::uint64_t outer_start, std::uint64_t outer_size) {
    return start >= outer_start && start + size <= outer_start + outer_size;
}

// An algorithm file, read and checked once however many devices name it.
struct Image {
    bool present = false;
    std::optional<image::FlmImage> image;  // when the reader took it
    std::optional<std::uint32_t> stack;
};

// Holds references to the description and the contents, so both must outlive it. One object serves
// one pack, since the cache and the report build up across calls.
class Rules {
public:
    Rules(const Pdsc& pdsc, const PackContents& contents) : pdsc_(pdsc), contents_(contents) {}

    void fail(std::string device, std::string file, std::string_view rule, std::string detail) {
        report_.failures.push_back({std::move(device), std::move(file), {Tier::pack, std::string(rule), std::move(detail)}});
    }

    void names(std::string_view pdsc_file, std::string_view pack_file) {
        constexpr std::string_view rule = "file names from vendor, name and version";
        const std::string stem = pdsc_.vendor + "." + pdsc_.name;
        if (pdsc_file != stem + ".pdsc") fail({}, {}, rule, "the description is " + std::string(pdsc_file) + ", not " + stem + ".pdsc");
        if (!pack_file.empty() && pack_file != stem + "." + pdsc_.latest_version + ".pack")
            fail({}, {}, rule,
                 "the pack is " + std::string(pack_file) + ", not " + stem + "." + pdsc_.latest_version +
                     ".pack (its newest release is " + (pdsc_.latest_version.empty() ? "missing" : pdsc_.latest_version) + ")");
    }

    void licence() {
        if (!pdsc_.licence.empty() && !contents_.file(pdsc_.licence))
            fail({}, pdsc_.licence, "licence file in the pack", "<license> names it, the pack lacks it");
    }

    Image& image(const std::string& path) {
        // An entry is added even when the pack lacks the file, so that the absence is remembered
        // too. References into a std::map survive later insertions, which lets callers keep the
        // one returned.
        auto [it, added] = images_.try_emplace(path);
        if (!added) return it->second;
        Image& entry = it->second;
        const auto bytes = contents_.file(path);
        if (!bytes) return entry;
        entry.present = true;
        const std::string stem = std::filesystem::path(path).stem().string();
        // These failures carry no device name, because they belong to the file and not to the
        // device that happened to name it first.
        for (const Failure& f : check_file(*bytes, stem).failures) report_.failures.push_back({{}, path, f});
        // Parsed again here because check_file returns its findings but not the image.
        auto parsed = image::parse_flm_image(*bytes);
        if (!parsed) return entry;
        entry.image = std::move(parsed).value();
        entry.stack = contents_.stack_bytes(*entry.image, path);
        if (entry.stack) ++report_.stacks_measured;
        return entry;
    }

    void device(const PdscDevice& d) {
        for (const PdscAlgorithm& a : d.algorithms) algorithm(d, a);
        defaults(d);
    }

    void algorithm(const PdscDevice& d, const PdscAlgorithm& a) {
        // Must be asked before image(), which adds the path to the cache and would make the answer
        // false every time.
        const bool first_time = !images_.contains(a.file);
        Image& entry = image(a.file);
        if (!entry.present) {
            // Said once, of the first device that names it.
            if (first_time)
                fail(d.name, a.file, "algorithm file in the pack", "the pack has no such file (line " + std::to_string(a.line) + ")");
            return;
        }
        // Runs before the test for a readable image, because the RAM range can be judged from the
        // description alone.
        ram(d, a, entry);
        if (!entry.image) return;  // the FLM checks said why
        const FlashDevice& record = entry.image->flash_device();
        // One memory must hold the whole region; a region spread over two adjacent memories fails.
        const bool in_memory = std::any_of(d.memories.begin(), d.memories.end(), [&](const PdscMemory& m) {
            return inside(record.DevAdr, record.szDev, m.start, m.size);
        });
        if (!in_memory)
            fail(d.name, a.file, "record inside a memory of its device",
                 "its region " + range_text(record.DevAdr, record.szDev) + " (\"" + image::device_name(record) +
                     "\") lies in no memory of " + d.name);
        // The declared range may be smaller than the record's region but not reach beyond it:
        // 0x10000 bytes declared at the base of a 0x20000-byte region pass, the reverse fails.
        if (!inside(a.start, a.size, record.DevAdr, record.szDev))
            fail(d.name, a.file, "declared range inside its record",
                 "start and size " + range_text(a.start, a.size) + " (line " + std::to_string(a.line) +
                     ") reach past its region " + range_text(record.DevAdr, record.szDev));
    }

    // Where the algorithm runs: RAMstart and RAMsize, or the device's default RAM.
    void ram(const PdscDevice& d, const PdscAlgorithm& a, const Image& entry) {
        const PdscMemory* default_ram = nullptr;
        for (const PdscMemory& m : d.memories) {
            // Takes the first writable memory, then replaces it once if a default one follows.
            // Among a plain RAM and two defaults after it, the first default wins.
            if (m.writable() && (default_ram == nullptr || (m.is_default && !default_ram->is_default))) default_ram = &m;
        }
        std::uint64_t start = 0, size = 0;
        if (a.ram_start) {
            start = *a.ram_start;
            size = a.ram_size.value_or(0);
            if (!a.ram_size) {
                for (const PdscMemory& m : d.memories) {
                    // Without RAMsize the algorithm gets the rest of the memory: a start of
                    // 0x20001000 in 0x20000000 + 0x8000 leaves 0x7000. If no memory matches, the
                    // size stays 0.
                    if (m.writable() && inside(start, 0, m.start, m.size)) size = m.start + m.size - start;
                }
            }
        } else if (default_ram != nullptr) {
            start = default_ram->start;
            size = a.ram_size.value_or(default_ram->size);
        } else {
            fail(d.name, a.file, "algorithm RAM inside a RAM of the device", "no RAMstart, and the device has no RAM");
            return;
        }
        const bool in_ram = std::any_of(d.memories.begin(), d.memories.end(), [&](const PdscMemory& m) {
            return m.writable() && inside(start, size, m.start, m.size);
        });
        if (!in_ram)
            fail(d.name, a.file, "algorithm RAM inside a RAM of the device",
                 "RAMstart and RAMsize " + range_text(start, size) + " lie in no writable memory of " + d.name);
        if (!entry.image) return;
        const FlashDevice& record = entry.image->flash_device();
        const std::uint64_t segment = entry.image->segments.at(entry.image->load_segment).memsz;
        const std::uint64_t stack = entry.stack.value_or(0);
        // With segment 1 of 0x5AC bytes, a stack of 200 and a page of 0x80, the need is 1452 + 200
        // + 128 = 1780 bytes, or 0x6F4. A stack that was not measured counts as 0, so the sum is
        // then a lower bound.
        const std::uint64_t need = segment + stack + record.szPage;
        if (size < need)
            fail(d.name, a.file, "algorithm RAM holds segment 1, stack and a page buffer",
                 "RAMsize " + hex(size, 1) + " < segment 1 " + hex(segment, 1) + " + stack " +
                     (entry.stack ? std::to_string(stack) : std::string("not measured")) + " + page " + hex(record.szPage, 1) +
                     " = " + hex(need, 1));
    }

    void defaults(const PdscDevice& d) {
        for (const PdscMemory& m : d.memories) {
            std::vector<std::string> files;
            for (const PdscAlgorithm& a : d.algorithms) {
                // An algorithm counts for a memory when its declared range lies wholly inside it.
                // No default at all is accepted; two or more are reported together.
                if (a.is_default && inside(a.start, a.size, m.start, m.size)) files.push_back(a.file);
            }
            if (files.size() <= 1) continue;
            std::string list;
            for (const std::string& f : files) list += (list.empty() ? "" : ", ") + f;
            fail(d.name, {}, "one default algorithm per memory", m.name + " has " + std::to_string(files.size()) + ": " + list);
        }
    }

    PackReport take() {
        // The image count is that of distinct paths named by the algorithms, including files the
        // pack lacks.
        report_.devices = pdsc_.devices.size();
        report_.images = images_.size();
        return std::move(report_);
    }

private:
    const Pdsc& pdsc_;
    const PackContents& contents_;
    std::map<std::string, Image> images_;
    PackReport report_;
};

}  // namespace

std::string to_string(const PackFailure& f) {
    std::string where;
    if (!f.device.empty()) where += f.device + ": ";
    if (!f.file.empty()) where += f.file + ": ";
    return where + to_string(f.failure);
}

PackReport check_pack(const Pdsc& pdsc, std::string_view pdsc_file, std::string_view pack_file,
                      const PackContents& contents) {
    Rules rules(pdsc, contents);
    rules.names(pdsc_file, pack_file);
    rules.licence();
    for (const PdscDevice& d : pdsc.devices) rules.device(d);
    return rules.take();
}

}  // namespace orvel::checks
