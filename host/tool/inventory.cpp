// SPDX-License-Identifier: Apache-2.0
#include "tool/inventory.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "catalogue/features.hpp"
#include "image/flash_device.hpp"
#include "image/hex.hpp"

namespace orvel::tool {

// Turns the flat list of deliverables into what a pack needs for a chip: its memories, its devices
// by code flash size and the image to take by default. deliverables_of filters the catalogue and
// sets the order that later ties follow. memories_of folds the images' regions into memories, and
// pack_devices groups the images by size, folds each group and picks its startup memory. A region
// counts as code flash by its sector runs alone, not by name or address. No state is kept between
// calls, and the returned pointers refer to the catalogue's own entries.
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

namespace {

// Builds the id from the name: letters and digits stay, a run of other characters becomes one
// underscore, and none is left at either end. "2M Flash(dual upper side)" gives
// "2M_Flash_dual_upper_side", the closing bracket's underscore being popped at the end.
Memory memory_named(std::string name, std::uint32_t base, std::uint32_t size, bool code_flash) {
    std::string id;
    for (char c : name) {
        // isalnum is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (word) id += c;
        else if (!id.empty() && id.back() != '_') id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return {std::move(name), std::move(id), base, size, code_flash};
}

}  // namespace

std::vector<Memory> memories_of(catalogue::Chip chip) { return memories_of(deliverables_of(chip)); }

// Works on the list it is given, so pack_devices can fold only one device's images. A region
// another one covers is dropped, and the survivors are sorted by base.
std::vector<Memory> memories_of(const std::vector<const catalogue::Deliverable*>& deliverables) {
    std::vector<Memory> memories;
    for (const catalogue::Deliverable* d : deliverables) {
        const catalogue::Region& r = *d->region;
        // Summed in 64 bits: a region ending at the top of the address space, such as base
        // 0xFFF00000 with size 0x100000, would wrap to 0 in 32 bits and seem to lie inside others.
        const std::uint64_t end = std::uint64_t{r.base} + r.size;
        const bool inside_another = std::any_of(deliverables.begin(), deliverables.end(), [&](const auto* other) {
            const catalogue::Region& o = *other->region;
            const std::uint64_t other_end = std::uint64_t{o.base} + o.size;
            const bool contains = o.base <= r.base && end <= other_end;
            // Two separate Region objects with the same base and size contain each other. The
            // address comparison lets just one of them win, otherwise both would be dropped and
            // the memory lost.
            const bool larger = o.size > r.size || (o.size == r.size && &o < &r);
            return &o != &r && contains && larger;
        });
        // Several images can share one Region object, which the containment test skips as being
        // itself. This check keeps such a region from being added once per image.
        const bool listed = std::any_of(memories.begin(), memories.end(),
                                        [&](const Memory& m) { return m.base == r.base && m.size == r.size; });
        if (inside_another || listed) continue;
        std::string name = r.name_after_chip;
        if (!name.empty() && name.front() == ' ') name.erase(0, 1);
        memories.push_back(memory_named(std::move(name), r.base, r.size, is_code_flash(r)));
    }
    std::sort(memories.begin(), memories.end(), [](const Memory& a, const Memory& b) { return a.base < b.base; });
    return memories;
}

// Whole multiples of 1 MiB are written in M, other sizes in K: 0x200000 gives "2M", 0x180000 gives
// "1536K" and 0x80000 gives "512K". A remainder below 1 KiB is cut off.
std::string size_suffix(std::uint32_t bytes) {
    return bytes >= 0x100000 && bytes % 0x100000 == 0 ? std::to_string(bytes >> 20) + "M"
                                                       : std::to_string(bytes >> 10) + "K";
}

std::vector<PackDevice> pack_devices(catalogue::Chip chip) {
    const auto deliverables = deliverables_of(chip);
    // An ordered map, so the devices come out in ascending size without a sort.
    std::map<std::uint32_t, std::vector<const catalogue::Deliverable*>> by_size;
    std::vector<const catalogue::Deliverable*> sizeless;
    for (const catalogue::Deliverable* d : deliverables) {
        const std::uint32_t size = catalogue::code_flash_size(d->build);
        if (size == 0) sizeless.push_back(d);
        else by_size[size].push_back(d);
    }
    const std::string chip_name = catalogue::chip_info(chip).name;
    std::vector<PackDevice> devices;
    // With at most one size there is nothing to tell variants apart by, so the device keeps the
    // plain chip name and takes all the images.
    if (by_size.size() <= 1) {
        devices.push_back({chip_name, by_size.empty() ? 0 : by_size.begin()->first, {}, deliverables, {}, nullptr});
    } else {
        for (const auto& [size, sized] : by_size) {
            PackDevice device{chip_name + "_" + size_suffix(size), size, {}, {}, {}, nullptr};
            for (const catalogue::Deliverable* d : deliverables) {
                // Goes through the full list again rather than the size's own group, so that
                // images made for no size join each variant and catalogue order is kept.
                if (catalogue::code_flash_size(d->build) == 0 || catalogue::code_flash_size(d->build) == size)
                    device.algorithms.push_back(d);
            }
            devices.push_back(std::move(device));
        }
    }
    for (PackDevice& device : devices) {
        device.memories = memories_of(device.algorithms);
        const bool served = std::any_of(device.memories.begin(), device.memories.end(),
                                        [](const Memory& m) { return m.code_flash; });
        // A nonzero size comes from at least one image in the list, so front() below has an
        // element to return.
        if (!served && device.code_flash_size != 0) {
            // No image serves the code flash, but the builds say how large it is and
            // whether it runs as two halves (Melko).
            const catalogue::Driver driver = device.algorithms.front()->build.driver;
            const catalogue::CodeFlashMap map = catalogue::code_flash_map(driver);
            const std::uint32_t size = device.code_flash_size;
            // Sizes from 1 MiB go through size_suffix and smaller ones get "KB", so the names read
            // "2M Flash" but "512KB Flash".
            const std::string words = size >= 0x100000 ? size_suffix(size) : std::to_string(size >> 10) + "KB";
            device.memories.push_back(memory_named(words + " Flash", map.base, size, true));
            const bool dual = std::any_of(device.algorithms.begin(), device.algorithms.end(),
                                          [](const auto* d) { return catalogue::dual_bank(d->build); });
            // The upper half is a memory of its own at its own base, with half the size: for a 2M
            // device it covers 0x100000 bytes, though its name still carries the full "2M".
            if (dual && map.upper_half_base != 0)
                device.memories.push_back(memory_named(words + " Flash(dual upper side)", map.upper_half_base, size / 2, true));
            // The entries just appended may lie below the others. Sorting has to come before the
            // startup search, which stores an index into this list.
            std::sort(device.memories.begin(), device.memories.end(),
                      [](const Memory& a, const Memory& b) { return a.base < b.base; });
        }
        for (std::size_t i = 0; i < device.memories.size(); ++i) {
            const Memory& m = device.memories[i];
            if (!m.code_flash) continue;
            // Strictly larger, so among equal sizes the one at the lowest address stays.
            if (!device.startup || m.size > device.memories[*device.startup].size) device.startup = i;
        }
        if (device.startup) {
            const Memory& m = device.memories[*device.startup];
            for (const catalogue::Deliverable* d : device.algorithms) {
                // An exact match on base and size, first in catalogue order. Where no region
                // matches, as for a memory derived from the builds alone, the pointer stays null.
                if (d->region->base == m.base && d->region->size == m.size) {
                    device.default_algorithm = d;
                    break;
                }
            }
        }
    }
    return devices;
}

// Picks by size, then by lower base, then by catalogue order, since a full tie does not replace
// the earlier image. Unlike pack_devices it looks at the whole chip, not at one size variant.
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
    // A region folded into a larger one is no memory of its own, so its images are first for
    // nothing.
    if (!is_memory) return false;
    for (const catalogue::Deliverable* d : deliverables_of(deliverable.chip)) {
        // Compares addresses, so the argument has to be the catalogue's own object; a copy with
        // equal fields would give false.
        if (d->region->base == r.base && d->region->size == r.size) return d == &deliverable;
    }
    return false;
}

// The runs add up to the region's size: 0x2000 x 8 is 0x10000 and 0x8000 x 30 is 0xF0000, together
// 0x100000 or 1M.
std::string sector_runs_text(const catalogue::Region& region) {
    std::string text;
    for (const image::SectorRunSpan& run : image::sector_run_spans(region.sectors, region.base, region.size)) {
        text += (text.empty() ? "" : " + ") + hex(run.sector_size, 1) + " x " + std::to_string(run.sector_count());
    }
    return text;
}

}  // namespace orvel::tool
