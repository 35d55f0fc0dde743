// SPDX-License-Identifier: Apache-2.0
// orvel-mutate, the mutation check of the drivers and the frame: applies
// each mutant of the table to a scratch copy of the source tree that the
// images alone are built from, rebuilds them (incrementally: only the mutated
// source's images change) and runs the test suite, stopping at its first
// failure. The chip models and the tests are built from a second, unmutated
// copy: a slip in a register description the drivers share with the models
// is a slip of the images, not of the silicon the models stand for. A mutant is killed when
// the build fails or a test fails that passes on the unmutated tree;
// equivalent when every rebuilt image is byte for byte the original, or
// when the table says so and no test fails. Prints killed / survived /
// equivalent per source file, every survivor, and the overall kill figure.
//
// Exit status: 0 when every entry applies and the kill figure meets the
// target, 1 otherwise, 2 on bad usage or a malformed table.
#include <CLI/CLI.hpp>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mutant_table.hpp"
#include "suite_run.hpp"

namespace {

namespace fs = std::filesystem;
using orvel::mutation::FailedTest;
using orvel::mutation::Mutant;
using orvel::mutation::Placement;

constexpr double target_percent = 95.0;

struct Options {
    fs::path source = ".";
    fs::path work = "build/mutation";
    fs::path table;  // default: <source>/tests/mutation/mutants.txt
    std::string only;
    bool list_only = false;
    orvel::mutation::SuiteBounds bounds{.jobs = std::max(1u, std::thread::hardware_concurrency())};
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error(path.string() + ": cannot be written");
}

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command with its output into `log`; its exit status.
int run(const std::string& command, const fs::path& log) {
    const int status = std::system((command + " >" + quoted(log.string()) + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The source tree without build folders and version control: what the
// scratch copy mirrors.
bool mirrored(const fs::path& relative) {
    const std::string top = relative.begin()->string();
    return top != ".git" && !top.starts_with("build");
}

// Makes `scratch` hold exactly the files of `source`, writing only those
// that differ, so that the scratch build stays incremental from run to run
// (a mutant left behind by an interrupted run is put right here too).
void mirror_tree(const fs::path& source, const fs::path& scratch) {
    std::set<fs::path> present;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), source);
        if (!mirrored(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        present.insert(relative);
        const fs::path copy = scratch / relative;
        if (fs::exists(copy) && read_file(copy) == read_file(it->path())) continue;
        fs::create_directories(copy.parent_path());
        fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing);
    }
    std::vector<fs::path> stale;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
        if (entry.is_regular_file() && !present.contains(fs::relative(entry.path(), scratch))) stale.push_back(entry);
    }
    for (const fs::path& path : stale) fs::remove(path);
}

// Every image of a build folder, by file name.
std::map<std::string, std::string> images_of(const fs::path& flash_dir) {
    std::map<std::string, std::string> images;
    for (const auto& entry : fs::directory_iterator(flash_dir)) {
        if (entry.path().extension() == ".FLM") images[entry.path().filename().string()] = read_file(entry.path());
    }
    return images;
}

// The scratch copy with its build folder, and the suite run there.
class Scratch {
public:
    explicit Scratch(const Options& options)
        : options_(options), tree_(options.work / "source"), image_tree_(options.work / "image-source"),
          build_(options.work / "build"),
          build_log_(options.work / "build.log"), test_log_(options.work / "test.log") {}

    // The copy the images are built from, which the mutants go into.
    const fs::path& image_tree() const { return image_tree_; }
    const fs::path& build_log() const { return build_log_; }
    fs::path flash_dir() const { return build_ / "flash"; }

    // The copy brought up to date and configured afresh: folders globbed at
    // configure time (a new test folder) are found only so.
    void prepare() {
        for (const fs::path& tree : {tree_, image_tree_}) {
            fs::create_directories(tree);
            mirror_tree(options_.source, tree);
        }
        if (run("cmake -S " + quoted(tree_) + " -B " + quoted(build_) + " -G Ninja -DORVEL_IMAGES_SOURCE_DIR=" +
                    quoted(image_tree_),
                build_log_) != 0) {
            throw std::runtime_error("the scratch tree does not configure; see " + build_log_.string());
        }
    }

    bool build() const { return run("cmake --build " + quoted(build_), build_log_) == 0; }

    // A build folder left by an older layout of the tree (a sub-build
    // configured from another source folder) does not build again; it is
    // made afresh once before the unmutated tree counts as broken.
    bool build_afresh_if_stale() {
        if (build()) return true;
        fs::remove_all(build_);
        prepare();
        return build();
    }

    // The failing tests of a run of the suite, the known failures left out.
    std::vector<FailedTest> test(const std::vector<FailedTest>& known, bool to_first_failure) {
        if (programs_.empty()) programs_ = orvel::mutation::list_suite(build_);
        return orvel::mutation::run_suite(programs_, known, options_.bounds, to_first_failure, test_log_);
    }

    // The tests that fail without a mutant. A test that crashes or times out
    // ends its shard, so the suite runs again without those found until it
    // passes.
    std::vector<FailedTest> known_failures() {
        std::vector<FailedTest> known;
        for (int round = 0; round < 5; ++round) {
            const auto more = test(known, false);
            if (more.empty()) return known;
            known.insert(known.end(), more.begin(), more.end());
        }
        throw std::runtime_error("the unmutated suite keeps failing in new tests; see " + test_log_.string());
    }

private:
    const Options& options_;
    fs::path tree_;
    fs::path image_tree_;
    fs::path build_;
    fs::path build_log_;
    fs::path test_log_;
    std::vector<orvel::mutation::TestProgram> programs_;
};

enum class Outcome { killed, survived, equivalent, broken };

struct Result {
    const Mutant* mutant;
    unsigned line = 0;
    Outcome outcome = Outcome::broken;
    std::string detail;  // what killed it, why it is equivalent or broken
};

const char* name_of(Outcome outcome) {
    switch (outcome) {
        case Outcome::killed: return "killed";
        case Outcome::survived: return "SURVIVED";
        case Outcome::equivalent: return "equivalent";
        case Outcome::broken: return "BROKEN";
    }
    return "";
}

std::string where(const Result& r) { return r.mutant->file + ":" + std::to_string(r.line); }

std::string change(const Mutant& m) {
    return orvel::mutation::one_line(m.original) + "  ->  " + orvel::mutation::one_line(m.replacement);
}

// One mutant on the scratch tree: applied, built, compared, tested, undone.
Result try_mutant(Scratch& scratch, const Mutant& mutant, const std::map<std::string, std::string>& originals,
                  const std::vector<FailedTest>& known) {
    Result result{&mutant, 0, Outcome::broken, {}};
    const fs::path file = scratch.image_tree() / mutant.file;
    const std::string contents = fs::exists(file) ? read_file(file) : std::string();
    const Placement at = orvel::mutation::place(mutant, contents);
    if (!at.placed()) {
        result.detail = at.problem;
        return result;
    }
    result.line = at.line;

    struct Undo {  // the original text goes back whatever happens
        const fs::path& file;
        const std::string& contents;
        ~Undo() { write_file(file, contents); }
    } undo{file, contents};
    write_file(file, orvel::mutation::apply(mutant, at, contents));

    if (!scratch.build()) {
        result.outcome = Outcome::killed;
        result.detail = "by the build";
        fs::copy_file(scratch.build_log(), scratch.build_log().string() + "." + std::to_string(mutant.table_line),
                      fs::copy_options::overwrite_existing);
        return result;
    }
    if (images_of(scratch.flash_dir()) == originals) {
        result.outcome = Outcome::equivalent;
        result.detail = "same image bytes";
        return result;
    }
    const auto failed = scratch.test(known, true);
    if (!failed.empty()) {
        result.outcome = Outcome::killed;
        result.detail = "by " + failed.front().name + " (" + failed.front().why + ")";
        if (mutant.equivalent) result.detail += "; the table calls it equivalent: it is not";
        return result;
    }
    result.outcome = mutant.equivalent ? Outcome::equivalent : Outcome::survived;
    if (mutant.equivalent) result.detail = *mutant.equivalent;
    return result;
}

struct Tally {
    unsigned killed = 0, survived = 0, equivalent = 0, broken = 0;

    void add(Outcome o) {
        (o == Outcome::killed ? killed : o == Outcome::survived ? survived : o == Outcome::equivalent ? equivalent : broken)++;
    }
    double percent() const { return killed + survived == 0 ? 100.0 : 100.0 * killed / (killed + survived); }
};

void print_report(std::ostream& out, const std::vector<Result>& results, double minutes) {
    std::map<std::string, Tally> by_file;
    Tally all;
    for (const Result& r : results) {
        by_file[r.mutant->file].add(r.outcome);
        all.add(r.outcome);
    }
    char row[256];
    out << "\nMutation check: " << results.size() << " mutants in " << std::fixed << std::setprecision(1) << minutes
        << " min\n";
    std::snprintf(row, sizeof row, "%-40s %7s %9s %11s %7s %12s\n", "file", "killed", "survived", "equivalent",
                  "broken", "kill figure");
    out << row;
    const auto print_row = [&](const std::string& name, const Tally& t) {
        std::snprintf(row, sizeof row, "%-40s %7u %9u %11u %7u %10.1f %%\n", name.c_str(), t.killed, t.survived,
                      t.equivalent, t.broken, t.percent());
        out << row;
    };
    for (const auto& [file, tally] : by_file) print_row(file, tally);
    print_row("overall", all);
    out << "kill figure " << std::setprecision(1) << all.percent() << " % (" << all.killed << " of "
        << all.killed + all.survived << "; target at least " << std::setprecision(0) << target_percent
        << " %: " << (all.percent() >= target_percent ? "met" : "MISSED") << ")\n";

    for (Outcome listed : {Outcome::survived, Outcome::equivalent, Outcome::broken}) {
        bool heading = false;
        for (const Result& r : results) {
            if (r.outcome != listed) continue;
            if (!heading) out << "\n" << name_of(listed) << ":\n";
            heading = true;
            out << "  " << where(r) << "  " << change(*r.mutant);
            if (!r.detail.empty()) out << "  [" << r.detail << "]";
            out << "\n";
        }
    }
}

int check(const Options& options) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Mutant> table = orvel::mutation::parse_table(read_file(options.table));
    Scratch scratch(options);
    scratch.prepare();
    if (!scratch.build_afresh_if_stale()) {
        std::cerr << "the unmutated scratch tree does not build; see " << scratch.build_log() << "\n";
        return 1;
    }
    const auto originals = images_of(scratch.flash_dir());
    std::cout << "baseline: running the suite on the unmutated tree\n" << std::flush;
    const std::vector<FailedTest> known = scratch.known_failures();
    std::cout << "baseline: " << known.size() << " test(s) fail without a mutant and are left out:\n";
    for (const FailedTest& t : known) std::cout << "  " << t.name << " (" << t.why << ")\n";

    std::vector<const Mutant*> chosen;
    for (const Mutant& m : table) {
        if (m.file.find(options.only) != std::string::npos) chosen.push_back(&m);
    }
    std::vector<Result> results;
    for (const Mutant* mutant : chosen) {
        const auto t0 = std::chrono::steady_clock::now();
        results.push_back(try_mutant(scratch, *mutant, originals, known));
        const Result& r = results.back();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        char head[64];
        std::snprintf(head, sizeof head, "[%3zu/%zu] %-10s %5.1f s  ", results.size(), chosen.size(), name_of(r.outcome),
                      seconds);
        std::cout << head << where(r) << "  " << change(*mutant) << (r.detail.empty() ? "" : "  [" + r.detail + "]")
                  << "\n"
                  << std::flush;
    }
    // The scratch build goes back to the unmutated images for the next run.
    if (!scratch.build()) std::cerr << "the restored scratch tree does not build; see " << scratch.build_log() << "\n";

    const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
    std::ostringstream report;
    print_report(report, results, minutes);
    std::cout << report.str();
    write_file(options.work / "report.txt", report.str());

    Tally all;
    for (const Result& r : results) all.add(r.outcome);
    return all.broken == 0 && all.percent() >= target_percent ? 0 : 1;
}

// --list: every entry placed in the source tree itself, nothing built.
int list(const Options& options) {
    const std::vector<Mutant> table = orvel::mutation::parse_table(read_file(options.table));
    unsigned broken = 0;
    for (const Mutant& m : table) {
        const fs::path file = options.source / m.file;
        const Placement at = orvel::mutation::place(m, fs::exists(file) ? read_file(file) : std::string());
        if (!at.placed()) ++broken;
        std::cout << m.file << ":" << (at.placed() ? std::to_string(at.line) : "?") << "  " << change(m)
                  << (at.placed() ? "" : "  [BROKEN: " + at.problem + "]")
                  << (m.equivalent ? "  [equivalent: " + *m.equivalent + "]" : "") << "\n";
    }
    std::cout << table.size() << " mutants, " << broken << " broken\n";
    return broken == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Mutation check of the drivers and the frame: every mutant of the table on a scratch copy"};
    app.add_option("--source", options.source, "the source tree")->check(CLI::ExistingDirectory);
    app.add_option("--work", options.work, "scratch copy, its build folder, logs and report");
    app.add_option("--table", options.table, "the mutant table (default: tests/mutation/mutants.txt)");
    app.add_option("--only", options.only, "only the mutants of files whose path contains this");
    app.add_flag("--list", options.list_only, "place every entry in the source tree and list it; nothing is run");
    app.add_option("--jobs", options.bounds.jobs, "tests run at once");
    app.add_option("--timeout", options.bounds.timeout_s, "seconds a test may take (default 10)");
    app.add_option("--memory", options.bounds.memory_mib, "MiB of address space a test shard may take (default 4096)");
    CLI11_PARSE(app, argc, argv);

    try {
        options.source = fs::absolute(options.source).lexically_normal();
        options.work = fs::absolute(options.work).lexically_normal();
        if (options.table.empty()) options.table = options.source / "tests/mutation/mutants.txt";
        const fs::path inside = options.work.lexically_relative(options.source);
        if (!inside.empty() && *inside.begin() != ".." && mirrored(inside)) {
            std::cerr << "orvel-mutate: the work folder must lie outside the source tree or in a build folder\n";
            return 2;
        }
        return options.list_only ? list(options) : check(options);
    } catch (const orvel::mutation::TableError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "orvel-mutate: " << e.what() << "\n";
        return 1;
    }
}
