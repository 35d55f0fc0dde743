// SPDX-License-Identifier: Apache-2.0
#include "chips/flash_array.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "image/hex.hpp"

namespace orvel::chips {
namespace {

// Holds a flash array's bytes in host memory made of whole 4 KiB pages, so that the array can be
// handed out as direct memory even when its ends lie inside a page. The constructor rounds the
// range outwards and checks the block layout that erasing later relies on. Erase, program and
// overwrite first test the range and report failure as an Outcome, then reach the cells through
// bytes(), which throws std::out_of_range on a bad range.
constexpr std::uint64_t page = 0x1000;
constexpr std::align_val_t page_alignment{page};

// Memory from the aligned operator new[] must go back through the aligned operator delete[], which
// PageFree calls. Filling all pages makes the padding around the array read as erased.
std::uint8_t* allocate_pages(std::uint32_t bytes) {
    auto* pages = static_cast<std::uint8_t*>(::operator new[](bytes, page_alignment));
    std::fill_n(pages, bytes, FlashArray::erased);
    return pages;
}

}  // namespace

void FlashArray::PageFree::operator()(std::uint8_t* pages) const { ::operator delete[](pages, page_alignment); }

FlashArray::FlashArray(std::string name, std::uint32_t base, std::uint32_t size, std::vector<BlockRun> blocks)
    : name_(std::move(name)), base_(base), size_(size), blocks_(std::move(blocks)) {
    // Rounds the base down and the end up to a page. For base 0x1800 and size 0x1000, the pages
    // run from 0x1000 to 0x3000, so 0x2000 bytes are allocated.
    const std::uint64_t first_page = base / page * page;
    const std::uint64_t end_page = (end() + page - 1) / page * page;
    if (size == 0 || end_page > std::uint64_t{1} << 32)
        throw std::invalid_argument(name_ + ": an array must have bytes and lie below 4 GiB");
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        // A run reaches to the next run's offset, the last one to the array's end. Runs at 0 with
        // 0x2000-byte blocks and at 0x10000 with 0x8000-byte blocks tile an array of 0x20000. The
        // zero-size test must precede the modulo, which would otherwise divide by zero.
        const std::uint64_t run_end = i + 1 < blocks_.size() ? blocks_[i + 1].offset : size_;
        if ((i == 0 && blocks_[i].offset != 0) || blocks_[i].size == 0 || run_end <= blocks_[i].offset ||
            (run_end - blocks_[i].offset) % blocks_[i].size != 0)
            throw std::invalid_argument(name_ + ": block runs must start at 0 and tile the array");
    }
    page_base_ = static_cast<std::uint32_t>(first_page);
    page_bytes_ = static_cast<std::uint32_t>(end_page - first_page);
    pages_.reset(allocate_pages(page_bytes_));
}

bool FlashArray::contains(std::uint32_t address, std::uint32_t length) const {
    // The 64-bit sum cannot wrap: 0xFFFFFFF0 + 0x20 gives 0x100000010, not 0x10. A zero length is
    // accepted even at end() itself.
    return address >= base_ && std::uint64_t{address} + length <= end();
}

// Covers the padding as well as the array, and the pointer is valid only as long as pages_ keeps
// its memory.
emu::DirectMemory FlashArray::direct_memory() const { return {page_base_, page_bytes_, pages_.get()}; }

std::optional<std::uint32_t> FlashArray::block_at(std::uint32_t address) const {
    if (!contains(address)) return std::nullopt;
    const std::uint32_t offset = address - base_;
    // Searching backwards finds the last run starting at or below the offset, which relies on the
    // ascending order the constructor enforces. In the layout 0 / 0x2000, 0x10000 / 0x8000, offset
    // 0x18000 yields 0x8000, but 0x12000 yields nothing because it lies inside a block.
    const auto run = std::find_if(blocks_.rbegin(), blocks_.rend(),
                                  [offset](const BlockRun& r) { return r.offset <= offset; });
    if (run == blocks_.rend() || (offset - run->offset) % run->size != 0) return std::nullopt;
    return run->size;
}

bool FlashArray::is_erased(std::uint32_t address, std::uint32_t length) const {
    const auto range = bytes(address, length);
    // Eight bytes at a time: every program command asks this of its unit.
    constexpr std::uint64_t erased_word = ~std::uint64_t{0} / 0xFF * erased;
    // The tail shorter than eight bytes is left to all_of: 13 bytes make one word and five single
    // bytes. An empty range counts as erased.
    std::size_t at = 0;
    for (; at + 8 <= range.size(); at += 8) {
        std::uint64_t word = 0;
        // memcpy lets the word start at any address, where a cast pointer would need alignment.
        std::memcpy(&word, range.data() + at, sizeof word);
        if (word != erased_word) return false;
    }
    return std::all_of(range.begin() + static_cast<std::ptrdiff_t>(at), range.end(),
                       [](std::uint8_t b) { return b == erased; });
}

FlashArray::Outcome FlashArray::erase_block(std::uint32_t address) {
    if (!contains(address)) return Outcome::outside;
    const auto block = block_at(address);
    if (!block) return Outcome::not_block_start;
    const std::span<std::uint8_t> cells = bytes(address, *block);
    // std::fill and std::copy here and below, not their ranges forms: these
    // become memset and memmove, those a loop over the bytes.
    std::fill(cells.begin(), cells.end(), erased);
    return Outcome::done;
}

FlashArray::Outcome FlashArray::program(std::uint32_t address, std::span<const std::uint8_t> data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    if (!contains(address, length)) return Outcome::outside;
    // Must follow the contains() test, because is_erased() throws for a range outside the array.
    // Nothing is copied unless the whole range is erased.
    if (!is_erased(address, length)) return Outcome::not_erased;
    std::copy(data.begin(), data.end(), bytes(address, length).begin());
    return Outcome::done;
}

// Unlike program(), replaces bytes whatever they hold.
FlashArray::Outcome FlashArray::overwrite(std::uint32_t address, std::span<const std::uint8_t> data) {
    const auto length = static_cast<std::uint32_t>(data.size());
    if (!contains(address, length)) return Outcome::outside;
    std::copy(data.begin(), data.end(), bytes(address, length).begin());
    return Outcome::done;
}

std::size_t FlashArray::checked_index(std::uint32_t address, std::uint32_t length) const {
    if (!contains(address, length))
        throw std::out_of_range(name_ + ": " + hex(address) + " + " + hex(length, 1) + " lies outside " +
                                hex(base_) + " .. " + hex(static_cast<std::uint32_t>(end() - 1)));
    // Counts from the first page, not from base_, because pages_ starts there: with base 0x1800
    // the array's first byte has index 0x800.
    return address - page_base_;
}

std::span<std::uint8_t> FlashArray::bytes(std::uint32_t address, std::uint32_t length) {
    return {pages_.get() + checked_index(address, length), length};
}

std::span<const std::uint8_t> FlashArray::bytes(std::uint32_t address, std::uint32_t length) const {
    return {pages_.get() + checked_index(address, length), length};
}

}  // namespace orvel::chips
