// SPDX-License-Identifier: Apache-2.0
// Bounds-checked little-endian reads from a byte span. Every read outside
// the span throws Malformed with a short description of what was being read,
// so a parser built on it cannot read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/hex.hpp"

namespace orvel::image::detail {

class Malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reader's messages give offsets in lower-case hex.
inline constexpr HexLetters offset_letters = HexLetters::lower;

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    // True when [offset, offset + length) lies inside the span.
    bool contains(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length,
                                        std::string_view what) const {
        require(offset, length, what);
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    std::uint8_t u8(std::uint64_t offset, std::string_view what) const {
        require(offset, 1, what);
        return bytes_[static_cast<std::size_t>(offset)];
    }
    std::uint16_t u16(std::uint64_t offset, std::string_view what) const {
        require(offset, 2, what);
        return static_cast<std::uint16_t>(at(offset) | at(offset + 1) << 8);
    }
    std::uint32_t u32(std::uint64_t offset, std::string_view what) const {
        require(offset, 4, what);
        return static_cast<std::uint32_t>(at(offset)) | static_cast<std::uint32_t>(at(offset + 1)) << 8 |
               static_cast<std::uint32_t>(at(offset + 2)) << 16 |
               static_cast<std::uint32_t>(at(offset + 3)) << 24;
    }

    // A NUL-terminated string starting at offset; the NUL must lie inside.
    std::string c_string(std::uint64_t offset, std::string_view what) const;

private:
    std::uint8_t at(std::uint64_t offset) const { return bytes_[static_cast<std::size_t>(offset)]; }
    void require(std::uint64_t offset, std::uint64_t length, std::string_view what) const {
        if (!contains(offset, length)) {
            throw Malformed(std::string(what) + " (" + std::to_string(length) + " bytes at " + hex(offset, 1, offset_letters) +
                            ") lies outside the " + std::to_string(bytes_.size()) + " bytes available");
        }
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace orvel::image::detail
