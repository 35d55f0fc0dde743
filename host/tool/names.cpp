// SPDX-License-Identifier: Apache-2.0
#include "tool/names.hpp"

#include <algorithm>
#include <cctype>

#include "tool/in_words.hpp"

namespace orvel::tool {
namespace {

// Resolves typed names against the catalogue by a linear scan that ignores case, and ranks near
// misses. The two finders return the first match or an empty result. did_you_mean formats what
// nearest_names picks, and nearest_names scores chips and deliverables with distance. No state is
// kept between calls.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The size test comes first because std::equal is given no end for b and would otherwise read past
// it.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Levenshtein distance, case folded.
std::size_t distance(std::string_view a, std::string_view b) {
    // One row is enough: after pass i, row[j] is the distance from the first i characters of a to
    // the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value at j - 1, which the update of row[j - 1] has already
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const catalogue::Deliverable* find_deliverable(std::string_view name) {
    for (const catalogue::Deliverable* d : catalogue::all) {
        if (same_ignoring_case(d->name, name)) return d;
    }
    return nullptr;
}

std::optional<catalogue::Chip> find_chip(std::string_view name) {
    for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
        if (same_ignoring_case(chip.name, name)) return chip.chip;
    }
    return std::nullopt;
}

std::vector<std::string> nearest_names(std::string_view word) {
    std::vector<std::pair<std::size_t, std::string>> scored;
    const auto consider = [&](std::string_view name) {
        const std::size_t d = distance(word, name);
        // Near: a few edits, or the word as the start of the name ("Hadro_1" for "Hadro_1M").
        const bool prefix = word.size() >= 3 && name.size() > word.size() && same_ignoring_case(name.substr(0, word.size()), word);
        // Up to 11 characters allow 2 edits, 12 allow 3. "Hadro" is 3 edits from "Hadro_1M", so
        // only the prefix rule admits it, with score 1.
        if (d <= std::max<std::size_t>(2, word.size() / 4) || prefix) scored.emplace_back(prefix ? std::min<std::size_t>(d, 1) : d, name);
    };
    for (const catalogue::ChipInfo& chip : catalogue::chip_infos) consider(chip.name);
    for (const catalogue::Deliverable* d : catalogue::all) consider(d->name);
    // Stable, so equal scores keep catalogue order, chips before deliverables.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [score, name] : scored) {
        if (names.size() == 3) break;
        names.push_back(name);
    }
    return names;
}

std::string did_you_mean(std::string_view word) {
    const auto names = nearest_names(word);
    if (names.empty()) return "";
    return " (did you mean " + in_words(names, " or ") + "?)";
}

}  // namespace orvel::tool
