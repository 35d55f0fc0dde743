// SPDX-License-Identifier: Apache-2.0
#include "tool/probe_rs.hpp"

#include <yaml-cpp/yaml.h>

#include <fstream>

#include "image/flash_device.hpp"
#include "image/hex.hpp"
#include "tool/firmware.hpp"
#include "tool/inventory.hpp"
#include "tool/session.hpp"

namespace orvel::tool {
namespace {

// Ties a family's display name to the driver that marks its chips: a chip belongs to the family
// whose driver its first deliverable is built with.
struct Family {
    const char* name;
    catalogue::Driver driver;
};

// One output file is made per row, in this order. A chip whose driver has no row here appears in
// none of the files.
constexpr Family families[] = {
    {"Orvel H Series", catalogue::Driver::high_performance},
    {"Orvel M Series", catalogue::Driver::mid_range},
    {"Orvel L Series", catalogue::Driver::low_power},
};

// probe-rs core types: Armv8.1-M and Armv8-M Baseline are both "armv8m".
const char* core_type(const catalogue::Core& core) {
    // Wrapping the id in a string_view compares its characters rather than a pointer. Every core
    // other than cortex_m4 is given the Armv8-M type.
    return std::string_view(core.id) == "cortex_m4" ? "armv7em" : "armv8m";
}

// Writes a range key into the map the caller has open. The end is the first address after the
// range and is 64 bits wide, because a memory that reaches the top of the address space ends at
// 0x100000000.
void emit_range(YAML::Emitter& y, std::uint64_t start, std::uint64_t end) {
    y << YAML::Key << "range" << YAML::Value << YAML::BeginMap << YAML::Key << "start" << YAML::Value << hex(start, 1)
      << YAML::Key << "end" << YAML::Value << hex(end, 1) << YAML::EndMap;
}

void emit_variant(YAML::Emitter& y, const catalogue::ChipInfo& chip) {
    // The chip must have at least one deliverable, since the core type is taken from the first.
    // make_probe_rs_targets skips chips that have none.
    const auto deliverables = deliverables_of(chip.chip);
    y << YAML::BeginMap << YAML::Key << "name" << YAML::Value << chip.name;
    // Each chip is described with a single core called main. The memory map below and the
    // algorithms refer to it by that name, so the spellings must stay the same.
    y << YAML::Key << "cores" << YAML::Value << YAML::BeginSeq << YAML::BeginMap << YAML::Key << "name" << YAML::Value
      << "main" << YAML::Key << "type" << YAML::Value << core_type(*deliverables.front()->core) << YAML::Key
      << "core_access_options" << YAML::Value << YAML::LocalTag("Arm") << YAML::BeginMap << YAML::Key << "ap"
      << YAML::Value << YAML::LocalTag("v1") << 0 << YAML::EndMap << YAML::EndMap << YAML::EndSeq;
    y << YAML::Key << "memory_map" << YAML::Value << YAML::BeginSeq;
    // The local tag, written as !Ram or !Nvm, tells the reader which kind of memory the map that
    // follows describes.
    y << YAML::LocalTag("Ram") << YAML::BeginMap << YAML::Key << "name" << YAML::Value << "RAM";
    emit_range(y, chip.ram_base, std::uint64_t{chip.ram_base} + chip.ram_size);
    y << YAML::Key << "cores" << YAML::Value << YAML::Flow << YAML::BeginSeq << "main" << YAML::EndSeq << YAML::EndMap;
    const catalogue::Deliverable* default_image = default_algorithm(chip.chip);
    for (const Memory& m : memories_of(chip.chip)) {
        y << YAML::LocalTag("Nvm") << YAML::BeginMap << YAML::Key << "name" << YAML::Value << m.name;
        emit_range(y, m.base, std::uint64_t{m.base} + m.size);
        y << YAML::Key << "cores" << YAML::Value << YAML::Flow << YAML::BeginSeq << "main" << YAML::EndSeq;
        // Only the memory that the default algorithm programs is marked as the boot memory. The
        // match is by base address, and a chip without a default algorithm gets no such mark.
        if (default_image != nullptr && m.base == default_image->region->base) {
            y << YAML::Key << "access" << YAML::Value << YAML::BeginMap << YAML::Key << "boot" << YAML::Value << true
              << YAML::EndMap;
        }
        y << YAML::EndMap;
    }
    y << YAML::EndSeq;
    y << YAML::Key << "flash_algorithms" << YAML::Value << YAML::BeginSeq;
    // Only names are listed here. They must equal the names emit_algorithm writes, because that is
    // how a variant finds its algorithms.
    for (const catalogue::Deliverable* d : deliverables) y << d->name;
    y << YAML::EndSeq << YAML::EndMap;
}

// Opens the deliverable's image in flash_dir and writes one complete algorithm entry. Code and
// entry points come from the image, while addresses, sizes and time-outs come from its flash
// device record.
void emit_algorithm(YAML::Emitter& y, const catalogue::Deliverable& d, const std::filesystem::path& flash_dir) {
    const ImageSource source = open_image(d.name, flash_dir);
    const image::FlmImage& image = source.image;
    const FlashDevice record = image.flash_device();
    const auto& e = image.entries;
    y << YAML::BeginMap;
    y << YAML::Key << "name" << YAML::Value << d.name;
    y << YAML::Key << "description" << YAML::Value << image::device_name(record);
    // One default per memory, so that the host knows which image programs it.
    y << YAML::Key << "default" << YAML::Value << first_for_its_memory(d);
    // Code, the zero word and the zeroed statics: segment 1 as placed in RAM.
    y << YAML::Key << "instructions" << YAML::Value << base64(image.load_bytes);
    y << YAML::Key << "pc_init" << YAML::Value << hex(e.init, 1);
    y << YAML::Key << "pc_uninit" << YAML::Value << hex(e.uninit, 1);
    y << YAML::Key << "pc_program_page" << YAML::Value << hex(e.program_page, 1);
    y << YAML::Key << "pc_erase_sector" << YAML::Value << hex(e.erase_sector, 1);
    // The three optional entry points are left out when the image lacks them. Writing zero instead
    // would read as a function at offset 0.
    if (e.erase_chip) y << YAML::Key << "pc_erase_all" << YAML::Value << hex(*e.erase_chip, 1);
    if (e.verify) y << YAML::Key << "pc_verify" << YAML::Value << hex(*e.verify, 1);
    if (e.blank_check) y << YAML::Key << "pc_blank_check" << YAML::Value << hex(*e.blank_check, 1);
    y << YAML::Key << "data_section_offset" << YAML::Value << hex(image.static_base_offset, 1);
    y << YAML::Key << "flash_properties" << YAML::Value << YAML::BeginMap;
    // The end is exclusive and added in 64 bits: a device at 0x08000000 with 0x100000 bytes gives
    // 0x08100000.
    y << YAML::Key << "address_range" << YAML::Value << YAML::BeginMap << YAML::Key << "start" << YAML::Value
      << hex(record.DevAdr, 1) << YAML::Key << "end" << YAML::Value << hex(std::uint64_t{record.DevAdr} + record.szDev, 1)
      << YAML::EndMap;
    y << YAML::Key << "page_size" << YAML::Value << hex(record.szPage, 1);
    y << YAML::Key << "erased_byte_value" << YAML::Value << hex(record.valEmpty, 1);
    y << YAML::Key << "program_page_timeout" << YAML::Value << record.toProg;
    y << YAML::Key << "erase_sector_timeout" << YAML::Value << record.toErase;
    y << YAML::Key << "sectors" << YAML::Value << YAML::BeginSeq;
    // One entry is written per run of equally sized sectors, with the address where the run
    // begins, not one per sector.
    for (const FlashSectors& run : image::sector_table(record).runs) {
        y << YAML::BeginMap << YAML::Key << "size" << YAML::Value << hex(run.szSector, 1) << YAML::Key << "address"
          << YAML::Value << hex(run.AddrSector, 1) << YAML::EndMap;
    }
    y << YAML::EndSeq << YAML::EndMap;
    y << YAML::Key << "cores" << YAML::Value << YAML::Flow << YAML::BeginSeq << "main" << YAML::EndSeq;
    y << YAML::EndMap;
}

}  // namespace

// Turns each three bytes into four characters and fills the last group with equals signs. Empty
// input gives an empty string.
std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for those past the end. The single byte
        // 0x4D becomes 0x4D0000, whose first two groups are 19 and 16, so the result is TQ==.
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0u);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        // The third character carries bits of the second byte and the fourth those of the third
        // byte, so each becomes padding when its byte does not exist.
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// Builds each family's document in memory, touching no output file. The variants come first, then
// the bodies of all the algorithms they name.
std::vector<TargetFile> make_probe_rs_targets(const std::filesystem::path& flash_dir) {
    std::vector<TargetFile> files;
    for (const Family& family : families) {
        YAML::Emitter y;
        y << YAML::BeginMap;
        y << YAML::Key << "name" << YAML::Value << family.name;
        y << YAML::Key << "generated_from_pack" << YAML::Value << false;
        y << YAML::Key << "variants" << YAML::Value << YAML::BeginSeq;
        // Gathered while the variants are written, because the emitter works strictly in sequence:
        // the variants list must be closed before the list of algorithms can begin.
        std::vector<const catalogue::Deliverable*> algorithms;
        for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
            const auto deliverables = deliverables_of(chip.chip);
            // The empty test has to come first, as front() on an empty list is undefined.
            if (deliverables.empty() || deliverables.front()->build.driver != family.driver) continue;
            emit_variant(y, chip);
            algorithms.insert(algorithms.end(), deliverables.begin(), deliverables.end());
        }
        y << YAML::EndSeq;
        y << YAML::Key << "flash_algorithms" << YAML::Value << YAML::BeginSeq;
        for (const catalogue::Deliverable* d : algorithms) emit_algorithm(y, *d, flash_dir);
        y << YAML::EndSeq << YAML::EndMap;
        // The emitter notes an error instead of throwing, so its state is checked before the text
        // is used; otherwise a broken document could be handed on.
        if (!y.good()) throw ToolError(std::string("probe-rs export: ") + y.GetLastError());
        std::string file_name = family.name;
        // Spaces become underscores, so Orvel H Series is stored as Orvel_H_Series.yaml.
        for (char& c : file_name) c = c == ' ' ? '_' : c;
        files.push_back({file_name + ".yaml", std::string(y.c_str()) + "\n"});
    }
    return files;
}

std::vector<std::filesystem::path> write_probe_rs_targets(const std::filesystem::path& flash_dir,
                                                          const std::filesystem::path& out_dir) {
    // All texts are made before the folder is created, so an image that cannot be opened stops the
    // export with nothing written.
    const auto files = make_probe_rs_targets(flash_dir);
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(out_dir, error);
    if (error) throw ToolError(out_dir.string() + ": cannot be created: " + error.message());
    std::vector<std::filesystem::path> paths;
    for (const TargetFile& file : files) {
        const auto path = out_dir / file.file_name;
        // Binary mode keeps the line breaks as they are on every platform, so the files come out
        // byte for byte the same.
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        // A stream that did not open is already in a failed state, so this one test reports that
        // case as well. Files written earlier in the loop stay in place.
        if (!out) throw ToolError(path.string() + ": cannot be written");
        paths.push_back(path);
    }
    return paths;
}

}  // namespace orvel::tool
