// SPDX-License-Identifier: Apache-2.0
// Every busy wait of the high-performance and mid-range drivers, on every
// chip at its slowest, reset and fastest clock, with a source the driver
// cannot decode and (where the driver counts at the clock it decodes) at a
// divided clock, lasts what it must in emulated time.
#include <gtest/gtest.h>

#include "target/sequencer_waits.hpp"
#include "wait_checks.hpp"

namespace {

using namespace orvel::testing;

class Waits : public ::testing::TestWithParam<orvel::target::WaitCase> {};

TEST_P(Waits, LastWhatTheyMustAtEveryClock) { check_wait(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryChipAndClock, Waits, ::testing::ValuesIn(orvel::target::sequencer_wait_cases()),
                         wait_name);

}  // namespace
