// SPDX-License-Identifier: Apache-2.0
// Running the built orvel-flm from the end-to-end tests: its exit status,
// what it printed and its peak memory, in a scratch folder per test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "chips/for_deliverable.hpp"
#include "tool/flash_state.hpp"

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string output;       // stdout and stderr
    long peak_rss_kib = 0;    // of the tool's process
};

// `sh -c` runs `prefix` (shell settings) and then execs the tool, so that
// the resource usage measured is the tool's own.
inline Outcome run_in_shell(const std::string& prefix, const std::string& arguments,
                            const std::string& flash_dir = ORVEL_FLASH_DIR) {
    const std::string command =
        prefix + " exec " + std::string(ORVEL_FLM_TOOL) + " --flash-dir " + flash_dir + " " + arguments + " 2>&1";
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return {-1, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    Outcome outcome{-1, {}};
    std::array<char, 4096> chunk;
    for (ssize_t n; (n = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0;)
        outcome.output.append(chunk.data(), static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int raw = 0;
    struct rusage usage {};
    ::wait4(child, &raw, 0, &usage);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.peak_rss_kib = usage.ru_maxrss;
    return outcome;
}

inline Outcome run(const std::string& arguments, const std::string& flash_dir = ORVEL_FLASH_DIR) {
    return run_in_shell("", arguments, flash_dir);
}

// The tool exited with `status` and printed `says`, among the rest.
inline void expect_outcome(const Outcome& outcome, int status, const char* says) {
    EXPECT_EQ(outcome.status, status) << outcome.output;
    EXPECT_THAT(outcome.output, ::testing::HasSubstr(says));
}

// A command line, the exit status it must give and part of what it must print.
struct CommandCase {
    const char* name;
    const char* arguments;
    int status;
    const char* says;
    friend std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
        return out << "orvel-flm " << c.arguments;
    }
};

inline void expect_outcome(const CommandCase& c) { expect_outcome(run(c.arguments), c.status, c.says); }

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A --flash-out file loaded onto a fresh model of the deliverable's chip.
inline std::unique_ptr<orvel::chips::ChipModel> chip_from_state(const char* deliverable, const std::string& path) {
    auto chip = orvel::chips::make_chip(*orvel::catalogue::find(deliverable));
    std::ifstream in(path, std::ios::binary);
    orvel::tool::read_flash_state_header(in);
    chip->load_contents(in);
    return chip;
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = c == '/' ? '-' : c;
        dir_ = fs::temp_directory_path() / ("orvel-flm-" + name + "-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

private:
    fs::path dir_;
};
