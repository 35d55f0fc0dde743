// SPDX-License-Identifier: Apache-2.0
// The range check every entry point that takes an address makes before it
// touches the chip: the range must lie inside one of the memories the
// image's build serves (catalogue/memories.hpp). An address outside them
// would otherwise reach the flash controller through the address classes,
// which are wider than the memories, and alias onto a real block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalogue/memories.hpp"
#include "frame/status.hpp"

namespace frame {

// The memories of one build, as a table in the image's constants. Build is
// a type of an unnamed namespace (build_served.hpp) with a static constexpr
// catalogue::MemoryMap `memories`: the table then has internal linkage, so
// that it is reached PC-relative, never through a global offset table.
template <typename Build>
struct ServedMemories {
    struct Range {
        std::uint32_t base;
        std::uint32_t size;
    };
    // The memories' ranges, then one of size 0 that ends the table.
    struct Table {
        Range ranges[Build::memories.count + 1];
    };
    static constexpr Table table = [] {
        Table t{};
        for (std::size_t i = 0; i < Build::memories.count; ++i) {
            t.ranges[i] = {Build::memories.memories[i].base, Build::memories.memories[i].size};
        }
        return t;
    }();
    static_assert(sizeof(Range) == 8, "the check reads {base, size} word pairs");

    // success when the sz bytes from adr lie inside one memory; an empty
    // range must start inside one. A range that wraps past the top of the
    // address space lies in none. The check is one routine of the frame
    // (frame_memory_holds, image_frame.cpp) that keeps the argument
    // registers, so that asking costs an entry point a call and no more.
    [[nodiscard, gnu::always_inline]] static Status check(std::uint32_t adr, std::uint32_t sz) {
        register std::uint32_t r0 asm("r0") = adr;
        register std::uint32_t r1 asm("r1") = sz;
        register const Range* r3 asm("r3") = table.ranges;
        asm("bl frame_memory_holds" : "+r"(r3) : "r"(r0), "r"(r1) : "lr", "cc");
        return r3 == nullptr ? success : failure;
    }
};

}  // namespace frame
