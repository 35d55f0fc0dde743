// SPDX-License-Identifier: Apache-2.0
// The device pack and the probe-rs export, as their consumers read them:
// the .pdsc against the pack schema, the archive's files, the target
// descriptions' fields, and the RAM the pack gives each algorithm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "catalogue/catalogue.hpp"
#include "shipped_images.hpp"
#include "tool/inventory.hpp"
#include "tool/pack.hpp"
#include "tool/probe_rs.hpp"
#include "tool/report.hpp"
#include "tool/session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvel::tool;

class Packaging : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = fs::temp_directory_path() / ("orvel-pack-test-" + std::to_string(::getpid()));
        PackSettings settings{.version = "1.0.0", .release_date = "2026-12-31", .url = "https://example.invalid/",
                              .flash_dir = ORVEL_FLASH_DIR};
        pack_ = write_pack(settings, out_);
        pdsc_ = out_ / pdsc_file_name(settings);
        std::ifstream in(pdsc_);
        pdsc_text_.assign(std::istreambuf_iterator<char>(in), {});
    }
    static void TearDownTestSuite() { fs::remove_all(out_); }

    static inline fs::path out_, pack_, pdsc_;
    static inline std::string pdsc_text_;
};

TEST_F(Packaging, PdscValidatesAgainstThePackSchema) {
    const std::string command = "xmllint --noout --schema " + std::string(ORVEL_SOURCE_DIR) +
                                "/packaging/schema/PACK.xsd " + pdsc_.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(Packaging, OneAlgorithmPerImageAndOneDefaultCodeFlashAlgorithmPerDevice) {
    EXPECT_EQ(pack_.filename(), "Orvel.Orvel_DFP.1.0.0.pack");
    const std::regex algorithm(R"re(<algorithm name="Flash/([A-Za-z0-9_]+)\.FLM" start="(0x[0-9A-F]+)" size="(0x[0-9A-F]+)" RAMstart="0x20000000" RAMsize="(0x[0-9A-F]+)" default="([01])"/>)re");
    std::set<std::string> named;
    int defaults = 0;
    for (auto it = std::sregex_iterator(pdsc_text_.begin(), pdsc_text_.end(), algorithm); it != std::sregex_iterator(); ++it) {
        const auto* d = catalogue::find((*it)[1].str().c_str());
        ASSERT_NE(d, nullptr) << (*it)[1];
        named.insert(d->name);
        EXPECT_EQ(std::stoul((*it)[2].str(), nullptr, 16), d->region->base) << d->name;
        EXPECT_EQ(std::stoul((*it)[3].str(), nullptr, 16), d->region->size) << d->name;
        if ((*it)[5] == "1") {
            ++defaults;
            EXPECT_TRUE(is_code_flash(*d->region)) << d->name;
        }
    }
    EXPECT_EQ(named.size(), catalogue::deliverable_count);
    EXPECT_EQ(defaults, 11) << "one per chip with a code flash image: all but Melko, Mulvo and Mosna";
    EXPECT_THAT(pdsc_text_, ::testing::HasSubstr("Dvendor=\"Generic:5\""));
    EXPECT_THAT(pdsc_text_, ::testing::HasSubstr("<memory name=\"2M_Flash_dual_upper_side\" access=\"rx\" start=\"0x02200000\" size=\"0x000F8000\"/>"));
}

TEST_F(Packaging, ArchiveHoldsThePdscAndEveryImageUnderFlash) {
    int error = 0;
    zip_t* archive = zip_open(pack_.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << error;
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "Flash/Lesta_CONF.FLM", 0, &stat), 0);
    EXPECT_EQ(stat.size, fs::file_size(fs::path(ORVEL_FLASH_DIR) / "Lesta_CONF.FLM"));
    zip_discard(archive);
    EXPECT_EQ(names.size(), catalogue::deliverable_count + 1);
    EXPECT_TRUE(names.contains("Orvel.Orvel_DFP.pdsc"));
    for (const catalogue::Deliverable* d : catalogue::all) EXPECT_TRUE(names.contains("Flash/" + std::string(d->name) + ".FLM"));
}

// RAMsize must hold segment 1, the deepest stack measured and one page buffer.
TEST(AlgorithmRam, EveryChipsSettingHoldsItsAlgorithms) {
    for (const catalogue::Deliverable* d : orvel::testing::built_deliverables()) {
        const ImageSource source = open_image(d->name, ORVEL_FLASH_DIR);
        const std::uint32_t stack = measure_stack(source, 24'000'000);
        const std::uint32_t need =
            source.image.segments.at(source.image.load_segment).memsz + stack + d->region->page_size;
        EXPECT_LE(need, catalogue::chip_info(d->chip).algorithm_ram_size) << d->name;
        EXPECT_LE(catalogue::chip_info(d->chip).algorithm_ram_size, catalogue::chip_info(d->chip).ram_size) << d->name;
    }
}

TEST(Memories, NestedRegionsFoldIntoTheRegionThatHoldsThem) {
    const auto memories = memories_of(catalogue::Chip::Hadro);
    ASSERT_EQ(memories.size(), 5u);
    EXPECT_EQ(memories[0].id, "2M_Flash");
    EXPECT_EQ(memories[0].size, 0x1F8000u);
    EXPECT_EQ(memories[1].base, 0x02200000u);
    EXPECT_EQ(memories[1].size, 0xF8000u);
    EXPECT_EQ(default_algorithm(catalogue::Chip::Hadro), catalogue::find("Hadro_2M"));
    EXPECT_EQ(default_algorithm(catalogue::Chip::Melko), nullptr);
    EXPECT_EQ(memories_of(catalogue::Chip::Mulvo).size(), 1u);
}

// The fields of the probe-rs target description format; it rejects any other.
const std::set<std::string> family_fields = {"name", "manufacturer", "generated_from_pack", "pack_file_release",
                                             "chip_detection", "variants", "flash_algorithms"};
const std::set<std::string> chip_fields = {"name", "part", "svd", "documentation", "package_variants", "cores",
                                           "memory_map", "flash_algorithms", "rtt_scan_ranges", "jtag",
                                           "default_binary_format"};
const std::set<std::string> algorithm_fields = {
    "name", "description", "default", "instructions", "load_address", "data_load_address", "pc_init", "pc_uninit",
    "pc_program_page", "pc_erase_sector", "pc_erase_all", "pc_verify", "pc_blank_check", "pc_read",
    "data_section_offset", "rtt_location", "flash_properties", "cores", "stack_size", "stack_overflow_check",
    "transfer_encoding", "big_endian"};
const std::set<std::string> flash_properties_fields = {"address_range", "page_size", "erased_byte_value",
                                                       "program_page_timeout", "erase_sector_timeout", "sectors"};
const std::set<std::string> region_fields = {"name", "range", "cores", "is_alias", "access"};

void expect_fields(const YAML::Node& map, const std::set<std::string>& allowed, const std::string& where) {
    ASSERT_TRUE(map.IsMap()) << where;
    for (const auto& entry : map) EXPECT_TRUE(allowed.contains(entry.first.as<std::string>())) << where << ": " << entry.first.as<std::string>();
}

std::vector<std::uint8_t> from_base64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        if ((count += 6) >= 8) out.push_back(static_cast<std::uint8_t>(bits >> (count -= 8)));
    }
    return out;
}

TEST(ProbeRs, EveryAlgorithmEmbeddedAsTheFormatWantsIt) {
    const auto files = make_probe_rs_targets(ORVEL_FLASH_DIR);
    ASSERT_EQ(files.size(), 3u);
    std::size_t algorithms = 0, variants = 0;
    for (const TargetFile& file : files) {
        const YAML::Node family = YAML::Load(file.text);
        expect_fields(family, family_fields, file.file_name);
        std::set<std::string> names;
        for (const auto& a : family["flash_algorithms"]) {
            ++algorithms;
            const std::string name = a["name"].as<std::string>();
            names.insert(name);
            expect_fields(a, algorithm_fields, name);
            expect_fields(a["flash_properties"], flash_properties_fields, name);
            const auto image = orvel::testing::load_image(*catalogue::find(name.c_str()));
            EXPECT_EQ(from_base64(a["instructions"].as<std::string>()), image.load_bytes) << name;
            EXPECT_EQ(a["pc_init"].as<std::uint32_t>(), image.find_symbol("Init")->value) << name;
            EXPECT_EQ(a["pc_program_page"].as<std::uint32_t>(), image.find_symbol("ProgramPage")->value) << name;
            EXPECT_EQ(a["pc_blank_check"].as<std::uint32_t>(), image.find_symbol("BlankCheck")->value) << name;
            EXPECT_EQ(a["data_section_offset"].as<std::uint32_t>(), image.find_section("PrgData")->address) << name;
            const auto record = image.flash_device();
            const auto& properties = a["flash_properties"];
            EXPECT_EQ(properties["address_range"]["start"].as<std::uint64_t>(), record.DevAdr);
            EXPECT_EQ(properties["address_range"]["end"].as<std::uint64_t>(), std::uint64_t{record.DevAdr} + record.szDev);
            EXPECT_EQ(properties["page_size"].as<std::uint32_t>(), record.szPage);
            EXPECT_EQ(properties["erase_sector_timeout"].as<std::uint32_t>(), 3000u);
            EXPECT_EQ(properties["sectors"][0]["address"].as<std::uint32_t>(), 0u);
        }
        std::set<std::string> defaults;
        for (const auto& a : family["flash_algorithms"]) {
            if (a["default"].as<bool>()) defaults.insert(a["name"].as<std::string>());
        }
        for (const auto& chip : family["variants"]) {
            // Every flash memory has exactly one default algorithm that covers it exactly.
            for (const auto& region : chip["memory_map"]) {
                if (region.Tag() != "!Nvm") continue;
                int covering = 0;
                for (const auto& a : family["flash_algorithms"]) {
                    const auto& range = a["flash_properties"]["address_range"];
                    bool of_chip = false;
                    for (const auto& n : chip["flash_algorithms"]) of_chip = of_chip || n.as<std::string>() == a["name"].as<std::string>();
                    if (of_chip && defaults.contains(a["name"].as<std::string>()) &&
                        range["start"].as<std::uint64_t>() == region["range"]["start"].as<std::uint64_t>() &&
                        range["end"].as<std::uint64_t>() == region["range"]["end"].as<std::uint64_t>())
                        ++covering;
                }
                EXPECT_EQ(covering, 1) << chip["name"].as<std::string>() << " " << region["name"].as<std::string>();
            }
            ++variants;
            expect_fields(chip, chip_fields, chip["name"].as<std::string>());
            EXPECT_EQ(chip["cores"][0]["core_access_options"].Tag(), "!Arm");
            for (const auto& region : chip["memory_map"]) {
                EXPECT_TRUE(region.Tag() == "!Nvm" || region.Tag() == "!Ram") << region.Tag();
                expect_fields(region, region_fields, chip["name"].as<std::string>());
            }
            for (const auto& name : chip["flash_algorithms"]) EXPECT_TRUE(names.contains(name.as<std::string>()));
        }
    }
    EXPECT_EQ(algorithms, catalogue::deliverable_count);
    EXPECT_EQ(variants, 14u);
}

// The README's deliverables table is the catalogue's, as `orvel-flm list --markdown` prints it.
TEST(Readme, DeliverablesTableIsGeneratedFromTheCatalogue) {
    std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const std::string begin = "<!-- deliverables: orvel-flm list --markdown -->\n";
    const std::string end = "<!-- end of deliverables -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), catalogue_markdown())
        << "regenerate the table with build/host/tool/orvel-flm list --markdown";
}

}  // namespace
