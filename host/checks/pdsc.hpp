// SPDX-License-Identifier: Apache-2.0
// A pack description (.pdsc) as a tool sees its devices: every device
// without variants, and every variant, with the memories and algorithms it
// has from its family, sub-family, device and variant levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/parse_result.hpp"

namespace orvel::checks {

struct PdscMemory {
    std::string name;    // its name, or its id in the older form (IROM1, IRAM1)
    std::string access;  // "rx", "rwx"; for the older form, what its id implies
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    bool startup = false;
    bool is_default = false;
    int line = 0;
    bool writable() const { return access.find('w') != std::string::npos; }
};

struct PdscAlgorithm {
    std::string file;  // path in the pack, with forward slashes
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> ram_start;  // RAMstart, RAMsize when given
    std::optional<std::uint64_t> ram_size;
    bool is_default = false;
    int line = 0;
};

struct PdscDevice {
    std::string name;  // the Dvariant of a variant, else the Dname
    std::vector<PdscMemory> memories;
    std::vector<PdscAlgorithm> algorithms;
};

struct Pdsc {
    std::string vendor;
    std::string name;
    std::string licence;         // the <license> file, empty when none is named
    std::string latest_version;  // of the first <release> (the newest)
    std::vector<PdscDevice> devices;
};

// Refused: text that is no well-formed XML, no <package>, or a number or
// a required attribute that cannot be read (with its line).
image::ParseResult<Pdsc> parse_pdsc(std::string_view text);

}  // namespace orvel::checks
