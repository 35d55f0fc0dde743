// SPDX-License-Identifier: Apache-2.0
// The shipped images that the tests run: every catalogue deliverable whose
// driver exists in the source tree, read from the build's flash folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "image/flm_image.hpp"

namespace orvel::testing {

// The deliverable's image in the build's flash folder (target::image_file).
std::filesystem::path image_path(const catalogue::Deliverable& deliverable);

// Deliverables whose driver source exists, optionally of one driver only.
std::vector<const catalogue::Deliverable*> built_deliverables();
std::vector<const catalogue::Deliverable*> built_deliverables(catalogue::Driver driver);

// Reads and parses the shipped image; a test failure (thrown) when it is missing or refused.
image::FlmImage load_image(const catalogue::Deliverable& deliverable);

// For gtest parameter names.
std::string deliverable_name(const catalogue::Deliverable* deliverable);

}  // namespace orvel::testing
