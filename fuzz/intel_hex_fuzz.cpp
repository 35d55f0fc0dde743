// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the Intel HEX reader on arbitrary bytes.
#include "firmware_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvel::fuzz::check_reader(data, size, [](std::span<const std::uint8_t> file) { return orvel::tool::parse_intel_hex(file); });
    return 0;
}
