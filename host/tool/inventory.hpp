// SPDX-License-Identifier: Apache-2.0
// The catalogue seen per chip, as device packs and target descriptions
// describe it: the chip's memories and the images that program them.
#pragma once

#include <cstdint>
#include <optional>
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
std::vector<Memory> memories_of(const std::vector<const catalogue::Deliverable*>& deliverables);

std::vector<const catalogue::Deliverable*> deliverables_of(catalogue::Chip chip);

// The code flash image of the chip that covers its largest code flash
// memory from its base (the pack's default algorithm); nullptr when the
// chip has no code flash image.
const catalogue::Deliverable* default_algorithm(catalogue::Chip chip);

// Whether the image is the first of its chip that covers one of the chip's
// memories exactly: the one a host takes for that memory by default.
bool first_for_its_memory(const catalogue::Deliverable& deliverable);

bool is_code_flash(const catalogue::Region& region);

// "1M", "512K": a code flash size as the deliverables' names write it.
std::string size_suffix(std::uint32_t bytes);

// One device as the pack lists it: a chip made in one code flash size (or
// with no image made for a size), or one code flash size of a chip made in
// several, a variant of the chip named after its size build ("Hadro_1M").
struct PackDevice {
    std::string name;
    std::uint32_t code_flash_size = 0;  // the size its builds are made for; 0 when none
    // Its images' regions folded as memories_of does, and the code flash its
    // builds are made for where no image serves it (Melko), in address order.
    std::vector<Memory> memories;
    std::vector<const catalogue::Deliverable*> algorithms;  // catalogue order
    std::optional<std::size_t> startup;                     // the largest code flash memory, where the reset vector goes
    const catalogue::Deliverable* default_algorithm = nullptr;  // the first image whose region is that memory
};

// The chip's devices in ascending code flash size: one per size its builds
// are made for when there are several, each with the images of its size and
// those made for no size; otherwise one, named after the chip, with all.
std::vector<PackDevice> pack_devices(catalogue::Chip chip);

// "0x2000 x 8 + 0x8000 x 30": the sector runs of a region with their counts.
std::string sector_runs_text(const catalogue::Region& region);

}  // namespace orvel::tool
