// SPDX-License-Identifier: Apache-2.0
// What the image tests of every driver check a call against, and the inputs
// they give it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "emulator/algorithm_host.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

// What every entry point may use at most, as hosts are told.
inline constexpr std::uint32_t stack_bound = 176;

// The `clk` the hosts of the high-performance and mid-range images pass to Init.
inline constexpr std::uint32_t main_oscillator_hz = target::default_main_oscillator_hz;

// A call that completed with the result wanted, within the stack bound.
inline ::testing::AssertionResult returned(const emu::CallResult& call, std::uint32_t expected) {
    if (!call.completed()) return ::testing::AssertionFailure() << emu::to_string(call);
    if (call.stack_depth > stack_bound) {
        return ::testing::AssertionFailure() << "used " << call.stack_depth << " bytes of stack";
    }
    if (call.r0 != expected) {
        return ::testing::AssertionFailure() << "returned 0x" << std::hex << call.r0 << ", expected 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// A placement with `ram_size` bytes of RAM: room for buffers of a whole
// region, which some tests pass in one call.
inline emu::Placement large_ram(std::uint32_t ram_size) {
    emu::Placement placement;
    placement.ram_size = ram_size;
    return placement;
}

// For tests parameterised by deliverable name.
inline std::string name_of(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

}  // namespace orvel::testing
