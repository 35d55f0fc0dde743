// SPDX-License-Identifier: Apache-2.0
// The rules an FLM file must follow, in two tiers.
//
// The convention tier is what every debugger host needs of any flash
// algorithm image, ours or not. Our tier applies to an image whose device
// name belongs to a deliverable of the catalogue: its record must be the
// catalogue's byte for byte, and its file the exact layout, flags and
// attributes our images are built with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "image/flm_image.hpp"

namespace orvel::checks {

enum class Tier { convention, ours, pack };

struct Failure {
    Tier tier;
    std::string rule;    // short name of the rule, e.g. "entry points are Thumb code"
    std::string detail;  // what the file has instead
};

// "convention", "ours", "pack"
std::string_view tier_name(Tier tier);

// "convention: entry points are Thumb code: Init at 0x40 has bit 0 clear"
std::string to_string(const Failure& failure);

std::vector<Failure> check_convention(const image::FlmImage& image);
std::vector<Failure> check_ours(const image::FlmImage& image, const catalogue::Deliverable& deliverable);

// The deliverable the image serves: the one named `file_stem` when its
// device name is the image's, else the first whose device name it is;
// nullptr when the name belongs to none.
const catalogue::Deliverable* deliverable_for(const image::FlmImage& image, std::string_view file_stem = {});

struct Report {
    std::vector<Failure> failures;                       // empty: the file passed every rule that applies
    const catalogue::Deliverable* deliverable = nullptr;  // set when our tier applied
};

// Both tiers on a file's bytes; a file the reader refuses fails the
// convention tier with the reader's reason.
Report check_file(std::span<const std::uint8_t> bytes, std::string_view file_stem = {});

}  // namespace orvel::checks
