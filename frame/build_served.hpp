// SPDX-License-Identifier: Apache-2.0
// The range check of the build an image is compiled for: every address an
// entry point accepts lies in one of the memories that build serves
// (catalogue/memories.hpp). Each driver's entry points check through it.
#pragma once

#include "catalogue/catalogue.hpp"
#include "frame/image_build.hpp"
#include "frame/served_range.hpp"

// In the unnamed namespace of the driver's translation unit, as each driver's
// own declarations are: the table of ServedMemories then has internal linkage
// (served_range.hpp).
namespace {

struct BuildMemories {
    static constexpr orvel::catalogue::MemoryMap memories = orvel::catalogue::memories_of(frame::image_build);
};

}  // namespace

namespace frame {

using BuildServed = ServedMemories<BuildMemories>;

}  // namespace frame
