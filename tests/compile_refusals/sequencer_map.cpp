// SPDX-License-Identifier: Apache-2.0
// The sequencer steps taken with a map that lacks a part the steps need
// (ORVEL_TEST_MAP names one of the maps below): each is a complete map of
// the high-performance chips but for one slip.
#include <cstdint>

#include "drivers/high_performance/registers.hpp"
#include "drivers/sequencer/steps.hpp"

namespace {

using chip_registers::high_performance::SequencerRegisters;

struct LeavesOutDataFlashFrom : SequencerRegisters {
    static constexpr std::uint32_t code_address_mask = 0x0FFFFFFF;
    static constexpr std::uint32_t data_address_mask = 0xFFFFFFFF;
};

struct DataFlashFromNotAConstant : SequencerRegisters {
    static inline std::uint32_t data_flash_from = 0x27000000;
    static constexpr std::uint32_t code_address_mask = 0x0FFFFFFF;
    static constexpr std::uint32_t data_address_mask = 0xFFFFFFFF;
};

struct CommandAreaWithoutHalfwordWrites : SequencerRegisters {
    struct FACI : frame::Register<SequencerRegisters::FACI::address, frame::no_access, frame::bits8>,
                  chip_registers::sequencer::FaciCommands {};
    static constexpr std::uint32_t data_flash_from = 0x27000000;
    static constexpr std::uint32_t code_address_mask = 0x0FFFFFFF;
    static constexpr std::uint32_t data_address_mask = 0xFFFFFFFF;
};

}  // namespace

using Steps = sequencer::Steps<ORVEL_TEST_MAP>;
