// SPDX-License-Identifier: Apache-2.0
// The two tiers of `check` on the shipped images and on images broken one
// rule at a time, and the reader's door: no file crashes or hangs it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "checks/checks.hpp"
#include "shipped_images.hpp"
#include "tool/firmware.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using orvel::checks::Failure;
using orvel::checks::Tier;
using orvel::image::FlmImage;

// Runs the checks on images as they ship and on copies altered in memory, so a rule is seen both
// to accept and to refuse. The parameterised suites load an image, optionally break it, and
// compare the failures with the expected rule and tier. Later tests cover how a deliverable is
// recognised from the record and the file name, and what happens to damaged files. Images are
// loaded anew in each test, so no alteration carries over.
class EveryImage : public ::testing::TestWithParam<const catalogue::Deliverable*> {};

TEST_P(EveryImage, PassesBothTiersAsItsOwnDeliverable) {
    const auto bytes = orvel::tool::read_file(orvel::testing::image_path(*GetParam()));
    const auto report = orvel::checks::check_file(bytes, GetParam()->name);
    for (const Failure& f : report.failures) ADD_FAILURE() << orvel::checks::to_string(f);
    ASSERT_NE(report.deliverable, nullptr);
    EXPECT_EQ(report.deliverable, GetParam());
}

// The list is drawn up when the test program starts, not when it is compiled, so the source tree
// must still be in place at run time.
INSTANTIATE_TEST_SUITE_P(Shipped, EveryImage, ::testing::ValuesIn(orvel::testing::built_deliverables()),
                         [](const auto& info) { return orvel::testing::deliverable_name(info.param); });

// One alteration and the failure it must cause. The rule has to be the text the checks themselves
// give, so rewording a rule there means changing it here.
struct Breakage {
    const char* name;
    std::function<void(FlmImage&)> apply;
    Tier tier;
    const char* rule;
    // Without this, gtest would show a failing parameter as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Breakage& b) { return out << b.name; }
};

// Writes four bytes in the host's byte order at a byte offset into the FlashDevice record. The
// offset must leave room for all four, as nothing here tests it.
void set_record_word(FlmImage& image, std::size_t offset, std::uint32_t value) {
    std::memcpy(image.flash_device_bytes.data() + offset, &value, sizeof value);
}

// Changes all symbols of that name; a name that is absent leaves the image as it was.
void set_symbol(FlmImage& image, const char* name, std::uint32_t value) {
    for (auto& s : image.symbols) {
        if (s.name == name) s.value = value;
    }
}

// Record offsets count bytes: sector run n has its size at 160 + 8n and its address at 164 + 8n.
// NoEndMarker therefore writes run 2 at 176 and 180, putting an ordinary run there, while
// SectorsDescending sets the address of run 1, at 172, to 0.
const Breakage breakages[] = {
    {"CodeNotAtZero", [](FlmImage& i) { for (auto& s : i.sections) if (s.name == "PrgCode") s.address = 0x100; },
     Tier::convention, "PrgCode at 0"},
    {"InitWithoutThumbBit", [](FlmImage& i) { set_symbol(i, "Init", i.find_symbol("Init")->value & ~1u); },
     Tier::convention, "entry points are Thumb code"},
    {"VerifyWithoutThumbBit", [](FlmImage& i) { set_symbol(i, "Verify", i.find_symbol("Verify")->value & ~1u); },
     Tier::convention, "entry points are Thumb code"},
    {"NoEndMarker", [](FlmImage& i) { set_record_word(i, 160 + 2 * 8, 0x40); set_record_word(i, 164 + 2 * 8, 0x20000); },
     Tier::convention, "FlashDevice is a well-formed record"},
    {"SectorsDescending", [](FlmImage& i) { set_record_word(i, 164 + 8, 0); }, Tier::convention,
     "sector runs ascending and covering the region"},
    {"FirstRunNotAtZero", [](FlmImage& i) { set_record_word(i, 164, 0x2000); }, Tier::convention,
     "sector runs ascending and covering the region"},
    {"RunPastTheRegion", [](FlmImage& i) { set_record_word(i, 164 + 8, 0x200000); }, Tier::convention,
     "sector runs ascending and covering the region"},
    {"PageOffTheSectorGrid", [](FlmImage& i) { set_record_word(i, 140, 0x3000); }, Tier::convention,
     "page grid aligned to the region base"},
    {"SegmentOfFourKilobytes", [](FlmImage& i) { i.segments[i.load_segment].memsz = 0x1000; }, Tier::convention,
     "segment 1 below 4 KB"},
    {"RecordInAnotherSection", [](FlmImage& i) { for (auto& s : i.symbols) if (s.name == "FlashDevice") s.section_name = "PrgData"; },
     Tier::convention, "FlashDevice of 4256 bytes in DevDscr"},
    {"TimeoutNotTheCatalogues", [](FlmImage& i) { set_record_word(i, 152, 999); }, Tier::ours,
     "the record is the catalogue's"},
    {"SoftFloatFlag", [](FlmImage& i) { i.header.flags = (i.header.flags & ~0x400u) | 0x200u; }, Tier::ours,
     "the core's float ABI flag"},
    {"EabiVersion4", [](FlmImage& i) { i.header.flags = (i.header.flags & 0x00FFFFFFu) | 0x04000000u; }, Tier::ours,
     "EABI version 5, entry 0"},
    {"ExtraRelocationSection", [](FlmImage& i) { i.sections.push_back(i.sections.back()); i.sections.back().name = ".rel.dyn"; }, Tier::ours,
     "nothing to relocate"},
    {"MemsetAliasMissing", [](FlmImage& i) { for (auto& s : i.symbols) if (s.name == "_memset_w") s.name = "x"; },
     Tier::ours, "memory fill under every name"},
    {"WrongArchitecture", [](FlmImage& i) { for (auto& a : i.attributes.file) if (a.tag == 6) a.number = 17; },
     Tier::ours, "build attributes of the core's architecture"},
    {"CodeMisaligned", [](FlmImage& i) { for (auto& s : i.sections) if (s.name == "PrgCode") s.alignment = 4; },
     Tier::ours, "PrgCode aligned for its core"},
};

class BrokenImage : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenImage, FailsExactlyTheBrokenRuleInItsTier) {
    const catalogue::Deliverable& hadro = *catalogue::find("Hadro_1M");
    FlmImage image = orvel::testing::load_image(hadro);
    GetParam().apply(image);
    // Both tiers run even when the first one fails, and their failures are judged as one list.
    auto failures = orvel::checks::check_convention(image);
    const auto ours = orvel::checks::check_ours(image, hadro);
    failures.insert(failures.end(), ours.begin(), ours.end());
    // Stops here on an empty list, because the last message takes its first element.
    ASSERT_FALSE(failures.empty());
    bool found = false;
    // A rule may fail more than once; one failure with the right rule and tier is enough. Breaking
    // one of our own rules must leave the convention tier without failures, but a convention
    // breakage may upset further rules in either tier.
    for (const Failure& f : failures) {
        if (f.rule == GetParam().rule) found = found || f.tier == GetParam().tier;
        if (GetParam().tier == Tier::ours) {
            EXPECT_EQ(f.tier, Tier::ours) << orvel::checks::to_string(f);
        }
    }
    EXPECT_TRUE(found) << orvel::checks::to_string(failures.front());
}

INSTANTIATE_TEST_SUITE_P(OneRuleEach, BrokenImage, ::testing::ValuesIn(breakages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignImage, OnlyTheConventionTierApplies) {
    FlmImage image = orvel::testing::load_image(*catalogue::find("Hadro_1M"));
    // Offset 2 skips the record's version halfword to reach the device name. The 15 bytes are 14
    // characters and the terminating zero, which cuts off what is left of the old name.
    std::memcpy(image.flash_device_bytes.data() + 2, "Other 1M Flash", 15);
    EXPECT_EQ(orvel::checks::deliverable_for(image, "Hadro_1M"), nullptr);
    EXPECT_TRUE(orvel::checks::check_convention(image).empty());
}

// The name decides just among deliverables whose record matches. With a name that fits none of
// them, the answer falls back to Hadro_DATA_C1M, although the image was built as Hadro_DATA_C2M_D.
TEST(SharedRecords, TheFileNamePicksAmongDeliverablesOfOneRecord) {
    const FlmImage image = orvel::testing::load_image(*catalogue::find("Hadro_DATA_C2M_D"));
    EXPECT_EQ(orvel::checks::deliverable_for(image, "Hadro_DATA_C2M_D"), catalogue::find("Hadro_DATA_C2M_D"));
    EXPECT_EQ(orvel::checks::deliverable_for(image, "renamed"), catalogue::find("Hadro_DATA_C1M"));
}

// Truncated and corrupted files: every answer is a verdict, never a crash.
TEST(HostileFiles, TruncationsAndFlippedBytesGiveVerdicts) {
    const auto good = orvel::tool::read_file(orvel::testing::image_path(*catalogue::find("Lorin_CONF")));
    // Starts with the empty file and stops short of the whole one. The odd step makes the cuts
    // fall at all alignments: 0, 61, 122 and 183 leave 0, 1, 2 and 3 over a multiple of four.
    for (std::size_t size = 0; size < good.size(); size += 61) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(orvel::checks::check_file(cut).failures.empty()) << size;
    }
    // A fixed seed makes the damage the same in each run, so a crash can be repeated.
    std::uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        auto bad = good;
        for (int flips = 0; flips < 4; ++flips) {
            state = state * 1664525u + 1013904223u;
            // The shift binds before the OR, so the mask is the top byte of the state with bit 0
            // set, and a flip cannot leave its byte unchanged: 0x40 becomes 0x41. The verdict is
            // dropped below, since damage may hit bytes that no rule reads.
            bad[state % bad.size()] ^= static_cast<std::uint8_t>(state >> 24 | 1);
        }
        (void)orvel::checks::check_file(bad, "Lorin_CONF");
    }
    auto wrong_machine = good;
    // Byte 18 is the low half of the ELF header's machine field, where Arm is 40.
    wrong_machine[18] = 62;
    const auto report = orvel::checks::check_file(wrong_machine);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].detail.find("is not Arm"), std::string::npos);
}

}  // namespace
