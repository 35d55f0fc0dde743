// SPDX-License-Identifier: Apache-2.0
// The register writes of whole calls, in order: the FPMCR sequences of read
// mode and the P/E modes, the entry register, DFLCTL and FASR by address
// class, the address halves and the command handshakes; and the Lesta
// differences (no FPMCR sequence on the way through read mode).
#include <gtest/gtest.h>

#include <functional>

#include "low_power_rig.hpp"

namespace {

using namespace orvel::testing;
using Write = std::pair<std::uint32_t, std::uint32_t>;
using Call = std::function<orvel::emu::CallResult(orvel::target::Rig&)>;

// The complement goes through a cast to one byte, because ~ promotes to int and would otherwise
// set the upper bits of the expected value too. For 0x08 the list is the unlock key, then 0x08,
// 0xF7, 0x08.
std::vector<Write> sequence(std::uint8_t fpmcr) {
    return {{low_power::MODE_KEY.address, low_power::fpmcr_unlock_key},
            {low_power::FPMCR.address, fpmcr},
            {low_power::FPMCR.address, static_cast<std::uint8_t>(~fpmcr)},
            {low_power::FPMCR.address, fpmcr}};
}
// The mode sits in the low byte under a fixed 0xAA: entry(0x80) is 0xAA80, and entry(0x00), which
// ends the way into read mode, is 0xAA00.
Write entry(std::uint8_t mode) { return {low_power::PE_MODE.address, 0xAA00u | mode}; }

// FPMCR comes before the entry register here, the reverse of the P/E entries below. Lesta's erase,
// program and blank check cases expect the entry write alone, but its verify case expects this
// full list.
std::vector<Write> lorin_read_mode() {
    auto writes = sequence(low_power::fpmcr_read);
    writes.push_back(entry(0x00));
    return writes;
}

// Takes the left list by value so that a chain of + appends to one temporary. A braced list cannot
// be an operand, so the left side spells out std::vector<Write>.
std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The end is inclusive: 0x1000 bytes from 0x7F000 end at 0x7FFFF, which gives the halves 0xF000,
// 0x7, 0xFFFF, 0x7 in this order.
std::vector<Write> range(std::uint32_t start, std::uint32_t end) {
    return {{low_power::START_LOW.address, start & 0xFFFF},
            {low_power::START_HIGH.address, start >> 16},
            {low_power::END_LOW.address, end & 0xFFFF},
            {low_power::END_HIGH.address, end >> 16}};
}

// Bit 7 starts the command, then the same code without it, then zero. Code 0x04 gives 0x84, 0x04,
// 0x00.
std::vector<Write> handshake(const orvel::chips::Register& reg, std::uint8_t code) {
    return {{reg.address, 0x80u | code}, {reg.address, code}, {reg.address, 0}};
}

const std::vector<Write> code_entry = std::vector<Write>{entry(0x01)} + sequence(low_power::fpmcr_code_pe);
// DFLCTL has to be written before the entry register.
const std::vector<Write> data_entry =
    std::vector<Write>{{low_power::DFLCTL.address, 1}, entry(0x80)} + sequence(low_power::fpmcr_data_pe);
// The configuration area needs DFLCTL as data flash does, but is entered with the mode and FPMCR
// value of code flash.
const std::vector<Write> config_entry =
    std::vector<Write>{{low_power::DFLCTL.address, 1}, entry(0x01)} + sequence(low_power::fpmcr_code_pe);
// Code and data flash calls expect 0, configuration calls expect 1, written after mode entry and
// before any address or data.
const Write fasr_0{low_power::FASR.address, 0};
const Write fasr_1{low_power::FASR.address, 1};

// The name becomes the suffix of the test name, so it must be unique and hold no spaces or
// punctuation. An empty expected list means that the call writes no register at all.
struct SequenceCase {
    const char* name;
    const char* deliverable;
    Call call;
    std::vector<Write> expected;
};

class CallWrites : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CallWrites, AreExactlyThese) {
    const SequenceCase& c = GetParam();
    auto rig = make_lp_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    // Init writes registers too; clearing the trace leaves only the writes of the call under test.
    rig.chip->trace().clear();
    // Only completion is asked for, not a return value: the verify case compares against flash
    // that nobody programmed.
    ASSERT_TRUE(c.call(*rig.rig).completed());
    EXPECT_EQ(writes(*rig.chip), c.expected);
    EXPECT_EQ(rig.chip->violations(), std::vector<std::string>{});
}

// Packed low byte first, so the configuration cases expect 0x2211 in the low data register and
// 0x4433 in the high one.
const std::vector<std::uint8_t> unit{0x11, 0x22, 0x33, 0x44};

// The P/E lists end with the last handshake or data write: a call does not go back to read mode
// itself, the next one starts by passing through it. Data flash at 0x40100400 appears to the
// controller as 0xFE000400. Blank check uses code 0x03 for code flash and 0x0B for data flash.
INSTANTIATE_TEST_SUITE_P(
    Calls, CallWrites,
    ::testing::Values(
        SequenceCase{"LorinCodeFlashSector", "Lorin_512K", [](auto& r) { return r.erase_sector(0x800); },
                     lorin_read_mode() + code_entry + std::vector<Write>{fasr_0} + range(0x800, 0xFFF) +
                         handshake(low_power::COMMAND, 0x04)},
        SequenceCase{"LorinDataFlashSector", "Lorin_DATA", [](auto& r) { return r.erase_sector(0x40100400); },
                     lorin_read_mode() + data_entry + std::vector<Write>{fasr_0} + range(0xFE000400, 0xFE0007FF) +
                         handshake(low_power::COMMAND, 0x04)},
        SequenceCase{"LestaCodeFlashSector", "Lesta_64K", [](auto& r) { return r.erase_sector(0x800); },
                     std::vector<Write>{entry(0x00)} + code_entry + std::vector<Write>{fasr_0} + range(0x800, 0xFFF) +
                         handshake(low_power::COMMAND, 0x04)},
        SequenceCase{"LestaDataFlashBlankCheck", "Lesta_DATA", [](auto& r) { return r.blank_check(0x40100000, 0x800); },
                     std::vector<Write>{entry(0x00)} + data_entry + std::vector<Write>{fasr_0} +
                         range(0xFE000000, 0xFE0007FF) + handshake(low_power::COMMAND, 0x0B)},
        SequenceCase{"LorinCodeFlashBlankCheck", "Lorin_512K", [](auto& r) { return r.blank_check(0x7F000, 0x1000); },
                     lorin_read_mode() + code_entry + std::vector<Write>{fasr_0} + range(0x7F000, 0x7FFFF) +
                         handshake(low_power::COMMAND, 0x03)},
        SequenceCase{"LorinConfigurationUnit", "Lorin_CONF", [](auto& r) { return r.program_page(0x01010018, unit); },
                     lorin_read_mode() + config_entry +
                         std::vector<Write>{fasr_1, {low_power::DATA_LOW.address, 0x2211}, {low_power::DATA_HIGH.address, 0x4433}} +
                         handshake(low_power::EXTRA_COMMAND, 0x03)},
        SequenceCase{"LestaConfigurationUnitWithoutCommand", "Lesta_CONF",
                     [](auto& r) { return r.program_page(0x01010008, unit); },
                     std::vector<Write>{entry(0x00)} + config_entry +
                         std::vector<Write>{fasr_1, {low_power::DATA_LOW.address, 0x2211}, {low_power::DATA_HIGH.address, 0x4433}}},
        SequenceCase{"LorinConfigurationUnitOfCode2", "Lorin_CONF", [](auto& r) { return r.program_page(0x01010008, unit); },
                     lorin_read_mode() + config_entry +
                         std::vector<Write>{fasr_1, {low_power::DATA_LOW.address, 0x2211}, {low_power::DATA_HIGH.address, 0x4433}} +
                         handshake(low_power::EXTRA_COMMAND, 0x02)},
        SequenceCase{"VerifyOnlyReturnsToReadMode", "Lesta_64K", [](auto& r) { return r.verify(0x0, unit); },
                     lorin_read_mode()},
        SequenceCase{"EmptyBlankCheckTouchesNothing", "Lorin_512K", [](auto& r) { return r.blank_check(0x800, 0); }, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
