// SPDX-License-Identifier: Apache-2.0
#include "suite_run.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvel::mutation {
namespace {

using Clock = std::chrono::steady_clock;

// These are matched at the very start of a line, which is why start() turns GoogleTest's colours
// off: escape codes would come before the bracket.
constexpr std::string_view run_marker = "[ RUN      ] ";
constexpr std::string_view ok_marker = "[       OK ] ";
constexpr std::string_view failed_marker = "[  FAILED  ] ";

// A stream from popen has to be closed with pclose, which also waits for the command.
struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

std::string output_of(const std::string& command) {
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) text.append(buffer, n);
    return text;
}

// One shard of a test program, running as a process group of its own.
struct Shard {
    // Points into the vector given to run_suite, which must stay unchanged while shards exist.
    const TestProgram* program = nullptr;
    unsigned index = 0;
    unsigned count = 1;
    pid_t pid = -1;
    // Read end of the shard's pipe; -1 after the shard has ended, which is how run_suite finds the
    // ones to drop.
    int output = -1;
    std::string partial_line;
    std::string running;  // the test started and not finished yet
    // Set at the launch and again by each "[ RUN" line, so the time limit applies per test, not
    // per shard.
    Clock::time_point since;
    // Keeps the non-zero exit status that follows a failed test from being reported as a second
    // failure.
    bool failure_seen = false;
    bool timed_out = false;
};

// Forks the shard and fills in its pid, pipe and clock. The child never returns from here: it
// becomes the test program or leaves through _exit.
void start(Shard& shard, const std::string& filter, const SuiteBounds& bounds, bool fail_fast) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("no pipe for a test shard");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("a test shard cannot be started");
    if (child == 0) {
        setpgid(0, 0);  // one signal ends the shard with whatever it started
        // The limit is for the emulator's programs; another test (a
        // sanitized fuzz target reserves terabytes of shadow) runs as under CTest.
        if (shard.program->name.empty()) {
            // MiB to bytes: 4096 gives 4294967296, which 32 bits cannot hold, so the value becomes
            // an rlim_t before the shift.
            const rlim_t bytes = rlim_t{bounds.memory_mib} << 20;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        if (chdir(shard.program->working_directory.c_str()) != 0) _exit(126);
        // GoogleTest reads these two variables and runs only this shard's part of the tests.
        setenv("GTEST_TOTAL_SHARDS", std::to_string(shard.count).c_str(), 1);
        setenv("GTEST_SHARD_INDEX", std::to_string(shard.index).c_str(), 1);
        std::vector<std::string> args = shard.program->command;
        if (shard.program->name.empty()) {
            args.emplace_back("--gtest_color=no");
            if (!filter.empty()) args.push_back("--gtest_filter=" + filter);
            if (fail_fast) args.emplace_back("--gtest_fail_fast");
        }
        // The pointers lead into the strings of args, so args must not change any more; execv
        // needs the null at the end.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit, unlike exit, does not flush stream buffers copied from the parent, such as the
        // log's, a second time.
        _exit(127);
    }
    // Parent and child both set the group, as either may run first and kill(-pid) needs the group
    // to exist.
    setpgid(child, child);
    // While the parent held a write end, read() would never report the end of the output.
    close(ends[1]);
    shard.pid = child;
    shard.output = ends[0];
    shard.since = Clock::now();
    // A test outside GoogleTest prints no "[ RUN" line, so its name stands from the start; for a
    // GoogleTest program this is empty.
    shard.running = shard.program->name;
}

// "-A.B:C.D": every test but these.
std::string excluding(const std::vector<FailedTest>& tests) {
    std::string filter;
    for (const FailedTest& t : tests) filter += (filter.empty() ? "-" : ":") + t.name;
    return filter;
}

}  // namespace

// Asks CTest for its tests and folds those that share a GoogleTest executable into one program
// with a test count, so that run_suite can shard it. Other tests stay single, with their full
// command and a name.
std::vector<TestProgram> list_suite(const std::filesystem::path& build) {
    const std::string listing = output_of("ctest --test-dir '" + build.string() + "' --show-only=json-v1 2>/dev/null");
    const nlohmann::json parsed = nlohmann::json::parse(listing);
    std::map<std::string, TestProgram> googletest_programs;
    std::vector<TestProgram> listed;
    for (const auto& test : parsed.at("tests")) {
        const std::vector<std::string> command = test.at("command");
        std::string working_directory;
        for (const auto& property : test.value("properties", nlohmann::json::array())) {
            if (property.at("name") == "WORKING_DIRECTORY") working_directory = property.at("value");
        }
        const bool googletest =
            std::ranges::any_of(command, [](const std::string& arg) { return arg.starts_with("--gtest_filter="); });
        if (!googletest) {
            listed.push_back({command, working_directory, 1, test.at("name")});
            continue;
        }
        TestProgram& program = googletest_programs[command.at(0)];
        // A count of 0 means operator[] has just made the element. Only the executable is kept,
        // without its one-test filter, and the empty name marks a GoogleTest program for start().
        if (program.tests == 0) program = {{command.at(0)}, working_directory, 0, {}};
        ++program.tests;
    }
    for (auto& [path, program] : googletest_programs) listed.push_back(program);
    // The programs with the most tests first: they hold the image tests.
    std::ranges::stable_sort(listed, std::greater{}, &TestProgram::tests);
    return listed;
}

std::string started_test(const std::string& line) {
    return line.starts_with(run_marker) ? line.substr(run_marker.size()) : std::string();
}

bool reports_failure(const std::string& line) { return line.starts_with(failed_marker); }

// Cuts the programs into shards, keeps up to `jobs` of them running and follows their output
// through one poll loop. Failures come from marker lines, exit statuses and the time limit, and
// all pass through note_failure.
std::vector<FailedTest> run_suite(const std::vector<TestProgram>& programs, const std::vector<FailedTest>& left_out,
                                  const SuiteBounds& bounds, bool stop_at_first_failure,
                                  const std::filesystem::path& log) {
    const unsigned jobs = std::max(1u, bounds.jobs);
    std::deque<Shard> waiting;
    for (const TestProgram& program : programs) {
        // About ten tests a shard, at most one shard per job.
        const bool left = std::ranges::any_of(left_out, [&](const FailedTest& t) { return t.name == program.name; });
        // The filter reaches only GoogleTest programs, so any other known failure is left out here
        // as a whole.
        if (!program.name.empty() && left) continue;
        // With 8 jobs, 47 tests make 4 shards, 5 tests make 1 and 300 make 8.
        const auto count = static_cast<unsigned>(std::clamp<std::size_t>(program.tests / 10, 1, jobs));
        for (unsigned i = 0; i < count; ++i) {
            Shard shard;
            shard.program = &program;
            shard.index = i;
            shard.count = count;
            waiting.push_back(std::move(shard));
        }
    }
    const std::string filter = excluding(left_out);
    std::ofstream out(log, std::ios::trunc);
    std::vector<Shard> running;
    std::vector<FailedTest> failed;
    bool stopping = false;

    const auto note_failure = [&](Shard& shard, const std::string& why) {
        shard.failure_seen = true;
        // Once stopping, the other shards die from the SIGKILL below; their ends must not be
        // listed as crashes.
        if (stopping) return;
        failed.push_back({shard.running.empty() ? shard.program->command.front() : shard.running, why});
        if (stop_at_first_failure) {
            stopping = true;
            // A negative pid signals the whole process group, including what the test itself
            // started.
            for (const Shard& s : running) kill(-s.pid, SIGKILL);
        }
    };
    const auto take_line = [&](Shard& shard, const std::string& line) {
        out << shard.program->command.front() << '[' << shard.index << "] " << line << '\n';
        if (std::string test = started_test(line); !test.empty()) {
            shard.running = std::move(test);
            shard.since = Clock::now();
        } else if (reports_failure(line) && !shard.running.empty()) {
            note_failure(shard, "failed");
            // GoogleTest repeats its "[  FAILED  ]" lines in the closing summary; with no test
            // running they are passed over.
            shard.running.clear();
        } else if (line.starts_with(ok_marker)) {
            shard.running.clear();
        }
    };

    // After a stop nothing new starts, but the loop goes on until each running shard is drained
    // and reaped.
    while (!running.empty() || (!waiting.empty() && !stopping)) {
        while (!stopping && running.size() < jobs && !waiting.empty()) {
            running.push_back(std::move(waiting.front()));
            waiting.pop_front();
            start(running.back(), filter, bounds, stop_at_first_failure);
        }
        // Entry i belongs to running[i], so ended shards are erased only after the loop over both.
        std::vector<pollfd> watched;
        for (const Shard& s : running) watched.push_back({s.output, POLLIN, 0});
        // Waits at most 100 ms, so that the time limits below are checked even when no shard
        // prints.
        poll(watched.data(), watched.size(), 100);

        for (std::size_t i = 0; i < running.size(); ++i) {
            Shard& shard = running[i];
            if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(shard.output, buffer, sizeof buffer);
            if (n > 0) {
                shard.partial_line.append(buffer, static_cast<std::size_t>(n));
                // A read may end in the middle of a line; the rest waits in partial_line for the
                // next one.
                for (std::size_t end; (end = shard.partial_line.find('\n')) != std::string::npos;) {
                    take_line(shard, shard.partial_line.substr(0, end));
                    shard.partial_line.erase(0, end + 1);
                }
                continue;
            }
            // The shard has ended: a crash, or an exit that no failure explains.
            close(shard.output);
            shard.output = -1;
            int status = 0;
            waitpid(shard.pid, &status, 0);
            if (WIFSIGNALED(status) && !shard.timed_out) {
                note_failure(shard, "crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
            } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && !shard.failure_seen) {
                note_failure(shard, "exit status " + std::to_string(WEXITSTATUS(status)));
            }
        }
        std::erase_if(running, [](const Shard& s) { return s.output < 0; });

        const auto now = Clock::now();
        for (Shard& shard : running) {
            if (!shard.timed_out && now - shard.since > std::chrono::seconds(bounds.timeout_s)) {
                // Set before the kill, so that the signal is not reported as a crash. The shard
                // stays in the list until its pipe closes and is then reaped like the others.
                shard.timed_out = true;
                note_failure(shard, "timed out");
                kill(-shard.pid, SIGKILL);
            }
        }
    }
    return failed;
}

}  // namespace orvel::mutation
