// SPDX-License-Identifier: Apache-2.0
// An image chosen on the command line (a deliverable's name or an FLM
// file), and a session of it on the emulated chip of its deliverable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/chip_model.hpp"
#include "emulator/algorithm_host.hpp"
#include "image/flm_image.hpp"

namespace orvel::tool {

struct ImageSource {
    std::filesystem::path path;
    image::FlmImage image;
    const catalogue::Deliverable* deliverable = nullptr;  // whose chip model runs it; nullptr for a foreign image
};

// A deliverable's name picks <flash_dir>/<name>.FLM; anything else is a
// file path. ToolError for an unknown name, a missing file or an image the
// reader refuses.
ImageSource open_image(std::string_view argument, const std::filesystem::path& flash_dir);

// One sector of the record: absolute start and size.
struct Sector {
    std::uint32_t start;
    std::uint32_t size;
};
std::vector<Sector> sectors_of(const FlashDevice& record);

class Session {
public:
    // ToolError when the image serves no deliverable (no chip model to run it on).
    explicit Session(const ImageSource& source);

    const FlashDevice& record() const { return record_; }
    chips::ChipModel& chip() { return *chip_; }
    emu::AlgorithmHost& host() { return *host_; }

    // The record's time-outs as instruction budgets.
    std::uint64_t program_budget() const;
    std::uint64_t erase_budget() const;
    std::uint64_t chip_erase_budget() const;

private:
    FlashDevice record_;
    std::unique_ptr<chips::ChipModel> chip_;
    std::unique_ptr<emu::AlgorithmHost> host_;
};

// The deepest stack of any entry point over one short run of each (Init,
// EraseSector, ProgramPage, Verify, BlankCheck, EraseChip, UnInit), in bytes.
std::uint32_t measure_stack(const ImageSource& source, std::uint32_t clock_hz);

}  // namespace orvel::tool
