// SPDX-License-Identifier: Apache-2.0
#include "checks/checks.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "frame/device_record.hpp"
#include "image/flash_device.hpp"
#include "image/hex.hpp"

namespace orvel::checks {
namespace {

namespace elf = image::elf;
namespace tag = image::tag;
namespace cpu_arch = image::cpu_arch;
using image::FlmImage;
using image::Section;

// Judges a flash algorithm image against named rules and returns the broken ones as text, in the
// order the checks ran. check_file drives it: it parses the bytes, runs the convention tier, looks
// the device name up in the catalogue, and runs our tier when a deliverable matches. Both tier
// functions fill a Findings object, which the helpers receive by reference, and empty it through
// take() at the end. Where the result of require() is tested, the code after it relies on the
// condition, so such a guard must stay ahead of what it protects.
class Findings {
public:
    explicit Findings(Tier tier) : tier_(tier) {}
    // Records a failure of `rule` unless `holds`.
    bool require(bool holds, std::string_view rule, std::string detail) {
        // Callers build the detail text before the call, even when the rule holds, so that
        // expression must be valid in the passing case too.
        if (!holds) failures_.push_back({tier_, std::string(rule), std::move(detail)});
        return holds;
    }
    // Moves the list out, so it is the last call on the object.
    std::vector<Failure> take() { return std::move(failures_); }

private:
    Tier tier_;
    std::vector<Failure> failures_;
};

// The convention tier fails an image that lacks one of these, while the optional ones are examined
// when they exist. Our tier asks for all seven in check_symbols.
constexpr const char* required_entries[] = {"Init", "UnInit", "EraseSector", "ProgramPage"};
constexpr const char* optional_entries[] = {"EraseChip", "Verify", "BlankCheck"};

// The record's shape, its sector runs, and the page grid they lie on: a host
// walks the runs to turn a range into EraseSector calls and cuts the data
// into pages from the region base, so every sector must start on that grid.
void check_record(const FlashDevice& record, Findings& findings) {
    constexpr std::string_view rule = "FlashDevice is a well-formed record";
    const image::SectorTable table = image::sector_table(record);
    // These guards return at once because the rules below read the first run and take remainders
    // by szSector and szPage; an empty table or a zero divisor would be undefined behaviour there.
    if (!findings.require(table.has_end_marker, rule, "the sector table has no end marker")) return;
    if (!findings.require(!table.runs.empty(), rule, "the sector table has no run")) return;
    if (!findings.require(record.szDev > 0, rule, "szDev is 0")) return;
    if (!findings.require(record.szPage > 0, rule, "szPage is 0")) return;
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        if (!findings.require(table.runs[i].szSector > 0, rule, "run " + std::to_string(i) + " has sectors of 0 bytes")) return;
    }

    constexpr std::string_view runs = "sector runs ascending and covering the region";
    findings.require(table.runs.front().AddrSector == 0, runs,
                     "the first run starts at offset " + hex(table.runs.front().AddrSector, 1) + ", not 0");
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const FlashSectors& run = table.runs[i];
        const bool last = i + 1 == table.runs.size();
        // AddrSector is an offset from the region base, so a run ends where the next one starts
        // and the last ends at szDev. With runs at 0 and 0x10000 and szDev 0x80000, the ends are
        // 0x10000 and 0x80000.
        const std::uint64_t end = last ? record.szDev : table.runs[i + 1].AddrSector;
        // The comparison is strict, so two runs at the same offset fail as well. Returning here
        // keeps the unsigned subtraction below from wrapping, and also skips the page grid rule.
        if (!findings.require(run.AddrSector < end, runs,
                              "run " + std::to_string(i) + " at offset " + hex(run.AddrSector, 1) +
                                  (last ? " starts at or past szDev " : " is not below the next run at ") + hex(static_cast<std::uint32_t>(end), 1)))
            return;
        // Every run but the last ends on a sector boundary; the last covers szDev.
        if (!last) {
            // With sectors of 0x2000 bytes from offset 0, an end of 0x10000 leaves remainder 0 and
            // passes; an end of 0x11000 leaves 0x1000 and fails, because the last sector would
            // overlap the next run.
            findings.require((end - run.AddrSector) % run.szSector == 0, runs,
                             "run " + std::to_string(i) + " does not end on a sector boundary");
        }
    }

    constexpr std::string_view grid = "page grid aligned to the region base";
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const FlashSectors& run = table.runs[i];
        // Sector k of a run starts at AddrSector + k * szSector, so both terms must be multiples
        // of the page. With 0x80-byte pages, 0x2000-byte sectors pass, while 0x40-byte sectors put
        // the second sector in the middle of a page.
        findings.require(run.AddrSector % record.szPage == 0 && run.szSector % record.szPage == 0, grid,
                         "run " + std::to_string(i) + " (sectors of " + hex(run.szSector, 1) + " from offset " +
                             hex(run.AddrSector, 1) + ") is off the grid of " + hex(record.szPage, 1) + "-byte pages");
    }
}

}  // namespace

std::string_view tier_name(Tier tier) {
    switch (tier) {
        case Tier::convention: return "convention";
        case Tier::ours: return "ours";
        case Tier::pack: return "pack";
    }
    // Reached for a value outside the enumerators. As the switch has no default case, a compiler
    // can warn when a new tier is added without a name.
    return "";
}

std::string to_string(const Failure& failure) {
    return std::string(tier_name(failure.tier)) + ": " + failure.rule + ": " + failure.detail;
}

// A broken rule does not stop the ones after it, so one run reports as many faults as can be
// judged; just the steps that need a missing symbol or section are skipped.
std::vector<Failure> check_convention(const FlmImage& image) {
    Findings findings(Tier::convention);
    const auto& h = image.header;
    findings.require(h.file_class == elf::kClass32 && h.data == elf::kDataLittleEndian && h.machine == elf::kMachineArm &&
                         h.type == elf::kTypeExecutable,
                     "an Arm ELF32 little-endian executable", "class, data, machine or type differ");

    const auto code = image.find_section("PrgCode");
    if (findings.require(code.has_value(), "PrgCode at 0", "no PrgCode section")) {
        findings.require(code->address == 0, "PrgCode at 0", "PrgCode is at " + hex(code->address, 1));
    }

    for (const char* name : required_entries) {
        const auto symbol = image.find_symbol(name);
        if (!findings.require(symbol.has_value(), "entry points present", std::string("no symbol ") + name)) continue;
        // Bit 0 of a function symbol's value marks Thumb code, the one instruction set M-profile
        // cores execute. A value of 0x41 means code at 0x40 and passes; 0x40 fails, since
        // branching to it would ask for Arm state.
        findings.require((symbol->value & 1u) == 1u, "entry points are Thumb code",
                         std::string(name) + " at " + hex(symbol->value, 1) + " has bit 0 clear");
    }
    for (const char* name : optional_entries) {
        const auto symbol = image.find_symbol(name);
        if (!symbol) continue;
        findings.require((symbol->value & 1u) == 1u, "entry points are Thumb code",
                         std::string(name) + " at " + hex(symbol->value, 1) + " has bit 0 clear");
    }

    const auto record = image.find_symbol("FlashDevice");
    if (findings.require(record.has_value(), "FlashDevice of 4256 bytes in DevDscr", "no symbol FlashDevice")) {
        // The number in the rule's name is plain text, while the comparison uses
        // sizeof(FlashDevice); the two must be kept in step.
        findings.require(record->size == sizeof(FlashDevice), "FlashDevice of 4256 bytes in DevDscr",
                         "FlashDevice is " + std::to_string(record->size) + " bytes");
        findings.require(record->section_name == "DevDscr", "FlashDevice of 4256 bytes in DevDscr",
                         "FlashDevice is in " + (record->section_name.empty() ? std::string("no section") : record->section_name));
    }
    check_record(image.flash_device(), findings);

    const auto& segment = image.segments.at(image.load_segment);
    // memsz counts the zero-initialised data as well as the bytes stored in the file, so it is the
    // RAM the algorithm occupies. The limit itself is excluded: 0xFFF passes, 0x1000 fails.
    findings.require(segment.memsz < 4096, "segment 1 below 4 KB",
                     "segment 1 takes " + hex(segment.memsz, 1) + " bytes of RAM");
    return findings.take();
}

namespace {

// What our tier expects of an image, chosen by core: hard_float selects the float ABI flag, arch
// is compared with the CPU architecture attribute, and code_alignment applies to both the
// alignment and the size of PrgCode.
struct CoreLayout {
    std::string_view core;
    bool hard_float;
    std::uint32_t arch;
    std::uint32_t code_alignment;
};

// What the images of each core are built with (catalogue/cores.def).
constexpr CoreLayout core_layouts[] = {
    {"cortex_m85", true, cpu_arch::v8_1_M_mainline, 8},
    {"cortex_m33", true, cpu_arch::v8_M_mainline, 4},
    {"cortex_m33_nofp", false, cpu_arch::v8_M_mainline, 4},
    {"cortex_m4", false, cpu_arch::v7E_M, 4},
    {"cortex_m23", false, cpu_arch::v8_M_baseline, 4},
};

// Matches on the core's id text. A core without a row gives nullptr, which check_ours reports as a
// failure; a new core therefore needs a row in the table above. The pointer refers to static data
// and stays valid.
const CoreLayout* layout_of(const catalogue::Core& core) {
    for (const CoreLayout& layout : core_layouts) {
        if (layout.core == core.id) return &layout;
    }
    return nullptr;
}

// Sections are judged by position, because two of them share the name PrgData and differ in type.
// The order is that of image.sections, with the unallocated ones left out.
void check_sections(const FlmImage& image, const CoreLayout& core, Findings& findings) {
    constexpr std::string_view rule = "sections PrgCode, PrgData, PrgData, DevDscr";
    std::vector<Section> allocated;
    for (const Section& s : image.sections) {
        if (s.allocated()) allocated.push_back(s);
        // Applies to unallocated sections too. The prefix .rel also covers .rela sections.
        findings.require(!(s.name.starts_with(".got") || s.name.starts_with(".rel") || s.name == ".dynamic" ||
                           s.name == ".interp"),
                         "nothing to relocate", "section " + s.name);
    }
    // The indexes 0 to 3 below depend on this exact count.
    if (!findings.require(allocated.size() == 4, rule, std::to_string(allocated.size()) + " allocated sections"))
        return;
    const Section& code = allocated[0];
    const Section& data = allocated[1];
    const Section& statics = allocated[2];
    const Section& record = allocated[3];
    findings.require(code.name == "PrgCode" && code.type == elf::kSectionProgbits &&
                         code.flags == (elf::kSectionAlloc | elf::kSectionExec) && code.address == 0,
                     rule, "the first is " + code.name + " at " + hex(code.address, 1) + " with flags " + hex(code.flags, 1));
    // The size must be a multiple as well, so that the word after the code is equally aligned.
    // With an alignment of 8, a size of 0x4A8 passes and 0x4AC fails, although 0x4AC would do for
    // a core that asks for 4.
    findings.require(code.alignment == core.code_alignment && code.size % core.code_alignment == 0,
                     "PrgCode aligned for its core",
                     "alignment " + std::to_string(code.alignment) + ", size " + hex(code.size, 1) + ", expected " +
                         std::to_string(core.code_alignment));
    // The section's address serves directly as an index into load_bytes. The size comparison
    // stands first so that the bytes are read when it holds, and a word beyond the loaded bytes
    // counts as not zero.
    const bool zero_word = data.address + 4 <= image.load_bytes.size() &&
                           std::all_of(image.load_bytes.begin() + data.address,
                                       image.load_bytes.begin() + data.address + 4, [](auto b) { return b == 0; });
    // The expected layout has no gaps: with PrgCode of 0x4A8 bytes at 0, this word lies at 0x4A8
    // and the zero-initialised part starts at 0x4AC.
    findings.require(data.name == "PrgData" && data.type == elf::kSectionProgbits &&
                         data.flags == (elf::kSectionAlloc | elf::kSectionWrite) && data.address == code.size &&
                         data.size == 4 && zero_word,
                     rule, "the second is " + data.name + " of " + std::to_string(data.size) + " bytes at " +
                               hex(data.address, 1) + ", not the zero word after PrgCode");
    findings.require(statics.name == "PrgData" && statics.type == elf::kSectionNobits &&
                         statics.flags == (elf::kSectionAlloc | elf::kSectionWrite) &&
                         statics.address == data.address + 4 && statics.size > 0,
                     rule, "the third is " + statics.name + " at " + hex(statics.address, 1) +
                               ", not the zero-initialised PrgData after the zero word");
    // The record shares its address with the zero-initialised part and belongs to a segment of its
    // own. This overlap is required, so a general rule against overlapping sections would reject
    // our images.
    findings.require(record.name == "DevDscr" && record.type == elf::kSectionProgbits &&
                         record.flags == (elf::kSectionAlloc | elf::kSectionExec) &&
                         record.address == statics.address && record.size == sizeof(FlashDevice),
                     rule, "the fourth is " + record.name + " at " + hex(record.address, 1) +
                               ", not DevDscr over the zero-initialised part");
}

void check_segments(const FlmImage& image, Findings& findings) {
    constexpr std::string_view rule = "two load segments, RWX then RX";
    const auto& segments = image.segments;
    if (!findings.require(segments.size() == 2, rule, std::to_string(segments.size()) + " program headers")) return;
    const auto code = image.find_section("PrgCode");
    // The type picks the zero-initialised PrgData; by name alone the lookup could not tell it from
    // the zero word.
    const auto statics = image.find_section("PrgData", elf::kSectionNobits);
    if (!code || !statics) return;  // reported by the section rule
    const auto& algorithm = segments[0];
    const auto& record = segments[1];
    // The file holds the code and the 4-byte zero word; memory adds the zero-initialised part.
    // With PrgCode of 0x4A8 bytes and statics of 0x100, filesz must be 0x4AC and memsz 0x5AC.
    findings.require(algorithm.type == elf::kSegmentLoad &&
                         algorithm.flags == (elf::kSegmentRead | elf::kSegmentWrite | elf::kSegmentExec) &&
                         algorithm.vaddr == 0 && algorithm.filesz == code->size + 4 &&
                         algorithm.memsz == algorithm.filesz + statics->size,
                     rule, "segment 1 is not PrgCode and PrgData at 0 with flags RWX");
    findings.require(record.type == elf::kSegmentLoad && record.flags == (elf::kSegmentRead | elf::kSegmentExec) &&
                         record.vaddr == statics->address && record.filesz == sizeof(FlashDevice),
                     rule, "segment 2 is not DevDscr with flags RX");
}

void check_symbols(const FlmImage& image, Findings& findings) {
    for (const char* name : {"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage", "Verify", "BlankCheck"}) {
        const auto symbol = image.find_symbol(name);
        if (!findings.require(symbol.has_value(), "all seven entry points", std::string("no symbol ") + name)) continue;
        findings.require(symbol->type == elf::kSymbolFunction && symbol->binding == elf::kBindGlobal &&
                             symbol->section_name == "PrgCode",
                         "entry points are global functions in PrgCode", name);
    }
    const auto record = image.find_symbol("FlashDevice");
    findings.require(record && record->type == elf::kSymbolObject, "FlashDevice is an object", "FlashDevice");

    constexpr std::string_view rule = "memory fill under every name";
    const auto fill = image.find_symbol("__aeabi_memset");
    const auto clear = image.find_symbol("__aeabi_memclr");
    // Both symbols are dereferenced in the loops below, so neither may be absent.
    if (!findings.require(fill && clear, rule, "no __aeabi_memset or __aeabi_memclr")) return;
    for (const char* name : {"_memset", "_memset_w"}) {
        const auto s = image.find_symbol(name);
        // Equal values mean that the names are aliases of one routine. A missing alias fails the
        // same rule as one that points elsewhere.
        findings.require(s && s->value == fill->value && s->section_name == "PrgCode", rule,
                         std::string(name) + " is not __aeabi_memset");
    }
    for (const char* name : {"__aeabi_memclr4", "__aeabi_memclr8", "__rt_memclr", "__rt_memclr_w"}) {
        const auto s = image.find_symbol(name);
        findings.require(s && s->value == clear->value, rule, std::string(name) + " is not __aeabi_memclr");
    }
}

void check_header_and_attributes(const FlmImage& image, const CoreLayout& core, Findings& findings) {
    const auto& h = image.header;
    findings.require(h.entry == 0 && h.eabi_version() == 5, "EABI version 5, entry 0",
                     "EABI " + std::to_string(h.eabi_version()) + ", entry " + hex(h.entry, 1));
    const auto expected = core.hard_float ? image::FloatAbi::hard : image::FloatAbi::soft;
    findings.require(h.float_abi() == expected, "the core's float ABI flag",
                     std::string("expected ") + (core.hard_float ? "hard" : "soft") + "-float, flags " + hex(h.flags, 1));
    const auto& attributes = image.attributes;
    // Unreadable attributes end the function here, so the tag rules below do not add misleading
    // failures.
    if (!findings.require(!attributes.problem, "build attributes", attributes.problem.value_or(""))) return;
    // number() gives an optional, and an empty one is unequal to every value, so a missing tag
    // fails. The detail then shows 0.
    findings.require(attributes.number(tag::CPU_arch) == core.arch, "build attributes of the core's architecture",
                     "Tag_CPU_arch " + std::to_string(attributes.number(tag::CPU_arch).value_or(0)));
    findings.require(attributes.number(tag::CPU_arch_profile) == std::uint32_t{'M'}, "build attributes of an M profile",
                     "Tag_CPU_arch_profile differs");
    // Here an absent tag counts as 0 and passes, unlike the two tags above.
    findings.require(attributes.number(tag::MVE_arch).value_or(0) == 0, "no vector extension", "Tag_MVE_arch set");
}

// Floating-point, vector and coprocessor instructions are the 32-bit Thumb
// encodings whose first halfword is 111x 11xx xxxx xxxx; the $t/$d mapping
// symbols tell code from literal pools.
void check_no_coprocessor_code(const FlmImage& image, Findings& findings) {
    const auto code = image.find_section("PrgCode");
    if (!code) return;
    struct Mapping {
        std::uint32_t address;
        bool thumb;
    };
    std::vector<Mapping> mappings;
    for (const auto& s : image.symbols) {
        if (s.section_name != "PrgCode") continue;
        if (s.name == "$t" || s.name.starts_with("$t.")) mappings.push_back({s.value, true});
        if (s.name == "$d" || s.name.starts_with("$d.")) mappings.push_back({s.value, false});
    }
    // A mapping symbol holds until the next higher one, so the ranges below are right only in
    // address order.
    std::sort(mappings.begin(), mappings.end(), [](auto a, auto b) { return a.address < b.address; });
    if (!findings.require(!mappings.empty(), "no floating-point or vector instruction", "no mapping symbols")) return;
    const auto& bytes = image.load_bytes;
    // PrgCode is expected at address 0, so its size is also its end address. The limit to the
    // loaded bytes keeps the indexing below within the buffer.
    const std::uint32_t code_end = std::min<std::uint32_t>(code->size, static_cast<std::uint32_t>(bytes.size()));
    for (std::size_t m = 0; m < mappings.size(); ++m) {
        if (!mappings[m].thumb) continue;
        // With $t at 0, $d at 0x40, $t at 0x48 and code_end 0x100, the scan covers 0 to 0x40 and
        // 0x48 to 0x100. The last mapping runs to the end of the code.
        const std::uint32_t end = std::min(m + 1 < mappings.size() ? mappings[m + 1].address : code_end, code_end);
        for (std::uint32_t at = mappings[m].address; at + 1 < end;) {
            const auto first = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
            // Top five bits of 0x1D, 0x1E or 0x1F announce a 32-bit instruction. 0xEEB0 gives 0x1D
            // and keeps 0xEC00 under the mask, so it is reported; 0xF7FF is wide too but masks to
            // 0xE400 and passes.
            const bool wide = (first >> 11) >= 0x1D;
            if (!findings.require(!(wide && (first & 0xEC00) == 0xEC00), "no floating-point or vector instruction",
                                  "coprocessor-space instruction at " + hex(at, 1)))
                return;
            // The step must follow the instruction's length: a second halfword read as a first one
            // could match the pattern by chance or shift all later decoding.
            at += wide ? 4 : 2;
        }
    }
}

}  // namespace

std::vector<Failure> check_ours(const FlmImage& image, const catalogue::Deliverable& deliverable) {
    Findings findings(Tier::ours);
    const FlashDevice expected = frame::record_of(deliverable);
    std::array<std::uint8_t, sizeof(FlashDevice)> expected_bytes;
    // Copies the whole object representation, so the comparison covers reserved and padding bytes
    // as well as the named fields.
    std::memcpy(expected_bytes.data(), &expected, sizeof expected);
    if (image.flash_device_bytes != expected_bytes) {
        // The search needs no bound, because the arrays are already known to differ.
        std::size_t at = 0;
        while (image.flash_device_bytes[at] == expected_bytes[at]) ++at;
        findings.require(false, "the record is the catalogue's",
                         std::string("differs from ") + deliverable.name + "'s at byte " + std::to_string(at));
    }
    const CoreLayout* core = layout_of(*deliverable.core);
    // The checks that follow take the core's layout, so an unknown core ends the tier with what
    // was found so far.
    if (!findings.require(core != nullptr, "a known core", deliverable.core->id)) return findings.take();
    check_header_and_attributes(image, *core, findings);
    check_sections(image, *core, findings);
    check_segments(image, findings);
    check_symbols(image, findings);
    check_no_coprocessor_code(image, findings);
    return findings.take();
}

const catalogue::Deliverable* deliverable_for(const FlmImage& image, std::string_view file_stem) {
    const std::string name = image::device_name(image.flash_device());
    const auto named = [&](const catalogue::Deliverable& d) {
        return name == std::string(d.chip_name) + d.region->name_after_chip;
    };
    // Several deliverables may carry the same device name, so the first pass also asks for the
    // file's name. A renamed file falls through to the second pass, where catalogue order decides.
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (file_stem == d->name && named(*d)) return d;
    }
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (named(*d)) return d;
    }
    return nullptr;
}

Report check_file(std::span<const std::uint8_t> bytes, std::string_view file_stem) {
    Report report;
    auto parsed = image::parse_flm_image(bytes);
    // Without a parsed image there is nothing more to check, and the report's deliverable stays
    // nullptr.
    if (!parsed) {
        report.failures.push_back({Tier::convention, "a readable flash algorithm image", parsed.reason()});
        return report;
    }
    report.failures = check_convention(parsed.value());
    report.deliverable = deliverable_for(parsed.value(), file_stem);
    // Our tier runs even when the convention tier has failed, and its failures are appended after
    // those.
    if (report.deliverable != nullptr) {
        auto ours = check_ours(parsed.value(), *report.deliverable);
        report.failures.insert(report.failures.end(), ours.begin(), ours.end());
    }
    return report;
}

}  // namespace orvel::checks
