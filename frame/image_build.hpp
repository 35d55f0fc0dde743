// SPDX-License-Identifier: Apache-2.0
// The settings of the driver build that an image is compiled for
// (ORVEL_IMAGE_BUILD, a row of catalogue/builds.def), as its driver reads
// them. A build that does not name its region and sizes does not compile:
// the defaults of the settings it leaves out name no memory.
#pragma once

#include "catalogue/catalogue.hpp"

namespace frame {

inline constexpr const auto& image_build = orvel::catalogue::builds::ORVEL_IMAGE_BUILD;
static_assert(orvel::catalogue::names_region_and_sizes(image_build),
              "the build names no region or leaves out a size (catalogue/builds.def)");

}  // namespace frame
