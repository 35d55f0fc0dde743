// SPDX-License-Identifier: Apache-2.0
// The demo and the benchmark run every image: a folder that lacks any is
// refused with the names of the missing ones, never reported on in part.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli_run.hpp"
#include "target/rig.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using ::testing::HasSubstr;

// Runs the benchmark and demo programs as child processes on folders that lack some or all
// firmware images, and checks that they exit with status 1 and say what is missing. The runner
// merges error output into standard output and returns both the text and the exit status. Each
// case builds its folder from links to the real images, so only the number left out varies.
Outcome run_helper(const std::string& program, const std::string& folder) {
    std::string output;
    const std::string command = program + " " + folder + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> chunk;
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) output.append(chunk.data(), n);
    // Ownership is released first so that the pipe is closed once, here, where its status is
    // needed; otherwise the deleter would close it again.
    const int raw = pclose(pipe.release());
    // A child that did not exit normally, for instance one killed by a signal, yields -1, which
    // cannot pass for the expected 1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

struct FolderCase {
    const char* name;
    const char* program;
    int missing;  // -1: no folder at all
    const char* says;
    friend std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.name; }
};

class IncompleteFolder : public Scratch, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(IncompleteFolder, IsRefusedNamingTheMissingImages) {
    // This path is not created here, so the -1 cases pass a folder that does not exist.
    std::string folder = path("nowhere");
    if (GetParam().missing >= 0) {
        folder = path("flash");
        fs::create_directories(folder);
        // Images are linked from the front of the catalogue, so the missing ones are the last:
        // with 2 missing, 77 of 79 are linked and Lesta_DATA and Lesta_CONF remain.
        const std::size_t keep = catalogue::deliverable_count - static_cast<std::size_t>(GetParam().missing);
        for (std::size_t i = 0; i < keep; ++i) {
            const std::string name = std::string(catalogue::all[i]->name) + ".FLM";
            fs::create_symlink(fs::path(ORVEL_FLASH_DIR) / name, fs::path(folder) / name);
        }
        EXPECT_EQ(orvel::target::missing_images(folder).size(), static_cast<std::size_t>(GetParam().missing));
    }
    const Outcome outcome = run_helper(GetParam().program, folder);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(GetParam().says));
    EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("met"))) << "no figures from a partial folder";
}

// For an empty folder the message is expected to cut its list short: "and 67 more" out of 79
// leaves 12 names spelled out.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncompleteFolder,
    ::testing::Values(FolderCase{"BenchNoFolder", ORVEL_BENCH, -1, "(no such folder) lacks 79 of the 79 images: Hemli_1M.FLM"},
                      FolderCase{"DemoNoFolder", ORVEL_DEMO, -1, "orvel-demo: "},
                      FolderCase{"BenchEmptyFolder", ORVEL_BENCH, 79, "and 67 more"},
                      FolderCase{"DemoTwoMissing", ORVEL_DEMO, 2, "lacks 2 of the 79 images: Lesta_DATA.FLM, Lesta_CONF.FLM"},
                      FolderCase{"BenchOneMissing", ORVEL_BENCH, 1, "lacks 1 of the 79 images: Lesta_CONF.FLM"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
