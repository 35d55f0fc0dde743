// SPDX-License-Identifier: Apache-2.0
// The rules that bind a pack description to the flash algorithm images it
// ships, for any pack: what an IDE or a debugger host takes from the .pdsc
// must agree with what the images' records say and need. The schema and a
// pack checker see the description alone; these rules read the images too.
//
// The rules see the pack through PackContents: its files by path, and the
// stack an image needs where that can be measured. Reading an archive or a
// folder, and running an image to measure its stack, are the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/checks.hpp"
#include "checks/pdsc.hpp"
#include "image/flm_image.hpp"

namespace orvel::checks {

class PackContents {
public:
    virtual ~PackContents() = default;
    // The bytes of a file of the pack by its path in the pack; nothing when the pack has no such file.
    virtual std::optional<std::vector<std::uint8_t>> file(std::string_view path) const = 0;
    // The deepest stack of any of the image's entry points, in bytes; nothing
    // when it cannot be measured (an image the caller cannot run).
    virtual std::optional<std::uint32_t> stack_bytes(const image::FlmImage& image, std::string_view path) const = 0;
};

struct PackFailure {
    std::string device;  // the device or variant the failure is of; empty for the pack or an image as such
    std::string file;    // the algorithm file it is about; empty for the pack as such
    Failure failure;     // tier pack for the rules here; convention or ours for an image's own rules
};

// "Hadro_1M: Flash/Hadro_2M.FLM: pack: record inside a memory of its device: ..."
std::string to_string(const PackFailure& failure);

struct PackReport {
    std::vector<PackFailure> failures;  // empty: the pack passed every rule
    std::size_t devices = 0;            // devices and variants
    std::size_t images = 0;             // distinct algorithm files
    std::size_t stacks_measured = 0;    // of those, the images whose stack was measured
};

// The rules, on a pack whose description is `pdsc`, found in the pack as
// `pdsc_file`; `pack_file` is the archive's own name, empty for a pack
// unzipped in a folder.
//
// - file names from vendor, name and version: the .pdsc is <vendor>.<name>.pdsc
//   and the archive <vendor>.<name>.<newest release>.pack;
// - licence file in the pack: the file <license> names;
// - algorithm file in the pack, and every image passes the FLM checks (the
//   convention tier, and our tier for our images): among them sector runs
//   ascending and covering the region, page grid aligned to the region base;
// - record inside a memory of its device: the image's region, from its record;
// - declared range inside its record: the algorithm's start and size;
// - one default algorithm per memory;
// - algorithm RAM inside a RAM of the device: RAMstart and RAMsize (when not
//   given, the device's default RAM);
// - algorithm RAM holds segment 1, stack and a page buffer: RAMsize at least
//   segment 1, the measured stack (where it can be measured) and szPage.
PackReport check_pack(const Pdsc& pdsc, std::string_view pdsc_file, std::string_view pack_file,
                      const PackContents& contents);

}  // namespace orvel::checks
