// SPDX-License-Identifier: Apache-2.0
// The emulator tests' own flash algorithm image, assembled and linked by the
// test build (images/test_algorithm.s).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/flm_image.hpp"

namespace orvel::testing {

inline const image::FlmImage& test_image() {
    static const image::FlmImage image = [] {
        std::ifstream file(ORVEL_TEST_IMAGE, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        auto parsed = image::parse_flm_image(bytes);
        if (!parsed) throw std::runtime_error(std::string("test image refused: ") + parsed.reason());
        return std::move(parsed).value();
    }();
    return image;
}

// The offset of a routine of the test image, Thumb bit set.
inline std::uint32_t routine(const std::string& name) {
    const auto symbol = test_image().find_symbol(name);
    if (!symbol) throw std::invalid_argument("no routine " + name + " in the test image");
    return symbol->value - test_image().segments[test_image().load_segment].vaddr;
}

}  // namespace orvel::testing
