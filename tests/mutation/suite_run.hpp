// SPDX-License-Identifier: Apache-2.0
// The test suite of a build folder as the mutation check runs it: the
// GoogleTest executables that CTest lists, each split into shards that run
// side by side (any other test runs as CTest would run it), every shard a
// process group of its own, the GoogleTest ones under an address-space
// limit, every test under a time limit. Much cheaper than one
// process per test, and the run can stop at the first failure, killing what
// still runs, so that a mutant costs no more than its first failing test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::mutation {

struct FailedTest {
    std::string name;  // as GoogleTest names it
    std::string why;   // failed, timed out, crashed
};

struct SuiteBounds {
    unsigned jobs = 1;           // shards running at once
    unsigned timeout_s = 10;     // a test that takes longer fails
    unsigned memory_mib = 4096;  // address space of each GoogleTest shard
};

// One GoogleTest executable with the number of tests CTest lists for it, or
// one other test: its command as CTest runs it.
struct TestProgram {
    std::vector<std::string> command;  // a GoogleTest executable: just its path
    std::string working_directory;
    std::size_t tests = 0;
    std::string name;  // of a test that is not a GoogleTest one; empty otherwise
};

// The test programs of a configured build folder (asks CTest).
std::vector<TestProgram> list_suite(const std::filesystem::path& build);

// The test a line of GoogleTest's output starts ("[ RUN      ] Name") or
// reports failed ("[  FAILED  ] Name (5 ms)"); empty otherwise.
std::string started_test(const std::string& line);
bool reports_failure(const std::string& line);

// Runs every test but those in `left_out`; the output goes to `log`. Returns
// the tests that failed (when stopping at the first, just that one).
std::vector<FailedTest> run_suite(const std::vector<TestProgram>& programs, const std::vector<FailedTest>& left_out,
                                  const SuiteBounds& bounds, bool stop_at_first_failure,
                                  const std::filesystem::path& log);

}  // namespace orvel::mutation
