// SPDX-License-Identifier: Apache-2.0
// The image tests' check of a driver's busy wait in emulated time: on the
// case's chip, at its clock, Init makes the wait, which lasts at least what
// it must and, at the chip's fastest clock or a divided clock the driver
// decodes (where one pass is short against the wait), no more than three
// times that;
// Init and UnInit succeed and the chip sees no violation.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "image_calls.hpp"
#include "target/waits.hpp"

namespace orvel::testing {

inline void check_wait(const target::WaitCase& wait) {
    SCOPED_TRACE(std::string(wait.deliverable->name) + ", " + wait.site.name + ", " + wait.clock);
    const target::WaitRun run = target::run_wait(wait, ORVEL_FLASH_DIR);
    EXPECT_TRUE(returned(run.init, 0));
    EXPECT_TRUE(returned(run.uninit, 0));
    EXPECT_EQ(run.violations, std::vector<std::string>{});
    const auto shortest = run.shortest();
    ASSERT_TRUE(shortest.has_value()) << "Init made no such wait";
    EXPECT_GE(*shortest, wait.site.asked) << "lasted " << emu::format_time(*shortest) << " of "
                                          << emu::format_time(wait.site.asked);
    const bool counted_closely = wait.setting == target::ClockSetting::fastest ||
                                 wait.setting == target::ClockSetting::unknown ||
                                 wait.setting == target::ClockSetting::divided;
    if (counted_closely) {
        EXPECT_LE(*shortest, 3 * wait.site.asked) << "lasted " << emu::format_time(*shortest);
    }
}

// "Hadro_1M_InitMOCOstartup_fastest", for gtest parameter names.
inline std::string wait_name(const ::testing::TestParamInfo<target::WaitCase>& info) {
    std::string name = std::string(info.param.deliverable->name) + "_";
    for (char c : info.param.site.name)
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
    return name + "_" + std::string(target::setting_name(info.param.setting));
}

}  // namespace orvel::testing
