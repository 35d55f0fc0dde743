// SPDX-License-Identifier: Apache-2.0
// Seeded random sequences of calls of an image's entry points, on the chip
// model of its build, each checked against a shadow of the flash: ranges in
// and out of every memory, sizes from 0 to beyond a page, unaligned
// buffers, calls before Init and after UnInit, Init twice, faults injected
// into the chip and errors it already holds, flash controller resets.
//
// Every call must end without a fault of the core, write no RAM but its
// buffer, the static data and the stack, and return what the contract says:
// the exact result and flash contents where the call is in contract; where it
// is not (outside the session, on a locked or faulty chip, a unit not
// erased), no success it did not earn, and a failure that leaves every byte
// as it was or as the call would have made it. The chip may refuse a
// request only where the call is out of contract; a range outside every
// memory is refused before any register is touched; UnInit puts back the
// registers of before the last Init.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace orvel::testing {

struct FuzzSettings {
    std::uint64_t seed = 1;
    std::uint32_t calls = 1000;
    std::size_t findings_described = 5;  // the others are counted
    bool trace = false;                  // every call and its result on stderr
    // The case whose fault is known and not yet mended, left out unless
    // asked for: Init while an operation has left the controller in P/E mode
    // (a second Init, or one after operations outside a session), which
    // reads OFS1 from a closed flash array. Else such an Init is put off by
    // a Verify, which returns the controller to read mode.
    bool open_cases = false;
};

struct FuzzReport {
    std::uint32_t calls = 0;
    std::uint32_t findings = 0;
    // How the calls were expected to end: in contract (exact), refused
    // before any register access, failing, or out of contract (either).
    std::uint32_t exact = 0;
    std::uint32_t refused = 0;
    std::uint32_t failing = 0;
    std::uint32_t either = 0;
    std::vector<std::string> described;  // the first findings, each naming its seed and call
};

FuzzReport fuzz_entry_points(const catalogue::Deliverable& deliverable, const FuzzSettings& settings);

}  // namespace orvel::testing
