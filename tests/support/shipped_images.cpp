// SPDX-License-Identifier: Apache-2.0
#include "shipped_images.hpp"

#include "target/rig.hpp"

namespace orvel::testing {

// Picks the catalogue entries whose driver has a FlashPrg.cpp under ORVEL_SOURCE_DIR and finds
// their images under ORVEL_FLASH_DIR. The pointers handed out are the catalogue's own, so tests
// can compare them by address.
std::filesystem::path image_path(const catalogue::Deliverable& deliverable) {
    return target::image_file(deliverable, ORVEL_FLASH_DIR);
}

std::vector<const catalogue::Deliverable*> built_deliverables() {
    std::vector<const catalogue::Deliverable*> built;
    for (const catalogue::Deliverable* d : catalogue::all) {
        // The source decides, not the image: a driver that is present but whose image was not
        // built stays in the list, and its tests fail on loading.
        const auto source = std::filesystem::path(ORVEL_SOURCE_DIR) / "drivers" /
                            catalogue::driver_folder(d->build.driver) / "FlashPrg.cpp";
        if (std::filesystem::exists(source)) built.push_back(d);
    }
    return built;
}

std::vector<const catalogue::Deliverable*> built_deliverables(catalogue::Driver driver) {
    std::vector<const catalogue::Deliverable*> of_driver;
    for (const catalogue::Deliverable* d : built_deliverables()) {
        if (d->build.driver == driver) of_driver.push_back(d);
    }
    return of_driver;
}

image::FlmImage load_image(const catalogue::Deliverable& deliverable) { return image::read_flm_file(image_path(deliverable)); }

std::string deliverable_name(const catalogue::Deliverable* deliverable) { return deliverable->name; }

}  // namespace orvel::testing
