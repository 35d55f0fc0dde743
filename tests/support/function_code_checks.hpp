// SPDX-License-Identifier: Apache-2.0
// Init and UnInit take a function code that the images ignore: for the image
// tests of every driver, no code a host may pass changes their results.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "image_calls.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

// Init and UnInit return 0, whatever the function code, each on a fresh rig.
inline void check_function_code_ignored(const std::function<std::unique_ptr<target::Rig>()>& make_rig) {
    for (std::uint32_t fnc : {0u, FNC_ERASE, FNC_PROGRAM, FNC_VERIFY, 0xFFFFFFFFu}) {
        const auto rig = make_rig();
        EXPECT_TRUE(returned(rig->init(main_oscillator_hz, fnc), 0)) << fnc;
        EXPECT_TRUE(returned(rig->uninit(fnc), 0)) << fnc;
    }
}

// On a rig whose Init fails: it fails whatever the function code, and UnInit
// still returns 0.
inline void check_failing_init_whatever_function_code(target::Rig& failing) {
    for (std::uint32_t fnc : {FNC_ERASE, FNC_VERIFY}) {
        EXPECT_TRUE(returned(failing.init(main_oscillator_hz, fnc), 1)) << fnc;
        EXPECT_TRUE(returned(failing.uninit(fnc), 0)) << fnc;
    }
}

}  // namespace orvel::testing
