// SPDX-License-Identifier: Apache-2.0
// Every image programmed as pyOCD and as probe-rs program it (their RAM
// layouts, stack checks, time-outs, Init and UnInit around each function,
// sectors and whole pages as they cut them), after a sector erase and after
// a chip erase.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "host_replay.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;

// The firmware: a page and a half from the region's start and the last half
// page, random, but for the words that configure the chip's clock (OFS1 in
// code flash at 0x404 on the low-power chips); on the low-power
// configuration area the two units its commands write.
Firmware firmware_for(const catalogue::Deliverable& d, std::uint32_t page) {
    const catalogue::Region& r = *d.region;
    Firmware firmware;
    const auto add = [&](std::uint32_t from, std::uint32_t size, std::uint32_t seed) {
        const auto bytes = random_bytes(size, seed);
        for (std::uint32_t i = 0; i < size; ++i) {
            if (from + i < 0x404 || from + i >= 0x408) firmware[from + i] = bytes[i];
        }
    };
    if (d.build.low_power != nullptr && catalogue::is_configuration_area(r)) {
        add(r.base + 0x18, 4, 1);
        add(r.base + 0x30, 4, 2);
        return firmware;
    }
    add(r.base, std::min(r.size, page + page / 2), 3);
    const std::uint32_t tail = std::min(r.size, page / 2);
    add(r.base + r.size - tail, tail, 4);
    return firmware;
}

class Hosts : public ::testing::TestWithParam<std::tuple<const catalogue::Deliverable*, HostKind>> {};

TEST_P(Hosts, ProgramTheImagesRegionAfterASectorEraseAndAfterAChipErase) {
    const auto [deliverable, host] = GetParam();
    for (bool chip_erase : {false, true}) {
        SCOPED_TRACE(chip_erase ? "chip erase" : "sector erase");
        HostReplay replay(*deliverable, host);
        replay.program(firmware_for(*deliverable, replay.layout().page_size), chip_erase);
    }
}

// The layouts as the hosts make them, for two chips: where each thing goes.
TEST(HostLayouts, AsTheHostsPlaceAnImage) {
    const auto hadro = orvel::image::read_flm_file(image_path(*catalogue::find("Hadro_1M")));
    const HostLayout py = layout_of(HostKind::pyocd, hadro, catalogue::chip_info(catalogue::Chip::Hadro));
    const auto segment = static_cast<std::uint32_t>(hadro.load_bytes.size());
    EXPECT_EQ(py.code, 0x20004000 - segment) << "code at the end of the algorithm RAM";
    EXPECT_EQ(py.load_address, py.code - 4);
    EXPECT_EQ(py.page_buffers.size(), 1u) << "16 KB hold one 8 KB page and the stack, not two";
    EXPECT_EQ(py.stack_top, py.page_buffers[0]);
    EXPECT_EQ(py.stack_bottom, 0x20000000u);
    const HostLayout rs = layout_of(HostKind::probe_rs, hadro, catalogue::chip_info(catalogue::Chip::Hadro));
    EXPECT_EQ(rs.code, 0x20000020u);
    EXPECT_EQ(rs.page_buffers.size(), 2u) << "1 MB of RAM holds two pages";
    EXPECT_EQ(rs.stack_top - rs.stack_bottom, 512u);
    EXPECT_EQ(rs.stack_bottom, rs.page_buffers[1] + 0x2000);

    const auto lesta = orvel::image::read_flm_file(image_path(*catalogue::find("Lesta_64K")));
    const HostLayout small = layout_of(HostKind::pyocd, lesta, catalogue::chip_info(catalogue::Chip::Lesta));
    EXPECT_EQ(small.page_buffers.size(), 2u) << "8 KB hold two 2 KB pages and the least stack";
    EXPECT_GE(small.page_buffers[1] - small.stack_bottom, 512u);
    EXPECT_EQ(small.code % 4, 0u);
}

TEST(HostCalls, InitAndUnInitAroundEachFunction) {
    HostReplay replay(*catalogue::find("Mardo_256K"), HostKind::probe_rs);
    Firmware firmware;
    firmware[0x0] = 0x12;
    replay.program(firmware, false);
    EXPECT_EQ(replay.calls(), (std::vector<std::string>{"Init", "UnInit", "Init", "EraseSector", "UnInit", "Init",
                                                        "ProgramPage", "UnInit", "Init", "Verify", "UnInit"}));
}

INSTANTIATE_TEST_SUITE_P(EveryImage, Hosts,
                         ::testing::Combine(::testing::ValuesIn(every_image()),
                                            ::testing::Values(HostKind::pyocd, HostKind::probe_rs)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->name) + "_" +
                                    (std::get<1>(info.param) == HostKind::pyocd ? "pyOCD" : "probe_rs");
                         });

}  // namespace
