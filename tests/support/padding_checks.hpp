// SPDX-License-Identifier: Apache-2.0
// What a short last write unit of ProgramPage leaves, for the image tests of
// every driver: the unit padded with 0xFF in the caller's buffer and in the
// flash.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "target/rig.hpp"

namespace orvel::testing {

// `data` padded with 0xFF to `units` write units of `unit_size` bytes.
inline std::vector<std::uint8_t> padded_to_units(std::span<const std::uint8_t> data, std::uint32_t units,
                                                 std::uint32_t unit_size) {
    std::vector<std::uint8_t> padded(data.begin(), data.end());
    padded.resize(std::size_t{units} * unit_size, 0xFF);
    return padded;
}

// After a ProgramPage at `address`: the caller's buffer holds `padded`, and
// so does the flash, up to the end of the region (bytes of a unit past it
// have no cells).
inline void expect_padded_in_buffer_and_flash(target::Rig& rig, std::uint32_t address,
                                              const std::vector<std::uint8_t>& padded) {
    EXPECT_EQ(rig.last_buffer(static_cast<std::uint32_t>(padded.size())), padded)
        << "the padding is written into the caller's buffer";
    const FlashDevice& record = rig.record();
    const auto in_region =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(padded.size()), record.DevAdr + record.szDev - address);
    EXPECT_TRUE(std::ranges::equal(rig.chip().flash(address, in_region), std::span(padded).first(in_region)));
}

}  // namespace orvel::testing
