// SPDX-License-Identifier: Apache-2.0
// One deliverable at work: its image loaded in the emulated host on a model
// of its chip, with the record's time-outs as the calls' budgets. The demo,
// the benchmark, the tool and the image tests all set up here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "chips/chip_model.hpp"
#include "emulator/algorithm_host.hpp"
#include "frame/FlashOS.hpp"
#include "image/flm_image.hpp"
#include "target/budgets.hpp"

namespace orvel::target {

// <flash_dir>/<deliverable>.FLM, where the build puts a deliverable's image.
std::filesystem::path image_file(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir);

// The main oscillator frequency that the demo, the benchmark, the tool and
// the tests give Init unless told otherwise.
inline constexpr std::uint32_t default_main_oscillator_hz = 24'000'000;

// The chip model of the deliverable's build (chips::make_chip), counting its
// register accesses but keeping no record of them or of its commands: a long
// run (a chip that never becomes ready) makes hundreds of millions of them,
// and a run's commands grow with its firmware.
std::unique_ptr<chips::ChipModel> make_counting_chip(const catalogue::Deliverable& deliverable);

class Rig {
public:
    // The image <flash_dir>/<deliverable>.FLM on `chip`, or on the chip
    // model of the deliverable's build (chips::make_chip) when none is given.
    Rig(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir,
        std::unique_ptr<chips::ChipModel> chip = nullptr, const emu::Placement& placement = {});
    // An image of the deliverable already read, on a chip model that
    // outlives the rig (a chip's images take turns on one model).
    Rig(const catalogue::Deliverable& deliverable, const image::FlmImage& image, chips::ChipModel& chip,
        const emu::Placement& placement = {});

    const catalogue::Deliverable& deliverable() const { return deliverable_; }
    const FlashDevice& record() const { return record_; }
    chips::ChipModel& chip() { return *chip_; }
    emu::AlgorithmHost& host() { return *host_; }

    // Init is given the record's DevAdr, as hosts do.
    emu::CallResult init(std::uint32_t clk, std::uint32_t fnc = FNC_PROGRAM);
    emu::CallResult uninit(std::uint32_t fnc = FNC_PROGRAM);
    emu::CallResult erase_chip();
    emu::CallResult erase_sector(std::uint32_t adr);
    emu::CallResult program_page(std::uint32_t adr, std::span<const std::uint8_t> data);
    emu::CallResult verify(std::uint32_t adr, std::span<const std::uint8_t> data);
    emu::CallResult blank_check(std::uint32_t adr, std::uint32_t sz, std::uint8_t pat = 0xFF);

    // The buffer the last program_page passed, as the call left it (padding included).
    std::vector<std::uint8_t> last_buffer(std::uint32_t size) const;

    // Budgets of the calls above; they follow the record unless changed.
    RecordBudgets budgets;

private:
    Rig(const catalogue::Deliverable& deliverable, const image::FlmImage& image,
        std::unique_ptr<chips::ChipModel> chip, const emu::Placement& placement);

    const catalogue::Deliverable& deliverable_;
    std::unique_ptr<chips::ChipModel> owned_chip_;  // none when the chip outlives the rig
    chips::ChipModel* chip_;
    std::unique_ptr<emu::AlgorithmHost> host_;
    FlashDevice record_;
};

// The deliverables whose image <flash_dir>/<name>.FLM is not there, in catalogue order.
std::vector<const catalogue::Deliverable*> missing_images(const std::filesystem::path& flash_dir);

// "build/flash lacks 2 of the 79 images: Hadro_1M.FLM, Lesta_CONF.FLM", or
// empty when every image is there. Tools that run every image refuse a
// folder that lacks one, rather than report on fewer.
std::string missing_images_text(const std::filesystem::path& flash_dir);

// The check of such a tool's command line, its one argument the flash
// folder: 2 after a usage line, 1 after the missing images' text (each on
// stderr, after the program's name); 0 when the folder holds every image.
int check_flash_dir_argument(int argc, char** argv, const char* program);

}  // namespace orvel::target
