// SPDX-License-Identifier: Apache-2.0
// The state file of --flash-in and --flash-out: the flash of an emulated
// chip between runs. A short text header names the chip and the
// deliverables that wrote it; the chip model's own contents follow. A state
// file is loaded only onto the chip it names.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/chip_model.hpp"

namespace orvel::tool {

struct FlashStateHeader {
    std::string chip;                       // "Hadro"
    std::vector<std::string> deliverables;  // that have run on it, first one first
};

void write_flash_state(std::ostream& out, const chips::ChipModel& chip, const FlashStateHeader& header);

// Reads the header and leaves the stream at the chip contents; ToolError
// for anything that is not a header of this format.
FlashStateHeader read_flash_state_header(std::istream& in);

// Loads the file onto `chip`, which is a model of `expected`; ToolError
// (and the chip unchanged) for a file of another chip or one the model
// refuses.
FlashStateHeader load_flash_state(const std::filesystem::path& path, chips::ChipModel& chip, catalogue::Chip expected);

}  // namespace orvel::tool
