// SPDX-License-Identifier: Apache-2.0
// Every entry point at the edges of every memory of every image: the first
// and last sector and page, the unit and the byte just outside each end, and
// ranges that cross one. A range inside a memory is served as the driver
// serves its region; any other is refused with the failure value before a
// single register is touched. The aliasing a driver's address classes
// allowed before the check is a table of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "edge_rig.hpp"
#include "entry_points.hpp"
#include "frame/FlashOS.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
namespace emu = orvel::emu;
using catalogue::Memory;
using catalogue::MemoryMap;

struct Call {
    Entry entry;
    std::uint32_t adr;
    std::uint32_t sz;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << name_of(c.entry) << "(0x" << std::hex << c.adr << ", 0x" << c.sz << std::dec << ")";
}

constexpr std::uint32_t lp_config_from = 0x01010000;
constexpr std::uint32_t lp_data_from = 0x40100000;

// The bytes a call works on, which must lie inside a memory: the low-power
// driver erases its build's sector from the address (the configuration area,
// never erased, counts by its address) and programs a whole page whatever sz.
Memory worked_on(const catalogue::Deliverable& d, const Call& c) {
    if (const catalogue::low_power_build* lp = d.build.low_power) {
        const bool config_area = c.adr >= lp_config_from && c.adr < lp_data_from;
        if (c.entry == Entry::erase_sector) return {c.adr, config_area ? 1 : lp->sector_size, nullptr};
        if (c.entry == Entry::program_page) return {c.adr, lp->page_size, nullptr};
    }
    return {c.adr, c.entry == Entry::erase_sector ? 1 : c.sz, nullptr};
}

// A low-power ProgramPage of more than its build's page, which it refuses.
bool longer_than_its_page(const catalogue::Deliverable& d, const Call& c) {
    return d.build.low_power != nullptr && c.entry == Entry::program_page && c.sz > d.build.low_power->page_size;
}

// The calls at the edges of one memory: a page of its record, and a unit of
// whole write units of every region (128 bytes, or the page where smaller).
std::vector<Call> edge_calls(const Memory& m) {
    const std::uint32_t page = std::min(m.layout->page_size, m.size);
    const std::uint32_t unit = std::min<std::uint32_t>(page, 128);
    const std::uint32_t end = m.base + m.size;  // no memory ends at the top of the address space
    const std::vector<std::uint32_t> sectors = sector_starts(m);
    std::vector<Call> calls = {
        {Entry::erase_sector, sectors.front(), 0}, {Entry::erase_sector, sectors.back(), 0},
        {Entry::erase_sector, m.base - page, 0},   {Entry::erase_sector, end, 0},
        {Entry::erase_sector, m.base - 1, 0},      {Entry::program_page, m.base, unit},
        {Entry::program_page, end - unit, unit},   {Entry::program_page, m.base, page},
        {Entry::program_page, end - page, page},   {Entry::program_page, m.base - unit, unit},
        {Entry::program_page, end, unit},          {Entry::program_page, end - unit, 2 * unit},
        {Entry::program_page, m.base - unit, 2 * unit},
    };
    for (Entry read : {Entry::verify, Entry::blank_check}) {
        for (Call c : {Call{read, m.base, page}, Call{read, end - page, page}, Call{read, end - 1, 1},
                       Call{read, m.base, 1}, Call{read, end, 1}, Call{read, m.base - 1, 1}, Call{read, m.base - 1, 2},
                       Call{read, end - 1, 2}, Call{read, m.base, 0}, Call{read, end, 0}}) {
            calls.push_back(c);
        }
    }
    return calls;
}

// The call, `data` its buffer where it takes one.
emu::CallResult make_call(const EdgeRig& rig, const Call& c, const std::vector<std::uint8_t>& data) {
    switch (c.entry) {
        case Entry::erase_sector: return rig->erase_sector(c.adr);
        case Entry::program_page: return rig->program_page(c.adr, data);
        case Entry::verify: return rig->verify(c.adr, data);
        case Entry::blank_check: return rig->blank_check(c.adr, c.sz);
        case Entry::init:
        case Entry::uninit:
        case Entry::erase_chip: break;  // they take no range: no edge to be at
    }
    return {};
}

class Edges : public ::testing::TestWithParam<const catalogue::Deliverable*> {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }

    // The call made on bytes prepared for it: erased where it erases, programs
    // or blank-checks, the buffer's own bytes where it verifies.
    emu::CallResult make(const Call& c, const std::vector<std::uint8_t>& data, bool inside) {
        if (inside) {
            const Memory bytes = worked_on(deliverable(), c);
            auto flash = rig.chip().flash(bytes.base, std::max<std::uint32_t>(bytes.size, 1));
            if (c.entry == Entry::verify) {
                std::ranges::copy(data, flash.begin());
            } else {
                std::ranges::fill(flash, 0xFF);
            }
        }
        return make_call(rig, c, data);
    }

    const catalogue::Deliverable& deliverable() const { return *GetParam(); }

    EdgeRig rig = make_edge_rig(*GetParam());
};

std::uint32_t success_of(const Call& c) { return c.entry == Entry::verify ? c.adr + c.sz : 0; }

// A low-power configuration-area build erases 4 bytes from the address: on
// a flash of larger blocks the chip refuses that, as the driver reports.
bool chip_refuses(const catalogue::Deliverable& d, const Memory& m, const Call& c) {
    const catalogue::low_power_build* lp = d.build.low_power;
    const bool config_area = c.adr >= lp_config_from && c.adr < lp_data_from;
    return lp != nullptr && c.entry == Entry::erase_sector && !config_area &&
           lp->sector_size % m.layout->sectors.runs[0].size != 0;
}
std::uint32_t failure_of(const Call& c) { return c.entry == Entry::verify && c.adr + c.sz == 1 ? 0 : 1; }

TEST_P(Edges, InsideAMemoryServedElseRefusedBeforeAnyRegisterAccess) {
    const MemoryMap map = rig.memories();
    std::uint32_t seed = 1;
    for (const Memory& m : map) {
        for (const Call& c : edge_calls(m)) {
            SCOPED_TRACE(::testing::Message() << c);
            const Memory bytes = worked_on(deliverable(), c);
            const bool inside = map.holds(bytes.base, bytes.size) && !longer_than_its_page(deliverable(), c);
            const auto data = random_bytes(c.sz, seed++);
            const std::size_t accesses = rig.chip().trace().total();
            const emu::CallResult call = make(c, data, inside);
            if (inside && chip_refuses(deliverable(), m, c)) {
                EXPECT_TRUE(returned(call, 1));
                EXPECT_EQ(rig.chip().violation_kinds(), std::vector{orvel::chips::Violation::not_on_block_boundary})
                    << ::testing::PrintToString(rig.chip().violations());
                rig.chip().clear_violations();
            } else if (inside) {
                EXPECT_TRUE(returned(call, success_of(c)));
            } else {
                EXPECT_TRUE(returned(call, failure_of(c)));
                EXPECT_EQ(rig.chip().trace().total(), accesses) << "refused before any register access";
                if (c.entry == Entry::program_page) {
                    EXPECT_EQ(rig->last_buffer(c.sz), data) << "nor padded in the caller's buffer";
                }
            }
        }
    }
    EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryImage, Edges, ::testing::ValuesIn(every_image()),
                         [](const auto& info) { return std::string(info.param->name); });

// Where the address classes of the drivers are wider than the memories:
// without the check each of these reached the chip, and several aliased onto
// a real block (0x00100000 onto block 0 of Mardo and Lorin, 0x12000000 onto
// 0x02000000, addresses past the code flash configuration area onto the
// configuration program command).
struct Alias {
    const char* deliverable;
    Call call;
};

TEST(Aliasing, AddressesTheClassesReachButNoMemoryHoldsAreRefused) {
    const Alias cases[] = {
        {"Mardo_256K", {Entry::erase_sector, 0x00100000, 0}},
        {"Mardo_256K", {Entry::program_page, 0x00040000, 0x80}},
        {"Mardo_128K", {Entry::erase_sector, 0x00020000, 0}},
        {"Mardo_256K", {Entry::program_page, 0x07FFFFF0, 0x10}},
        {"Mirsa_256K", {Entry::erase_sector, 0x07FFFFC0, 0}},
        {"Mosna_CONF", {Entry::erase_sector, 0x400FFFC0, 0}},
        {"Mekta_DATA", {Entry::program_page, 0x08001000, 0x40}},
        {"Melko_DATA_C512K", {Entry::erase_sector, 0x00200000, 0}},
        {"Lorin_512K", {Entry::erase_sector, 0x00100000, 0}},
        {"Lorin_512K", {Entry::erase_sector, 0x00080000, 0}},
        {"Lorin_512K", {Entry::program_page, 0x400FFFFF, 4}},
        {"Lesta_DATA", {Entry::erase_sector, 0x40110400, 0}},
        {"Lesta_32K", {Entry::blank_check, 0x00008000, 0x800}},
        // More than the page a low-power ProgramPage programs: the rest would go unwritten.
        {"Lorin_512K", {Entry::program_page, 0x00000000, 0x801}},
        {"Lesta_DATA", {Entry::program_page, 0x40100000, 0x401}},
        {"Hadro_1M", {Entry::erase_sector, 0x12000000, 0}},
        {"Hadro_1M", {Entry::program_page, 0x12000000, 0x80}},
        {"Hadro_1M", {Entry::verify, 0x12000000, 0x80}},
        {"Hadro_1M", {Entry::erase_sector, 0x02100000, 0}},
        {"Hadro_1M", {Entry::program_page, 0x02200000, 0x80}},
        {"Hadro_1M", {Entry::program_page, 0x0300A300, 0x10}},
        {"Hadro_1M", {Entry::program_page, 0x26FFFFF0, 0x10}},
        {"Hadro_1M", {Entry::erase_sector, 0x27030040, 0}},
        {"Hadro_1M", {Entry::program_page, 0x27003000, 0x4}},
        {"Hadro_1M", {Entry::verify, 0x30000000, 0x100}},
        {"Hadro_1M", {Entry::blank_check, 0x30000000, 0x100}},
        {"Hadro_2M_DL", {Entry::erase_sector, 0x020F8000, 0}},
        {"Hemli_DCONF", {Entry::program_page, 0x27030360, 0x10}},
    };
    for (const Alias& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deliverable << ": " << c.call);
        auto rig = make_edge_rig(*catalogue::find(c.deliverable));
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        rig.chip().trace().clear();
        const auto data = random_bytes(c.call.sz, c.call.adr);
        EXPECT_TRUE(returned(make_call(rig, c.call, data), 1));
        EXPECT_EQ(rig.chip().trace().total(), 0u);
    }
}

// The low-power Init takes the region's address to choose the P/E mode it
// passes through: outside every memory it fails having only read the
// registers it saves, so that UnInit puts back what is there.
TEST(Aliasing, LowPowerInitOutsideEveryMemoryFailsWithoutAWrite) {
    for (const char* name : {"Lorin_DATA", "Lesta_CONF", "Lesta_32K"}) {
        SCOPED_TRACE(name);
        auto rig = make_edge_rig(*catalogue::find(name));
        for (std::uint32_t adr : {0x00100000u, 0x02000000u, 0x400FFFFFu, 0x40102000u}) {
            rig.chip().trace().clear();
            EXPECT_TRUE(returned(rig->host().init(adr, main_oscillator_hz, FNC_PROGRAM), 1)) << std::hex << adr;
            EXPECT_EQ(rig.chip().trace().writes(), 0u) << std::hex << adr;
            EXPECT_TRUE(returned(rig->uninit(), 0));
        }
        EXPECT_EQ(rig.chip().violations(), std::vector<std::string>{});
    }
}

// Verify's failure value: 1, except where adr + sz is 1, whose success value
// that is; there 0. Verify(0, 1) is in range where code flash starts at 0.
TEST(VerifyFailure, IsNotTheSuccessValueWhereAdrPlusSzIsOne) {
    for (const char* name : {"Mardo_256K", "Mulvo_CONF", "Melko_DATA_C1M_D", "Lorin_512K", "Lesta_32K", "Hadro_1M"}) {
        SCOPED_TRACE(name);
        auto rig = make_edge_rig(*catalogue::find(name));
        ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
        const bool code_flash_at_0 = rig.memories().holds(0, 1);
        if (code_flash_at_0) {
            rig.chip().flash(0, 1)[0] = 0x5A;
            EXPECT_TRUE(returned(rig->verify(0, std::vector<std::uint8_t>{0x5A}), 1)) << "success is adr + sz";
        }
        EXPECT_TRUE(returned(rig->verify(0, std::vector<std::uint8_t>{0xA5}), 0)) << "a difference, or refused";
        EXPECT_TRUE(returned(rig->verify(0xFFFFFFFF, std::vector<std::uint8_t>{0, 0}), 0)) << "wraps to 1: refused";
        if (code_flash_at_0) {
            EXPECT_TRUE(returned(rig->verify(0, std::vector<std::uint8_t>{0x5A, 0x00}), 1)) << "a difference elsewhere";
        }
    }
}

}  // namespace
