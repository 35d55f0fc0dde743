// SPDX-License-Identifier: Apache-2.0
// A short run of the entry-point fuzzer on every image, from a fixed seed;
// `orvel-entry-fuzz` runs it long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "edge_rig.hpp"
#include "entry_fuzz.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;

class EntryFuzz : public ::testing::TestWithParam<const catalogue::Deliverable*> {};

// Each image from a seed of its own, its place in the catalogue.
TEST_P(EntryFuzz, SeededCallsKeepTheContract) {
    const auto images = every_image();
    const auto seed = static_cast<std::uint64_t>(std::ranges::find(images, GetParam()) - images.begin()) + 1;
    const FuzzReport report = fuzz_entry_points(*GetParam(), {.seed = seed, .calls = 150});
    for (const std::string& finding : report.described) ADD_FAILURE() << finding;
    EXPECT_EQ(report.findings, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryImage, EntryFuzz, ::testing::ValuesIn(every_image()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
