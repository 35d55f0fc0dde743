// Settings types of the drivers' builds. One value of one of these types per
// build, defined in builds.def.
#pragma once

#include <cstdint>

namespace catalogue {

enum class CodeFlash : std::uint8_t { none, size_1m, size_2m };
enum class BankMode : std::uint8_t { linear, dual };
// Which code flash halves of a dual-bank chip EraseChip walks.
enum class Halves : std::uint8_t { lower, upper, both };

struct high_performance_build {
    CodeFlash code_flash = CodeFlash::none;
    BankMode bank_mode = BankMode::linear;
    Halves halves = Halves::lower;
    bool configuration_area = false;  // EraseChip erases nothing
};

struct mid_range_build {
    std::uint32_t max_clock_hz = 0;     // system clock assumed before it is measured
    std::uint32_t code_flash_size = 0;  // bytes of code flash that EraseChip erases
    bool configuration_area = false;    // EraseChip erases nothing
};

struct low_power_build {};

}  // namespace catalogue
