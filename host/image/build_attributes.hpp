// SPDX-License-Identifier: Apache-2.0
// The Arm build attributes of an image (section .ARM.attributes), decoded
// into the tag/value pairs of the file-wide part of the "aeabi" vendor
// subsection, so that tools can report and check the core, architecture and
// floating-point settings an image was built for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::image {

namespace tag {
inline constexpr std::uint32_t CPU_raw_name = 4;
inline constexpr std::uint32_t CPU_name = 5;
inline constexpr std::uint32_t CPU_arch = 6;
inline constexpr std::uint32_t CPU_arch_profile = 7;
inline constexpr std::uint32_t ARM_ISA_use = 8;
inline constexpr std::uint32_t THUMB_ISA_use = 9;
inline constexpr std::uint32_t FP_arch = 10;
inline constexpr std::uint32_t Advanced_SIMD_arch = 12;
inline constexpr std::uint32_t ABI_PCS_R9_use = 14;
inline constexpr std::uint32_t ABI_PCS_RW_data = 15;
inline constexpr std::uint32_t ABI_PCS_RO_data = 16;
inline constexpr std::uint32_t ABI_PCS_GOT_use = 17;
inline constexpr std::uint32_t ABI_HardFP_use = 27;
inline constexpr std::uint32_t ABI_VFP_args = 28;
inline constexpr std::uint32_t compatibility = 32;
inline constexpr std::uint32_t DSP_extension = 46;
inline constexpr std::uint32_t MVE_arch = 48;
inline constexpr std::uint32_t also_compatible_with = 65;
inline constexpr std::uint32_t conformance = 67;
}  // namespace tag

// Values of Tag_CPU_arch that the images of this library use.
namespace cpu_arch {
inline constexpr std::uint32_t v7E_M = 13;
inline constexpr std::uint32_t v8_M_baseline = 16;
inline constexpr std::uint32_t v8_M_mainline = 17;
inline constexpr std::uint32_t v8_1_M_mainline = 21;
}  // namespace cpu_arch

struct BuildAttribute {
    std::uint32_t tag = 0;
    std::optional<std::uint32_t> number;  // integer-valued tags
    std::optional<std::string> text;      // string-valued tags (Tag_compatibility has both)
};

struct BuildAttributes {
    std::vector<BuildAttribute> file;  // in file order
    // Set when the section is missing or malformed; the attributes decoded
    // before the problem are kept.
    std::optional<std::string> problem;

    const BuildAttribute* find(std::uint32_t tag) const;
    std::optional<std::uint32_t> number(std::uint32_t tag) const;
    std::optional<std::string> text(std::uint32_t tag) const;
};

// The name of a known tag ("Tag_CPU_arch"), or "Tag_<number>".
std::string tag_name(std::uint32_t tag);

// Decodes the contents of a .ARM.attributes section. Never fails: a
// malformed section gives what could be read and a problem.
BuildAttributes decode_build_attributes(std::span<const std::uint8_t> section);

}  // namespace orvel::image
