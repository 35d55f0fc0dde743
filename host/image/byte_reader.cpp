// SPDX-License-Identifier: Apache-2.0
#include "image/byte_reader.hpp"

namespace orvel::image::detail {

// Collects bytes up to the NUL and throws Malformed when the offset lies outside the span or the
// span ends first, so an unterminated name is never returned.
std::string ByteReader::c_string(std::uint64_t offset, std::string_view what) const {
    require(offset, 1, what);
    std::string text;
    for (std::uint64_t i = offset; i < bytes_.size(); ++i) {
        const char c = static_cast<char>(at(i));
        if (c == '\0') return text;
        text.push_back(c);
    }
    throw Malformed(std::string(what) + " at " + hex(offset, 1, offset_letters) + " has no terminating NUL");
}

}  // namespace orvel::image::detail
