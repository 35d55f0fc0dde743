// SPDX-License-Identifier: Apache-2.0
#include "image/build_attributes.hpp"

#include <array>
#include <utility>

#include "image/byte_reader.hpp"

namespace orvel::image {
namespace {

using detail::ByteReader;
using detail::Malformed;

// Decodes an Arm build attributes section in nested layers: a version byte, then vendor
// subsections, then scopes, then tag/value pairs. decode_build_attributes walks the subsections
// and hands those named "aeabi" to decode_aeabi, which appends the file-scope pairs to the result.
// Below the version byte, reads go through a Cursor limited to the enclosing range, so a bad
// length cannot pull in bytes of a neighbour. A malformed field throws Malformed, which ends the
// walk and becomes the problem text, while the pairs already appended stay. The lookups search
// those pairs in file order.
constexpr std::uint8_t kFormatVersion = 'A';
constexpr std::uint32_t kFileScope = 1;

// The declared size has to match the rows: with a larger one the spare entries would hold tag 0
// and a null name, which tag_name would then turn into a string.
constexpr std::array<std::pair<std::uint32_t, const char*>, 44> kTagNames{{
    {4, "Tag_CPU_raw_name"},
    {5, "Tag_CPU_name"},
    {6, "Tag_CPU_arch"},
    {7, "Tag_CPU_arch_profile"},
    {8, "Tag_ARM_ISA_use"},
    {9, "Tag_THUMB_ISA_use"},
    {10, "Tag_FP_arch"},
    {11, "Tag_WMMX_arch"},
    {12, "Tag_Advanced_SIMD_arch"},
    {13, "Tag_PCS_config"},
    {14, "Tag_ABI_PCS_R9_use"},
    {15, "Tag_ABI_PCS_RW_data"},
    {16, "Tag_ABI_PCS_RO_data"},
    {17, "Tag_ABI_PCS_GOT_use"},
    {18, "Tag_ABI_PCS_wchar_t"},
    {19, "Tag_ABI_FP_rounding"},
    {20, "Tag_ABI_FP_denormal"},
    {21, "Tag_ABI_FP_exceptions"},
    {22, "Tag_ABI_FP_user_exceptions"},
    {23, "Tag_ABI_FP_number_model"},
    {24, "Tag_ABI_align_needed"},
    {25, "Tag_ABI_align_preserved"},
    {26, "Tag_ABI_enum_size"},
    {27, "Tag_ABI_HardFP_use"},
    {28, "Tag_ABI_VFP_args"},
    {29, "Tag_ABI_WMMX_args"},
    {30, "Tag_ABI_optimization_goals"},
    {31, "Tag_ABI_FP_optimization_goals"},
    {32, "Tag_compatibility"},
    {34, "Tag_CPU_unaligned_access"},
    {36, "Tag_FP_HP_extension"},
    {38, "Tag_ABI_FP_16bit_format"},
    {42, "Tag_MPextension_use"},
    {44, "Tag_DIV_use"},
    {46, "Tag_DSP_extension"},
    {48, "Tag_MVE_arch"},
    {50, "Tag_PAC_extension"},
    {52, "Tag_BTI_extension"},
    {64, "Tag_nodefaults"},
    {65, "Tag_also_compatible_with"},
    {66, "Tag_T2EE_use"},
    {67, "Tag_conformance"},
    {68, "Tag_Virtualization_use"},
    {74, "Tag_BTI_use"},
}};

// The section does not say how a value is encoded, so this rule also has to serve tags without a
// name here: 71 is read as a string, 72 as a number. Up to 32 parity means nothing (5 is text, 7
// is a number), hence the two explicit tags.
bool is_text_tag(std::uint32_t tag) {
    if (tag == tag::CPU_raw_name || tag == tag::CPU_name) return true;
    // From 32 on, odd tags carry strings and even ones integers.
    return tag > tag::compatibility && tag % 2 == 1;
}

// Reads within [position, end) of one subsection.
class Cursor {
public:
    // Needs position <= end, which the callers check before they build one, and a ByteReader that
    // outlives the cursor, since only a reference is kept.
    Cursor(const ByteReader& bytes, std::uint64_t position, std::uint64_t end)
        : bytes_(bytes), position_(position), end_(end) {}

    bool at_end() const { return position_ >= end_; }
    std::uint64_t position() const { return position_; }

    // Seven bits per byte, lowest group first, with bit 7 set on all but the last byte: 0xE5 0x02
    // gives 0x65 + (2 << 7) = 357.
    std::uint32_t uleb128(std::string_view what) {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (position_ >= end_) throw Malformed(std::string(what) + " runs past the end of its subsection");
            const std::uint8_t byte = bytes_.u8(position_++, what);
            // Zero padding past bit 31 is accepted, but a set bit there is refused. The shift is
            // skipped from 32 on, so long padding cannot shift by more than the width of the
            // value.
            if (shift >= 32 && (byte & 0x7F) != 0) throw Malformed(std::string(what) + " does not fit 32 bits");
            if (shift < 32) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
        }
        // The fifth byte is shifted by 28 and can still overflow: 0x0F there fits, 0x10 gives
        // 0x100000000 and is refused.
        if (value > 0xFFFFFFFF) throw Malformed(std::string(what) + " does not fit 32 bits");
        return static_cast<std::uint32_t>(value);
    }

    // Consumes the NUL as well, so position() is then the first byte after the string;
    // decode_build_attributes relies on this to find where the vendor's data begins.
    std::string text(std::string_view what) {
        std::string value;
        for (;;) {
            if (position_ >= end_) throw Malformed(std::string(what) + " has no terminating NUL");
            const char c = static_cast<char>(bytes_.u8(position_++, what));
            if (c == '\0') return value;
            value.push_back(c);
        }
    }

    std::uint32_t u32(std::string_view what) {
        // Compares what is left instead of adding to the position. The subtraction cannot wrap
        // because the reads never move position_ past end_.
        if (end_ - position_ < 4) throw Malformed(std::string(what) + " runs past the end of its subsection");
        const std::uint32_t value = bytes_.u32(position_, what);
        position_ += 4;
        return value;
    }

private:
    const ByteReader& bytes_;
    std::uint64_t position_;
    std::uint64_t end_;
};

// Walks the scopes in [begin, end). Pairs are appended as they are read, so those before a
// malformed one survive the exception.
void decode_aeabi(const ByteReader& bytes, std::uint64_t begin, std::uint64_t end, BuildAttributes& out) {
    std::uint64_t position = begin;
    while (position < end) {
        Cursor header(bytes, position, end);
        const std::uint32_t scope = header.uleb128("attribute scope tag");
        const std::uint32_t size = header.u32("attribute scope size");
        // The size counts from the scope tag itself, so it covers the tag and the four size bytes:
        // with a one-byte tag the least valid size is 5. The lower bound also makes every round
        // advance, so a size of 0 cannot loop for ever.
        if (size < header.position() - position || size > end - position) {
            throw Malformed("attribute scope size " + std::to_string(size) + " does not fit its subsection");
        }
        const std::uint64_t scope_end = position + size;
        if (scope == kFileScope) {
            Cursor attributes(bytes, header.position(), scope_end);
            while (!attributes.at_end()) {
                BuildAttribute attribute;
                attribute.tag = attributes.uleb128("attribute tag");
                const std::string name = tag_name(attribute.tag);
                // Has to come before the text test: this tag is followed by a number and then a
                // string, and reading only the number would leave the string to be taken for
                // further tags.
                if (attribute.tag == tag::compatibility) {
                    attribute.number = attributes.uleb128(name);
                    attribute.text = attributes.text(name);
                } else if (is_text_tag(attribute.tag)) {
                    attribute.text = attributes.text(name);
                } else {
                    attribute.number = attributes.uleb128(name);
                }
                out.file.push_back(std::move(attribute));
            }
        }
        // Section and symbol scopes say nothing an image check needs.
        position = scope_end;
    }
}

}  // namespace

// The first of several equal tags wins. The pointer refers into `file` and is invalid once that
// vector is changed or destroyed.
const BuildAttribute* BuildAttributes::find(std::uint32_t wanted) const {
    for (const BuildAttribute& attribute : file) {
        if (attribute.tag == wanted) return &attribute;
    }
    return nullptr;
}

// Empty both when the tag is absent and when it carries only a string.
std::optional<std::uint32_t> BuildAttributes::number(std::uint32_t wanted) const {
    const BuildAttribute* attribute = find(wanted);
    return attribute != nullptr ? attribute->number : std::nullopt;
}

std::optional<std::string> BuildAttributes::text(std::uint32_t wanted) const {
    const BuildAttribute* attribute = find(wanted);
    return attribute != nullptr ? attribute->text : std::nullopt;
}

std::string tag_name(std::uint32_t tag) {
    for (const auto& [number, name] : kTagNames) {
        if (number == tag) return name;
    }
    return "Tag_" + std::to_string(tag);
}

BuildAttributes decode_build_attributes(std::span<const std::uint8_t> section) {
    BuildAttributes out;
    const ByteReader bytes(section);
    try {
        if (bytes.size() == 0) throw Malformed("the attributes section is empty");
        if (bytes.u8(0, "format version") != kFormatVersion) {
            throw Malformed("unknown attributes format version " + std::to_string(bytes.u8(0, "format version")));
        }
        // Subsections start right after the version byte.
        std::uint64_t position = 1;
        bool found_aeabi = false;
        while (position < bytes.size()) {
            Cursor header(bytes, position, bytes.size());
            const std::uint32_t length = header.u32("vendor subsection length");
            // The length includes its own four bytes, and the vendor name needs at least its NUL,
            // hence the minimum of 5. It also guarantees that the loop advances.
            if (length < 5 || length > bytes.size() - position) {
                throw Malformed("vendor subsection length " + std::to_string(length) + " does not fit the section");
            }
            const std::uint64_t end = position + length;
            Cursor vendor(bytes, header.position(), end);
            const std::string name = vendor.text("vendor name");
            // Other vendors' subsections are stepped over by length, without looking at their
            // contents.
            if (name == "aeabi") {
                found_aeabi = true;
                decode_aeabi(bytes, vendor.position(), end, out);
            }
            position = end;
        }
        if (!found_aeabi) out.problem = "no \"aeabi\" subsection";
    } catch (const Malformed& error) {
        out.problem = error.what();
    }
    return out;
}

}  // namespace orvel::image
