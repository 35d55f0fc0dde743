// SPDX-License-Identifier: Apache-2.0
#include "mutant_table.hpp"

#include <algorithm>

namespace orvel::mutation {
namespace {

// The text after a one-character marker and its optional space.
std::string_view after_marker(std::string_view line) {
    // The line must not be empty, since remove_prefix on an empty view is undefined; parse_table
    // has already matched its first character. Only one space goes, so "-     first();" keeps four
    // spaces of indentation.
    line.remove_prefix(1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return line;
}

// The caller says whether this is the first line, because empty text does not prove it: a bare "-"
// followed by "- x" has to give "\nx", not "x".
void append_line(std::string& text, std::string_view line, bool first) {
    if (!first) text += '\n';
    text += line;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// Reads line by line and keeps at most one entry open. A blank line, a "file:" line or the end of
// the text closes it and moves it into the table; the first broken rule throws.
std::vector<Mutant> parse_table(std::string_view text) {
    std::vector<Mutant> table;
    std::string file;
    std::optional<Mutant> entry;
    unsigned originals = 0;
    unsigned replacements = 0;
    unsigned number = 0;

    // The counter is captured by reference, so the message names the line being read when the rule
    // breaks.
    const auto fail = [&number](const std::string& why) {
        throw TableError("mutant table line " + std::to_string(number) + ": " + why);
    };
    const auto close_entry = [&] {
        if (!entry) return;
        if (originals == 0) fail("an entry without its original (\"-\" lines)");
        table.push_back(std::move(*entry));
        // Moving the value out leaves the optional engaged; without the reset the next "-" line
        // would join the old entry instead of opening a new one.
        entry.reset();
    };

    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its '\n'. npos + 1 wraps to 0, which would remove nothing and
        // loop forever, so that case drops the whole rest.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;

        // Blank lines are sorted out first, which is what lets the branches below call front().
        if (trimmed(line).empty()) {
            close_entry();
        } else if (line.front() == '#') {
            // A comment does not close the open entry, so it may stand between its lines.
            continue;
        } else if (line.starts_with("file:")) {
            close_entry();
            file = trimmed(line.substr(5));
        } else if (line.front() == '-' || line.front() == '+' || line.starts_with("equivalent:")) {
            if (!entry) {
                if (line.front() != '-') fail("an entry starts with its original (\"-\" lines)");
                if (file.empty()) fail("no \"file:\" line before the first entry");
                entry = Mutant{.file = file, .original = {}, .replacement = {}, .equivalent = {}, .table_line = number};
                originals = replacements = 0;
            }
            if (line.front() == '-') {
                // The order within an entry is fixed: original, replacement, reason.
                if (replacements != 0 || entry->equivalent) fail("an original line after the mutant's lines");
                append_line(entry->original, after_marker(line), originals++ == 0);
            } else if (line.front() == '+') {
                if (entry->equivalent) fail("a mutant line after the reason");
                append_line(entry->replacement, after_marker(line), replacements++ == 0);
            } else {
                const std::string_view reason = trimmed(line.substr(11));
                if (reason.empty()) fail("\"equivalent:\" without a reason");
                entry->equivalent = std::string(reason);
            }
        } else {
            fail("not part of the format: " + std::string(line));
        }
    }
    // The last entry needs no blank line after it.
    close_entry();
    return table;
}

Placement place(const Mutant& mutant, std::string_view contents) {
    // find() would report an empty text at offset 0, so it is refused before the search.
    if (mutant.original.empty()) return {.problem = "the original text is empty"};
    const std::size_t at = contents.find(mutant.original);
    if (at == std::string_view::npos) return {.problem = "the original text is not in " + mutant.file};
    // Searching from at + 1 also catches overlapping occurrences: "aa" in "aaa" lies at 0 and at 1
    // and is refused.
    if (contents.find(mutant.original, at + 1) != std::string_view::npos) {
        return {.problem = "the original text occurs more than once in " + mutant.file};
    }
    const auto line = static_cast<unsigned>(std::count(contents.begin(), contents.begin() + static_cast<long>(at), '\n'));
    return {.offset = at, .line = line + 1, .problem = {}};
}

// Expects a successful placement made from these same contents. With an empty replacement only the
// original's text goes; the newline after it stays.
std::string apply(const Mutant& mutant, const Placement& at, std::string_view contents) {
    std::string mutated(contents.substr(0, at.offset));
    mutated += mutant.replacement;
    mutated += contents.substr(at.offset + mutant.original.size());
    return mutated;
}

std::string one_line(std::string_view text) {
    std::string line;
    bool first = true;
    while (true) {
        const auto end = text.find('\n');
        const std::string_view part = trimmed(text.substr(0, end));
        if (!part.empty()) {
            if (!first) line += " / ";
            line += part;
            first = false;
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return line.empty() ? "(nothing)" : line;
}

}  // namespace orvel::mutation
