// SPDX-License-Identifier: Apache-2.0
// Decoding of .ARM.attributes: the tags a check needs, and what a malformed
// section gives (the attributes read so far and a problem, never a refusal
// of the image).
#include <gtest/gtest.h>

#include <vector>

#include "flm_fixture.hpp"
#include "image/build_attributes.hpp"
#include "image/flm_image.hpp"

namespace {

using orvel::image::BuildAttributes;
using orvel::image::decode_build_attributes;
namespace tag = orvel::image::tag;

TEST(BuildAttributes, DecodesNumbersStringsAndCompatibility) {
    const BuildAttributes a = decode_build_attributes(orvel::testing::typical_attributes());
    // The streamed message is evaluated only when the check fails, so `*a.problem` is dereferenced
    // only when a problem is present.
    EXPECT_FALSE(a.problem) << *a.problem;
    EXPECT_EQ(a.text(tag::CPU_name), "8.1-M.MAIN");
    EXPECT_EQ(a.number(tag::CPU_arch), orvel::image::cpu_arch::v8_1_M_mainline);
    EXPECT_EQ(a.number(tag::CPU_arch_profile), std::uint32_t{'M'});
    EXPECT_EQ(a.number(tag::FP_arch), 8u);
    EXPECT_EQ(a.number(tag::ABI_VFP_args), 1u);
    // The typical set stores this tag with an explicit 0, so the lookup must give the stored zero.
    // DSP_extension further down is not in the set, and its lookup must come back false.
    EXPECT_EQ(a.number(tag::MVE_arch), 0u);
    // Tag_compatibility carries two values, a number followed by a NUL-terminated string, so the
    // test takes the whole entry with find() instead of number() or text(). The ASSERT on the
    // pointer has to come before the two reads through it.
    const auto* compatibility = a.find(tag::compatibility);
    ASSERT_NE(compatibility, nullptr);
    EXPECT_EQ(compatibility->number, 1u);
    EXPECT_EQ(compatibility->text, "x");
    EXPECT_EQ(a.number(128), 0x185u) << "an unknown even tag carries a ULEB128 number";
    EXPECT_FALSE(a.number(tag::DSP_extension));
    EXPECT_EQ(orvel::image::tag_name(tag::MVE_arch), "Tag_MVE_arch");
    EXPECT_EQ(orvel::image::tag_name(200), "Tag_200");
}

TEST(BuildAttributes, SkipsOtherVendorsAndScopes) {
    // The length 10 counts its own 4 bytes, "gnu" with its NUL (4) and the 2 payload bytes. The
    // decoder must use it to step over the payload, which is not valid content for it to
    // interpret.
    std::vector<std::uint8_t> bytes{'A', 10, 0, 0, 0, 'g', 'n', 'u', 0, 0xAA, 0xBB};  // a "gnu" subsection
    const std::vector<std::uint8_t> aeabi = orvel::testing::typical_attributes();
    // The format version byte 'A' stands once at the start of the section, not once per
    // subsection, so the copy starts after the one in the typical set.
    bytes.insert(bytes.end(), aeabi.begin() + 1, aeabi.end());
    const BuildAttributes a = decode_build_attributes(bytes);
    EXPECT_FALSE(a.problem);
    EXPECT_EQ(a.number(tag::CPU_arch), 21u);
}

struct Malformation {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Matched as a part of the reported problem, so a case can leave out offsets and other details
    // of the text.
    const char* problem;
    std::size_t attributes_kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const Malformation& m, std::ostream* out) { *out << m.name; }

class MalformedAttributes : public ::testing::TestWithParam<Malformation> {};

TEST_P(MalformedAttributes, ReportProblemAndKeepWhatWasRead) {
    const BuildAttributes a = decode_build_attributes(GetParam().bytes);
    // Fatal on purpose: the next line dereferences the problem.
    ASSERT_TRUE(a.problem);
    EXPECT_NE(a.problem->find(GetParam().problem), std::string::npos) << *a.problem;
    EXPECT_EQ(a.file.size(), GetParam().attributes_kept);
}

// "aeabi" subsection with a file scope holding `body`; sizes as given.
std::vector<std::uint8_t> aeabi(std::vector<std::uint8_t> body, int subsection_delta = 0, int scope_delta = 0) {
    // The 5 is the scope tag byte plus its 4-byte size, which counts itself. The body {6, 21}
    // gives scope 7 and length 4 + 6 + 7 = 17; a delta of 10 makes one of them claim 10 bytes that
    // are not there.
    const auto scope = static_cast<std::uint32_t>(5 + body.size() + static_cast<std::size_t>(scope_delta));
    const auto length = static_cast<std::uint32_t>(4 + 6 + 5 + body.size() + static_cast<std::size_t>(subsection_delta));
    // Only the low byte of each size is written and the upper three are fixed at 0, so the length
    // must stay below 256. That limits the body to 240 bytes when the deltas are 0.
    std::vector<std::uint8_t> out{'A', static_cast<std::uint8_t>(length), 0, 0, 0, 'a', 'e', 'a', 'b', 'i', 0,
                                  1, static_cast<std::uint8_t>(scope), 0, 0, 0};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The last column counts the attributes completed before the damage. In "unterminated_string", 6,
// 21 is a whole Tag_CPU_arch and is kept, while the name after it never ends. In "number_cut",
// 0x80 has its continuation bit set but no byte follows. In "number_too_wide", five bytes of seven
// set bits make a 35-bit value, and as it is the first attribute nothing is kept.
const Malformation kMalformations[] = {
    {"empty", {}, "empty", 0},
    {"version", {'B'}, "unknown attributes format version 66", 0},
    {"subsection_too_long", aeabi({6, 21}, 10), "vendor subsection length", 0},
    {"scope_too_long", aeabi({6, 21}, 0, 10), "attribute scope size", 0},
    {"unterminated_vendor", {'A', 8, 0, 0, 0, 'a', 'e', 'a', 'b'}, "vendor name has no terminating NUL", 0},
    {"unterminated_string", aeabi({6, 21, 5, 'x', 'y'}), "Tag_CPU_name has no terminating NUL", 1},
    {"number_cut", aeabi({6, 21, 10, 0x80}), "Tag_FP_arch runs past the end", 1},
    {"number_too_wide", aeabi({6, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "does not fit 32 bits", 0},
    {"no_aeabi", {'A', 10, 0, 0, 0, 'g', 'n', 'u', 0, 0xAA, 0xBB}, "no \"aeabi\" subsection", 0},
};

INSTANTIATE_TEST_SUITE_P(BuildAttributes, MalformedAttributes, ::testing::ValuesIn(kMalformations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildAttributes, MalformedSectionDoesNotRefuseTheImage) {
    // Two bytes are a valid version and one byte of a 4-byte length. The vector must not be empty,
    // because make_flm_fixture replaces empty attributes with the typical set.
    const auto fixture = orvel::testing::make_flm_fixture({.optional_entries = true, .attributes = {'A', 0xFF}});
    const auto result = orvel::image::parse_flm_image(fixture.bytes);
    ASSERT_TRUE(result.ok()) << result.reason();
    EXPECT_TRUE(result.value().attributes.problem);
}

}  // namespace
