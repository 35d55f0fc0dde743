// SPDX-License-Identifier: Apache-2.0
// The table of single mutants that the mutation check applies to the driver
// and frame sources, one at a time: its text format, and where each mutant
// falls in its source file.
//
// The format, one entry after another, blank lines between entries:
//   # a comment
//   file: drivers/low_power/FlashPrg.cpp     (holds for the entries below it)
//   - the original text, one line of it per "-" line
//   + the mutant's text, one line per "+" line (no "+" line: deleted)
//   equivalent: why the mutant cannot change what the image does
// One space after the marker is not part of the text. The original must
// occur exactly once in its file, else the entry is broken.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::mutation {

struct Mutant {
    std::string file;         // relative to the source tree
    std::string original;     // lines joined by '\n'
    std::string replacement;  // likewise; empty: the original is deleted
    std::optional<std::string> equivalent;  // the reason, when the table calls it equivalent
    unsigned table_line = 0;  // where the entry starts in the table
};

// A table that does not follow the format: the message names the line.
struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<Mutant> parse_table(std::string_view text);

// Where the original text lies in a file's contents, or why it cannot be
// placed (absent, or found more than once).
struct Placement {
    std::size_t offset = 0;
    unsigned line = 0;  // 1-based line of the offset
    std::string problem;  // empty when placed

    bool placed() const { return problem.empty(); }
};

Placement place(const Mutant& mutant, std::string_view contents);

// The contents with the mutant applied at its placement.
std::string apply(const Mutant& mutant, const Placement& at, std::string_view contents);

// One line for people: the original and the mutant, each line trimmed.
std::string one_line(std::string_view text);

}  // namespace orvel::mutation
