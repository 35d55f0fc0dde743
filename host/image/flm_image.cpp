// SPDX-License-Identifier: Apache-2.0
#include "image/flm_image.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "image/byte_reader.hpp"

namespace orvel::image {
namespace {

using detail::ByteReader;
using detail::offset_letters;
using detail::Malformed;

// Parses an ELF32 Arm executable into an FlmImage and derives what a host needs to load and call
// the flash algorithm in it. parse_flm_image runs the steps in a fixed order: header, segments,
// sections, the segment of each section, symbols, attributes, and last load_host_view, which
// builds on all but the attributes. Reads go through ByteReader, and any step refuses the file by
// throwing Malformed, which parse_flm_image turns into a Refusal. read_flm_file wraps this for a
// path and reports failures as std::runtime_error.
constexpr std::size_t kHeaderSize = 52;
// These sizes are both what the header must declare and the stride the readers step by, so
// require_table has to run before a table is read.
constexpr std::uint16_t kProgramHeaderSize = 32;
constexpr std::uint16_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;

constexpr std::string_view kCodeSection = "PrgCode";
constexpr std::string_view kDataSection = "PrgData";
constexpr std::string_view kRecordSymbol = "FlashDevice";

// A table as the header claims it; nothing here is known to lie in the file until require_table
// has accepted it.
struct TableLocation {
    std::uint32_t offset = 0;
    std::uint16_t entry_size = 0;
    std::uint16_t count = 0;
};

struct RawHeader {
    ElfHeader header;
    TableLocation program_headers;
    TableLocation section_headers;
    // Checked against the number of sections in read_sections, not when the header is read.
    std::uint16_t section_names_index = 0;
};

// Checks the identification bytes before any wider field, because the class and data encoding
// decide where those fields lie and how their bytes are ordered.
RawHeader read_header(const ByteReader& file) {
    // The last field read below is the two bytes at 50, so with 52 bytes present none of the fixed
    // offsets can fall outside the file.
    if (file.size() < kHeaderSize) {
        throw Malformed("file of " + std::to_string(file.size()) + " bytes is shorter than an ELF header");
    }
    if (file.u8(0, "magic") != 0x7F || file.u8(1, "magic") != 'E' || file.u8(2, "magic") != 'L' ||
        file.u8(3, "magic") != 'F') {
        throw Malformed("not an ELF file");
    }
    RawHeader raw;
    ElfHeader& h = raw.header;
    h.file_class = file.u8(4, "class");
    h.data = file.u8(5, "data encoding");
    h.ident_version = file.u8(6, "ident version");
    h.os_abi = file.u8(7, "OS ABI");
    h.abi_version = file.u8(8, "ABI version");
    if (h.file_class != elf::kClass32) throw Malformed("not a 32-bit ELF file (class " + std::to_string(h.file_class) + ")");
    if (h.data != elf::kDataLittleEndian) {
        throw Malformed("not a little-endian ELF file (data encoding " + std::to_string(h.data) + ")");
    }
    if (h.ident_version != 1) throw Malformed("unknown ELF version " + std::to_string(h.ident_version));
    h.type = file.u16(16, "type");
    h.machine = file.u16(18, "machine");
    h.version = file.u32(20, "version");
    h.entry = file.u32(24, "entry");
    h.flags = file.u32(36, "flags");
    if (h.machine != elf::kMachineArm) throw Malformed("machine " + std::to_string(h.machine) + " is not Arm");
    if (h.type != elf::kTypeExecutable) throw Malformed("ELF type " + std::to_string(h.type) + " is not an executable");
    raw.program_headers = {file.u32(28, "phoff"), file.u16(42, "phentsize"), file.u16(44, "phnum")};
    raw.section_headers = {file.u32(32, "shoff"), file.u16(46, "shentsize"), file.u16(48, "shnum")};
    raw.section_names_index = file.u16(50, "shstrndx");
    return raw;
}

void require_table(const ByteReader& file, const TableLocation& table, std::uint16_t entry_size,
                   std::string_view what) {
    // An empty table passes whatever its offset and entry size say. Program headers may be absent
    // at this point; read_sections refuses a count of 0 itself.
    if (table.count == 0) return;
    if (table.entry_size != entry_size) {
        throw Malformed(std::string(what) + " entries of " + std::to_string(table.entry_size) + " bytes, expected " +
                        std::to_string(entry_size));
    }
    if (!file.contains(table.offset, std::uint64_t{table.count} * entry_size)) {
        throw Malformed(std::string(what) + " (" + std::to_string(table.count) + " entries at " + hex(table.offset, 1, offset_letters) +
                        ") lies outside the file");
    }
}

// Keeps the file's order, since Section::segment and load_segment are indices into this list.
std::vector<Segment> read_segments(const ByteReader& file, const TableLocation& table) {
    require_table(file, table, kProgramHeaderSize, "program header table");
    std::vector<Segment> segments;
    for (std::uint16_t i = 0; i < table.count; ++i) {
        const std::uint64_t at = table.offset + std::uint64_t{i} * kProgramHeaderSize;
        Segment s;
        s.type = file.u32(at, "p_type");
        s.offset = file.u32(at + 4, "p_offset");
        s.vaddr = file.u32(at + 8, "p_vaddr");
        s.paddr = file.u32(at + 12, "p_paddr");
        s.filesz = file.u32(at + 16, "p_filesz");
        s.memsz = file.u32(at + 20, "p_memsz");
        s.flags = file.u32(at + 24, "p_flags");
        s.align = file.u32(at + 28, "p_align");
        // Applies to every segment type, not only loadable ones. load_host_view can therefore
        // slice the file data of its segment without a further failure.
        if (!file.contains(s.offset, s.filesz)) {
            throw Malformed("program header " + std::to_string(i) + " (" + std::to_string(s.filesz) + " bytes at " +
                            hex(s.offset, 1, offset_letters) + ") lies outside the file");
        }
        segments.push_back(s);
    }
    return segments;
}

// Works in passes: the names live in a section of their own, so all headers must be decoded before
// the first name can be looked up.
std::vector<Section> read_sections(const ByteReader& file, const RawHeader& raw) {
    const TableLocation& table = raw.section_headers;
    if (table.count == 0) throw Malformed("no section headers");
    require_table(file, table, kSectionHeaderSize, "section header table");
    std::vector<Section> sections;
    for (std::uint16_t i = 0; i < table.count; ++i) {
        const std::uint64_t at = table.offset + std::uint64_t{i} * kSectionHeaderSize;
        Section s;
        s.type = file.u32(at + 4, "sh_type");
        s.flags = file.u32(at + 8, "sh_flags");
        s.address = file.u32(at + 12, "sh_addr");
        s.offset = file.u32(at + 16, "sh_offset");
        s.size = file.u32(at + 20, "sh_size");
        s.link = file.u32(at + 24, "sh_link");
        s.info = file.u32(at + 28, "sh_info");
        s.alignment = file.u32(at + 32, "sh_addralign");
        s.entry_size = file.u32(at + 36, "sh_entsize");
        sections.push_back(s);
    }
    if (raw.section_names_index >= sections.size()) {
        throw Malformed("section name table index " + std::to_string(raw.section_names_index) + " is out of range");
    }
    const Section& names_header = sections[raw.section_names_index];
    // A NOBITS or null section has no bytes in the file, so its offset and size must not be used
    // to slice it.
    if (!names_header.has_file_data()) throw Malformed("the section name table has no file data");
    const ByteReader names(file.slice(names_header.offset, names_header.size, "section name table"));
    for (std::uint16_t i = 0; i < table.count; ++i) {
        const std::uint64_t at = table.offset + std::uint64_t{i} * kSectionHeaderSize;
        sections[i].name = names.c_string(file.u32(at, "sh_name"), "name of section " + std::to_string(i));
    }
    // Left until the names are known, so that the message can name the section. NOBITS sections
    // are exempt: their size takes no room in the file.
    for (const Section& s : sections) {
        if (s.has_file_data() && !file.contains(s.offset, s.size)) {
            throw Malformed("section " + s.name + " (" + std::to_string(s.size) + " bytes at " + hex(s.offset, 1, offset_letters) +
                            ") lies outside the file");
        }
    }
    return sections;
}

// Decides by file range for sections with data and by address for NOBITS ones, whose file offset
// says nothing about where they lie. The sums are 64-bit, so an offset or address near 4 GiB does
// not wrap and pass by mistake.
bool holds(const Segment& segment, const Section& section) {
    if (segment.type != elf::kSegmentLoad || !section.allocated()) return false;
    if (section.has_file_data()) {
        // The last condition concerns empty sections: with file data from 0x100 to 0x120, an empty
        // section at 0x120 is not held, as that offset may be the start of the next segment.
        return section.offset >= segment.offset &&
               std::uint64_t{section.offset} + section.size <= std::uint64_t{segment.offset} + segment.filesz &&
               (section.size > 0 || section.offset < std::uint64_t{segment.offset} + segment.filesz);
    }
    // Without memory beyond the file data there is no zero-filled tail for a NOBITS section to lie
    // in.
    if (section.type != elf::kSectionNobits || segment.memsz <= segment.filesz) return false;
    // A segment at 0x1000 with filesz 0x200 and memsz 0x300 has its tail from 0x1200 to 0x1300; a
    // NOBITS section must fit wholly inside it.
    const std::uint64_t tail_begin = std::uint64_t{segment.vaddr} + segment.filesz;
    const std::uint64_t tail_end = std::uint64_t{segment.vaddr} + segment.memsz;
    return section.address >= tail_begin && std::uint64_t{section.address} + section.size <= tail_end;
}

// The first segment that holds the section wins; `segment` stays empty when none does, as for
// sections that are not allocated.
void assign_segments(std::vector<Section>& sections, const std::vector<Segment>& segments) {
    for (Section& section : sections) {
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (holds(segments[i], section)) {
                section.segment = i;
                break;
            }
        }
    }
}

// Uses the first symbol table only. The section names must be filled in already, because they are
// copied into the symbols.
std::vector<Symbol> read_symbols(const ByteReader& file, const std::vector<Section>& sections) {
    const auto table = std::find_if(sections.begin(), sections.end(),
                                    [](const Section& s) { return s.type == elf::kSectionSymtab; });
    if (table == sections.end()) throw Malformed("no symbol table");
    if (table->entry_size != kSymbolSize) {
        throw Malformed("symbol table entries of " + std::to_string(table->entry_size) + " bytes, expected 16");
    }
    // The names are found through the table's link, not by section name. Link 0 is the null
    // section and means that there is none.
    if (table->link == 0 || table->link >= sections.size() || sections[table->link].type != elf::kSectionStrtab) {
        throw Malformed("the symbol table links to section " + std::to_string(table->link) +
                        ", which is not a string table");
    }
    const Section& strings_header = sections[table->link];
    const ByteReader strings(file.slice(strings_header.offset, strings_header.size, "symbol name table"));
    const ByteReader entries(file.slice(table->offset, table->size, "symbol table"));
    std::vector<Symbol> symbols;
    // Stops before an incomplete last entry: a table of 40 bytes gives two symbols and the
    // remaining 8 bytes are ignored.
    for (std::uint32_t at = 0; std::uint64_t{at} + kSymbolSize <= entries.size(); at += kSymbolSize) {
        Symbol s;
        const std::uint32_t name = entries.u32(at, "st_name");
        s.value = entries.u32(at + 4, "st_value");
        s.size = entries.u32(at + 8, "st_size");
        const std::uint8_t info = entries.u8(at + 12, "st_info");
        // One byte holds both: 0x12 is type 2 (function) with binding 1 (global).
        s.type = info & 0x0F;
        s.binding = static_cast<std::uint8_t>(info >> 4);
        s.visibility = entries.u8(at + 13, "st_other") & 0x03;
        s.section_index = entries.u16(at + 14, "st_shndx");
        s.name = strings.c_string(name, "name of symbol " + std::to_string(symbols.size()));
        // Reserved and out-of-range indices stay in section_index but give no name, so that such a
        // symbol is not refused here; load_host_view checks the ones it needs.
        if (s.section_index != elf::kSectionIndexUndefined && s.section_index < elf::kSectionIndexReserved &&
            s.section_index < sections.size()) {
            s.section_name = sections[s.section_index].name;
        }
        symbols.push_back(std::move(s));
    }
    return symbols;
}

// Matches the type too, since an image can have two sections called PrgData, one with file data
// and one NOBITS.
std::optional<std::size_t> index_of(const std::vector<Section>& sections, std::string_view name, std::uint32_t type) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].name == name && sections[i].type == type) return i;
    }
    return std::nullopt;
}

// Where a section with file data lies in segment 1, checked against its address.
std::uint32_t offset_in_segment(const Section& section, const Segment& segment) {
    // The caller passes a segment that holds the section by file range, so the section's offset is
    // not below the segment's.
    const std::uint32_t by_file = section.offset - segment.offset;
    // File and memory distance must agree, because the segment is loaded as one block: with offset
    // 0x1000 and vaddr 0, a section at offset 0x1200 must have address 0x200.
    if (std::uint64_t{section.address} != std::uint64_t{segment.vaddr} + by_file) {
        throw Malformed("section " + section.name + " at address " + hex(section.address, 1, offset_letters) +
                        " does not match its place in segment 1 (" + hex(std::uint64_t{segment.vaddr} + by_file, 1, offset_letters) + ")");
    }
    return by_file;
}

// Fills in the load bytes, the code range, the static base, the entry points and the device
// record. Offsets are relative to the start of the segment that holds PrgCode, so they remain
// usable wherever the host places that block.
void load_host_view(const ByteReader& file, FlmImage& image) {
    const std::optional<std::size_t> code_index = index_of(image.sections, kCodeSection, elf::kSectionProgbits);
    if (!code_index) throw Malformed("no PrgCode section with file data");
    const Section& code = image.sections[*code_index];
    if (!code.segment || image.segments[*code.segment].type != elf::kSegmentLoad) {
        throw Malformed("PrgCode lies in no loadable segment");
    }
    image.load_segment = *code.segment;
    const Segment& segment = image.segments[image.load_segment];
    // Must precede the subtraction that gives zero_init_size, which would otherwise wrap to a huge
    // value.
    if (segment.memsz < segment.filesz) {
        throw Malformed("segment 1 has a memory size (" + hex(segment.memsz, 1, offset_letters) + ") below its file size (" +
                        hex(segment.filesz, 1, offset_letters) + ")");
    }
    // Checked before load_bytes is resized, as memsz comes from the file and could ask for nearly
    // 4 GiB.
    if (segment.memsz > kMaxLoadSize) {
        throw Malformed("segment 1 of " + hex(segment.memsz, 1, offset_letters) + " bytes is too large for a flash algorithm");
    }
    image.code_offset = offset_in_segment(code, segment);
    image.code_size = code.size;
    image.zero_init_size = segment.memsz - segment.filesz;
    const std::span<const std::uint8_t> file_data = file.slice(segment.offset, segment.filesz, "segment 1");
    image.load_bytes.assign(file_data.begin(), file_data.end());
    // Appends the zero-filled tail, so that the block has the segment's full memory size and needs
    // no separate clearing once loaded.
    image.load_bytes.resize(segment.memsz, 0);

    // r9 points at PrgData: its initialised part when it has one.
    std::optional<std::uint32_t> static_base;
    // The order of the types matters: all sections are searched for an initialised PrgData before
    // a NOBITS one is considered, whatever their order in the file.
    for (const std::uint32_t type : {elf::kSectionProgbits, elf::kSectionNobits}) {
        for (const Section& s : image.sections) {
            if (static_base || s.name != kDataSection || s.type != type || s.segment != image.load_segment) continue;
            // A NOBITS section has no meaningful file offset, so its place comes from the address;
            // holds has already put that address inside the segment's tail.
            static_base = s.has_file_data() ? offset_in_segment(s, segment) : s.address - segment.vaddr;
        }
    }
    if (!static_base) throw Malformed("no PrgData section in segment 1");
    image.static_base_offset = *static_base;

    // Looks up one entry point. Only absence is forgiven for an optional one: if the symbol exists
    // but lies outside PrgCode, the image is refused all the same.
    const auto entry = [&](std::string_view name, bool required) -> std::optional<std::uint32_t> {
        const std::optional<Symbol> symbol = image.find_symbol(name);
        if (!symbol) {
            if (required) throw Malformed("no global symbol " + std::string(name));
            return std::nullopt;
        }
        if (symbol->section_index != *code_index) {
            throw Malformed(std::string(name) + " is in section " +
                            (symbol->section_name.empty() ? std::to_string(symbol->section_index) : symbol->section_name) +
                            ", not in PrgCode");
        }
        // Bit 0 of a Thumb function symbol marks the instruction set and is not part of the
        // address, so it is cleared for the range check. With code at 0 of size 0x200, value 0x1FF
        // is accepted as 0x1FE and 0x201 is refused.
        const std::uint32_t address = symbol->value & ~1u;
        if (address < code.address || address - code.address >= code.size) {
            throw Malformed(std::string(name) + " at " + hex(symbol->value, 1, offset_letters) + " lies outside PrgCode");
        }
        // The offset keeps bit 0 of the symbol: value 0x101 with vaddr 0 gives 0x101, not 0x100.
        return symbol->value - segment.vaddr;
    };
    // The required lookups throw when the symbol is missing, so the optional dereferenced here has
    // a value.
    image.entries.init = *entry("Init", true);
    image.entries.uninit = *entry("UnInit", true);
    image.entries.erase_sector = *entry("EraseSector", true);
    image.entries.program_page = *entry("ProgramPage", true);
    image.entries.erase_chip = entry("EraseChip", false);
    image.entries.verify = entry("Verify", false);
    image.entries.blank_check = entry("BlankCheck", false);

    const std::optional<Symbol> record = image.find_symbol(kRecordSymbol);
    if (!record) throw Malformed("no global symbol FlashDevice");
    // An exact match is demanded because decode_flash_device takes a record of precisely this
    // size.
    if (record->size != kFlashDeviceSize) {
        throw Malformed("FlashDevice is " + std::to_string(record->size) + " bytes, expected " +
                        std::to_string(kFlashDeviceSize));
    }
    if (record->section_index == elf::kSectionIndexUndefined || record->section_index >= image.sections.size()) {
        throw Malformed("FlashDevice lies in no section");
    }
    const Section& holder = image.sections[record->section_index];
    if (!holder.has_file_data()) throw Malformed("FlashDevice is in " + holder.name + ", which has no file data");
    // Written as subtractions after the lower bound check, so nothing wraps for high addresses. A
    // holder of exactly 4256 bytes admits the record only at its first byte; 4 bytes further on,
    // 4252 remain and it is refused.
    if (record->value < holder.address || record->value - holder.address > holder.size ||
        holder.size - (record->value - holder.address) < kFlashDeviceSize) {
        throw Malformed("FlashDevice at " + hex(record->value, 1, offset_letters) + " lies outside its section " + holder.name);
    }
    // The symbol's distance from its section's address is also its distance from the section's
    // file offset. The section need not belong to the segment that is loaded.
    const std::span<const std::uint8_t> bytes = file.slice(
        std::uint64_t{holder.offset} + (record->value - holder.address), kFlashDeviceSize, "FlashDevice");
    std::copy(bytes.begin(), bytes.end(), image.flash_device_bytes.begin());
}

// A missing section is reported as a problem in the result and does not refuse the image. Only the
// first section of this type is decoded.
BuildAttributes read_attributes(const ByteReader& file, const std::vector<Section>& sections) {
    for (const Section& s : sections) {
        if (s.type == elf::kSectionArmAttributes) {
            return decode_build_attributes(file.slice(s.offset, s.size, "build attributes"));
        }
    }
    BuildAttributes none;
    none.problem = "no .ARM.attributes section";
    return none;
}

}  // namespace

// Local symbols are passed over, so a file-local function of the same name cannot stand in for an
// entry point. The first global or weak match is returned as a copy.
std::optional<Symbol> FlmImage::find_symbol(std::string_view name) const {
    for (const Symbol& s : symbols) {
        if (s.global() && s.name == name) return s;
    }
    return std::nullopt;
}

// Returns the first section of that name whatever its type; the overload with a type tells two
// sections of one name apart.
std::optional<Section> FlmImage::find_section(std::string_view name) const {
    for (const Section& s : sections) {
        if (s.name == name) return s;
    }
    return std::nullopt;
}

std::optional<Section> FlmImage::find_section(std::string_view name, std::uint32_t type) const {
    const std::optional<std::size_t> index = index_of(sections, name, type);
    return index ? std::optional<Section>(sections[*index]) : std::nullopt;
}

FlmImage read_flm_file(const std::filesystem::path& path) {
    std::error_code error;
    // The directory test comes first because on some systems a stream opens a directory without an
    // error and then yields no bytes. With the error code overload a missing path does not throw
    // here and is reported by the open below.
    if (std::filesystem::is_directory(path, error)) throw std::runtime_error(path.string() + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto parsed = parse_flm_image(bytes);
    if (!parsed) throw std::runtime_error(path.string() + ": " + parsed.reason());
    return std::move(parsed).value();
}

// The order of the steps is a dependency chain: assign_segments needs both lists, read_symbols
// needs named sections, and load_host_view needs the assigned segments and the symbols.
ParseResult<FlmImage> parse_flm_image(std::span<const std::uint8_t> bytes) {
    const ByteReader file(bytes);
    try {
        const RawHeader raw = read_header(file);
        FlmImage image;
        image.header = raw.header;
        image.segments = read_segments(file, raw.program_headers);
        image.sections = read_sections(file, raw);
        assign_segments(image.sections, image.segments);
        image.symbols = read_symbols(file, image.sections);
        image.attributes = read_attributes(file, image.sections);
        load_host_view(file, image);
        return image;
    } catch (const Malformed& error) {
        return Refusal{error.what()};
    }
}

}  // namespace orvel::image
