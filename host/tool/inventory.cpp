// SPDX-License-Identifier: Apache-2.0
#include "tool/inventory.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orvel::tool {

bool is_code_flash(const catalogue::Region& region) {
    return region.sectors.runs == catalogue::layouts::sequencer_code_flash.runs ||
           region.sectors.runs == catalogue::layouts::low_power_code_flash.runs;
}

std::vector<const catalogue::Deliverable*> deliverables_of(catalogue::Chip chip) {
    std::vector<const catalogue::Deliverable*> found;
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (d->chip == chip) found.push_back(d);
    }
    return found;
}

std::vector<Memory> memories_of(catalogue::Chip chip) {
    const auto deliverables = deliverables_of(chip);
    std::vector<Memory> memories;
    for (const catalogue::Deliverable* d : deliverables) {
        const catalogue::Region& r = *d->region;
        const std::uint64_t end = std::uint64_t{r.base} + r.size;
        const bool inside_another = std::any_of(deliverables.begin(), deliverables.end(), [&](const auto* other) {
            const catalogue::Region& o = *other->region;
            const std::uint64_t other_end = std::uint64_t{o.base} + o.size;
            const bool contains = o.base <= r.base && end <= other_end;
            const bool larger = o.size > r.size || (o.size == r.size && &o < &r);
            return &o != &r && contains && larger;
        });
        const bool listed = std::any_of(memories.begin(), memories.end(),
                                        [&](const Memory& m) { return m.base == r.base && m.size == r.size; });
        if (inside_another || listed) continue;
        std::string name = r.name_after_chip;
        if (!name.empty() && name.front() == ' ') name.erase(0, 1);
        std::string id;
        for (char c : name) {
            const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
            if (word) id += c;
            else if (!id.empty() && id.back() != '_') id += '_';
        }
        while (!id.empty() && id.back() == '_') id.pop_back();
        memories.push_back({name, id, r.base, r.size, is_code_flash(r)});
    }
    std::sort(memories.begin(), memories.end(), [](const Memory& a, const Memory& b) { return a.base < b.base; });
    return memories;
}

const catalogue::Deliverable* default_algorithm(catalogue::Chip chip) {
    const catalogue::Deliverable* best = nullptr;
    for (const catalogue::Deliverable* d : deliverables_of(chip)) {
        if (!is_code_flash(*d->region)) continue;
        if (best == nullptr || d->region->size > best->region->size ||
            (d->region->size == best->region->size && d->region->base < best->region->base))
            best = d;
    }
    return best;
}

bool first_for_its_memory(const catalogue::Deliverable& deliverable) {
    const catalogue::Region& r = *deliverable.region;
    const auto memories = memories_of(deliverable.chip);
    const bool is_memory = std::any_of(memories.begin(), memories.end(),
                                       [&](const Memory& m) { return m.base == r.base && m.size == r.size; });
    if (!is_memory) return false;
    for (const catalogue::Deliverable* d : deliverables_of(deliverable.chip)) {
        if (d->region->base == r.base && d->region->size == r.size) return d == &deliverable;
    }
    return false;
}

std::string sector_runs_text(const catalogue::Region& region) {
    std::string text;
    for (std::size_t i = 0; i < region.sectors.count; ++i) {
        const catalogue::SectorRun& run = region.sectors.runs[i];
        const std::uint64_t end = i + 1 < region.sectors.count ? region.sectors.runs[i + 1].offset : region.size;
        const std::uint64_t count = (end - run.offset + run.size - 1) / run.size;
        char part[48];
        std::snprintf(part, sizeof part, "%s0x%X x %llu", text.empty() ? "" : " + ", run.size,
                      static_cast<unsigned long long>(count));
        text += part;
    }
    return text;
}

}  // namespace orvel::tool
