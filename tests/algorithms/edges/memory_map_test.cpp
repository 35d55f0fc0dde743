// SPDX-License-Identifier: Apache-2.0
// The memories each build serves: they hold the region of every image built
// from it, lie on the chip's flash, and are, for a build of each kind, the
// memories the chip has.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edge_rig.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
using catalogue::Memory;

class EveryImage : public ::testing::TestWithParam<const catalogue::Deliverable*> {};

TEST_P(EveryImage, ItsRegionLiesInOneMemoryOfItsBuildAndEveryMemoryOnTheChipsFlash) {
    const catalogue::Deliverable& d = *GetParam();
    const catalogue::MemoryMap map = catalogue::memories_of(d.build);
    EXPECT_TRUE(map.holds(d.region->base, d.region->size));
    auto rig = make_edge_rig(d);
    for (const Memory& m : map) {
        SCOPED_TRACE(::testing::Message() << std::hex << m.base << " + " << m.size);
        EXPECT_NO_THROW(rig.chip().flash(m.base, m.size)) << "no flash array of the chip model holds it";
        ASSERT_NE(m.layout, nullptr);
        EXPECT_EQ(m.size % m.layout->page_size, 0u) << "whole pages";
        for (const Memory& other : map) {
            const bool overlap = &other != &m && m.base < other.end() && other.base < m.end();
            EXPECT_FALSE(overlap) << "memories overlap";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, EveryImage, ::testing::ValuesIn(every_image()),
                         [](const auto& info) { return std::string(info.param->name); });

// The memories as the chips have them, written out apart from the
// catalogue, for a build of each kind.
struct MapCase {
    const catalogue::Build* build;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> memories;  // base, size, in the catalogue's order
};

TEST(MemoryMaps, AreTheChipsMemoriesForABuildOfEachKind) {
    namespace b = catalogue::detail;
    const MapCase cases[] = {
        {&b::hp_1m_linear, {{0x27000000, 0x3000}, {0x0300A100, 0x200}, {0x27030080, 0x2E0}, {0x02000000, 0x100000}}},
        {&b::hp_2m_dual_upper,
         {{0x27000000, 0x3000}, {0x0300A100, 0x200}, {0x27030080, 0x2E0}, {0x02000000, 0xF8000}, {0x02200000, 0xF8000}}},
        {&b::hp_conf, {{0x27000000, 0x3000}, {0x0300A100, 0x200}, {0x27030080, 0x2E0}}},
        {&b::mardo_128k, {{0x08000000, 0x1000}, {0x0100A100, 0x200}, {0x00000000, 0x20000}}},
        {&b::mekta_conf, {{0x08000000, 0x1000}, {0x0100A100, 0x200}}},
        {&b::melko_1m_dual, {{0x08000000, 0x2000}, {0x0100A100, 0x200}, {0x00000000, 0x80000}, {0x00200000, 0x80000}}},
        {&b::melko_512k_linear, {{0x08000000, 0x2000}, {0x0100A100, 0x200}, {0x00000000, 0x80000}}},
        {&b::mulvo_conf, {{0x40100000, 0x2000}, {0x0100A100, 0x80}, {0x00000000, 0x40000}}},
        {&b::lorin_512k, {{0x40100000, 0x2000}, {0x01010000, 0x34}, {0x00000000, 0x80000}}},
        {&b::lorin_data, {{0x40100000, 0x2000}, {0x01010000, 0x34}, {0x00000000, 0x80000}}},
        {&b::lesta_32k, {{0x40100000, 0x800}, {0x01010000, 0x34}, {0x00000000, 0x8000}}},
        {&b::lesta_conf, {{0x40100000, 0x800}, {0x01010000, 0x34}, {0x00000000, 0x8000}}},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.build->id);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
        for (const Memory& m : catalogue::memories_of(*c.build)) found.emplace_back(m.base, m.size);
        EXPECT_EQ(found, c.memories);
    }
}

}  // namespace
