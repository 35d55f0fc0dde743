// SPDX-License-Identifier: Apache-2.0
#include "tool/flash_state.hpp"

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "tool/firmware.hpp"
#include "tool/names.hpp"

namespace orvel::tool {
namespace {

constexpr std::string_view magic = "orvel-flm flash state 1";
// Bounds what is kept from a file with no line breaks. A line of exactly 4096 characters still
// passes; one more is an error.
constexpr std::size_t longest_line = 4096;

// One header line without its '\n'; ToolError when there is none.
std::string header_line(std::istream& in, const char* what) {
    std::string line;
    while (true) {
        // Read a byte at a time so that the stream stops right behind the '\n': what follows the
        // header belongs to the chip model and must not be consumed.
        const int c = in.get();
        if (c == std::istream::traits_type::eof())
            throw ToolError(std::string("not a flash state file: it ends before ") + what);
        if (c == '\n') return line;
        if (line.size() == longest_line) throw ToolError(std::string("not a flash state file: ") + what + " is too long");
        line += static_cast<char>(c);
    }
}

std::string after(const std::string& line, std::string_view key, const char* what) {
    // The key must be followed by a space, so "chip Hadro" yields "Hadro", while "chip" alone and
    // "chips Hadro" are refused. The length test comes first and keeps the index within the line.
    if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ')
        throw ToolError(std::string("not a flash state file: no ") + what + " line");
    return line.substr(key.size() + 1);
}

}  // namespace

// Must mirror read_flash_state_header line by line. The empty line marks where the text ends and
// the model's contents begin.
void write_flash_state(std::ostream& out, const chips::ChipModel& chip, const FlashStateHeader& header) {
    out << magic << "\nchip " << header.chip << "\ndeliverables";
    for (const std::string& d : header.deliverables) out << " " << d;
    out << "\n\n";
    chip.save_contents(out);
}

FlashStateHeader read_flash_state_header(std::istream& in) {
    // One character longer than the magic, to take in its '\n': a first line that merely begins
    // with the magic, such as one ending in "state 12", is refused.
    std::string first(magic.size() + 1, '\0');
    if (!in.read(first.data(), static_cast<std::streamsize>(first.size())) || first != std::string(magic) + "\n")
        throw ToolError("not a flash state file of this tool (it does not start with \"" + std::string(magic) + "\")");
    FlashStateHeader header;
    header.chip = after(header_line(in, "the chip line"), "chip", "chip");
    if (!find_chip(header.chip)) throw ToolError("flash state of an unknown chip \"" + header.chip + "\"");
    // The added space lets an empty list through: write_flash_state then writes just
    // "deliverables", which `after` would refuse without it.
    std::istringstream names(after(header_line(in, "the deliverables line") + " ", "deliverables", "deliverables"));
    for (std::string name; names >> name;) {
        const catalogue::Deliverable* d = find_deliverable(name);
        // Dereferencing find_chip relies on the check above having refused unknown chips. A
        // deliverable of another chip is refused even though its name exists.
        if (d == nullptr || d->chip != *find_chip(header.chip))
            throw ToolError("flash state names \"" + name + "\", which is no deliverable of " + header.chip);
        header.deliverables.push_back(d->name);
    }
    if (!header_line(in, "the end of the header").empty()) throw ToolError("not a flash state file: the header does not end");
    return header;
}

FlashStateHeader load_flash_state(const std::filesystem::path& path, chips::ChipModel& chip, catalogue::Chip expected) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path.string() + ": cannot be read");
    try {
        FlashStateHeader header = read_flash_state_header(in);
        const char* wanted = catalogue::chip_info(expected).name;
        // Compared before load_contents, so a file of the wrong chip never touches the model.
        if (*find_chip(header.chip) != expected) {
            // Builds the optional part of the message: for deliverables a and b it becomes "
            // (written by a, b", and the closing bracket is added below only when there were any.
            std::string by;
            for (const std::string& d : header.deliverables) by += (by.empty() ? " (written by " : ", ") + d;
            throw ToolError("holds the flash of " + header.chip + (by.empty() ? "" : by + ")") + ", not of " + wanted +
                            "; nothing was run");
        }
        // Continues from where the header reader left the stream. Standard exceptions thrown here
        // come out as a ToolError that names the file.
        chip.load_contents(in);
        return header;
    } catch (const ToolError& e) {
        throw ToolError(path.string() + ": " + e.what());
    } catch (const std::exception& e) {
        throw ToolError(path.string() + ": " + e.what());
    }
}

}  // namespace orvel::tool
