// SPDX-License-Identifier: Apache-2.0
// Programming by address on a chip, as hosts do that pick the algorithm by
// the address of the data: the chip is one variant (the one its default
// algorithm, as the device pack marks it, runs on), and each of its memories
// is programmed by the image of that variant whose region it is.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "tool/firmware.hpp"

namespace orvel::tool {

struct ChipPlan {
    catalogue::Chip chip;
    // Whose chip model the run uses: the pack's default algorithm of the
    // chip, or the chip's first deliverable when it has no code flash image.
    const catalogue::Deliverable* variant;
    // One image per memory of that variant, the variant's own first, then in
    // address order; no two regions overlap.
    std::vector<const catalogue::Deliverable*> algorithms;
};

ChipPlan plan_for(catalogue::Chip chip);

// Whether both deliverables run on the same chip model (configuration-area
// images run on every variant of their chip).
bool same_chip_variant(const catalogue::Deliverable& a, const catalogue::Deliverable& b);

struct FirmwarePart {
    const catalogue::Deliverable* algorithm;
    Firmware firmware;
};

// The firmware cut by region, in the plan's order, parts without data
// left out. ToolError naming the first data no algorithm's region holds.
std::vector<FirmwarePart> split_by_region(const ChipPlan& plan, const Firmware& firmware);

}  // namespace orvel::tool
