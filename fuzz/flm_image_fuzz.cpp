// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the FLM reader and the build attribute decoder on
// arbitrary bytes. Besides the sanitizers' checks, it traps when an accepted
// image breaks what the reader promises its users.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/build_attributes.hpp"
#include "image/flash_device.hpp"
#include "image/flm_image.hpp"

namespace {

// Traps instead of using assert, so the check still works when NDEBUG is defined and the fuzzer
// sees a crash.
void require(bool condition) {
    if (!condition) __builtin_trap();
}

// Cross-checks the fields of an accepted image against one another. The order matters: the segment
// index is proved in range before it is used.
void check_accepted(const orvel::image::FlmImage& image) {
    require(image.load_segment < image.segments.size());
    const auto& segment = image.segments[image.load_segment];
    require(image.load_bytes.size() == segment.memsz);
    require(image.zero_init_size == segment.memsz - segment.filesz);
    // Widened to 64 bits so that the sum of two large 32-bit fields cannot wrap and slip under
    // filesz.
    require(std::uint64_t{image.code_offset} + image.code_size <= segment.filesz);
    require(image.static_base_offset <= image.load_bytes.size());
    for (const std::uint32_t entry : {image.entries.init, image.entries.uninit, image.entries.erase_sector,
                                      image.entries.program_page}) {
        const std::uint32_t address = entry & ~1u;  // without the Thumb bit
        // The lower bound comes first, so the subtraction cannot wrap: an entry of 0x101 is tested
        // as address 0x100.
        require(address >= image.code_offset && address - image.code_offset < image.code_size);
    }
    // A section may belong to no segment; only an index that is present must be in range.
    for (const auto& section : image.sections) require(!section.segment || *section.segment < image.segments.size());
    const FlashDevice device = image.flash_device();
    (void)orvel::image::device_name(device);
    require(orvel::image::sector_table(device).runs.size() <= SECTOR_NUM);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto result = orvel::image::parse_flm_image(bytes);
    if (result.ok()) {
        check_accepted(result.value());
    } else {
        require(!result.reason().empty());
    }
    // Decodes the same raw bytes whether or not they were accepted as an image, so malformed input
    // reaches this decoder too.
    const auto attributes = orvel::image::decode_build_attributes(bytes);
    for (const auto& attribute : attributes.file) require(attribute.number || attribute.text);
    return 0;
}
