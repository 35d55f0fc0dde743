// SPDX-License-Identifier: Apache-2.0
#include "tool/chip_plan.hpp"

#include <algorithm>

#include "chips/for_deliverable.hpp"
#include "image/hex.hpp"
#include "tool/inventory.hpp"

namespace orvel::tool {
namespace {

// Chooses which of a chip's algorithms can work together and shares a firmware out among them.
// plan_for starts from one deliverable, the variant, and adds those that suit the same chip set-up
// and whose regions are still free. split_by_region then cuts the firmware along the plan's
// regions and throws if a byte is left over. Region ends are 64-bit, so a region that reaches the
// top of the 32-bit address space does not wrap to 0.
std::uint64_t end_of(const catalogue::Region& r) { return std::uint64_t{r.base} + r.size; }

// Ends are exclusive: a region from 0 of size 0x1000 does not overlap one that starts at 0x1000.
bool overlap(const catalogue::Region& a, const catalogue::Region& b) {
    return a.base < end_of(b) && b.base < end_of(a);
}

}  // namespace

bool same_chip_variant(const catalogue::Deliverable& a, const catalogue::Deliverable& b) {
    if (a.chip != b.chip) return false;
    // A configuration area fits every variant of its chip. The relation is therefore not
    // transitive: two builds can both match it and still differ from each other.
    if (catalogue::is_configuration_area(*a.region) || catalogue::is_configuration_area(*b.region)) return true;
    if (a.build.high_performance != nullptr && b.build.high_performance != nullptr) {
        const auto x = chips::hp_chip_config(*a.build.high_performance);
        const auto y = chips::hp_chip_config(*b.build.high_performance);
        return x.code_flash_size == y.code_flash_size && x.bank_mode == y.bank_mode;
    }
    if (a.build.mid_range != nullptr && b.build.mid_range != nullptr) {
        const auto x = chips::mr_chip_config(*a.build.mid_range);
        const auto y = chips::mr_chip_config(*b.build.mid_range);
        return x.kind == y.kind && x.code_flash_size == y.code_flash_size && x.bank_mode == y.bank_mode;
    }
    if (a.build.low_power != nullptr && b.build.low_power != nullptr) {
        const auto x = chips::lp_chip_config(*a.build.low_power);
        const auto y = chips::lp_chip_config(*b.build.low_power);
        return x.variant == y.variant && x.code_flash_size == y.code_flash_size && x.data_flash_size == y.data_flash_size;
    }
    // Builds of different drivers end here.
    return false;
}

ChipPlan plan_for(catalogue::Chip chip) {
    const auto candidates = deliverables_of(chip);
    const catalogue::Deliverable* variant = default_algorithm(chip);
    // Without a default algorithm the first candidate sets the variant, so the chip must have at
    // least one deliverable.
    if (variant == nullptr) variant = candidates.front();
    ChipPlan plan{chip, variant, {variant}};
    for (const catalogue::Deliverable* d : candidates) {
        if (!same_chip_variant(*d, *variant)) continue;
        // The first to claim an address range keeps it, so the order of the candidates decides
        // between overlapping ones. The variant is in the plan already, and its own region keeps
        // it from being added twice.
        const bool taken = std::any_of(plan.algorithms.begin(), plan.algorithms.end(),
                                       [&](const auto* chosen) { return overlap(*chosen->region, *d->region); });
        if (!taken) plan.algorithms.push_back(d);
    }
    // The variant stays in front; only the algorithms after it are sorted by address.
    std::sort(plan.algorithms.begin() + 1, plan.algorithms.end(),
              [](const auto* a, const auto* b) { return a->region->base < b->region->base; });
    return plan;
}

std::vector<FirmwarePart> split_by_region(const ChipPlan& plan, const Firmware& firmware) {
    std::vector<FirmwarePart> parts;
    std::uint64_t covered = 0;
    for (const catalogue::Deliverable* d : plan.algorithms) {
        Firmware part = firmware.slice(d->region->base, end_of(*d->region));
        covered += part.size();
        if (!part.chunks.empty()) parts.push_back({d, std::move(part)});
    }
    // The regions of a plan do not overlap, so no byte is counted twice and equal sums mean that
    // every byte found a region.
    if (covered == firmware.size()) return parts;
    // Name the first byte that no region holds.
    for (const Chunk& c : firmware.chunks) {
        for (std::uint64_t at = c.address; at < c.end();) {
            const auto holder = std::find_if(plan.algorithms.begin(), plan.algorithms.end(), [&](const auto* d) {
                return d->region->base <= at && at < end_of(*d->region);
            });
            if (holder == plan.algorithms.end()) {
                std::string regions;
                for (const catalogue::Deliverable* d : plan.algorithms)
                    regions += (regions.empty() ? "" : ", ") + std::string(d->name) + " " + hex(d->region->base, 1) +
                               "+" + hex(d->region->size, 1);
                throw ToolError("firmware: data at " + hex(at, 1) + " lies in no memory of " + plan.variant->chip_name +
                                " as its default algorithm " + plan.variant->name + " sets it up (" + regions +
                                "); nothing was run");
            }
            // Jumps to the end of the region instead of stepping by bytes. With one region from 0
            // to 0x2000 and a chunk from 0 to 0x3000, the second look is at 0x2000, which is the
            // address reported.
            at = end_of(*(*holder)->region);
        }
    }
    return parts;
}

}  // namespace orvel::tool
