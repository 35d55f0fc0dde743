// SPDX-License-Identifier: Apache-2.0
// ProgramPage of the high-performance and mid-range images: the write unit
// of each region, the address each command takes, the commands it issues,
// and the 0xFF padding of a short last unit, in the flash and in the
// caller's buffer.
#include <gtest/gtest.h>

#include "sequencer_checks.hpp"
#include "sequencer_rig.hpp"

namespace {

using namespace orvel::testing;
using orvel::chips::sequencer::CommandKind;

// Runs one test body over two tables of programming cases, one per driver family. Each case names
// a deliverable, where and how much to program, and what the chip must have seen: the command, how
// many of them, the unit size, the address and the mode. The body builds the rig the name asks
// for, brings the driver up with Init, then hands rig, chip and case to check_write_units, which
// does the comparing. Each case builds its own rig, so the rows do not depend on their order.
class WriteUnits : public ::testing::TestWithParam<WriteUnitCase> {};

// Init comes first, and ASSERT_TRUE leaves the test if it does not return 0, so a failed start is
// not reported again as wrong write units.
TEST_P(WriteUnits, CommandsCarryTheDataThenPadding) {
    const WriteUnitCase& c = GetParam();
    auto rig = make_sequencer_rig(c.deliverable);
    ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0));
    check_write_units(*rig.rig, *rig.chip, c);
}

constexpr auto program = CommandKind::program;
constexpr auto config = CommandKind::config_program;
// Last column of each row. It follows the region, not the command: the high-performance data flash
// configuration area is a config row with data_mode, while the mid-range configuration area at
// 0x0100A100 takes code_mode.
constexpr std::uint16_t code_mode = 0x0001;
constexpr std::uint16_t data_mode = 0x0080;

// The command count is the length divided by the unit, rounded up. 0x2000 bytes in units of 128
// make 64 commands; 200 bytes make 2, the second with 72 bytes of data and 56 of padding; 5 bytes
// of data flash in units of 4 make 2 with 3 of padding. 0x10080 bytes make 513, where a 16-bit
// length would wrap to 0x80 and give 1.
INSTANTIATE_TEST_SUITE_P(
    HighPerformance, WriteUnits,
    ::testing::Values(
        WriteUnitCase{"CodeFlashFullPage", "Hadro_1M", 0x02000000, 0x2000, program, 64, 128, 0x02000000, code_mode},
        WriteUnitCase{"CodeFlashShortLastUnit", "Hadro_1M", 0x02010000, 200, program, 2, 128, 0x02010000, code_mode},
        WriteUnitCase{"UpperHalf", "Holva_2M_DU", 0x02200000, 0x2000, program, 64, 128, 0x02200000, code_mode},
        WriteUnitCase{"DataFlashPage", "Hutsi_DATA_C1M", 0x27000000, 0x40, program, 16, 4, 0x27000000, data_mode},
        WriteUnitCase{"DataFlashShortLastUnit", "Hutsi_DATA_C1M", 0x27000040, 5, program, 2, 4, 0x27000040, data_mode},
        WriteUnitCase{"CodeFlashConfigArea", "Hadro_CCONF", 0x0300A100, 0x10, config, 1, 16, 0x0300A100, code_mode},
        WriteUnitCase{"DataFlashConfigArea", "Hadro_DCONF", 0x27030080, 0x10, config, 1, 16, 0x27030080, data_mode},
        WriteUnitCase{"ConfigAreaShortUnit", "Hadro_DCONF", 0x27030090, 6, config, 1, 16, 0x27030090, data_mode},
        WriteUnitCase{"ConfigAreaOffBoundary", "Hemli_DCONF", 0x27030098, 0x10, config, 1, 16, 0x27030098, data_mode},
        WriteUnitCase{"ConfigAreaLastHalfPage", "Hemli_DCONF", 0x27030358, 8, config, 1, 16, 0x27030358, data_mode},
        // Beyond 64 KiB in one call: counted with 32 bits.
        WriteUnitCase{"MoreThan64KiB", "Hadro_2M", 0x02020000, 0x10080, program, 513, 128, 0x02020000, code_mode}),
    [](const auto& info) { return std::string(info.param.name); });

// The address column equals the programmed address except in MulvoDataFlash, where 0x40100040 must
// reach the sequencer as 0x00000040. Case names may repeat those of the other table because the
// instantiation name goes in front; within one table they must differ.
INSTANTIATE_TEST_SUITE_P(
    MidRange, WriteUnits,
    ::testing::Values(
        WriteUnitCase{"CodeFlashFullPage", "Mardo_256K", 0x00000000, 0x2000, program, 64, 128, 0x00000000, code_mode},
        WriteUnitCase{"CodeFlashShortLastUnit", "Mardo_256K", 0x00010000, 200, program, 2, 128, 0x00010000, code_mode},
        WriteUnitCase{"DataFlashPage", "Mekta_DATA", 0x08000000, 0x40, program, 16, 4, 0x08000000, data_mode},
        WriteUnitCase{"DataFlashShortLastUnit", "Mivo_DATA", 0x08000040, 5, program, 2, 4, 0x08000040, data_mode},
        // The configuration program command takes the address unmasked.
        WriteUnitCase{"ConfigArea", "Mirsa_CONF", 0x0100A100, 0x10, config, 1, 16, 0x0100A100, code_mode},
        WriteUnitCase{"ConfigAreaShortUnit", "Mardo_CONF", 0x0100A1F0, 6, config, 1, 16, 0x0100A1F0, code_mode},
        WriteUnitCase{"MelkoDataFlash", "Melko_DATA_C1M", 0x08001FC0, 0x40, program, 16, 4, 0x08001FC0, data_mode},
        WriteUnitCase{"MelkoUpperHalf", "Melko_DATA_C1M_D", 0x00200000, 0x2000, program, 64, 128, 0x00200000, code_mode},
        WriteUnitCase{"MulvoConfigAreaWhole", "Mulvo_CONF", 0x0100A100, 0x80, config, 8, 16, 0x0100A100, code_mode},
        WriteUnitCase{"MulvoCodeFlash", "Mosna_CONF", 0x00002000, 0x100, program, 2, 128, 0x00002000, code_mode},
        WriteUnitCase{"MulvoDataFlash", "Mosna_CONF", 0x40100040, 6, program, 2, 4, 0x00000040, data_mode},
        // Beyond 64 KiB in one call: counted with 32 bits.
        WriteUnitCase{"MoreThan64KiB", "Mirsa_256K", 0x00010000, 0x10080, program, 513, 128, 0x00010000, code_mode}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
