// SPDX-License-Identifier: Apache-2.0
// A fixed map from register addresses to small values, for the dispatch of
// every register access: a lookup is one multiplication, one shift and one
// compact slot, whatever the addresses. The multiplier is chosen when the map
// is built, so that no two addresses share a slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvel::chips {

template <typename Value>
class AddressMap {
public:
    // Holds nothing: one empty slot, which every address finds.
    AddressMap() : slots_(1) {}

    // A later entry for an address already given replaces the earlier one.
    explicit AddressMap(const std::vector<std::pair<std::uint32_t, Value>>& entries) {
        std::vector<std::pair<std::uint32_t, Value>> distinct;
        for (const auto& entry : entries) {
            bool replaced = false;
            for (auto& kept : distinct) {
                if (kept.first == entry.first) {
                    kept.second = entry.second;
                    replaced = true;
                }
            }
            if (!replaced) distinct.push_back(entry);
        }
        unsigned bits = 1;
        while ((std::size_t{1} << bits) < 2 * distinct.size()) ++bits;
        for (; bits <= kMostBits; ++bits) {
            std::uint32_t multiplier = kFirstMultiplier;
            for (unsigned attempt = 0; attempt < kAttemptsPerSize; ++attempt, multiplier += kMultiplierStep) {
                if (fill(distinct, bits, multiplier)) return;
            }
        }
        throw std::logic_error("register addresses that no multiplier separates");
    }

    // The value of the address, or nullptr when the map has none for it.
    const Value* find(std::uint32_t address) const {
        const Slot& slot = slots_[slot_of(address)];
        return slot.used && slot.address == address ? &slot.value : nullptr;
    }
    // The value of the address, or `none`.
    Value find_or(std::uint32_t address, Value none) const {
        const Slot& slot = slots_[slot_of(address)];
        return slot.used && slot.address == address ? slot.value : none;
    }

private:
    struct Slot {
        std::uint32_t address = 0;
        bool used = false;
        Value value{};
    };

    static constexpr unsigned kMostBits = 16;
    static constexpr unsigned kAttemptsPerSize = 4096;
    static constexpr std::uint32_t kFirstMultiplier = 0x9E3779B1u;  // odd, its bits well mixed
    static constexpr std::uint32_t kMultiplierStep = 0x6A09E666u;   // even: every multiplier stays odd

    std::size_t slot_of(std::uint32_t address) const { return (address * multiplier_) >> shift_; }

    bool fill(const std::vector<std::pair<std::uint32_t, Value>>& entries, unsigned bits, std::uint32_t multiplier) {
        slots_.assign(std::size_t{1} << bits, Slot{});
        multiplier_ = multiplier;
        shift_ = 32 - bits;
        for (const auto& [address, value] : entries) {
            Slot& slot = slots_[slot_of(address)];
            if (slot.used) return false;
            slot = Slot{address, true, value};
        }
        return true;
    }

    std::vector<Slot> slots_;  // never empty
    std::uint32_t multiplier_ = 0;
    unsigned shift_ = 31;
};

}  // namespace orvel::chips
