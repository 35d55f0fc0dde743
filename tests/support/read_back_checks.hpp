// SPDX-License-Identifier: Apache-2.0
// Checks of Verify and BlankCheck that read flash directly, for the image
// tests of every driver: the flash is set through the chip model and the
// result of each call compared with what a host expects. The driver's tests
// add what the chip must (not) have been asked for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

// Verify of 300 bytes at `at`: their end address when equal, 1 at a
// difference in the last or the first byte, and `at` for an empty range.
inline void check_verify_result_at_a_difference(target::Rig& rig, std::uint32_t at) {
    auto data = random_bytes(300, 5);
    std::ranges::copy(data, rig.chip().flash(at, 300).begin());
    EXPECT_TRUE(returned(rig.verify(at, data), at + 300));
    data[299] ^= 0x80;
    EXPECT_TRUE(returned(rig.verify(at, data), 1));
    data[299] ^= 0x80;
    data[0] ^= 0x01;
    EXPECT_TRUE(returned(rig.verify(at, data), 1));
    EXPECT_TRUE(returned(rig.verify(at, {}), at)) << "an empty range verifies as its start";
}

// Verify of `size` bytes at `at` in one call (beyond 64 KiB where it counts).
inline void check_verify_in_one_call(target::Rig& rig, std::uint32_t at, std::uint32_t size) {
    const auto data = random_bytes(size, 9);
    std::ranges::copy(data, rig.chip().flash(at, size).begin());
    EXPECT_TRUE(returned(rig.verify(at, data), at + size));
}

// BlankCheck of the erased `size` bytes at `at` finds a programmed last byte
// and reads nothing past the range; an empty range is blank; and `beyond`
// bytes from `beyond_at` are checked in one call.
inline void check_blank_check_reads_every_byte(target::Rig& rig, std::uint32_t at, std::uint32_t size,
                                               std::uint32_t beyond_at, std::uint32_t beyond) {
    EXPECT_TRUE(returned(rig.blank_check(at, size), 0));
    rig.chip().flash(at + size - 1, 1)[0] = 0x00;
    EXPECT_TRUE(returned(rig.blank_check(at, size), 1));
    EXPECT_TRUE(returned(rig.blank_check(at, size - 1), 0)) << "the byte after the range is not read";
    EXPECT_TRUE(returned(rig.blank_check(at, 0), 0));
    EXPECT_TRUE(returned(rig.blank_check(beyond_at, beyond), 0)) << "beyond 64 KiB in one call";
}

// BlankCheck compares with the value given, in every chunk it reads.
inline void check_blank_check_compares_with_the_value(target::Rig& rig, std::uint32_t at) {
    std::fill_n(rig.chip().flash(at, 200).begin(), 200, 0x5A);
    EXPECT_TRUE(returned(rig.blank_check(at, 200, 0x5A), 0)) << "128 bytes, then 72";
    EXPECT_TRUE(returned(rig.blank_check(at, 201, 0x5A), 1)) << "byte 200 lies in the second chunk";
}

}  // namespace orvel::testing
