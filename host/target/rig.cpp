// SPDX-License-Identifier: Apache-2.0
#include "target/rig.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "chips/for_deliverable.hpp"

namespace orvel::target {

// Sets up one deliverable's image on a chip model and drives it. The constructors all delegate to
// the one that takes a chip by reference, which builds the host and takes the budgets and the
// record from the image. After that each flash call passes straight to the host, with a time limit
// read from `budgets` at that moment, so a changed budget counts from the next call. The free
// functions at the end check a flash folder before a tool runs its images.
std::filesystem::path image_file(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir) {
    return flash_dir / (std::string(deliverable.name) + ".FLM");
}

// Records go off before the chip is handed out, so not even its first access is kept. A
// measurement that reads the trace, as run_wait does, needs a chip made another way.
std::unique_ptr<chips::ChipModel> make_counting_chip(const catalogue::Deliverable& deliverable) {
    auto chip = chips::make_chip(deliverable);
    chip->keep_records(false);
    return chip;
}

// The image read here is a temporary that ends with the construction; record_ is a copy, so
// record() stays valid.
Rig::Rig(const catalogue::Deliverable& deliverable, const std::filesystem::path& flash_dir,
         std::unique_ptr<chips::ChipModel> chip, const emu::Placement& placement)
    : Rig(deliverable, image::read_flm_file(image_file(deliverable, flash_dir)),
          chip ? std::move(chip) : chips::make_chip(deliverable), placement) {}

// `chip` must not be null here; the public constructor above sees to that.
Rig::Rig(const catalogue::Deliverable& deliverable, const image::FlmImage& image,
         std::unique_ptr<chips::ChipModel> chip, const emu::Placement& placement)
    : Rig(deliverable, image, *chip, placement) {
    // Ownership moves only after the delegated constructor is done. The model itself stays where
    // it is, so the pointer in chip_ still holds. owned_chip_ is declared before host_, so the
    // host is destroyed before the chip it runs on.
    owned_chip_ = std::move(chip);
}

// Members are initialised in the order of their declaration, budgets first and record_ last, so
// the budgets come from the image and not from record_. The deliverable and the chip are kept by
// reference and must outlive the rig.
Rig::Rig(const catalogue::Deliverable& deliverable, const image::FlmImage& image, chips::ChipModel& chip,
         const emu::Placement& placement)
    : budgets(record_budgets(image.flash_device())),
      deliverable_(deliverable),
      chip_(&chip),
      host_(std::make_unique<emu::AlgorithmHost>(image, chip, placement)),
      record_(image.flash_device()) {}

// Init and UnInit have no budget of their own and run under the sector erase one.
emu::CallResult Rig::init(std::uint32_t clk, std::uint32_t fnc) {
    return host_->init(record_.DevAdr, clk, fnc, budgets.erase);
}

emu::CallResult Rig::uninit(std::uint32_t fnc) { return host_->uninit(fnc, budgets.erase); }

emu::CallResult Rig::erase_chip() { return host_->erase_chip(budgets.chip_erase); }

emu::CallResult Rig::erase_sector(std::uint32_t adr) { return host_->erase_sector(adr, budgets.erase); }

emu::CallResult Rig::program_page(std::uint32_t adr, std::span<const std::uint8_t> data) {
    // Longer than a page (tests only): a page's time-out for each page.
    const std::uint64_t pages = data.size() / std::max<std::uint32_t>(record_.szPage, 1) + 1;
    // The division rounds down and one is added, so empty data still gets one time-out: with
    // 128-byte pages, 100 bytes get 1, 128 get 2 and 300 get 3. The max keeps a record with page
    // size 0 from dividing by zero.
    return host_->program_page(adr, data, budgets.program.times(pages));
}

emu::CallResult Rig::verify(std::uint32_t adr, std::span<const std::uint8_t> data) {
    const std::uint64_t pages = data.size() / std::max<std::uint32_t>(record_.szPage, 1) + 1;
    return host_->verify(adr, data, budgets.program.times(pages));
}

// Counts pages as program_page does, but allows an erase time-out for each: 0x2000 bytes in
// 0x80-byte pages get 64 + 1 = 65.
emu::CallResult Rig::blank_check(std::uint32_t adr, std::uint32_t sz, std::uint8_t pat) {
    const std::uint64_t pages = sz / std::max<std::uint32_t>(record_.szPage, 1) + 1;
    return host_->blank_check(adr, sz, pat, budgets.erase.times(pages));
}

std::vector<std::uint8_t> Rig::last_buffer(std::uint32_t size) const {
    return host_->read_ram(host_->last_buffer(), size);
}

std::vector<const catalogue::Deliverable*> missing_images(const std::filesystem::path& flash_dir) {
    std::vector<const catalogue::Deliverable*> missing;
    for (const catalogue::Deliverable* d : catalogue::all) {
        std::error_code error;
        // The error_code overload does not throw: a path that cannot be examined counts as
        // missing, and so does a folder of that name.
        if (!std::filesystem::is_regular_file(image_file(*d, flash_dir), error)) missing.push_back(d);
    }
    return missing;
}

std::string missing_images_text(const std::filesystem::path& flash_dir) {
    const auto missing = missing_images(flash_dir);
    if (missing.empty()) return "";
    std::error_code error;
    std::string text = flash_dir.string() + (std::filesystem::is_directory(flash_dir, error) ? "" : " (no such folder)") +
                       " lacks " + std::to_string(missing.size()) + " of the " + std::to_string(catalogue::deliverable_count) +
                       " images: ";
    // Caps the names so the message stays short: with 15 missing, 12 are named and "and 3 more"
    // follows.
    constexpr std::size_t named = 12;
    for (std::size_t i = 0; i < missing.size() && i < named; ++i) text += (i == 0 ? "" : ", ") + std::string(missing[i]->name) + ".FLM";
    if (missing.size() > named) text += " and " + std::to_string(missing.size() - named) + " more";
    return text;
}

int check_flash_dir_argument(int argc, char** argv, const char* program) {
    // The count comes first, since argv[1] is a null pointer when no argument is given.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FLASH_DIR\n", program);
        return 2;
    }
    if (const std::string missing = missing_images_text(argv[1]); !missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", program, missing.c_str());
        return 1;
    }
    return 0;
}

}  // namespace orvel::target
