// SPDX-License-Identifier: Apache-2.0
// Places the record of the deliverable being built (ORVEL_IMAGE_DELIVERABLE) in
// the image section DevDscr. Each chip's FlashDev source names its chip, so a
// deliverable built with another chip's record source fails to compile.
#pragma once

#include <initializer_list>

#include "catalogue/record.hpp"

// The section is allocated and executable, as hosts expect; the trailing "@"
// comments out the flags that the compiler appends after the name.
#define ORVEL_DEVDSCR_SECTION "DevDscr,\"ax\",%progbits @"

namespace frame {
constexpr bool chip_is_one_of(catalogue::Chip chip, std::initializer_list<catalogue::Chip> chips) {
    for (catalogue::Chip c : chips) {
        if (c == chip) return true;
    }
    return false;
}
}  // namespace frame

#define ORVEL_FLASH_DEVICE_OF_CHIPS(...)                                                       \
    static_assert(                                                                              \
        [] {                                                                                    \
            using enum catalogue::Chip;                                                         \
            return frame::chip_is_one_of(catalogue::deliverables::ORVEL_IMAGE_DELIVERABLE.chip,       \
                                         {__VA_ARGS__});                                        \
        }(),                                                                                    \
        "this record source serves other chips");                                              \
    extern "C" [[gnu::used, gnu::section(ORVEL_DEVDSCR_SECTION)]] constinit const struct      \
        FlashDevice FlashDevice = catalogue::record_of(catalogue::deliverables::ORVEL_IMAGE_DELIVERABLE)
