// SPDX-License-Identifier: Apache-2.0
// A short run of the entry-point fuzzer on every image, from a fixed seed;
// `orvel-entry-fuzz` runs it long.
#include <gtest/gtest.h>

#include <string>

#include "edge_rig.hpp"
#include "entry_fuzz.hpp"

namespace {

using namespace orvel::testing;

class EntryFuzz : public ::testing::TestWithParam<const catalogue::Deliverable*> {};

TEST_P(EntryFuzz, SeededCallsKeepTheContract) {
    const FuzzReport report = fuzz_entry_points(*GetParam(), {.seed = 1, .calls = 150});
    for (const std::string& finding : report.described) ADD_FAILURE() << finding;
    EXPECT_EQ(report.findings, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryImage, EntryFuzz, ::testing::ValuesIn(every_image()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
