// SPDX-License-Identifier: Apache-2.0
// What a command runs on: an image chosen on the command line (a
// deliverable's name or an FLM file) or a chip's name (its images picked by
// address), the chip model they run on, and a session of one image on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/chip_model.hpp"
#include "emulator/algorithm_host.hpp"
#include "image/flash_device.hpp"
#include "image/flm_image.hpp"
#include "target/rig.hpp"
#include "tool/chip_plan.hpp"

namespace orvel::tool {

struct ImageSource {
    std::filesystem::path path;
    image::FlmImage image;
    const catalogue::Deliverable* deliverable = nullptr;  // whose chip model runs it; nullptr for a foreign image
};

// The file a deliverable's name (any case) stands for, or the argument as a
// path. ToolError for a name of nothing (with the nearest names), a chip's
// name, or an image that is not built.
std::filesystem::path image_path(std::string_view argument, const std::filesystem::path& flash_dir);

// ToolError for what image_path refuses, a missing file or an image the reader refuses.
ImageSource open_image(std::string_view argument, const std::filesystem::path& flash_dir);
ImageSource open_deliverable(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir);

using image::Sector;

// A chip model and the images that run on it.
class Target {
public:
    // A chip's name (any case) picks its plan; anything else is an image as
    // open_image takes it. ToolError as open_image, and for a foreign image.
    static Target open(std::string_view argument, const std::filesystem::path& flash_dir);

    // "Hadro_1M", or "Hadro" for a chip.
    const std::string& name() const { return name_; }
    catalogue::Chip chip_id() const { return chip_id_; }
    const char* chip_name() const { return catalogue::chip_info(chip_id_).name; }
    // The deliverable whose chip variant the model is.
    const catalogue::Deliverable& variant() const { return *variant_; }
    bool by_address() const { return by_address_; }
    chips::ChipModel& chip() { return *chip_; }
    const std::vector<ImageSource>& images() const { return images_; }

private:
    std::string name_;
    catalogue::Chip chip_id_{};
    const catalogue::Deliverable* variant_ = nullptr;
    bool by_address_ = false;
    std::unique_ptr<chips::ChipModel> chip_;
    std::vector<ImageSource> images_;
};

// One image in the emulated host, on a chip model that outlives it.
class Session {
public:
    // ToolError when the image serves no deliverable (no chip model to run it on).
    explicit Session(const ImageSource& source, chips::ChipModel& chip);

    const FlashDevice& record() const { return rig_.record(); }
    const ImageSource& source() const { return source_; }
    chips::ChipModel& chip() { return rig_.chip(); }
    emu::AlgorithmHost& host() { return rig_.host(); }

    // The record's time-outs as the calls' budgets.
    const target::RecordBudgets& budgets() const { return rig_.budgets; }
    emu::Budget program_budget() const { return rig_.budgets.program; }
    emu::Budget erase_budget() const { return rig_.budgets.erase; }
    emu::Budget chip_erase_budget() const { return rig_.budgets.chip_erase; }

private:
    const ImageSource& source_;
    target::Rig rig_;
};

// The deepest stack of any entry point over one short run of each (Init,
// EraseSector, ProgramPage, Verify, BlankCheck, EraseChip, UnInit), in bytes.
std::uint32_t measure_stack(const ImageSource& source, std::uint32_t clock_hz);

}  // namespace orvel::tool
