// SPDX-License-Identifier: Apache-2.0
// Every include between folders points down the layering: the tool and the
// other host programs over the host libraries, over the chip models, over
// the emulator, over the image reader, over the images' own code (drivers and
// record sources), over the frame, over the catalogue. Folders of one layer
// include each other only inside the drivers and inside the chip models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;  // relative to the source tree; a file belongs to the longest match
    int rank;            // may include only lower ranks (and its own folder)
    const char* group;   // folders of one group may include each other at the same rank
};

constexpr Layer layers[] = {
    {"catalogue", 0, "catalogue"},
    {"frame", 1, "frame"},
    {"drivers", 2, "images"},
    {"devices", 2, "images"},
    {"host/image", 3, "image reader"},
    {"host/emulator", 4, "emulator"},
    {"host/chips", 5, "chip models"},
    {"host/target", 6, "host libraries"},
    {"host/checks", 6, "host libraries"},
    {"host/bench", 7, "bench"},
    {"host/demo", 7, "demo"},
    {"host/tool", 7, "tool"},
};

// The layer of a path relative to the source tree.
std::optional<Layer> layer_of(const std::string& path) {
    std::optional<Layer> found;
    std::size_t longest = 0;
    for (const Layer& layer : layers) {
        const std::string folder = std::string(layer.folder) + "/";
        if (path.starts_with(folder) && folder.size() > longest) {
            found = layer;
            longest = folder.size();
        }
    }
    return found;
}

bool is_source(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".hpp" || ext == ".cpp" || ext == ".def" || ext == ".in";
}

// "host/tool/main.cpp includes chips/chip_model.hpp" for every include that points up or sideways.
std::vector<std::string> includes_against_the_layering(const fs::path& root) {
    static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<std::string> wrong;
    for (const Layer& layer : layers) {
        for (const auto& entry : fs::recursive_directory_iterator(root / layer.folder)) {
            if (!entry.is_regular_file() || !is_source(entry.path())) continue;
            const std::string from = fs::relative(entry.path(), root).generic_string();
            const std::optional<Layer> source = layer_of(from);
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, match, include_line)) continue;
                const std::string included = match[1].str();
                // Host code names its includes from host/, the images' code from the source tree.
                std::string target = included;
                if (from.starts_with("host/") && fs::exists(root / "host" / included)) target = "host/" + included;
                else if (!fs::exists(root / included)) continue;  // beside the file, or generated
                const std::optional<Layer> to = layer_of(target);
                if (!to || !source) continue;
                const bool same_folder = fs::path(target).parent_path() == fs::path(from).parent_path();
                const bool down = to->rank < source->rank;
                const bool inside_group = to->rank == source->rank && std::string(to->group) == source->group &&
                                          (std::string(source->group) == "images" ||
                                           std::string(source->group) == "chip models");
                if (!same_folder && !down && !inside_group) wrong.push_back(from + " includes " + included);
            }
        }
    }
    return wrong;
}

TEST(Layering, EveryIncludeBetweenFoldersPointsDown) {
    const std::vector<std::string> wrong = includes_against_the_layering(ORVEL_SOURCE_DIR);
    std::string list;
    for (const std::string& w : wrong) list += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << "includes against the layering:" << list;
}

TEST(Layering, EveryLayerFolderExists) {
    for (const Layer& layer : layers) EXPECT_TRUE(fs::is_directory(fs::path(ORVEL_SOURCE_DIR) / layer.folder)) << layer.folder;
}

}  // namespace
