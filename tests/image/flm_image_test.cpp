// SPDX-License-Identifier: Apache-2.0
// The FLM reader on hand-made images: what it decodes from a well-formed
// file, and the one-line refusal for each way a file can be unusable.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flm_fixture.hpp"
#include "image/flm_image.hpp"

namespace {

using namespace orvel::image;
using namespace orvel::testing;
namespace elf = orvel::image::elf;
namespace fx = orvel::testing;

// A refusal is thrown because ASSERT macros cannot be used in a function that returns a value.
// GoogleTest turns the exception into a failure of the calling test, with the reason in its text.
FlmImage parse_ok(const FlmFixture& f) {
    auto result = parse_flm_image(f.bytes);
    if (!result) throw std::runtime_error("refused: " + result.reason());
    return std::move(result).value();
}

TEST(FlmImage, DecodesHeaderSectionsSegmentsAndSymbols) {
    const FlmImage image = parse_ok(make_flm_fixture());
    EXPECT_EQ(image.header.machine, elf::kMachineArm);
    EXPECT_EQ(image.header.type, elf::kTypeExecutable);
    // The fixture's flags word is 0x05000400: the top byte gives the version 5, and the 0x400 bit
    // the hard-float ABI checked next.
    EXPECT_EQ(image.header.eabi_version(), 5u);
    EXPECT_EQ(image.header.float_abi(), orvel::image::FloatAbi::hard);

    // Nine counts the null section at index 0, so the indices used here are the ELF section
    // numbers. The ASSERT must come before the indexing.
    ASSERT_EQ(image.sections.size(), 9u);
    // Two sections share this name and are told apart by type alone. Both must be kept, in file
    // order.
    EXPECT_EQ(image.sections[2].name, "PrgData");
    EXPECT_EQ(image.sections[2].type, elf::kSectionProgbits);
    EXPECT_EQ(image.sections[3].name, "PrgData");
    EXPECT_EQ(image.sections[3].type, elf::kSectionNobits);
    ASSERT_EQ(image.segments.size(), 2u);
    EXPECT_EQ(image.segments[1].vaddr, fx::kCodeSize + 4);
    EXPECT_EQ(image.segments[1].flags, elf::kSegmentRead | elf::kSegmentExec);

    const auto device = image.find_symbol("FlashDevice");
    ASSERT_TRUE(device);
    // The size in the symbol entry: 160 bytes before the sector table plus 512 entries of 8 bytes.
    EXPECT_EQ(device->size, 4256u);
    EXPECT_EQ(device->type, elf::kSymbolObject);
    EXPECT_EQ(device->visibility, elf::kVisibilityHidden);
    EXPECT_EQ(device->section_name, "DevDscr");
    // The fixture does contain "$t", with binding 0, so this shows that the lookup skips it by
    // binding and not that it is missing.
    EXPECT_FALSE(image.find_symbol("$t")) << "local symbols are not looked up";
}

// The two loadable segments overlap in address: DevDscr starts where the
// zero-initialised PrgData starts. File offset and type decide.
TEST(FlmImage, AssignsSectionsToSegmentsByFileOffsetAndType) {
    const FlmImage image = parse_ok(make_flm_fixture());
    // Gives the index of the segment a section was assigned to, or a value that tests false when
    // it belongs to none, which keeps "segment 0" apart from "no segment".
    const auto segment_of = [&](std::size_t index) { return image.sections[index].segment; };
    EXPECT_EQ(segment_of(1), 0u);  // PrgCode
    EXPECT_EQ(segment_of(2), 0u);  // PrgData, the word
    // Its file offset, 188, is both the end of segment 0's file data and the start of segment 1's.
    // As NOBITS it belongs to the part of segment 0 that exists only in memory.
    EXPECT_EQ(segment_of(3), 0u);  // PrgData, zero-initialised
    // Same address and file offset as the section before, but with file data. Segment 0's file
    // bytes end at 120 + 0x44 = 188, so only segment 1 can hold it.
    EXPECT_EQ(segment_of(4), 1u);  // DevDscr
    EXPECT_FALSE(segment_of(5));   // .ARM.attributes
}

TEST(FlmImage, GivesTheHostViewOfSegmentOne) {
    const FlmFixture f = make_flm_fixture();
    const FlmImage image = parse_ok(f);
    // The test name and the refusal texts count segments from one, while load_segment is an index
    // from zero.
    EXPECT_EQ(image.load_segment, 0u);
    EXPECT_EQ(image.code_offset, 0u);
    EXPECT_EQ(image.code_size, fx::kCodeSize);
    // The static base is where PrgData starts, directly after the code.
    EXPECT_EQ(image.static_base_offset, fx::kCodeSize);
    EXPECT_EQ(image.zero_init_size, fx::kZeroInitSize);
    // The loaded bytes have the segment's memory size, 0x40 + 4 + 0x10 = 0x54, not its file size
    // of 0x44.
    ASSERT_EQ(image.load_bytes.size(), fx::kCodeSize + 4 + fx::kZeroInitSize);
    // The instruction 0x4770 in little-endian order.
    EXPECT_EQ(image.load_bytes[0], 0x70);
    EXPECT_EQ(image.load_bytes[1], 0x47);
    // Covers the data word and the zero-initialised bytes. In the file, the word is followed by
    // the record, which starts with 01 01, so a reader that copied the memory size straight from
    // the file would fail at index 0x44.
    for (std::size_t i = fx::kCodeSize; i < image.load_bytes.size(); ++i) {
        EXPECT_EQ(image.load_bytes[i], 0) << "the record under the zero-initialised part is not loaded, at " << i;
    }

    // Entry values are odd because bit 0 marks Thumb code. The reader keeps that bit: Init is at
    // code offset 0 and is reported as 1.
    EXPECT_EQ(image.entries.init, fx::kEntryInit);
    EXPECT_EQ(image.entries.uninit, fx::kEntryUnInit);
    EXPECT_EQ(image.entries.erase_sector, fx::kEntryEraseSector);
    EXPECT_EQ(image.entries.program_page, fx::kEntryProgramPage);
    EXPECT_EQ(image.entries.erase_chip, fx::kEntryEraseChip);
    EXPECT_EQ(image.entries.verify, fx::kEntryVerify);
    EXPECT_EQ(image.entries.blank_check, fx::kEntryBlankCheck);

    // The record is read from its own section's file data. It cannot come from load_bytes, which
    // hold zeros at the same address.
    const FlashDevice device = image.flash_device();
    EXPECT_EQ(orvel::image::device_name(device), "Fixture 64K Flash");
    EXPECT_EQ(device.szPage, 0x100u);
}

TEST(FlmImage, OptionalEntryPointsMayBeAbsent) {
    // The three symbols are left out of the table altogether. The empty attributes stand for the
    // typical set, so the missing entries are the one difference from the default fixture.
    const FlmImage image = parse_ok(make_flm_fixture(FixtureOptions{.optional_entries = false, .attributes = {}}));
    EXPECT_FALSE(image.entries.erase_chip);
    EXPECT_FALSE(image.entries.verify);
    EXPECT_FALSE(image.entries.blank_check);
}

TEST(FlmImage, EntryOffsetsAreRelativeToSegmentOne) {
    FlmFixture f = make_flm_fixture();
    // The whole image linked at 0x1000 instead of 0: same offsets.
    for (const char* name : {"PrgCode", "PrgData", "PrgData (zero-initialised)", "DevDscr"}) {
        // Sections, segments and symbols must all move by the same amount. If one group stayed
        // behind, a section would no longer match its place in the segment, or a symbol would fall
        // outside its section.
        f.patch32(f.section_field(name, FlmFixture::kShAddr), f.read32(f.section_field(name, FlmFixture::kShAddr)) + 0x1000);
    }
    for (std::uint32_t segment : {0u, 1u}) {
        // Field 8 of a program header is the virtual address. The physical address at 12 keeps its
        // old value, so the offsets expected below cannot depend on it.
        f.patch32(f.segment_field(segment, 8), f.read32(f.segment_field(segment, 8)) + 0x1000);
    }
    for (const char* name : {"Init", "UnInit", "EraseSector", "ProgramPage", "EraseChip", "Verify", "BlankCheck",
                             "FlashDevice"}) {
        f.patch32(f.symbol_field(name, FlmFixture::kStValue), f.read32(f.symbol_field(name, FlmFixture::kStValue)) + 0x1000);
    }
    const FlmImage image = parse_ok(f);
    // Init now has the value 0x1001, and taking off the segment's address 0x1000 gives 1 again.
    // The static base works the same way: 0x1040 - 0x1000 = 0x40.
    EXPECT_EQ(image.entries.init, fx::kEntryInit);
    EXPECT_EQ(image.static_base_offset, fx::kCodeSize);
    EXPECT_EQ(image.flash_device().szPage, 0x100u);
}

struct RefusalCase {
    const char* name;
    // Changes one fixture in place, usually a single field, so that the reason can be traced to
    // that change.
    std::function<void(FlmFixture&)> breakage;
    const char* reason;  // a part of the one-line reason
};

// Prints the case name on failure in place of the bytes of a std::function.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesOneLineReason) {
    // A new fixture for each case, so one breakage cannot leak into the next.
    FlmFixture f = make_flm_fixture();
    GetParam().breakage(f);
    const auto result = parse_flm_image(f.bytes);
    // Fatal, so that reason() is asked only of a refused result.
    ASSERT_FALSE(result.ok()) << "accepted";
    EXPECT_NE(result.reason().find(GetParam().reason), std::string::npos) << result.reason();
    EXPECT_EQ(result.reason().find('\n'), std::string::npos);
}

using F = FlmFixture;

// Plain numbers are offsets in the ELF header; the rest are found through the fixture. Several
// values sit just past a limit. The code grown to 0x48 exceeds the 0x44 file bytes of segment 0.
// Verify at 0x41 is address 0x40 without the Thumb bit, one past the code. A record at 0x48 ends 4
// bytes after DevDscr. A program header table at 0xFFFFFFF0 with 64 bytes would wrap to 0x30 in
// 32-bit arithmetic, so a check done that way would accept it.
const RefusalCase kRefusals[] = {
    {"empty", [](F& f) { f.bytes.clear(); }, "shorter than an ELF header"},
    {"bad_magic", [](F& f) { f.patch8(1, 'X'); }, "not an ELF file"},
    {"elf64", [](F& f) { f.patch8(4, 2); }, "not a 32-bit ELF file"},
    {"big_endian", [](F& f) { f.patch8(5, 2); }, "not a little-endian ELF file"},
    {"ident_version", [](F& f) { f.patch8(6, 0); }, "unknown ELF version 0"},
    {"machine_x86", [](F& f) { f.patch16(18, 3); }, "machine 3 is not Arm"},
    {"relocatable", [](F& f) { f.patch16(16, 1); }, "ELF type 1 is not an executable"},
    {"program_header_size", [](F& f) { f.patch16(42, 31); }, "program header table entries of 31 bytes"},
    {"program_headers_outside", [](F& f) { f.patch32(28, 0xFFFFFFF0); }, "program header table (2 entries at 0xfffffff0) lies outside"},
    {"program_header_count", [](F& f) { f.patch16(44, 0xFFFF); }, "program header table (65535 entries"},
    {"segment_outside", [](F& f) { f.patch32(f.segment_field(1, F::kPhFilesz), 0x7FFFFFFF); }, "program header 1"},
    {"section_header_size", [](F& f) { f.patch16(46, 44); }, "section header table entries of 44 bytes"},
    {"section_headers_outside", [](F& f) { f.patch32(32, static_cast<std::uint32_t>(f.bytes.size()) - 8); }, "section header table"},
    {"no_section_headers", [](F& f) { f.patch16(48, 0); }, "no section headers"},
    {"name_table_index", [](F& f) { f.patch16(50, 99); }, "section name table index 99 is out of range"},
    {"name_table_nobits", [](F& f) { f.patch32(f.section_field(".shstrtab", F::kShType), elf::kSectionNobits); }, "section name table has no file data"},
    {"section_name_outside", [](F& f) { f.patch32(f.section_field("DevDscr", F::kShName), 0x10000); }, "name of section 4"},
    {"section_name_unterminated", [](F& f) { f.bytes[f.read32(f.section_field(".shstrtab", F::kShOffset)) + f.read32(f.section_field(".shstrtab", F::kShSize)) - 1] = 'x'; }, "no terminating NUL"},
    {"section_outside", [](F& f) { f.patch32(f.section_field(".ARM.attributes", F::kShOffset), 0xFFFFFF00); }, "section .ARM.attributes"},
    {"no_code", [](F& f) { f.patch32(f.section_field("PrgCode", F::kShName), f.read32(f.section_field("DevDscr", F::kShName))); }, "no PrgCode section"},
    {"code_without_file_data", [](F& f) { f.patch32(f.section_field("PrgCode", F::kShType), elf::kSectionNobits); }, "no PrgCode section with file data"},
    {"code_not_loadable", [](F& f) { f.patch32(f.segment_field(0, F::kPhType), 4); }, "PrgCode lies in no loadable segment"},
    {"code_past_segment", [](F& f) { f.patch32(f.section_field("PrgCode", F::kShSize), fx::kCodeSize + 8); }, "PrgCode lies in no loadable segment"},
    {"memsz_below_filesz", [](F& f) { f.patch32(f.segment_field(0, F::kPhMemsz), 4); }, "below its file size"},
    {"segment_too_large", [](F& f) { f.patch32(f.segment_field(0, F::kPhMemsz), 0x7FFFFFFF); }, "too large for a flash algorithm"},
    {"code_address_mismatch", [](F& f) { f.patch32(f.section_field("PrgCode", F::kShAddr), 0x100); }, "does not match its place in segment 1"},
    {"no_data", [](F& f) {
         // Two headers carry the name PrgData, so both are given DevDscr's name offset. Changing
         // just one would leave a section of that name in the file.
         f.patch32(f.section_field("PrgData", F::kShName), f.read32(f.section_field("DevDscr", F::kShName)));
         f.patch32(f.section_field("PrgData (zero-initialised)", F::kShName), f.read32(f.section_field("DevDscr", F::kShName)));
     }, "no PrgData section in segment 1"},
    {"no_symbol_table", [](F& f) { f.patch32(f.section_field(".symtab", F::kShType), elf::kSectionProgbits); }, "no symbol table"},
    {"symbol_size", [](F& f) { f.patch32(f.section_field(".symtab", F::kShEntsize), 20); }, "symbol table entries of 20 bytes"},
    {"symbol_names_missing", [](F& f) { f.patch32(f.section_field(".symtab", F::kShLink), 0); }, "links to section 0, which is not a string table"},
    {"symbol_names_not_strings", [](F& f) { f.patch32(f.section_field(".symtab", F::kShLink), 1); }, "links to section 1"},
    {"symbol_name_outside", [](F& f) { f.patch32(f.symbol_field("Verify", F::kStName), 0x8000); }, "name of symbol"},
    {"no_init", [](F& f) { f.patch32(f.symbol_field("Init", F::kStName), f.unused_name); }, "no global symbol Init"},
    {"local_init", [](F& f) { f.patch8(f.symbol_field("Init", F::kStInfo), 0x02); }, "no global symbol Init"},
    {"no_uninit", [](F& f) { f.patch32(f.symbol_field("UnInit", F::kStName), f.unused_name); }, "no global symbol UnInit"},
    {"no_erase_sector", [](F& f) { f.patch32(f.symbol_field("EraseSector", F::kStName), f.unused_name); }, "no global symbol EraseSector"},
    {"no_program_page", [](F& f) { f.patch32(f.symbol_field("ProgramPage", F::kStName), f.unused_name); }, "no global symbol ProgramPage"},
    {"entry_in_wrong_section", [](F& f) { f.patch16(f.symbol_field("UnInit", F::kStShndx), 4); }, "UnInit is in section DevDscr, not in PrgCode"},
    {"entry_in_no_section", [](F& f) { f.patch16(f.symbol_field("Init", F::kStShndx), 0xFFF1); }, "Init is in section 65521, not in PrgCode"},
    {"entry_outside_code", [](F& f) { f.patch32(f.symbol_field("Verify", F::kStValue), fx::kCodeSize + 1); }, "Verify at 0x41 lies outside PrgCode"},
    {"no_record", [](F& f) { f.patch32(f.symbol_field("FlashDevice", F::kStName), f.unused_name); }, "no global symbol FlashDevice"},
    {"record_size", [](F& f) { f.patch32(f.symbol_field("FlashDevice", F::kStSize), 4255); }, "FlashDevice is 4255 bytes, expected 4256"},
    {"record_in_no_section", [](F& f) { f.patch16(f.symbol_field("FlashDevice", F::kStShndx), 0); }, "FlashDevice lies in no section"},
    {"record_without_file_data", [](F& f) { f.patch16(f.symbol_field("FlashDevice", F::kStShndx), 3); }, "has no file data"},
    {"record_past_section", [](F& f) { f.patch32(f.symbol_field("FlashDevice", F::kStValue), fx::kCodeSize + 8); }, "lies outside its section DevDscr"},
    {"record_before_section", [](F& f) { f.patch32(f.symbol_field("FlashDevice", F::kStValue), 0); }, "lies outside its section DevDscr"},
};

// The name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FlmImage, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever the cut, a shortened file gets a reason, never a read past its end.
TEST(FlmImage, RefusesEveryTruncation) {
    const FlmFixture f = make_flm_fixture();
    // Stops one short of the full size, which is the accepted file. The section header table is
    // the last thing in the file, so even a cut of one byte leaves its last entry incomplete.
    for (std::size_t length = 0; length < f.bytes.size(); ++length) {
        // A view of the first bytes without a copy, so f must outlive it. The reader learns of the
        // cut only through the length.
        const std::span<const std::uint8_t> cut(f.bytes.data(), length);
        const auto result = parse_flm_image(cut);
        // Ends the test at the first accepted length and names it; going on could repeat the same
        // failure thousands of times.
        ASSERT_FALSE(result.ok()) << "accepted a file cut to " << length << " bytes";
        ASSERT_FALSE(result.reason().empty());
    }
}

}  // namespace
