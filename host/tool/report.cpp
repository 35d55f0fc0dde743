// SPDX-License-Identifier: Apache-2.0
#include "tool/report.hpp"

#include <filesystem>
#include <sstream>

#include "image/flash_device.hpp"
#include "image/hex.hpp"
#include "tool/inventory.hpp"

namespace orvel::tool {
namespace {

std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

const char* section_type(std::uint32_t type) {
    switch (type) {
        case image::elf::kSectionNull: return "NULL";
        case image::elf::kSectionProgbits: return "PROGBITS";
        case image::elf::kSectionSymtab: return "SYMTAB";
        case image::elf::kSectionStrtab: return "STRTAB";
        case image::elf::kSectionNobits: return "NOBITS";
        case image::elf::kSectionArmAttributes: return "ARM_ATTRIBUTES";
        default: return "OTHER";
    }
}

std::string flags_text(std::uint32_t flags, bool segment) {
    std::string text;
    if (segment) {
        text += flags & image::elf::kSegmentRead ? "R" : "";
        text += flags & image::elf::kSegmentWrite ? "W" : "";
        text += flags & image::elf::kSegmentExec ? "X" : "";
    } else {
        text += flags & image::elf::kSectionAlloc ? "A" : "";
        text += flags & image::elf::kSectionWrite ? "W" : "";
        text += flags & image::elf::kSectionExec ? "X" : "";
    }
    return text;
}

}  // namespace

namespace {

std::vector<const catalogue::Deliverable*> listed(std::optional<catalogue::Chip> chip) {
    std::vector<const catalogue::Deliverable*> found;
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (!chip || d->chip == *chip) found.push_back(d);
    }
    return found;
}

}  // namespace

nlohmann::json catalogue_json(std::optional<catalogue::Chip> chip) {
    nlohmann::json list = nlohmann::json::array();
    for (const catalogue::Deliverable* d : listed(chip)) {
        const catalogue::Region& r = *d->region;
        nlohmann::json runs = nlohmann::json::array();
        for (std::size_t i = 0; i < r.sectors.count; ++i)
            runs.push_back({{"size", r.sectors.runs[i].size}, {"offset", r.sectors.runs[i].offset}});
        list.push_back({{"deliverable", d->name},
                        {"chip", d->chip_name},
                        {"core", d->core->name},
                        {"region", std::string(d->chip_name) + r.name_after_chip},
                        {"base", r.base},
                        {"size", r.size},
                        {"page_size", r.page_size},
                        {"sector_runs", runs}});
    }
    return list;
}

std::string catalogue_text(std::optional<catalogue::Chip> chip) {
    std::ostringstream out;
    out << pad("Deliverable", 20) << pad("Chip", 7) << pad("Core", 12) << pad("Region", 34) << pad("Base", 12)
        << pad("Size", 10) << pad("Page", 8) << "Sector runs\n";
    const auto deliverables = listed(chip);
    for (const catalogue::Deliverable* d : deliverables) {
        const catalogue::Region& r = *d->region;
        out << pad(d->name, 20) << pad(d->chip_name, 7) << pad(d->core->name, 12)
            << pad(std::string(d->chip_name) + r.name_after_chip, 34) << pad(hex(r.base), 12)
            << pad(hex(r.size, 1), 10) << pad(hex(r.page_size, 1), 8) << sector_runs_text(r) << "\n";
    }
    out << deliverables.size() << " deliverables\n";
    return out.str();
}

std::string catalogue_markdown(std::optional<catalogue::Chip> chip) {
    std::ostringstream out;
    out << "| Deliverable | Chip | Core | Region | Base | Size | Page | Sector runs |\n"
        << "|---|---|---|---|---|---|---|---|\n";
    for (const catalogue::Deliverable* d : listed(chip)) {
        const catalogue::Region& r = *d->region;
        out << "| `" << d->name << "` | " << d->chip_name << " | " << d->core->name << " | " << d->chip_name
            << r.name_after_chip << " | " << hex(r.base) << " | " << hex(r.size, 1) << " | " << hex(r.page_size, 1)
            << " | " << sector_runs_text(r) << " |\n";
    }
    return out.str();
}

nlohmann::json info_json(const ImageSource& source, std::optional<std::uint32_t> stack) {
    const image::FlmImage& image = source.image;
    const FlashDevice r = image.flash_device();
    nlohmann::json info;
    std::error_code error;
    const auto shown = std::filesystem::proximate(source.path, error);  // relative to the working folder when below it
    info["file"] = (error || shown.string().starts_with("..") ? source.path : shown).string();
    info["deliverable"] = source.deliverable != nullptr ? nlohmann::json(source.deliverable->name) : nlohmann::json();
    nlohmann::json runs = nlohmann::json::array();
    for (const FlashSectors& run : image::sector_table(r).runs)
        runs.push_back({{"size", run.szSector}, {"offset", run.AddrSector}});
    info["record"] = {{"Vers", r.Vers},       {"DevName", image::device_name(r)},
                      {"DevType", r.DevType}, {"DevAdr", r.DevAdr},
                      {"szDev", r.szDev},     {"szPage", r.szPage},
                      {"Res", r.Res},         {"valEmpty", r.valEmpty},
                      {"toProg", r.toProg},   {"toErase", r.toErase},
                      {"sector_runs", runs},  {"sectors", image::sectors_of(r).size()}};
    nlohmann::json sections = nlohmann::json::array();
    for (const image::Section& s : image.sections) {
        if (s.type == image::elf::kSectionNull) continue;
        sections.push_back({{"name", s.name},
                            {"type", section_type(s.type)},
                            {"flags", flags_text(s.flags, false)},
                            {"address", s.address},
                            {"size", s.size}});
    }
    info["sections"] = sections;
    nlohmann::json segments = nlohmann::json::array();
    for (const image::Segment& s : image.segments) {
        segments.push_back({{"vaddr", s.vaddr}, {"filesz", s.filesz}, {"memsz", s.memsz}, {"flags", flags_text(s.flags, true)}});
    }
    info["segments"] = segments;
    const auto& e = image.entries;
    nlohmann::json entries = {{"Init", e.init}, {"UnInit", e.uninit}, {"EraseSector", e.erase_sector},
                              {"ProgramPage", e.program_page}};
    if (e.erase_chip) entries["EraseChip"] = *e.erase_chip;
    if (e.verify) entries["Verify"] = *e.verify;
    if (e.blank_check) entries["BlankCheck"] = *e.blank_check;
    info["entry_points"] = entries;
    const std::uint32_t segment = image.segments.at(image.load_segment).memsz;
    nlohmann::json ram = {{"segment1", segment}, {"page_buffer", r.szPage}};
    if (stack) {
        ram["stack"] = *stack;
        ram["total"] = segment + *stack + r.szPage;
    } else {
        ram["stack"] = nullptr;
    }
    info["ram"] = ram;
    return info;
}

std::string info_text(const nlohmann::json& info) {
    std::ostringstream out;
    const auto& r = info["record"];
    const auto u = [](const nlohmann::json& v) { return v.get<std::uint64_t>(); };
    out << "file         " << info["file"].get<std::string>() << "\n"
        << "deliverable  " << (info["deliverable"].is_null() ? "(none: a foreign image)" : info["deliverable"].get<std::string>())
        << "\n"
        << "device       \"" << r["DevName"].get<std::string>() << "\", version " << hex(u(r["Vers"]), 4) << ", type "
        << u(r["DevType"]) << "\n"
        << "region       " << hex(u(r["DevAdr"])) << " + " << hex(u(r["szDev"]), 1) << ", page " << hex(u(r["szPage"]), 1)
        << ", erased " << hex(u(r["valEmpty"]), 2) << "\n"
        << "time-outs    program " << u(r["toProg"]) << " ms, erase " << u(r["toErase"]) << " ms\n"
        << "sectors      " << u(r["sectors"]) << " in " << r["sector_runs"].size() << " run(s):";
    for (const auto& run : r["sector_runs"]) out << " " << hex(u(run["size"]), 1) << " from +" << hex(u(run["offset"]), 1);
    out << "\nsections\n";
    for (const auto& s : info["sections"]) {
        out << "  " << pad(s["name"].get<std::string>(), 20) << pad(s["type"].get<std::string>(), 16)
            << pad(s["flags"].get<std::string>(), 5) << hex(u(s["address"])) << "  " << hex(u(s["size"]), 1) << "\n";
    }
    out << "segments\n";
    int n = 1;
    for (const auto& s : info["segments"]) {
        out << "  " << n++ << "  " << pad(s["flags"].get<std::string>(), 4) << "at " << hex(u(s["vaddr"]))
            << "  file " << hex(u(s["filesz"]), 1) << "  memory " << hex(u(s["memsz"]), 1) << "\n";
    }
    out << "entry points";
    for (const char* name : {"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage", "Verify", "BlankCheck"}) {
        if (info["entry_points"].contains(name)) out << " " << name << "=" << hex(u(info["entry_points"][name]), 1);
    }
    const auto& ram = info["ram"];
    out << "\nRAM needed   segment 1 " << hex(u(ram["segment1"]), 1) << " + stack "
        << (ram["stack"].is_null() ? std::string("(not measured)") : std::to_string(u(ram["stack"])) + " bytes")
        << " + page buffer " << hex(u(ram["page_buffer"]), 1);
    if (ram.contains("total")) out << " = " << u(ram["total"]) << " bytes";
    out << "\n";
    return out.str();
}

nlohmann::json check_json(const std::string& file, const checks::Report& report) {
    nlohmann::json failures = nlohmann::json::array();
    for (const checks::Failure& f : report.failures) {
        failures.push_back({{"tier", checks::tier_name(f.tier)},
                            {"rule", f.rule},
                            {"detail", f.detail}});
    }
    return {{"file", file},
            {"ok", report.failures.empty()},
            {"deliverable", report.deliverable != nullptr ? nlohmann::json(report.deliverable->name) : nlohmann::json()},
            {"failures", failures}};
}

std::string check_line(const std::string& file, const checks::Report& report) {
    if (report.failures.empty()) {
        return file + ": ok (convention" +
               (report.deliverable != nullptr ? std::string(", ours as ") + report.deliverable->name : std::string()) + ")";
    }
    std::string line = file + ": FAILED " + checks::to_string(report.failures.front());
    if (report.failures.size() > 1) line += " (and " + std::to_string(report.failures.size() - 1) + " more)";
    return line;
}

namespace {

nlohmann::json calls_json(const std::vector<CallCount>& counts) {
    nlohmann::json calls = nlohmann::json::array();
    for (const CallCount& c : counts) {
        calls.push_back({{"entry", c.entry},
                         {"calls", c.calls},
                         {"failed", c.failed},
                         {"instructions", c.instructions},
                         {"emulated_ps", c.emulated_time},
                         {"longest_ps", c.longest},
                         {"timeout_ms", c.timeout_ms}});
    }
    return calls;
}

std::string region_line(Command command, const RegionSummary& r) {
    switch (command) {
        case Command::program:
            return "bytes " + std::to_string(r.bytes) + ", sectors erased " + std::to_string(r.sectors) +
                   ", pages programmed " + std::to_string(r.pages) + ", bytes kept " + std::to_string(r.kept);
        case Command::erase: return "sectors erased " + std::to_string(r.sectors);
        case Command::verify:
            return "bytes " + std::to_string(r.bytes) + " in " + std::to_string(r.ranges) + " range(s) verified";
        case Command::blank_check: {
            std::string line = "sectors blank-checked " + std::to_string(r.checked) + ", not blank " +
                               std::to_string(r.not_blank.size());
            for (std::size_t i = 0; i < r.not_blank.size() && i < 8; ++i) line += (i == 0 ? ": " : " ") + hex(r.not_blank[i]);
            if (r.not_blank.size() > 8) line += " ...";
            return line;
        }
    }
    return "";
}

}  // namespace

nlohmann::json summary_json(const RunSummary& s) {
    nlohmann::json regions = nlohmann::json::array();
    for (const RegionSummary& r : s.regions) {
        regions.push_back({{"algorithm", r.algorithm},
                           {"bytes", r.bytes},
                           {"sectors_erased", r.sectors},
                           {"pages_programmed", r.pages},
                           {"bytes_kept", r.kept},
                           {"ranges_verified", r.ranges},
                           {"sectors_blank_checked", r.checked},
                           {"sectors_not_blank", r.not_blank},
                           {"calls", calls_json(r.calls)}});
    }
    return {{"ok", s.ok},
            {"failure", s.ok ? nlohmann::json() : nlohmann::json(s.failure)},
            {"bytes", s.bytes()},
            {"sectors_erased", s.sectors()},
            {"pages_programmed", s.pages()},
            {"bytes_kept", s.kept()},
            {"sectors_not_blank", s.not_blank()},
            {"calls", calls_json(s.calls())},
            {"regions", regions},
            {"instructions", s.instructions}};
}

std::string summary_text(const RunSummary& s, std::string_view chip_name) {
    std::ostringstream out;
    for (const RegionSummary& r : s.regions) {
        out << r.algorithm << " on the emulated " << chip_name << ": " << region_line(s.command, r) << "\n";
        for (const CallCount& c : r.calls) {
            out << "  " << pad(c.entry, 12) << pad(std::to_string(c.calls) + " call(s)", 12)
                << pad(c.failed == 0 ? "all ok" : std::to_string(c.failed) + " failed", 10)
                << pad(std::to_string(c.instructions) + " instructions", 24) << "at least " << emu::format_time(c.emulated_time)
                << ", longest " << emu::format_time(c.longest) << " of " << (*c.timeout_name != '\0' ? c.timeout_name : "allowed")
                << " " << c.timeout_ms << " ms\n";
        }
    }
    out << "instructions " << s.instructions << "\n";
    if (!s.ok) out << "result: FAILED: " << s.failure << "\n";
    else if (s.command == Command::blank_check && s.not_blank() > 0)
        out << "result: not blank: " << s.not_blank() << " sector(s)\n";
    else out << "result: success\n";
    return out.str();
}

}  // namespace orvel::tool
