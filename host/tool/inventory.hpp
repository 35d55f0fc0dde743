// SPDX-License-Identifier: Apache-2.0
// The catalogue seen per chip, as device packs and target descriptions
// describe it: the chip's memories and the images that program them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"

namespace orvel::tool {

struct Memory {
    std::string name;  // the region's device name without the chip name ("2M Flash", "12KB DataFlash")
    std::string id;    // the name as an identifier ("2M_Flash", "12KB_DataFlash")
    std::uint32_t base;
    std::uint32_t size;
    bool code_flash;  // sectors of the code flash layouts
};

// The regions of the chip's deliverables, each region that lies inside
// another folded into it (a 1M region into the 2M one, a dual half into the
// linear whole), in address order.
std::vector<Memory> memories_of(catalogue::Chip chip);

std::vector<const catalogue::Deliverable*> deliverables_of(catalogue::Chip chip);

// The code flash image of the chip that covers its largest code flash
// memory from its base (the pack's default algorithm); nullptr when the
// chip has no code flash image.
const catalogue::Deliverable* default_algorithm(catalogue::Chip chip);

// Whether the image is the first of its chip that covers one of the chip's
// memories exactly: the one a host takes for that memory by default.
bool first_for_its_memory(const catalogue::Deliverable& deliverable);

bool is_code_flash(const catalogue::Region& region);

// "0x2000 x 8 + 0x8000 x 30": the sector runs of a region with their counts.
std::string sector_runs_text(const catalogue::Region& region);

}  // namespace orvel::tool
