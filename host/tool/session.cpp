// SPDX-License-Identifier: Apache-2.0
#include "tool/session.hpp"

#include <algorithm>

#include "checks/checks.hpp"
#include "chips/for_deliverable.hpp"
#include "image/flash_device.hpp"
#include "target/rig.hpp"
#include "tool/firmware.hpp"
#include "tool/names.hpp"

namespace orvel::tool {
namespace {

std::unique_ptr<chips::ChipModel> make_quiet_chip(const catalogue::Deliverable& deliverable) {
    auto chip = chips::make_chip(deliverable);
    // Count the register accesses but keep none: a long call (a chip that
    // never becomes ready) makes hundreds of millions of them.
    chip->trace().keep_entries(false);
    return chip;
}

}  // namespace

std::filesystem::path image_path(std::string_view argument, const std::filesystem::path& flash_dir) {
    const std::string text(argument);
    if (const catalogue::Deliverable* named = find_deliverable(text)) {
        const auto path = flash_dir / (std::string(named->name) + ".FLM");
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            throw ToolError(path.string() + ": the image of " + named->name + " is not built (see --flash-dir)");
        return path;
    }
    std::error_code error;
    if (std::filesystem::exists(text, error)) return text;
    if (const auto chip = find_chip(text)) {
        std::string images;
        for (const catalogue::Deliverable* d : catalogue::all)
            if (d->chip == *chip) images += (images.empty() ? "" : ", ") + std::string(d->name);
        throw ToolError(text + ": a chip, and this command needs one image of it: " + images);
    }
    if (std::filesystem::path(text).has_extension() || text.find('/') != std::string::npos)
        throw ToolError(text + ": no such file");
    throw ToolError(text + ": no such deliverable, chip or file" + did_you_mean(text) + " (orvel-flm list shows them)");
}

ImageSource open_image(std::string_view argument, const std::filesystem::path& flash_dir) {
    ImageSource source;
    source.path = image_path(argument, flash_dir);
    const auto bytes = read_file(source.path);
    auto parsed = image::parse_flm_image(bytes);
    if (!parsed) throw ToolError(source.path.string() + ": " + parsed.reason());
    source.image = std::move(parsed).value();
    source.deliverable = checks::deliverable_for(source.image, source.path.stem().string());
    return source;
}

ImageSource open_deliverable(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir) {
    ImageSource source = open_image(deliverable.name, flash_dir);
    if (source.deliverable != &deliverable)
        throw ToolError(source.path.string() + ": not the image of " + deliverable.name + " (its record differs)");
    return source;
}

Target Target::open(std::string_view argument, const std::filesystem::path& flash_dir) {
    Target target;
    const auto chip = find_deliverable(argument) == nullptr ? find_chip(argument) : std::nullopt;
    if (chip) {
        const ChipPlan plan = plan_for(*chip);
        target.name_ = catalogue::chip_info(*chip).name;
        target.chip_id_ = *chip;
        target.variant_ = plan.variant;
        target.by_address_ = true;
        for (const catalogue::Deliverable* d : plan.algorithms) target.images_.push_back(open_deliverable(*d, flash_dir));
    } else {
        ImageSource source = open_image(argument, flash_dir);
        if (source.deliverable == nullptr)
            throw ToolError(source.path.string() + ": device \"" + image::device_name(source.image.flash_device()) +
                            "\" belongs to no deliverable, so there is no chip model to run it on");
        target.name_ = source.deliverable->name;
        target.chip_id_ = source.deliverable->chip;
        target.variant_ = source.deliverable;
        target.images_.push_back(std::move(source));
    }
    target.chip_ = make_quiet_chip(*target.variant_);
    return target;
}

Session::Session(const ImageSource& source, chips::ChipModel& chip)
    : source_(source), record_(source.image.flash_device()), budgets_(target::record_budgets(record_)), chip_(chip) {
    if (source.deliverable == nullptr)
        throw ToolError(source.path.string() + ": device \"" + image::device_name(record_) +
                        "\" belongs to no deliverable, so there is no chip model to run it on");
    host_ = std::make_unique<emu::AlgorithmHost>(source.image, chip_);
}


std::uint32_t measure_stack(const ImageSource& source, std::uint32_t clock_hz) {
    if (source.deliverable == nullptr) throw ToolError("stack measurement: a foreign image has no chip model");
    const auto chip = make_quiet_chip(*source.deliverable);
    Session session(source, *chip);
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
