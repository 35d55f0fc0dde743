// SPDX-License-Identifier: Apache-2.0
// orvel-flm: inspect, check and run flash algorithm images on emulated
// chips, and ship them as a device pack and as probe-rs target descriptions.
//
// Exit status: 0 success, 1 a check or an operation failed, 2 bad usage.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checks/checks.hpp"
#include "tool/build_tables.hpp"
#include "tool/fault_injection.hpp"
#include "tool/firmware.hpp"
#include "tool/flash_state.hpp"
#include "tool/names.hpp"
#include "tool/output_file.hpp"
#include "tool/pack.hpp"
#include "tool/pack_check.hpp"
#include "tool/probe_rs.hpp"
#include "tool/programmer.hpp"
#include "tool/report.hpp"
#include "tool/session.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::tool;

// Bad usage found after parsing: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Takes the number whole or not at all, and puts `what`, the option's name, into the error.
std::uint32_t parse_number(const std::string& text, const char* what) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 lets the prefix choose: "0x10" is 16, "010" is octal 8 and "10" is ten. A bare
        // "8000000" is therefore decimal, not an address in hex.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // Text after the digits leaves `used` short of the length, so "16k" fails. A failed conversion
    // leaves it at 0, which would equal the length of an empty text, hence the separate test for
    // that. "-1" wraps to the largest 64-bit value and fails the range test.
    if (used != text.size() || text.empty() || value > 0xFFFFFFFFull)
        throw UsageError(std::string(what) + " " + text + " is not a 32-bit number");
    return static_cast<std::uint32_t>(value);
}

// The environment variable wins over the built-in folder whenever it is set, even to an empty
// text. The result is only the default of --flash-dir, which overrides both.
std::filesystem::path default_flash_dir() {
    if (const char* env = std::getenv("ORVEL_FLASH_DIR")) return env;
    return ORVEL_DEFAULT_FLASH_DIR;
}

// Shows progress on stderr, so that stdout carries results only. A terminal gets a bar redrawn in
// place; a log or pipe gets one line when a phase completes.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet) : terminal_(!quiet && isatty(STDERR_FILENO) != 0), quiet_(quiet) {}
    void operator()(std::string_view phase, std::size_t done, std::size_t total) {
        if (quiet_) return;
        if (terminal_) {
            constexpr std::size_t width = 30;
            // An empty phase shows a full bar instead of dividing by zero. Otherwise the share is
            // rounded down: 50 of 200 fills 50 * 30 / 200 = 7 places. `done` must not exceed
            // `total`, or the unsigned width - filled below would wrap.
            const std::size_t filled = total == 0 ? width : done * width / total;
            // The phase is a string_view without a guaranteed terminator, so its length is passed
            // as the precision. The carriage return goes back to the line's start and the next
            // call draws over it.
            std::fprintf(stderr, "\r%-12.*s [%s%s] %zu/%zu", static_cast<int>(phase.size()), phase.data(),
                         std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(), done, total);
            // Ends the redrawn line, so that what is printed next does not land on the bar.
            if (done == total) std::fputc('\n', stderr);
        } else if (done == total) {
            std::fprintf(stderr, "%.*s: %zu of %zu done\n", static_cast<int>(phase.size()), phase.data(), done, total);
        }
    }

private:
    bool terminal_;
    bool quiet_;
};

// What every command that runs images on the emulated chip takes.
struct RunArguments {
    std::string target;
    // Kept as text so that it goes through parse_number like other numbers, hex included, and
    // fails with the same message.
    std::string clock = std::to_string(orvel::target::default_main_oscillator_hz);
    std::string flash_in, flash_out, fault;
};

// CLI11 keeps references to these variables and fills them while parsing, so `run` and `json` must
// outlive app.parse. All commands share one `json`, so the flag works before or after the
// subcommand.
void add_run_options(CLI::App* command, RunArguments& run, bool& json) {
    command->add_option("target", run.target, "a deliverable's name, a chip's name (its images by address) or an image file")
        ->required();
    command->add_option("--clock", run.clock, "main oscillator frequency in Hz, passed to Init")->capture_default_str();
    command->add_option("--flash-in", run.flash_in, "start from the chip's flash as a --flash-out file holds it");
    command->add_option("--flash-out", run.flash_out, "save the chip's flash afterwards, for a later --flash-in");
    command->add_option("--fault", run.fault, fault_option_help());
    command->add_flag("--json", json, "print JSON");
}

// No text means no choice, and the reader or writer then decides by its own rules. "elf" can pass
// here even for a read-out; write_read_out turns it down.
std::optional<FirmwareFormat> format_option(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto format = format_by_option(text);
    if (!format) throw UsageError("--format " + text + ": expected " + format_options());
    return format;
}

// Stops at the first bad range. An empty list stays empty, which the commands take as everything:
// every sector, or every region for a read.
std::vector<AddressRange> parse_ranges(const std::vector<std::string>& texts) {
    std::vector<AddressRange> ranges;
    for (const std::string& text : texts) {
        const auto range = parse_range(text);
        if (!range) throw UsageError("range " + text + ": expected ADDR, ADDR+SIZE or ADDR-END (32-bit numbers)");
        ranges.push_back(*range);
    }
    return ranges;
}

// Writes a read-out: Intel HEX, S-record or raw binary by `format`, else by the file's extension (raw otherwise).
void write_read_out(OutputFile& file, const Firmware& flash, std::optional<FirmwareFormat> format) {
    const FirmwareFormat chosen = format ? *format : format_by_extension(file.path()).value_or(FirmwareFormat::raw);
    // Bad usage, so exit status 2, unlike the chunk count below, which depends on what was read.
    if (chosen == FirmwareFormat::elf) throw UsageError("--format elf: a read-out is written as hex, srec or bin");
    // Raw bytes carry no addresses, so two ranges could not be told apart in the file. The test
    // also refuses an empty read-out, which makes chunks[0] below valid.
    if (chosen == FirmwareFormat::raw && flash.chunks.size() != 1)
        throw ToolError(file.path().string() + ": a raw binary holds one range and the read-out has " +
                        std::to_string(flash.chunks.size()) + "; name it .hex or .srec, or read one range");
    file.write([&](std::ostream& out) {
        if (chosen == FirmwareFormat::intel_hex) write_intel_hex(flash, out);
        else if (chosen == FirmwareFormat::srecord) write_srecord(flash, out);
        else out.write(reinterpret_cast<const char*>(flash.chunks[0].bytes.data()),
                       static_cast<std::streamsize>(flash.chunks[0].bytes.size()));
    });
}

// One command's run on the emulated chip: the state file in, the outputs
// out (beside their paths when the run failed), and the summary printed.
class ChipRun {
public:
    // The target is opened in the initializer list, so an unknown target is reported before a bad
    // --clock or --fault. The arguments are held by reference and must outlive the run.
    ChipRun(const RunArguments& arguments, const std::string& flash_dir)
        : arguments_(arguments), target_(Target::open(arguments.target, flash_dir)) {
        options.clock_hz = parse_number(arguments.clock, "--clock");
        if (!arguments.fault.empty()) {
            const auto faults = parse_faults(arguments.fault);
            if (!faults) throw UsageError("--fault " + arguments.fault + ": expected " + fault_option_help());
            options.faults = *faults;
        }
        // The images count as inputs as well, so that prepare refuses an output path that would
        // overwrite one of them.
        for (const ImageSource& image : target_.images()) inputs_.push_back({"image", image.path});
        if (!arguments.flash_in.empty()) inputs_.push_back({"--flash-in", arguments.flash_in});
        if (!arguments.flash_out.empty()) outputs_.push_back({"--flash-out", arguments.flash_out});
    }

    Target& target() { return target_; }
    // Only paths added before prepare take part in its check, so callers register all their files
    // first.
    void add_input(std::string role, std::filesystem::path path) { inputs_.push_back({std::move(role), std::move(path)}); }
    void add_output(std::string role, std::filesystem::path path) { outputs_.push_back({std::move(role), std::move(path)}); }

    // Refuses outputs over inputs and loads the state file: all before anything runs.
    void prepare() {
        // Comes first, so that a bad path is refused before the state file changes the emulated
        // chip.
        refuse_outputs_over_inputs(outputs_, inputs_);
        // Keeps the list of deliverables the file names, so that finish can carry it over into the
        // next state file.
        if (!arguments_.flash_in.empty())
            ran_before_ = load_flash_state(arguments_.flash_in, target_.chip(), target_.chip_id()).deliverables;
    }

    // Prints the summary, writes the outputs; the exit status.
    int finish(const RunSummary& summary, bool json, const std::function<void(OutputFile&)>& extra_output = {},
               const std::string& extra_path = {}) {
        std::vector<std::string> moved;
        // After a failed run the output goes beside the wanted path, "chip.bin" becoming
        // "chip.bin.partial", and an earlier good file stays intact. The path is remembered for
        // the notice at the end.
        const auto destination = [&](const std::string& path) {
            if (summary.ok) return path;
            moved.push_back(path);
            return path + ".partial";
        };
        if (!arguments_.flash_out.empty()) {
            OutputFile file(destination(arguments_.flash_out));
            // Starts from the deliverables of the loaded state, so the list grows along a chain of
            // runs through --flash-out and --flash-in.
            FlashStateHeader header{target_.chip_name(), ran_before_};
            for (const RegionSummary& r : summary.regions) {
                // Adds a name only once and keeps the order of first use: earlier "A" and "B" with
                // a run of "B" and "C" give "A", "B", "C".
                if (std::find(header.deliverables.begin(), header.deliverables.end(), r.algorithm) == header.deliverables.end())
                    header.deliverables.push_back(r.algorithm);
            }
            file.write([&](std::ostream& out) { write_flash_state(out, target_.chip(), header); });
        }
        // An empty function means there is no second file, and extra_path is then not looked at.
        if (extra_output) {
            OutputFile file(destination(extra_path));
            extra_output(file);
        }
        if (json) {
            auto out = summary_json(summary);
            out["algorithm"] = target_.name();
            std::cout << out.dump(2) << "\n";
        } else {
            std::cout << summary_text(summary, target_.chip_name());
        }
        // Goes to stderr, so the JSON on stdout stays parseable.
        for (const std::string& path : moved)
            std::cerr << "orvel-flm: the run failed, so " << path << " is left as it was; the flash as the run left it is in "
                      << path << ".partial\n";
        // Sectors found not blank give status 1 even when the run itself went well. They do not
        // touch `ok`, so the outputs still went to their real paths.
        return summary.ok && summary.not_blank() == 0 ? 0 : 1;
    }

    // The constructor fills in the clock and the faults. A command sets the rest before it passes
    // the options on, and should change fields rather than replace the whole struct.
    ProgramOptions options;

private:
    // Refers to the RunArguments in main, which live until the program ends.
    const RunArguments& arguments_;
    Target target_;
    std::vector<NamedPath> inputs_;
    std::vector<NamedPath> outputs_;
    std::vector<std::string> ran_before_;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orvel-flm: inspect, check and run Orvel flash algorithm images on emulated chips, and package them"};
    // Exactly one subcommand must be given, so at most one of the command blocks further down
    // applies.
    app.require_subcommand(1);
    // Options of the tool itself may also follow the subcommand.
    app.fallthrough();
    app.set_version_flag("--version", std::string("orvel-flm ") + ORVEL_VERSION);
    // Set before parsing, so that the help text shows the folder in effect. The option variables
    // live in main's own scope because parsing writes to them and the commands read them later.
    std::string flash_dir = default_flash_dir().string();
    app.add_option("--flash-dir", flash_dir, "folder of the built images <Deliverable>.FLM")
        ->capture_default_str()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool json = false;
    app.add_flag("--json", json, "print JSON wherever a table is printed");

    auto* list = app.add_subcommand("list", "the catalogue: deliverable, chip, core, region, base, size, page, sectors");
    bool markdown = false;
    std::string list_chip;
    list->add_option("chip", list_chip, "only this chip's deliverables");
    list->add_flag("--json", json, "print JSON");
    list->add_flag("--markdown", markdown, "print a Markdown table");

    auto* builds = app.add_subcommand("builds", "a driver's builds: settings and deliverables, as a Markdown table");
    std::string builds_driver;
    builds->add_option("driver", builds_driver, "high_performance, mid_range or low_power")
        ->required()
        ->check(CLI::IsMember({"high_performance", "mid_range", "low_power"}));

    auto* info = app.add_subcommand("info", "an image's record, sectors, sections, segments, entry points and RAM needs");
    std::string info_target;
    bool no_stack = false;
    info->add_option("image", info_target, "an image file or a deliverable's name")->required();
    info->add_flag("--json", json, "print JSON");
    info->add_flag("--no-stack", no_stack, "do not measure the stack in the emulator");

    auto* check = app.add_subcommand("check", "validate FLM files (the convention every host needs, and our exact layout) and packs (their images against their .pdsc)");
    std::vector<std::string> check_files;
    check->add_option("images", check_files, "image files or deliverables' names, .pack archives or .pdsc files")->required();
    check->add_flag("--json", json, "print JSON");

    const std::string format_help = "firmware format " + format_options() + " (default: by the file's extension, else its content)";

    auto* program = app.add_subcommand("program", "program firmware on the emulated chip, as a host does");
    RunArguments program_run;
    // The initial "sectors" is both the default shown in the help and the value used when --erase
    // is absent.
    std::string firmware_path, base_text, erase_text = "sectors", read_back, program_format;
    bool verify_after = false, blank_check_after = false, no_keep = false;
    add_run_options(program, program_run, json);
    program->add_option("firmware", firmware_path, "Intel HEX, S-record, ELF or raw binary (.bin, placed by --base)")->required();
    program->add_option("--format", program_format, format_help);
    program->add_option("--base", base_text, "where a raw binary goes (default: the first region's base)");
    program->add_option("--erase", erase_text, "sectors, chip or none")
        ->check(CLI::IsMember({"sectors", "chip", "none"}))
        ->capture_default_str();
    // The flag is negative while the option it sets is positive: absent means keep_unwritten is
    // true.
    program->add_flag("--no-keep-unwritten", no_keep,
                      "let a sector erase wipe the bytes of the sector that the firmware does not cover");
    program->add_flag("--verify", verify_after, "verify every page after programming");
    program->add_flag("--blank-check", blank_check_after, "blank-check the erased sectors");
    program->add_option("--read-back", read_back, "write the flash of the regions afterwards (.hex, .srec, else raw binary)");

    auto* erase = app.add_subcommand("erase", "erase the sectors of address ranges, every sector, or the chip");
    RunArguments erase_run;
    std::vector<std::string> erase_ranges;
    bool erase_whole_chip = false;
    add_run_options(erase, erase_run, json);
    erase->add_option("ranges", erase_ranges, "ADDR, ADDR+SIZE or ADDR-END (default: every sector)");
    erase->add_flag("--chip", erase_whole_chip, "call EraseChip instead");

    auto* verify = app.add_subcommand("verify", "verify the chip's flash against a firmware file");
    RunArguments verify_run;
    std::string verify_path, verify_format, verify_base;
    add_run_options(verify, verify_run, json);
    verify->add_option("firmware", verify_path, "Intel HEX, S-record, ELF or raw binary (.bin, placed by --base)")->required();
    verify->add_option("--format", verify_format, format_help);
    verify->add_option("--base", verify_base, "where a raw binary lies (default: the first region's base)");

    auto* read = app.add_subcommand("read", "write flash ranges of the chip to a file");
    RunArguments read_run;
    std::vector<std::string> read_ranges;
    std::string read_out, read_format;
    add_run_options(read, read_run, json);
    read->add_option("ranges", read_ranges, "ADDR+SIZE or ADDR-END (default: every region)");
    read->add_option("--out", read_out, "the file: Intel HEX (.hex), S-record (.srec) or raw binary")->required();
    read->add_option("--format", read_format, "hex, srec or bin (default: by the file's extension)");

    auto* blank = app.add_subcommand("blank-check", "whether the sectors of address ranges (or every sector) are erased");
    RunArguments blank_run;
    std::vector<std::string> blank_ranges;
    add_run_options(blank, blank_run, json);
    blank->add_option("ranges", blank_ranges, "ADDR, ADDR+SIZE or ADDR-END (default: every sector)");

    auto* pack = app.add_subcommand("pack", "write the CMSIS device family pack of every image");
    std::string pack_out = "pack";
    PackSettings pack_settings;
    // The version comes from the build and has no option. The date and the URL are defaults that
    // the options below can replace.
    pack_settings.version = ORVEL_VERSION;
    pack_settings.release_date = ORVEL_RELEASE_DATE;
    pack_settings.url = ORVEL_PACK_URL;
    pack->add_option("--out", pack_out, "output folder")->capture_default_str();
    pack->add_option("--url", pack_settings.url, "where the pack is published")->capture_default_str();
    pack->add_option("--release-date", pack_settings.release_date, "release date, YYYY-MM-DD")->capture_default_str();

    auto* export_cmd = app.add_subcommand("export", "write target descriptions for other debugger hosts");
    // `export` alone does nothing, so it needs a subcommand of its own. Dispatch can then test
    // probe_rs directly.
    export_cmd->require_subcommand(1);
    auto* probe_rs = export_cmd->add_subcommand("probe-rs", "probe-rs target description YAML, one file per chip family");
    std::string export_out = "probe-rs";
    probe_rs->add_option("--out", export_out, "output folder")->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Prints the message, but its return value is CLI11's own error code, so it is dropped in
        // favour of the documented 2.
        app.exit(e);
        return 2;
    }

    try {
        if (*list) {
            // Left empty it stands for the whole catalogue in each of the three printers.
            std::optional<catalogue::Chip> chip;
            if (!list_chip.empty()) {
                chip = find_chip(list_chip);
                if (!chip) throw UsageError(list_chip + ": no such chip" + did_you_mean(list_chip));
            }
            // JSON wins when both --json and --markdown are given.
            if (json) std::cout << catalogue_json(chip).dump(2) << "\n";
            else if (markdown) std::cout << catalogue_markdown(chip);
            else std::cout << catalogue_text(chip);
            return 0;
        }
        if (*builds) {
            for (catalogue::Driver driver : {catalogue::Driver::high_performance, catalogue::Driver::mid_range,
                                             catalogue::Driver::low_power}) {
                if (builds_driver == catalogue::driver_folder(driver)) std::cout << builds_markdown(driver);
            }
            return 0;
        }
        if (*info) {
            const ImageSource source = open_image(info_target, flash_dir);
            std::optional<std::uint32_t> stack;
            // The stack is measured by running the image, which is done only for one the catalogue
            // knows. For other files, or with --no-stack, the value stays empty.
            if (!no_stack && source.deliverable != nullptr) stack = measure_stack(source, orvel::target::default_main_oscillator_hz);
            // Both forms of output are made from the same facts, so a new field belongs in
            // info_json first.
            const auto facts = info_json(source, stack);
            std::cout << (json ? facts.dump(2) + "\n" : info_text(facts));
            return 0;
        }
        if (*check) {
            // Gathered over all arguments, so one bad file does not stop the others from being
            // checked. The exit status is 1 if any had a failure.
            bool all_ok = true;
            nlohmann::json reports = nlohmann::json::array();
            for (const std::string& argument : check_files) {
                // Packs have their own report type and printer, so they are finished here and skip
                // the image path below.
                if (is_pack_file(argument)) {
                    const auto pack_report = check_pack_file(argument);
                    all_ok = all_ok && pack_report.failures.empty();
                    if (json) reports.push_back(pack_check_json(argument, pack_report));
                    else std::cout << pack_check_text(argument, pack_report);
                    continue;
                }
                orvel::checks::Report report;
                // Starts as the argument, so the report still has a name to show when image_path
                // finds no file.
                std::string file = argument;
                try {
                    const auto path = image_path(argument, flash_dir);
                    file = path.string();
                    const auto bytes = read_file(path);
                    // The file name without its extension is passed along with the bytes, so
                    // renaming an image can change the input of the check.
                    report = orvel::checks::check_file(bytes, path.stem().string());
                } catch (const ToolError& e) {
                    // An unreadable file becomes a failure in its own report rather than ending
                    // the command, and the remaining files are still checked.
                    report.failures.push_back({orvel::checks::Tier::convention, "a readable file", e.what()});
                }
                all_ok = all_ok && report.failures.empty();
                if (json) reports.push_back(check_json(file, report));
                else std::cout << check_line(file, report) << "\n";
            }
            // One array for all arguments, printed at the end so that stdout holds a single JSON
            // document. The text form is printed file by file.
            if (json) std::cout << reports.dump(2) << "\n";
            return all_ok ? 0 : 1;
        }
        // Silent with --json, on a terminal too.
        ProgressLine progress(json);
        const Progress show = [&](std::string_view phase, std::size_t done, std::size_t total) { progress(phase, done, total); };
        // Firmware for program and verify: --base only for a raw binary.
        const auto firmware_of = [&](ChipRun& run, const std::string& path, const std::string& format_text,
                                     const std::string& base) {
            // Registered as an input here, so this has to run before run.prepare() for the
            // firmware file to be protected from being overwritten.
            run.add_input("firmware", path);
            const auto forced = format_option(format_text);
            // Without --base a raw binary goes to the start address in the first image's device
            // record. The value is handed to read_firmware in either case.
            const std::uint32_t place =
                base.empty() ? run.target().images().front().image.flash_device().DevAdr : parse_number(base, "--base");
            FirmwareFile file = read_firmware(path, forced, place);
            // Can only be tested after reading, because without --format the format may come from
            // the file's content. Data that carry addresses would conflict with a second
            // placement.
            if (!base.empty() && file.format != FirmwareFormat::raw)
                throw UsageError("--base places a raw binary; " + path + " is " +
                                 std::string(format_info(file.format).name) + ", whose data carry their addresses");
            return std::move(file.firmware);
        };
        if (*program) {
            ChipRun run(program_run, flash_dir);
            // The parser has already limited the text to three words, so the last branch means
            // "sectors" and does not hide a typo.
            run.options.erase = erase_text == "chip" ? EraseMode::chip : erase_text == "none" ? EraseMode::none : EraseMode::sectors;
            run.options.verify = verify_after;
            run.options.blank_check = blank_check_after;
            run.options.keep_unwritten = !no_keep;
            if (!read_back.empty()) {
                run.add_output("--read-back", read_back);
                // The same rule write_read_out applies later, tested here so that a bad name is
                // refused before the chip is programmed rather than after.
                const auto shape = format_by_extension(read_back).value_or(FirmwareFormat::raw);
                if (shape == FirmwareFormat::elf)
                    throw UsageError("--read-back " + read_back + ": a read-out is written as .hex, .srec or raw binary");
                // Each image brings one region, and a raw file can hold only one.
                if (shape == FirmwareFormat::raw && run.target().images().size() > 1)
                    throw UsageError("--read-back " + read_back + ": a raw binary holds one region and " +
                                     run.target().name() + " has " + std::to_string(run.target().images().size()) +
                                     "; name it .hex or .srec");
            }
            const Firmware firmware = firmware_of(run, firmware_path, program_format, base_text);
            (void)split_for(run.target(), firmware);  // data outside every region: refused before anything runs
            // Comes after the firmware and read-back paths are registered and before the first
            // operation, as the check of paths needs both.
            run.prepare();
            // Qualified because the local variable `program`, the subcommand, hides the function
            // of that name. The same goes for verify and erase below.
            const RunSummary summary = orvel::tool::program(run.target(), firmware, run.options, show);
            if (read_back.empty()) return run.finish(summary, json);
            // The empty list reads every region. This happens after a failed run too, and finish
            // then puts the result in the .partial file.
            const Firmware flash = read_flash(run.target(), {});
            // --format describes the firmware read in, not this file, so no format is passed and
            // the extension decides.
            return run.finish(summary, json, [&](OutputFile& file) { write_read_out(file, flash, std::nullopt); }, read_back);
        }
        if (*verify) {
            ChipRun run(verify_run, flash_dir);
            const Firmware firmware = firmware_of(run, verify_path, verify_format, verify_base);
            (void)split_for(run.target(), firmware);
            run.prepare();
            // Mismatches reach the exit status through the summary that finish gets. The call runs
            // after prepare, so it sees the flash loaded by --flash-in.
            return run.finish(orvel::tool::verify(run.target(), firmware, run.options, show), json);
        }
        if (*erase) {
            ChipRun run(erase_run, flash_dir);
            run.options.erase = erase_whole_chip ? EraseMode::chip : EraseMode::sectors;
            const auto ranges = parse_ranges(erase_ranges);
            // EraseChip takes the whole chip, so ranges beside it would be ignored and more erased
            // than asked for. The command is refused before the state file is loaded.
            if (erase_whole_chip && !ranges.empty()) throw UsageError("erase --chip takes no ranges");
            run.prepare();
            return run.finish(orvel::tool::erase(run.target(), ranges, run.options, show), json);
        }
        if (*blank) {
            ChipRun run(blank_run, flash_dir);
            const auto ranges = parse_ranges(blank_ranges);
            run.prepare();
            // finish turns any sector that is not blank into exit status 1, so scripts can test
            // the result without reading the text.
            return run.finish(orvel::tool::blank_check(run.target(), ranges, run.options, show), json);
        }
        if (*read) {
            ChipRun run(read_run, flash_dir);
            const auto format = format_option(read_format);
            const auto ranges = parse_ranges(read_ranges);
            // Must precede prepare, which then refuses an --out that names an image or the
            // --flash-in file.
            run.add_output("--out", read_out);
            run.prepare();
            // Reads the emulated flash as prepare left it; an empty list of ranges covers every
            // region.
            const Firmware flash = read_flash(run.target(), ranges);
            OutputFile file(read_out);
            write_read_out(file, flash, format);
            if (json) {
                // Lists the ranges really read rather than the arguments, so a read without ranges
                // also shows what the file covers.
                nlohmann::json out = {{"ok", true}, {"file", read_out}, {"bytes", flash.size()}, {"ranges", nlohmann::json::array()}};
                for (const Chunk& c : flash.chunks) out["ranges"].push_back({{"address", c.address}, {"size", c.bytes.size()}});
                std::cout << out.dump(2) << "\n";
            } else {
                for (const Chunk& c : flash.chunks) {
                    // Large enough: 10 characters for the address, 3 for "+0x", at most 16 digits
                    // of a 64-bit size and the terminator make 30.
                    char range[48];
                    std::snprintf(range, sizeof range, "0x%08X+0x%zX", c.address, c.bytes.size());
                    std::cout << "read " << range << " of the emulated " << run.target().chip_name() << "\n";
                }
                std::cout << "wrote " << read_out << ": " << flash.size() << " bytes\n";
            }
            return 0;
        }
        if (*pack) {
            // A bad date is a usage error, caught before write_pack creates anything.
            if (const auto problem = release_date_problem(pack_settings.release_date))
                throw UsageError("--release-date " + pack_settings.release_date + ": " + *problem);
            // Filled in only now because --flash-dir is an option of the tool, known once parsing
            // is done.
            pack_settings.flash_dir = flash_dir;
            const auto path = write_pack(pack_settings, pack_out);
            std::cout << "wrote " << path.string() << "\n";
            return 0;
        }
        if (*probe_rs) {
            for (const auto& path : write_probe_rs_targets(flash_dir, export_out)) std::cout << "wrote " << path.string() << "\n";
            return 0;
        }
    } catch (const UsageError& e) {
        std::cerr << "orvel-flm: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "orvel-flm: " << e.what() << "\n";
        return 1;
    }
    // Each command returns from its own block, and the parser insists on a subcommand. This is
    // reached only if one is added above without a block here, and it then counts as bad usage.
    return 2;
}
