// SPDX-License-Identifier: Apache-2.0
// A list in words: "a", "a or b", "a, b or c".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::tool {

// The items joined by commas, the last by `last_joint` (" or ", " and ").
template <typename Items>
std::string in_words(const Items& items, std::string_view last_joint) {
    std::string text;
    const std::size_t count = std::size(items);
    std::size_t i = 0;
    for (const auto& item : items) {
        if (i > 0) text += i + 1 == count ? last_joint : std::string_view(", ");
        text += item;
        ++i;
    }
    return text;
}

}  // namespace orvel::tool
