// SPDX-License-Identifier: Apache-2.0
#include "tool/session.hpp"

#include <algorithm>

#include "checks/checks.hpp"
#include "image/flash_device.hpp"
#include "target/rig.hpp"
#include "tool/firmware.hpp"
#include "tool/names.hpp"

namespace orvel::tool {
namespace {

// The deliverable whose chip model runs the image; ToolError for a foreign image.
const catalogue::Deliverable& deliverable_of(const ImageSource& source) {
    // A null pointer marks a foreign image; past this test the caller gets a reference it can use
    // without a check of its own.
    if (source.deliverable == nullptr)
        throw ToolError(source.path.string() + ": device \"" + image::device_name(source.image.flash_device()) +
                        "\" belongs to no deliverable, so there is no chip model to run it on");
    return *source.deliverable;
}

}  // namespace

// Tries the argument as a deliverable's name, then as an existing path, then as a chip's name, so
// a deliverable shadows a file of the same name.
std::filesystem::path image_path(std::string_view argument, const std::filesystem::path& flash_dir) {
    const std::string text(argument);
    if (const catalogue::Deliverable* named = find_deliverable(text)) {
        const auto path = target::image_file(*named, flash_dir);
        // With an error_code the probe doesn't throw: a path that can't be examined counts as
        // absent and ends in the ToolError below.
        std::error_code error;
        if (!std::filesystem::exists(path, error))
            throw ToolError(path.string() + ": the image of " + named->name + " is not built (see --flash-dir)");
        return path;
    }
    std::error_code error;
    if (std::filesystem::exists(text, error)) return text;
    // Target::open handles chip names itself, so this serves commands that call open_image or
    // image_path directly. The message lists the images to choose from.
    if (const auto chip = find_chip(text)) {
        std::string images;
        for (const catalogue::Deliverable* d : catalogue::all)
            if (d->chip == *chip) images += (images.empty() ? "" : ", ") + std::string(d->name);
        throw ToolError(text + ": a chip, and this command needs one image of it: " + images);
    }
    // An extension or a slash means the user meant a path, so the message speaks of a file instead
    // of suggesting names.
    if (std::filesystem::path(text).has_extension() || text.find('/') != std::string::npos)
        throw ToolError(text + ": no such file");
    throw ToolError(text + ": no such deliverable, chip or file" + did_you_mean(text) + " (orvel-flm list shows them)");
}

ImageSource open_image(std::string_view argument, const std::filesystem::path& flash_dir) {
    ImageSource source;
    source.path = image_path(argument, flash_dir);
    try {
        source.image = image::read_flm_file(source.path);
    } catch (const std::runtime_error& error) {
        // Only the exception type changes, so callers have one type to catch for a bad name, a
        // missing file and an unreadable image; the reader's message is kept.
        throw ToolError(error.what());
    }
    // The file name without its extension goes along with the contents, "Hadro_1M" for
    // Hadro_1M.FLM. The result may be null, and open_image still succeeds then.
    source.deliverable = checks::deliverable_for(source.image, source.path.stem().string());
    return source;
}

ImageSource open_deliverable(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir) {
    ImageSource source = open_image(deliverable.name, flash_dir);
    // Compares addresses, not contents: the argument must be the catalogue's own entry, since a
    // copy of it would fail here even with the right image.
    if (source.deliverable != &deliverable)
        throw ToolError(source.path.string() + ": not the image of " + deliverable.name + " (its record differs)");
    return source;
}

Target Target::open(std::string_view argument, const std::filesystem::path& flash_dir) {
    Target target;
    // The chip lookup runs only when no deliverable has the name, the same precedence as in
    // image_path.
    const auto chip = find_deliverable(argument) == nullptr ? find_chip(argument) : std::nullopt;
    if (chip) {
        const ChipPlan plan = plan_for(*chip);
        target.name_ = catalogue::chip_info(*chip).name;
        target.chip_id_ = *chip;
        target.variant_ = plan.variant;
        target.by_address_ = true;
        // One image that is not built or doesn't match its deliverable makes the whole open fail;
        // images_ keeps the plan's order.
        for (const catalogue::Deliverable* d : plan.algorithms) target.images_.push_back(open_deliverable(*d, flash_dir));
    } else {
        ImageSource source = open_image(argument, flash_dir);
        // The reference is to the entry the pointer leads to, not to anything inside source, so it
        // stays valid when source is moved from below.
        const catalogue::Deliverable& deliverable = deliverable_of(source);
        target.name_ = deliverable.name;
        target.chip_id_ = deliverable.chip;
        target.variant_ = &deliverable;
        target.images_.push_back(std::move(source));
    }
    // Comes last because it dereferences variant_, which is null until one of the branches has set
    // it.
    target.chip_ = target::make_counting_chip(*target.variant_);
    return target;
}

// Keeps a reference to source, so the ImageSource must outlive the session as the chip must. A
// foreign image throws while rig_ is being initialised, so no session comes into being.
Session::Session(const ImageSource& source, chips::ChipModel& chip)
    : source_(source), rig_(deliverable_of(source), source.image, chip) {}

// Runs the calls on a chip model of its own, so the measurement leaves no trace on a chip the
// caller is using.
std::uint32_t measure_stack(const ImageSource& source, std::uint32_t clock_hz) {
    if (source.deliverable == nullptr) throw ToolError("stack measurement: a foreign image has no chip model");
    const auto chip = target::make_counting_chip(*source.deliverable);
    Session session(source, *chip);
    const FlashDevice& r = session.record();
    auto& host = session.host();
    std::uint32_t deepest = 0;
    // One call that doesn't complete abandons the measurement, so a maximum over only some of the
    // entry points is never returned.
    const auto note = [&](const emu::CallResult& call) {
        if (!call.completed()) throw ToolError("stack measurement: " + call.message);
        deepest = std::max(deepest, call.stack_depth);
    };
    // Caps the page at the device size, so that the ranges below stay inside a device smaller than
    // its page.
    const std::uint32_t page = std::min(r.szPage, r.szDev);
    std::vector<std::uint8_t> data(page);
    // Gives 1, 8, 15 and so on, wrapping modulo 256: index 37 gives 260, stored as 4. As 7 is odd,
    // 256 successive bytes are all different.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The order matters: the sector is erased before it is blank-checked and programmed, Verify
    // compares the data just programmed, and EraseChip follows because it would wipe them. A
    // single Init with FNC_ERASE covers the whole run, programming included, and UnInit gets the
    // same code.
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
