// SPDX-License-Identifier: Apache-2.0
// One flash array of a chip model: host memory that the core reads directly
// and that changes only through the erase and program rules of this class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/bus.hpp"

namespace orvel::chips {

class FlashArray {
public:
    static constexpr std::uint8_t erased = 0xFF;

    // A run of equal blocks from `offset` up to the next run (or the end).
    struct BlockRun {
        std::uint32_t offset;
        std::uint32_t size;
    };

    enum class Outcome { done, outside, not_block_start, not_erased };

    // No block runs: the array has no erasable blocks (a configuration area).
    // Throws std::invalid_argument for a layout that does not fit.
    FlashArray(std::string name, std::uint32_t base, std::uint32_t size, std::vector<BlockRun> blocks = {});

    std::string_view name() const { return name_; }
    std::uint32_t base() const { return base_; }
    std::uint32_t size() const { return size_; }
    std::uint64_t end() const { return std::uint64_t{base_} + size_; }
    bool contains(std::uint32_t address, std::uint32_t length = 1) const;

    // The whole 4 KiB pages around the array. Page bytes outside the array
    // read as erased and never change.
    emu::DirectMemory direct_memory() const;

    // Size of the block that starts at `address`; nothing when none starts there.
    std::optional<std::uint32_t> block_at(std::uint32_t address) const;

    bool is_erased(std::uint32_t address, std::uint32_t length) const;

    Outcome erase_block(std::uint32_t address);
    // Only onto erased bytes: a unit is programmed once between two erases.
    Outcome program(std::uint32_t address, std::span<const std::uint8_t> data);
    // Replaces the bytes whatever they hold (configuration areas rewrite whole units).
    Outcome overwrite(std::uint32_t address, std::span<const std::uint8_t> data);

    // Direct access for tests and tools; std::out_of_range outside the array.
    std::span<std::uint8_t> bytes(std::uint32_t address, std::uint32_t length);
    std::span<const std::uint8_t> bytes(std::uint32_t address, std::uint32_t length) const;

private:
    struct PageFree {
        void operator()(std::uint8_t* pages) const;
    };

    std::size_t checked_index(std::uint32_t address, std::uint32_t length) const;

    std::string name_;
    std::uint32_t base_;
    std::uint32_t size_;
    std::uint32_t page_base_;
    std::uint32_t page_bytes_;
    std::unique_ptr<std::uint8_t[], PageFree> pages_;
    std::vector<BlockRun> blocks_;
};

}  // namespace orvel::chips
