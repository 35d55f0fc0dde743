// SPDX-License-Identifier: Apache-2.0
// The file layout every shipped image must have for a host to load it:
// sections, segments, symbols, flags and attributes, the record, and code
// free of floating-point and vector instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/device_record.hpp"
#include "checks/checks.hpp"
#include "image/flm_image.hpp"
#include "shipped_images.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using catalogue::Deliverable;
using orvel::image::FlmImage;
using orvel::image::Section;
namespace elf = orvel::image::elf;
namespace tag = orvel::image::tag;
namespace cpu_arch = orvel::image::cpu_arch;

// One row per core, matched by its id in the catalogue; the header, section and attribute tests
// below take their per-core figures from it.
struct CoreExpectation {
    std::string_view core;
    bool hard_float;
    std::uint32_t arch;
    // Used twice: as the exact alignment PrgCode must declare and as the divisor its size must
    // have.
    std::uint32_t code_alignment;
};

// Per core: the floating-point calling convention flag, the architecture
// and the code alignment the images of that core carry.
constexpr CoreExpectation core_expectations[] = {
    {"cortex_m85", true, cpu_arch::v8_1_M_mainline, 8},
    {"cortex_m33", true, cpu_arch::v8_M_mainline, 4},
    {"cortex_m33_nofp", false, cpu_arch::v8_M_mainline, 4},
    {"cortex_m4", false, cpu_arch::v7E_M, 4},
    {"cortex_m23", false, cpu_arch::v8_M_baseline, 4},
};

// A core without a row throws, which fails the test instead of passing it unchecked, so a new core
// in the catalogue needs a row here first. The reference returned points into the constant table
// and stays valid.
const CoreExpectation& expectation_for(const Deliverable& d) {
    for (const CoreExpectation& e : core_expectations) {
        if (e.core == d.core->id) return e;
    }
    throw std::logic_error("no expectation for core");
}

// GoogleTest builds a new fixture for each test and parameter, so the tests share no image and may
// run in any order.
class ShippedImage : public ::testing::TestWithParam<const Deliverable*> {
protected:
    const Deliverable& deliverable() const { return *GetParam(); }
    // Loads the file on first use and keeps it for the rest of the test. The tests hold references
    // into the result across further calls, which works because the image is not loaded again.
    const FlmImage& image() {
        if (!image_) image_ = orvel::testing::load_image(deliverable());
        return *image_;
    }

private:
    std::optional<FlmImage> image_;
};

TEST_P(ShippedImage, HeaderIsAnEabi5ArmExecutableWithTheCoresFloatFlag) {
    const auto& h = image().header;
    EXPECT_EQ(h.file_class, elf::kClass32);
    EXPECT_EQ(h.data, elf::kDataLittleEndian);
    EXPECT_EQ(h.machine, elf::kMachineArm);
    EXPECT_EQ(h.type, elf::kTypeExecutable);
    EXPECT_EQ(h.entry, 0u);
    EXPECT_EQ(h.eabi_version(), 5u);
    const bool hard = expectation_for(deliverable()).hard_float;
    EXPECT_EQ(h.float_abi(), hard ? orvel::image::FloatAbi::hard : orvel::image::FloatAbi::soft);
}

TEST_P(ShippedImage, SectionsAreInTheOrderAndPlacesHostsExpect) {
    std::vector<Section> allocated;
    // The filter keeps the order of the section table, so the indices below check the order as
    // well as the count.
    for (const Section& s : image().sections) {
        if (s.allocated()) allocated.push_back(s);
    }
    ASSERT_EQ(allocated.size(), 4u);
    const Section& code = allocated[0];
    const Section& data = allocated[1];
    const Section& statics = allocated[2];
    const Section& record = allocated[3];

    EXPECT_EQ(code.name, "PrgCode");
    EXPECT_EQ(code.type, elf::kSectionProgbits);
    EXPECT_EQ(code.flags, elf::kSectionAlloc | elf::kSectionExec);
    EXPECT_EQ(code.address, 0u);
    EXPECT_EQ(code.alignment, expectation_for(deliverable()).code_alignment);
    // PrgData must start at exactly code.size, so the code has to be padded to its alignment
    // within its own section.
    EXPECT_EQ(code.size % code.alignment, 0u);

    EXPECT_EQ(data.name, "PrgData");
    EXPECT_EQ(data.type, elf::kSectionProgbits);
    EXPECT_EQ(data.flags, elf::kSectionAlloc | elf::kSectionWrite);
    EXPECT_EQ(data.address, code.size);
    EXPECT_EQ(data.size, 4u);
    // The OR of the four bytes is 0 only if each of them is 0. Addresses serve directly as indices
    // because the image starts at address 0.
    EXPECT_EQ(image().load_bytes.at(data.address) | image().load_bytes.at(data.address + 1) |
                  image().load_bytes.at(data.address + 2) | image().load_bytes.at(data.address + 3),
              0);

    // Two sections bear the name PrgData; only the type tells the initialised word from the
    // statics, which take no bytes in the file.
    EXPECT_EQ(statics.name, "PrgData");
    EXPECT_EQ(statics.type, elf::kSectionNobits);
    EXPECT_EQ(statics.flags, elf::kSectionAlloc | elf::kSectionWrite);
    EXPECT_EQ(statics.address, data.address + 4);
    EXPECT_GT(statics.size, 0u);

    EXPECT_EQ(record.name, "DevDscr");
    EXPECT_EQ(record.type, elf::kSectionProgbits);
    EXPECT_EQ(record.flags, elf::kSectionAlloc | elf::kSectionExec);
    // The record starts where the statics start, not behind them, so the two address ranges
    // overlap. A change that moves the record past the statics breaks this layout.
    EXPECT_EQ(record.address, statics.address);
    EXPECT_EQ(record.size, sizeof(FlashDevice));

    // This loop takes in every section, not only the four allocated ones.
    for (const Section& s : image().sections) {
        EXPECT_FALSE(s.name.starts_with(".got") || s.name.starts_with(".rel") || s.name == ".dynamic" ||
                     s.name == ".interp")
            << s.name << ": nothing a host would have to relocate";
    }
}

TEST_P(ShippedImage, TwoLoadSegmentsTheFirstBelowFourKilobytes) {
    const auto& segments = image().segments;
    ASSERT_EQ(segments.size(), 2u);
    const auto& algorithm = segments[0];
    const auto& record = segments[1];
    const auto code = image().find_section("PrgCode").value();
    // The type must be given here, since the name alone also fits the initialised PrgData.
    const auto statics = image().find_section("PrgData", elf::kSectionNobits).value();

    EXPECT_EQ(algorithm.type, elf::kSegmentLoad);
    EXPECT_EQ(algorithm.flags, elf::kSegmentRead | elf::kSegmentWrite | elf::kSegmentExec);
    EXPECT_EQ(algorithm.vaddr, 0u);
    // The file part is the code plus the one word of PrgData; memory adds the statics. With 0x400
    // bytes of code and 0x20 of statics, filesz is 0x404 and memsz 0x424.
    EXPECT_EQ(algorithm.filesz, code.size + 4);
    EXPECT_EQ(algorithm.memsz, algorithm.filesz + statics.size);
    // The bound is strict: a segment of exactly 4096 bytes fails.
    EXPECT_LT(algorithm.memsz, 4096u) << "segment 1 must fit below 4 KB of RAM";

    EXPECT_EQ(record.type, elf::kSegmentLoad);
    EXPECT_EQ(record.flags, elf::kSegmentRead | elf::kSegmentExec);
    EXPECT_EQ(record.vaddr, statics.address);
    EXPECT_EQ(record.filesz, sizeof(FlashDevice));
}

TEST_P(ShippedImage, EntryPointsAreThumbFunctionsAndTheRecordAnObject) {
    for (const char* name : {"Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage", "Verify", "BlankCheck"}) {
        const auto symbol = image().find_symbol(name);
        // Stops the test at the first missing name, before the empty optional would be
        // dereferenced below.
        ASSERT_TRUE(symbol) << name;
        EXPECT_EQ(symbol->type, elf::kSymbolFunction) << name;
        EXPECT_EQ(symbol->binding, elf::kBindGlobal) << name;
        // Bit 0 of a function symbol marks Thumb state. M-profile cores execute nothing else, so a
        // branch through an even address would fault.
        EXPECT_EQ(symbol->value & 1u, 1u) << name << " must be Thumb code";
        EXPECT_EQ(symbol->section_name, "PrgCode") << name;
    }
    const auto record = image().find_symbol("FlashDevice");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->type, elf::kSymbolObject);
    EXPECT_EQ(record->size, sizeof(FlashDevice));
    EXPECT_EQ(record->section_name, "DevDscr");
}

// Fills and clears are compared in separate groups because their arguments differ: a clear is
// given no fill value, so it needs an entry of its own. Within a group, equal symbol values mean
// one routine under several names.
TEST_P(ShippedImage, MemoryFillIsLinkedUnderEveryName) {
    const char* fill_names[] = {"__aeabi_memset", "_memset", "_memset_w"};
    const char* clear_names[] = {"__aeabi_memclr", "__aeabi_memclr4", "__aeabi_memclr8", "__rt_memclr",
                                 "__rt_memclr_w"};
    const auto fill = image().find_symbol("__aeabi_memset");
    const auto clear = image().find_symbol("__aeabi_memclr");
    ASSERT_TRUE(fill && clear);
    for (const char* name : fill_names) {
        const auto s = image().find_symbol(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->value, fill->value) << name;
        EXPECT_EQ(s->section_name, "PrgCode") << name;
    }
    for (const char* name : clear_names) {
        const auto s = image().find_symbol(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->value, clear->value) << name;
    }
}

TEST_P(ShippedImage, AttributesNameTheCoresArchitectureAndNoVectorExtension) {
    const auto& attributes = image().attributes;
    // The dereference in the message is evaluated only when the assertion fails, that is, when
    // there is a problem to print.
    ASSERT_FALSE(attributes.problem) << *attributes.problem;
    EXPECT_EQ(attributes.number(tag::CPU_arch), expectation_for(deliverable()).arch);
    // The profile attribute holds the letter's character code, so it is compared as a number.
    EXPECT_EQ(attributes.number(tag::CPU_arch_profile), std::uint32_t{'M'});
    // A missing tag counts as 0 and passes like an explicit 0.
    EXPECT_EQ(attributes.number(tag::MVE_arch).value_or(0), 0u);
}

// Floating-point, vector and coprocessor instructions are the 32-bit Thumb
// encodings whose first halfword is 111x 11xx xxxx xxxx. Literal pools are
// skipped by the $t/$d mapping symbols.
TEST_P(ShippedImage, CodeHoldsNoFloatingPointOrVectorInstruction) {
    const auto code = image().find_section("PrgCode").value();
    // Start of a run of code or data; the run lasts until the next mapping's address.
    struct Mapping {
        std::uint32_t address;
        bool thumb;
    };
    std::vector<Mapping> mappings;
    for (const auto& s : image().symbols) {
        if (s.section_name != "PrgCode") continue;
        if (s.name == "$t" || s.name.starts_with("$t.")) mappings.push_back({s.value, true});
        if (s.name == "$d" || s.name.starts_with("$d.")) mappings.push_back({s.value, false});
    }
    // The scan takes the next entry as the end of a run, which holds only in address order; a
    // symbol table does not promise that order.
    std::sort(mappings.begin(), mappings.end(), [](auto a, auto b) { return a.address < b.address; });
    ASSERT_FALSE(mappings.empty());
    const auto& bytes = image().load_bytes;
    // Puts the low byte first, as the image is little-endian: the bytes 0x10 0xEE give 0xEE10.
    auto halfword = [&](std::uint32_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    std::size_t thumb_halfwords = 0;
    for (std::size_t m = 0; m < mappings.size(); ++m) {
        if (!mappings[m].thumb) continue;
        // The last run ends at the section's size, which is also its end address only because
        // PrgCode starts at 0.
        const std::uint32_t end = m + 1 < mappings.size() ? mappings[m + 1].address : code.size;
        for (std::uint32_t at = mappings[m].address; at + 1 < end;) {
            const std::uint16_t first = halfword(at);
            // Top five bits of 0x1D, 0x1E or 0x1F open a 32-bit instruction. 0xEE10 gives 0x1D,
            // and masked with 0xEC00 stays 0xEC00, so it is reported; 0xF000, as in a BL, gives
            // 0x1E but masks to 0xE000 and passes.
            const bool wide = (first >> 11) >= 0x1D;
            EXPECT_FALSE(wide && (first & 0xEC00) == 0xEC00)
                << std::hex << "coprocessor-space instruction 0x" << first << " at 0x" << at;
            // Steps over the second halfword of a wide instruction, which could otherwise be
            // mistaken for the start of another.
            at += wide ? 4 : 2;
            // Counts instructions: a 4-byte one adds 1, not 2.
            ++thumb_halfwords;
        }
    }
    // Keeps the test from passing on an image where the scan found next to no code.
    EXPECT_GT(thumb_halfwords, 100u);
}

// The comparison covers the structure's padding too, so record_of has to deliver defined bytes
// there as well.
TEST_P(ShippedImage, RecordIsTheCataloguesByteForByte) {
    const FlashDevice expected = frame::record_of(deliverable());
    std::array<std::uint8_t, sizeof(FlashDevice)> expected_bytes;
    std::memcpy(expected_bytes.data(), &expected, sizeof expected);
    EXPECT_EQ(image().flash_device_bytes, expected_bytes);
}

// The rules orvel-flm check applies, beside the expectations above.
TEST_P(ShippedImage, PassesTheToolsChecksOfBothTiers) {
    // Each finding becomes a non-fatal failure of its own, so one run reports them all; no
    // findings means a pass.
    for (const auto& f : orvel::checks::check_convention(image())) ADD_FAILURE() << orvel::checks::to_string(f);
    for (const auto& f : orvel::checks::check_ours(image(), deliverable())) ADD_FAILURE() << orvel::checks::to_string(f);
}

INSTANTIATE_TEST_SUITE_P(Every, ShippedImage, ::testing::ValuesIn(orvel::testing::built_deliverables()),
                         [](const auto& info) { return orvel::testing::deliverable_name(info.param); });

// The records, read from the files, against facts of the catalogue written
// out independently: the sector walks a host makes from them.
struct RecordCase {
    // Key for the catalogue lookup and also the suffix of the test's name, so it must be unique
    // among the cases.
    const char* deliverable;
    const char* name;
    std::uint32_t base;
    std::uint32_t size;
    std::uint32_t page;
    std::uint32_t program_timeout;
    std::size_t sectors;  // walked from the table up to szDev
    // Absolute start address, not an offset: 0x3000 bytes at 0x27000000 in 192 sectors of 0x40 end
    // with the one at 0x27002FC0.
    std::uint32_t last_sector;
};

class RecordWalk : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordWalk, FieldsAndSectorWalk) {
    const RecordCase& c = GetParam();
    const Deliverable* d = catalogue::find(c.deliverable);
    // An unknown name must stop the test here, as the pointer is dereferenced next.
    ASSERT_NE(d, nullptr);
    const auto image = orvel::testing::load_image(*d);
    const auto& raw = image.flash_device_bytes;
    const FlashDevice r = image.flash_device();

    EXPECT_EQ(r.Vers, 0x0101);
    EXPECT_EQ(orvel::image::device_name(r), c.name);
    EXPECT_EQ(r.DevType, 1);
    EXPECT_EQ(r.DevAdr, c.base);
    EXPECT_EQ(r.szDev, c.size);
    EXPECT_EQ(r.szPage, c.page);
    EXPECT_EQ(r.Res, 0u);
    EXPECT_EQ(r.valEmpty, 0xFF);
    EXPECT_EQ(r.toProg, c.program_timeout);
    EXPECT_EQ(r.toErase, 3000u);
    // valEmpty is a single byte at 148 and toProg is aligned to 152, which leaves these three
    // bytes.
    for (std::size_t i = 149; i < 152; ++i) EXPECT_EQ(raw[i], 0) << "padding byte " << i;
    // The name field spans bytes 2 to 129. For the 14 characters of "Hadro 1M Flash" the check
    // starts at byte 16, the terminator.
    for (std::size_t i = 2 + std::strlen(c.name); i < 130; ++i) EXPECT_EQ(raw[i], 0) << "name byte " << i;

    const auto table = orvel::image::sector_table(r);
    ASSERT_TRUE(table.has_end_marker);
    // The table starts at byte 160 with 8 bytes an entry, and the added 1 skips the end marker:
    // two runs put the first byte checked at 184.
    for (std::size_t i = 160 + 8 * (table.runs.size() + 1); i < raw.size(); ++i) {
        ASSERT_EQ(raw[i], 0) << "byte " << i << " after the end marker";
    }
    const auto sectors = orvel::image::sectors_of(r);
    // Fatal on a mismatch, so that back() below is not reached with an empty list.
    ASSERT_EQ(sectors.size(), c.sectors);
    EXPECT_EQ(sectors.back().start, c.last_sector);
}

INSTANTIATE_TEST_SUITE_P(
    HighPerformance, RecordWalk,
    ::testing::Values(
        RecordCase{"Hadro_1M", "Hadro 1M Flash", 0x02000000, 0x100000, 0x2000, 1000, 38, 0x020F8000},
        RecordCase{"Holva_2M", "Holva 2M Flash", 0x02000000, 0x1F8000, 0x2000, 1000, 69, 0x021F0000},
        RecordCase{"Hutsi_1M_DL", "Hutsi 1M Flash(dual lower side)", 0x02000000, 0x80000, 0x2000, 1000, 22,
                   0x02078000},
        RecordCase{"Hadro_2M_DU", "Hadro 2M Flash(dual upper side)", 0x02200000, 0xF8000, 0x2000, 1000, 37,
                   0x022F0000},
        RecordCase{"Hemli_DATA_C1M_D", "Hemli 12KB DataFlash", 0x27000000, 0x3000, 0x40, 1000, 192, 0x27002FC0},
        RecordCase{"Hevra_CCONF", "Hevra Code flash Config area", 0x0300A100, 0x200, 0x10, 100, 32, 0x0300A2F0},
        RecordCase{"Hemli_DCONF", "Hemli Data flash Config area", 0x27030098, 0x2C8, 0x10, 100, 45, 0x27030358},
        RecordCase{"Holva_DCONF", "Holva Data flash Config area", 0x27030080, 0x2E0, 0x10, 100, 46,
                   0x27030350}),
    [](const auto& info) { return std::string(info.param.deliverable); });

// Compares whole records, so name, sector table and padding must all agree between the two builds.
TEST(Records, DataFlashImagesOfOneChipCarryIdenticalRecords) {
    const auto a = orvel::testing::load_image(*catalogue::find("Hemli_DATA_C1M"));
    const auto b = orvel::testing::load_image(*catalogue::find("Hemli_DATA_C1M_D"));
    EXPECT_EQ(a.flash_device_bytes, b.flash_device_bytes);
}

}  // namespace
