// SPDX-License-Identifier: Apache-2.0
#include "tool/session.hpp"

#include <algorithm>

#include "checks/checks.hpp"
#include "chips/for_deliverable.hpp"
#include "image/flash_device.hpp"
#include "target/rig.hpp"
#include "tool/firmware.hpp"

namespace orvel::tool {

ImageSource open_image(std::string_view argument, const std::filesystem::path& flash_dir) {
    ImageSource source;
    const std::string text(argument);
    const catalogue::Deliverable* named = catalogue::find(text.c_str());
    std::error_code error;
    if (named != nullptr) {
        source.path = flash_dir / (text + ".FLM");
    } else if (std::filesystem::exists(text, error)) {
        source.path = text;
    } else if (std::filesystem::path(text).has_extension() || text.find('/') != std::string::npos) {
        throw ToolError(text + ": no such file");
    } else {
        throw ToolError(text + ": no such deliverable (orvel-flm list shows them) and no such file");
    }
    if (named != nullptr && !std::filesystem::exists(source.path, error))
        throw ToolError(source.path.string() + ": the image of " + text + " is not built (see --flash-dir)");
    const auto bytes = read_file(source.path);
    auto parsed = image::parse_flm_image(bytes);
    if (!parsed) throw ToolError(source.path.string() + ": " + parsed.reason());
    source.image = std::move(parsed).value();
    source.deliverable = checks::deliverable_for(source.image, source.path.stem().string());
    return source;
}

std::vector<Sector> sectors_of(const FlashDevice& record) {
    std::vector<Sector> sectors;
    const auto table = image::sector_table(record);
    for (std::size_t i = 0; i < table.runs.size(); ++i) {
        const FlashSectors& run = table.runs[i];
        if (run.szSector == 0) break;
        const std::uint64_t end = i + 1 < table.runs.size() ? table.runs[i + 1].AddrSector : record.szDev;
        for (std::uint64_t at = run.AddrSector; at < end; at += run.szSector) {
            sectors.push_back({record.DevAdr + static_cast<std::uint32_t>(at), run.szSector});
        }
    }
    return sectors;
}

Session::Session(const ImageSource& source) : record_(source.image.flash_device()) {
    if (source.deliverable == nullptr)
        throw ToolError(source.path.string() + ": device \"" + image::device_name(record_) +
                        "\" belongs to no deliverable, so there is no chip model to run it on");
    chip_ = chips::make_chip(*source.deliverable);
    host_ = std::make_unique<emu::AlgorithmHost>(source.image, *chip_);
}

std::uint64_t Session::program_budget() const { return std::uint64_t{record_.toProg} * target::instructions_per_ms; }
std::uint64_t Session::erase_budget() const { return std::uint64_t{record_.toErase} * target::instructions_per_ms; }
std::uint64_t Session::chip_erase_budget() const {
    // The record gives EraseChip no time-out of its own: allow every sector's.
    return erase_budget() * std::max<std::size_t>(sectors_of(record_).size(), 1) * 4;
}

std::uint32_t measure_stack(const ImageSource& source, std::uint32_t clock_hz) {
    Session session(source);
    const FlashDevice& r = session.record();
    auto& host = session.host();
    std::uint32_t deepest = 0;
    const auto note = [&](const emu::CallResult& call) {
        if (!call.completed()) throw ToolError("stack measurement: " + call.message);
        deepest = std::max(deepest, call.stack_depth);
    };
    const std::uint32_t page = std::min(r.szPage, r.szDev);
    std::vector<std::uint8_t> data(page);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    note(host.init(r.DevAdr, clock_hz, FNC_ERASE, session.erase_budget()));
    note(host.erase_sector(r.DevAdr, session.erase_budget()));
    note(host.blank_check(r.DevAdr, page, r.valEmpty, session.erase_budget()));
    note(host.program_page(r.DevAdr, data, session.program_budget()));
    note(host.verify(r.DevAdr, data, session.program_budget()));
    note(host.erase_chip(session.chip_erase_budget()));
    note(host.uninit(FNC_ERASE, session.erase_budget()));
    return deepest;
}

}  // namespace orvel::tool
