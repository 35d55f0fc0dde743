// SPDX-License-Identifier: Apache-2.0
#include "tool/pack.hpp"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "catalogue/record.hpp"
#include "tool/firmware.hpp"
#include "tool/inventory.hpp"

namespace orvel::tool {
namespace {

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

struct Family {
    const char* name;
    catalogue::Driver driver;
    const char* description;
};

constexpr Family families[] = {
    {"Orvel H", catalogue::Driver::high_performance,
     "Cortex-M85 chips with a high-performance flash sequencer, dual-bank code flash, data flash and two configuration areas"},
    {"Orvel M", catalogue::Driver::mid_range,
     "Cortex-M33 and Cortex-M4 chips with a mid-range flash sequencer"},
    {"Orvel L", catalogue::Driver::low_power,
     "Cortex-M23 chips with a low-power, register-driven flash controller"},
};

const catalogue::Deliverable& first_of(catalogue::Chip chip) { return *deliverables_of(chip).front(); }

// Dfpu of the chip: some images of a chip with an FPU are built for the
// soft-float ABI, so any hard-float image tells.
const char* fpu_of(catalogue::Chip chip) {
    const char* fpu = "NO_FPU";
    for (const catalogue::Deliverable* d : deliverables_of(chip)) {
        const std::string_view core = d->core->id;
        if (core == "cortex_m85") return "DP_FPU";
        if (core == "cortex_m33") fpu = "SP_FPU";
    }
    return fpu;
}

void check_image(const PackSettings& settings, const catalogue::Deliverable& d) {
    const auto path = settings.flash_dir / (std::string(d.name) + ".FLM");
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw ToolError(path.string() + ": missing; build the images first");
}

}  // namespace

std::string pack_file_name(const PackSettings& s) { return s.vendor + "." + s.name + "." + s.version + ".pack"; }
std::string pdsc_file_name(const PackSettings& s) { return s.vendor + "." + s.name + ".pdsc"; }

std::string make_pdsc(const PackSettings& s) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<package schemaVersion=\"1.7.60\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xs:noNamespaceSchemaLocation=\"PACK.xsd\">\n"
      << "  <vendor>" << escape(s.vendor) << "</vendor>\n"
      << "  <name>" << escape(s.name) << "</name>\n"
      << "  <description>Flash programming algorithms and memory maps of the Orvel microcontrollers</description>\n"
      << "  <url>" << escape(s.url) << "</url>\n"
      << "  <releases>\n"
      << "    <release version=\"" << escape(s.version) << "\" date=\"" << escape(s.release_date)
      << "\">Flash algorithms of every code flash, data flash and configuration area</release>\n"
      << "  </releases>\n"
      << "  <keywords>\n    <keyword>Orvel</keyword>\n    <keyword>Device Support</keyword>\n  </keywords>\n"
      << "  <devices>\n";
    for (const Family& family : families) {
        x << "    <family Dfamily=\"" << family.name << " Series\" Dvendor=\"Generic:5\">\n"
          << "      <description>" << family.description << "</description>\n";
        for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
            const auto deliverables = deliverables_of(chip.chip);
            if (deliverables.empty() || first_of(chip.chip).build.driver != family.driver) continue;
            const catalogue::Deliverable& any = first_of(chip.chip);
            x << "      <device Dname=\"" << chip.name << "\">\n"
              << "        <processor Dcore=\"" << any.core->name << "\" Dfpu=\"" << fpu_of(chip.chip)
              << "\" Dendian=\"Little-endian\"/>\n";
            const catalogue::Deliverable* default_image = default_algorithm(chip.chip);
            for (const Memory& m : memories_of(chip.chip)) {
                const bool startup = default_image != nullptr && m.base == default_image->region->base &&
                                     m.size == default_image->region->size;
                x << "        <memory name=\"" << m.id << "\" access=\"rx\" start=\"" << hex(m.base)
                  << "\" size=\"" << hex(m.size) << "\"" << (startup ? " startup=\"1\" default=\"1\"" : "") << "/>\n";
            }
            x << "        <memory name=\"RAM\" access=\"rwx\" start=\"" << hex(chip.ram_base) << "\" size=\""
              << hex(chip.ram_size) << "\" init=\"0\" default=\"1\"/>\n";
            for (const catalogue::Deliverable* d : deliverables) {
                check_image(s, *d);
                x << "        <algorithm name=\"Flash/" << d->name << ".FLM\" start=\"" << hex(d->region->base)
                  << "\" size=\"" << hex(d->region->size) << "\" RAMstart=\"" << hex(chip.ram_base)
                  << "\" RAMsize=\"" << hex(chip.algorithm_ram_size) << "\" default=\""
                  << (d == default_image ? 1 : 0) << "\"/>\n";
            }
            x << "      </device>\n";
        }
        x << "    </family>\n";
    }
    x << "  </devices>\n</package>\n";
    return x.str();
}

namespace {

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

void add_file(zip_t* archive, const std::string& name, std::vector<std::uint8_t> bytes,
              std::vector<std::unique_ptr<std::vector<std::uint8_t>>>& keep) {
    keep.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    zip_source_t* source = zip_source_buffer(archive, keep.back()->data(), keep.back()->size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        if (source != nullptr) zip_source_free(source);
        throw ToolError("pack: cannot add " + name + ": " + zip_strerror(archive));
    }
}

}  // namespace

std::filesystem::path write_pack(const PackSettings& settings, const std::filesystem::path& out_dir) {
    const std::string pdsc = make_pdsc(settings);
    std::error_code error;
    std::filesystem::create_directories(out_dir, error);
    if (error) throw ToolError(out_dir.string() + ": cannot be created: " + error.message());
    const auto pdsc_path = out_dir / pdsc_file_name(settings);
    {
        std::ofstream out(pdsc_path, std::ios::binary);
        out << pdsc;
        if (!out) throw ToolError(pdsc_path.string() + ": cannot be written");
    }
    const auto pack_path = out_dir / pack_file_name(settings);
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(pack_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) throw ToolError(pack_path.string() + ": cannot be created (libzip error " + std::to_string(code) + ")");
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> keep;  // the buffers live until zip_close
    add_file(archive.get(), pdsc_file_name(settings), {pdsc.begin(), pdsc.end()}, keep);
    for (const catalogue::Deliverable* d : catalogue::all) {
        const std::string name = std::string(d->name) + ".FLM";
        add_file(archive.get(), "Flash/" + name, read_file(settings.flash_dir / name), keep);
    }
    if (zip_close(archive.get()) < 0) throw ToolError(pack_path.string() + ": " + zip_strerror(archive.get()));
    archive.release();
    return pack_path;
}

}  // namespace orvel::tool
