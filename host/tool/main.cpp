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
#include <string>
#include <vector>

#include "checks/checks.hpp"
#include "tool/fault_injection.hpp"
#include "tool/firmware.hpp"
#include "tool/pack.hpp"
#include "tool/pack_check.hpp"
#include "tool/probe_rs.hpp"
#include "tool/programmer.hpp"
#include "tool/report.hpp"
#include "tool/session.hpp"

namespace {

using namespace orvel::tool;

// Bad usage found after parsing: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint32_t parse_number(const std::string& text, const char* what) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value > 0xFFFFFFFFull)
        throw UsageError(std::string(what) + " " + text + " is not a 32-bit number");
    return static_cast<std::uint32_t>(value);
}

std::filesystem::path default_flash_dir() {
    if (const char* env = std::getenv("ORVEL_FLASH_DIR")) return env;
    return ORVEL_DEFAULT_FLASH_DIR;
}

class ProgressLine {
public:
    explicit ProgressLine(bool quiet) : terminal_(!quiet && isatty(STDERR_FILENO) != 0), quiet_(quiet) {}
    void operator()(std::string_view phase, std::size_t done, std::size_t total) {
        if (quiet_) return;
        if (terminal_) {
            constexpr std::size_t width = 30;
            const std::size_t filled = total == 0 ? width : done * width / total;
            std::fprintf(stderr, "\r%-12.*s [%s%s] %zu/%zu", static_cast<int>(phase.size()), phase.data(),
                         std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(), done, total);
            if (done == total) std::fputc('\n', stderr);
        } else if (done == total) {
            std::fprintf(stderr, "%.*s: %zu of %zu done\n", static_cast<int>(phase.size()), phase.data(), done, total);
        }
    }

private:
    bool terminal_;
    bool quiet_;
};

void save_flash(orvel::chips::ChipModel& chip, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw ToolError(path + ": cannot be written");
    try {
        chip.save_contents(out);
    } catch (const std::exception& e) {
        throw ToolError(path + ": " + e.what());
    }
}

void load_flash(orvel::chips::ChipModel& chip, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError(path + ": cannot be read");
    try {
        chip.load_contents(in);
    } catch (const std::exception& e) {
        throw ToolError(path + ": " + e.what());
    }
}

// The algorithm's region as the chip holds it, byte for byte.
void save_region(Session& session, const std::string& path) {
    const FlashDevice& record = session.record();
    std::span<const std::uint8_t> bytes;
    try {
        bytes = session.chip().flash(record.DevAdr, record.szDev);
    } catch (const std::exception& e) {
        throw ToolError(std::string("--read-back: the region is not one flash array of the chip model: ") + e.what());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw ToolError(path + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orvel-flm: inspect, check and run Orvel flash algorithm images on emulated chips, and package them"};
    app.require_subcommand(1);
    std::string flash_dir = default_flash_dir().string();
    app.add_option("--flash-dir", flash_dir, "folder of the built images <Deliverable>.FLM")->capture_default_str();

    bool json = false;

    auto* list = app.add_subcommand("list", "the catalogue: deliverable, chip, core, region, base, size, page, sectors");
    bool markdown = false;
    list->add_flag("--json", json, "print JSON");
    list->add_flag("--markdown", markdown, "print a Markdown table");

    auto* info = app.add_subcommand("info", "an image's record, sectors, sections, segments, entry points and RAM needs");
    std::string info_target;
    bool no_stack = false;
    info->add_option("image", info_target, "an image file or a deliverable's name")->required();
    info->add_flag("--json", json, "print JSON");
    info->add_flag("--no-stack", no_stack, "do not measure the stack in the emulator");

    auto* check = app.add_subcommand("check", "validate FLM files (the convention every host needs, and our exact layout) and packs (their images against their .pdsc)");
    std::vector<std::string> check_files;
    check->add_option("images", check_files, "image files, .pack archives or .pdsc files")->required();
    check->add_flag("--json", json, "print JSON");

    auto* program = app.add_subcommand("program", "program firmware with an algorithm on its emulated chip, as a host does");
    std::string program_target, firmware_path, base_text, clock_text = std::to_string(orvel::target::default_main_oscillator_hz), erase_text = "sectors";
    std::string flash_in, flash_out, read_back, fault_text;
    bool verify = false, blank_check = false;
    program->add_option("algorithm", program_target, "a deliverable's name or an image file")->required();
    program->add_option("firmware", firmware_path, "raw binary (with --base), Intel HEX or ELF")->required();
    program->add_option("--base", base_text, "where a raw binary goes (default: the region's base)");
    program->add_option("--erase", erase_text, "sectors, chip or none")
        ->check(CLI::IsMember({"sectors", "chip", "none"}))
        ->capture_default_str();
    program->add_flag("--verify", verify, "verify every page after programming");
    program->add_flag("--blank-check", blank_check, "blank-check the erased sectors");
    program->add_option("--clock", clock_text, "main oscillator frequency in Hz, passed to Init")->capture_default_str();
    program->add_option("--flash-in", flash_in, "load the chip's flash contents from this file first");
    program->add_option("--flash-out", flash_out, "save the chip's flash contents to this file afterwards");
    program->add_option("--read-back", read_back, "write the region's flash bytes afterwards, as a raw binary");
    program->add_option("--fault", fault_text, fault_option_help());
    program->add_flag("--json", json, "print JSON");

    auto* pack = app.add_subcommand("pack", "write the CMSIS device family pack of every image");
    std::string pack_out = "pack";
    PackSettings pack_settings;
    pack_settings.version = ORVEL_VERSION;
    pack_settings.release_date = ORVEL_RELEASE_DATE;
    pack_settings.url = ORVEL_PACK_URL;
    pack->add_option("--out", pack_out, "output folder")->capture_default_str();
    pack->add_option("--url", pack_settings.url, "where the pack is published")->capture_default_str();
    pack->add_option("--release-date", pack_settings.release_date, "release date, YYYY-MM-DD")->capture_default_str();

    auto* export_cmd = app.add_subcommand("export", "write target descriptions for other debugger hosts");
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
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    try {
        if (*list) {
            if (json) std::cout << catalogue_json().dump(2) << "\n";
            else if (markdown) std::cout << catalogue_markdown();
            else std::cout << catalogue_text();
            return 0;
        }
        if (*info) {
            const ImageSource source = open_image(info_target, flash_dir);
            std::optional<std::uint32_t> stack;
            if (!no_stack && source.deliverable != nullptr) stack = measure_stack(source, orvel::target::default_main_oscillator_hz);
            const auto facts = info_json(source, stack);
            std::cout << (json ? facts.dump(2) + "\n" : info_text(facts));
            return 0;
        }
        if (*check) {
            bool all_ok = true;
            nlohmann::json reports = nlohmann::json::array();
            for (const std::string& file : check_files) {
                if (is_pack_file(file)) {
                    const auto pack_report = check_pack_file(file);
                    all_ok = all_ok && pack_report.failures.empty();
                    if (json) reports.push_back(pack_check_json(file, pack_report));
                    else std::cout << pack_check_text(file, pack_report);
                    continue;
                }
                orvel::checks::Report report;
                try {
                    const auto bytes = read_file(file);
                    report = orvel::checks::check_file(bytes, std::filesystem::path(file).stem().string());
                } catch (const ToolError& e) {
                    report.failures.push_back({orvel::checks::Tier::convention, "a readable file", e.what()});
                }
                all_ok = all_ok && report.failures.empty();
                if (json) reports.push_back(check_json(file, report));
                else std::cout << check_line(file, report) << "\n";
            }
            if (json) std::cout << reports.dump(2) << "\n";
            return all_ok ? 0 : 1;
        }
        if (*program) {
            ProgramOptions options;
            options.erase = erase_text == "chip" ? EraseMode::chip : erase_text == "none" ? EraseMode::none : EraseMode::sectors;
            options.verify = verify;
            options.blank_check = blank_check;
            options.clock_hz = parse_number(clock_text, "--clock");
            if (!fault_text.empty()) {
                const auto faults = parse_faults(fault_text);
                if (!faults) throw UsageError("--fault " + fault_text + ": expected " + fault_option_help());
                options.faults = *faults;
            }
            const ImageSource source = open_image(program_target, flash_dir);
            Session session(source);
            const std::uint32_t base =
                base_text.empty() ? session.record().DevAdr : parse_number(base_text, "--base");
            const Firmware firmware = read_firmware(firmware_path, base);
            require_inside(session.record(), firmware);
            if (!flash_in.empty()) load_flash(session.chip(), flash_in);
            ProgressLine progress(json);
            const ProgramSummary summary =
                orvel::tool::program(session, firmware, options,
                                     [&](std::string_view phase, std::size_t done, std::size_t total) { progress(phase, done, total); });
            if (!flash_out.empty()) save_flash(session.chip(), flash_out);
            if (!read_back.empty()) save_region(session, read_back);
            if (json) {
                auto out = summary_json(summary);
                out["algorithm"] = source.deliverable->name;
                std::cout << out.dump(2) << "\n";
            } else {
                std::cout << source.deliverable->name << " on the emulated " << source.deliverable->chip_name << ": "
                          << summary_text(summary);
            }
            return summary.ok ? 0 : 1;
        }
        if (*pack) {
            if (const auto problem = release_date_problem(pack_settings.release_date))
                throw UsageError("--release-date " + pack_settings.release_date + ": " + *problem);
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
    return 2;
}
