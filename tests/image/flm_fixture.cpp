// SPDX-License-Identifier: Apache-2.0
#include "flm_fixture.hpp"

#include <cstring>
#include <stdexcept>

#include "frame/FlashOS.hpp"

namespace orvel::testing {
namespace {

// Builds the file front to back in little-endian order. Since the buffer starts at file offset 0,
// size() taken just before a write is the file offset of what is written; make_flm_fixture gets
// its table offsets this way.
class Writer {
public:
    std::vector<std::uint8_t> bytes;

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
    // Pads with zeros up to a multiple of the alignment, counted from the start of the file. The
    // alignment must not be 0.
    void align(std::uint32_t alignment) {
        while (bytes.size() % alignment != 0) bytes.push_back(0);
    }
    // Keeps just the low byte, which u16 and u32 rely on when they pass shifted values without
    // masking. So u16(0x4770) writes 70 47.
    void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    // The data must not be this writer's own buffer, because inserting a vector's own range into
    // itself is undefined.
    void append(const std::vector<std::uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
};

// An ELF string table: names are stored one after another, each ended by NUL, and referred to by
// byte offset. The leading NUL makes offset 0 the empty name.
class StringTable {
public:
    StringTable() { bytes.push_back(0); }
    // Returns the offset of the new copy. Equal strings are not merged, so two sections of the
    // same name get two offsets. The first string added is at 1.
    std::uint32_t add(const std::string& s) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    }
    std::vector<std::uint8_t> bytes;
};

// Overwrites four bytes in place without a range check, so the vector must already reach at + 4.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> record_bytes() {
    // Full size and zeroed first, so the reserved word, the padding and the table entries after
    // the marker need no writes.
    std::vector<std::uint8_t> r(sizeof(FlashDevice), 0);
    r[0] = 0x01;
    r[1] = 0x01;  // Vers 0x0101
    const char name[] = "Fixture 64K Flash";
    // sizeof name includes the NUL, so 18 bytes are copied.
    std::memcpy(r.data() + 2, name, sizeof name);
    r[130] = 1;  // DevType ONCHIP
    put32(r, 132, 0x00000000);  // DevAdr
    put32(r, 136, 0x00010000);  // szDev
    put32(r, 140, 0x00000100);  // szPage
    r[148] = 0xFF;              // valEmpty
    put32(r, 152, 100);         // toProg
    put32(r, 156, 3000);        // toErase
    // One run over the whole 64 KiB device, which makes 0x10000 / 0x1000 = 16 sectors, closed by a
    // marker of two SECTOR_END words.
    put32(r, 160, 0x1000);      // 4 KiB sectors from 0
    put32(r, 164, 0);
    put32(r, 168, SECTOR_END);
    put32(r, 172, SECTOR_END);
    return r;
}

}  // namespace

std::vector<std::uint8_t> typical_attributes() {
    // The body is written first because both enclosing sizes depend on its length.
    Writer body;  // the file scope of the "aeabi" subsection
    body.u8(5);   // Tag_CPU_name
    for (char c : std::string("8.1-M.MAIN")) body.u8(static_cast<std::uint8_t>(c));
    body.u8(0);
    body.u8(6), body.u8(21);   // Tag_CPU_arch: v8.1-M.main
    body.u8(7), body.u8('M');  // Tag_CPU_arch_profile
    body.u8(10), body.u8(8);   // Tag_FP_arch
    body.u8(28), body.u8(1);   // Tag_ABI_VFP_args
    body.u8(48), body.u8(0);   // Tag_MVE_arch
    body.u8(32), body.u8(1), body.u8('x'), body.u8(0);  // Tag_compatibility: flag and name
    // ULEB128 holds 7 bits per byte, lowest group first, with the top bit set on all but the last
    // byte. 0x80 0x01 is 0 + (1 << 7) = 128, and 0x85 0x03 is 5 + (3 << 7) = 389 = 0x185.
    body.u8(0x80), body.u8(0x01), body.u8(0x85), body.u8(0x03);  // tag 128 (even: a number), value 0x185

    Writer out;
    out.u8('A');
    // Each size counts its own field. With a 30-byte body the scope is 1 + 4 + 30 = 35 and the
    // subsection 4 + 6 + 35 = 45; the version byte in front lies outside both.
    const std::uint32_t file_scope_size = 1 + 4 + body.size();
    const std::uint32_t subsection_size = 4 + 6 + file_scope_size;
    out.u32(subsection_size);
    for (char c : std::string("aeabi")) out.u8(static_cast<std::uint8_t>(c));
    out.u8(0);
    out.u8(1);  // Tag_File
    out.u32(file_scope_size);
    out.append(body.bytes);
    return out.bytes;
}

// Section headers are 40 bytes each. at() throws for a name the fixture does not have, so a
// misspelt name in a test fails instead of patching the wrong place.
std::uint32_t FlmFixture::section_header(const std::string& name) const {
    return section_headers + section_index.at(name) * 40;
}

// Each byte is widened to 32 unsigned bits before the shift; as a promoted int, a top byte of 0x80
// or more would be shifted into the sign bit.
std::uint32_t FlmFixture::read32(std::uint32_t offset) const {
    return static_cast<std::uint32_t>(bytes.at(offset)) | static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 | static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

void FlmFixture::patch16(std::uint32_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Each byte is range checked by at(). A write that straddles the end changes the bytes that exist
// before it throws.
void FlmFixture::patch32(std::uint32_t offset, std::uint32_t value) {
    for (std::uint32_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Contents and tables are appended first, and the ELF header and program headers are filled in
// last, since the header needs the position of the section headers. Every offset is taken from the
// writer as the parts are laid down, so inserting a part moves the later ones along with it.
FlmFixture make_flm_fixture(const FixtureOptions& options) {
    FlmFixture f;
    Writer w;
    // Reserves room for the 52-byte ELF header and two 32-byte program headers, 116 bytes. Aligned
    // to 8, the code then starts at file offset 120.
    w.bytes.resize(52 + 2 * 32, 0);
    w.align(8);

    // PrgCode: bx lr everywhere; PrgData: the zero word; DevDscr: the record.
    const std::uint32_t code_offset = w.size();
    for (std::uint32_t i = 0; i < kCodeSize / 2; ++i) w.u16(0x4770);
    // No padding may come between code, word and record: segment 0 covers code and word as one
    // stretch of file, and the record begins exactly where that stretch ends.
    const std::uint32_t data_offset = w.size();
    w.u32(0);
    const std::uint32_t record_offset = w.size();
    w.append(record_bytes());
    const std::uint32_t attributes_offset = w.size();
    const std::vector<std::uint8_t> attributes = options.attributes.empty() ? typical_attributes() : options.attributes;
    w.append(attributes);

    StringTable names;
    struct SymbolSpec {
        std::string name;
        std::uint32_t value, size;
        std::uint8_t info;
        std::uint16_t section;
    };
    // The high four bits are the binding (1 global, 0 local), the low four the type (2 function, 1
    // object).
    constexpr std::uint8_t kGlobalFunction = 0x12, kGlobalObject = 0x11, kLocal = 0x00;
    // ELF wants the null symbol first and local symbols before global ones. The .symtab header
    // names 2 as the index of the first global symbol, so another local symbol here must raise
    // that number too.
    std::vector<SymbolSpec> symbols{
        {"", 0, 0, 0, 0},
        {"$t", 0, 0, kLocal, 1},
        {"Init", kEntryInit, 4, kGlobalFunction, 1},
        {"UnInit", kEntryUnInit, 4, kGlobalFunction, 1},
        {"EraseSector", kEntryEraseSector, 4, kGlobalFunction, 1},
        {"ProgramPage", kEntryProgramPage, 4, kGlobalFunction, 1},
    };
    if (options.optional_entries) {
        symbols.push_back({"EraseChip", kEntryEraseChip, 4, kGlobalFunction, 1});
        symbols.push_back({"Verify", kEntryVerify, 4, kGlobalFunction, 1});
        symbols.push_back({"BlankCheck", kEntryBlankCheck, 4, kGlobalFunction, 1});
    }
    // The record's address is also that of the zero-initialised bytes, so the section index 4 is
    // what ties the symbol to DevDscr.
    symbols.push_back({"FlashDevice", kCodeSize + 4, sizeof(FlashDevice), kGlobalObject, 4});
    w.align(4);
    const std::uint32_t symtab_offset = w.size();
    for (const SymbolSpec& s : symbols) {
        // Noted before the entry is written, so that it points at the entry's first byte, the name
        // field.
        f.symbol_entry[s.name] = w.size();
        w.u32(s.name.empty() ? 0 : names.add(s.name));
        w.u32(s.value);
        w.u32(s.size);
        w.u8(s.info);
        w.u8(s.info == kLocal ? 0 : 2);  // hidden, as the images have them
        w.u16(s.section);
    }
    // Must be added before the string table is written out below. Tests point a symbol at this
    // name to make the original one disappear while the table stays well formed.
    f.unused_name = names.add("Unused");
    const std::uint32_t strtab_offset = w.size();
    w.append(names.bytes);

    StringTable section_names;
    struct SectionSpec {
        std::string name;
        std::uint32_t type, flags, address, offset, size, link, info, alignment, entsize;
    };
    // Positions matter: symbols refer to sections 1 and 4 by number, .symtab links to 7 (.strtab),
    // and .shstrtab must be last because the ELF header points at the last entry. The offset and
    // size of .shstrtab are 0 here, as its contents do not exist yet. Sections 3 and 4 share
    // address and file offset, but the first is NOBITS and takes no bytes from the file.
    const std::vector<SectionSpec> sections{
        {"", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"PrgCode", 1, 0x6, 0, code_offset, kCodeSize, 0, 0, 8, 0},
        {"PrgData", 1, 0x3, kCodeSize, data_offset, 4, 0, 0, 4, 0},
        {"PrgData", 8, 0x3, kCodeSize + 4, record_offset, kZeroInitSize, 0, 0, 4, 0},
        {"DevDscr", 1, 0x6, kCodeSize + 4, record_offset, sizeof(FlashDevice), 0, 0, 4, 0},
        {".ARM.attributes", 0x70000003, 0, 0, attributes_offset, static_cast<std::uint32_t>(attributes.size()), 0, 0, 1, 0},
        {".symtab", 2, 0, 0, symtab_offset, static_cast<std::uint32_t>(symbols.size() * 16), 7, 2, 4, 16},
        {".strtab", 3, 0, 0, strtab_offset, static_cast<std::uint32_t>(names.bytes.size()), 0, 0, 1, 0},
        {".shstrtab", 3, 0, 0, 0, 0, 0, 0, 1, 0},
    };
    std::vector<std::uint32_t> name_offsets;
    // Both PrgData sections get their own copy of the name, so the table must be finished before
    // its size is written into the .shstrtab header below.
    for (const SectionSpec& s : sections) name_offsets.push_back(s.name.empty() ? 0 : section_names.add(s.name));
    const std::uint32_t shstrtab_offset = w.size();
    w.append(section_names.bytes);
    w.align(4);
    f.section_headers = w.size();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionSpec& s = sections[i];
        const bool is_names = s.name == ".shstrtab";
        w.u32(name_offsets[i]);
        w.u32(s.type);
        w.u32(s.flags);
        w.u32(s.address);
        w.u32(is_names ? shstrtab_offset : s.offset);
        w.u32(is_names ? static_cast<std::uint32_t>(section_names.bytes.size()) : s.size);
        w.u32(s.link);
        w.u32(s.info);
        w.u32(s.alignment);
        w.u32(s.entsize);
        // The first section of a name wins, so "PrgData" maps to index 2. The second one gets its
        // own key after the loop.
        if (!s.name.empty() && !f.section_index.contains(s.name)) f.section_index[s.name] = static_cast<std::uint32_t>(i);
    }
    f.section_index["PrgData (zero-initialised)"] = 3;

    // ELF header and the two program headers.
    std::vector<std::uint8_t>& b = w.bytes;
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(b.data(), ident, sizeof ident);
    // The writer's buffer is moved out here, and w must not be used after it. The patch functions
    // below work on f.bytes, so they have to come after the move.
    f.bytes = std::move(b);
    f.program_headers = 52;
    f.patch16(16, 2);    // ET_EXEC
    f.patch16(18, 40);   // EM_ARM
    f.patch32(20, 1);
    f.patch32(24, 0);
    f.patch32(28, f.program_headers);
    f.patch32(32, f.section_headers);
    f.patch32(36, 0x05000400);  // EABI 5, hard-float
    f.patch16(40, 52);
    f.patch16(42, 32);
    f.patch16(44, 2);
    f.patch16(46, 40);
    f.patch16(48, static_cast<std::uint16_t>(sections.size()));
    // The index of the section name table, correct only while .shstrtab is the last entry.
    f.patch16(50, static_cast<std::uint16_t>(sections.size() - 1));
    // Fills one 32-byte program header of type 1, loadable, with the physical address equal to the
    // virtual one. It goes through patch32, so the space reserved at the start must cover the
    // index.
    const auto segment = [&](std::uint32_t index, std::uint32_t offset, std::uint32_t vaddr, std::uint32_t filesz,
                             std::uint32_t memsz, std::uint32_t flags) {
        const std::uint32_t at = f.program_headers + index * 32;
        f.patch32(at, 1);
        f.patch32(at + 4, offset);
        f.patch32(at + 8, vaddr);
        f.patch32(at + 12, vaddr);
        f.patch32(at + 16, filesz);
        f.patch32(at + 20, memsz);
        f.patch32(at + 24, flags);
        f.patch32(at + 28, 8);
    };
    // Segment 0 has 0x44 bytes in the file and 0x54 in memory; the 0x10 extra bytes are the
    // zero-initialised part. They take addresses 0x44 to 0x53, and segment 1 also begins at 0x44.
    // The overlap is intended, and the section assignment test depends on it.
    segment(0, code_offset, 0, kCodeSize + 4, kCodeSize + 4 + kZeroInitSize, 7);
    segment(1, record_offset, kCodeSize + 4, sizeof(FlashDevice), sizeof(FlashDevice), 5);
    return f;
}

}  // namespace orvel::testing
