// SPDX-License-Identifier: Apache-2.0
// Files the tool writes, never at the cost of one it already has: each is
// written to a temporary file beside its path and renamed over it only when
// every byte is out, so a full disk or a failed run leaves the previous file
// as it was. An output may not be one of the run's inputs.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>

namespace orvel::tool {

class OutputFile {
public:
    // Creates the temporary file; ToolError when it cannot be made.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the file with `body` and renames it over the path. ToolError
    // (and the previous file kept) when any write failed or `body` threw.
    void write(const std::function<void(std::ostream&)>& body);

private:
    void commit();
    [[noreturn]] void fail(const std::string& why);

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::ofstream out_;
    bool committed_ = false;
};

struct NamedPath {
    std::string role;  // "--flash-out"
    std::filesystem::path path;
};

// ToolError when an output is one of the inputs or two outputs are one file.
void refuse_outputs_over_inputs(std::span<const NamedPath> outputs, std::span<const NamedPath> inputs);

}  // namespace orvel::tool
