// SPDX-License-Identifier: Apache-2.0
// The device pack and the probe-rs export, as their consumers read them:
// the .pdsc against the pack schema, its devices and variants as a tool sees
// them, the archive's files and bytes, the target descriptions' fields, and
// the RAM the pack gives each algorithm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.hpp"
#include "catalogue/features.hpp"
#include "checks/pdsc.hpp"
#include "chips/high_performance/registers.hpp"
#include "chips/low_power/registers.hpp"
#include "chips/mid_range/registers.hpp"
#include "shipped_images.hpp"
#include "tool/build_tables.hpp"
#include "tool/inventory.hpp"
#include "tool/pack.hpp"
#include "tool/firmware.hpp"
#include "tool/probe_rs.hpp"
#include "tool/report.hpp"
#include "tool/session.hpp"

namespace {

namespace catalogue = orvel::catalogue;

namespace fs = std::filesystem;
using namespace orvel::tool;
using ::testing::HasSubstr;

// Binary mode keeps the bytes as they are, so texts can be compared exactly. A file that cannot be
// opened gives an empty string, which then fails in the caller's comparison.
std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One pack serves the whole suite through static members, because writing it is the costly step.
// Tests treat these members as read-only; a test that needs another pack writes it to a subfolder
// of out_.
class Packaging : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        out_ = fs::temp_directory_path() / ("orvel-pack-test-" + std::to_string(::getpid()));
        PackSettings settings{.version = "1.0.0", .release_date = "2026-12-31", .url = "https://example.invalid/",
                              .flash_dir = ORVEL_FLASH_DIR};
        pack_ = write_pack(settings, out_);
        // write_pack leaves the .pdsc beside the archive as well as inside it, so the description
        // can be read without unzipping.
        pdsc_ = out_ / pdsc_file_name(settings);
        pdsc_text_ = text_of(pdsc_);
        auto parsed = orvel::checks::parse_pdsc(pdsc_text_);
        // On a failed parse this returns from the setup before value() is called, and the model
        // stays empty.
        ASSERT_TRUE(parsed) << parsed.reason();
        pdsc_model_ = std::move(parsed).value();
    }
    // This also removes the packs that SameInputsSameBytes writes below out_.
    static void TearDownTestSuite() { fs::remove_all(out_); }

    // The reference points into the shared model and holds for the suite. An unknown name throws,
    // which GoogleTest reports as a failure of the calling test.
    static const orvel::checks::PdscDevice& device(const std::string& name) {
        for (const auto& d : pdsc_model_.devices) {
            if (d.name == name) return d;
        }
        throw std::runtime_error("no device " + name);
    }

    static inline fs::path out_, pack_, pdsc_;
    static inline std::string pdsc_text_;
    static inline orvel::checks::Pdsc pdsc_model_;
};

TEST_F(Packaging, PdscValidatesAgainstThePackSchema) {
    // xmllint has to be on the path. It exits with 0 when the document matches the schema, and
    // 2>&1 puts its messages into the test's output.
    const std::string command = "xmllint --noout --schema " + std::string(ORVEL_SOURCE_DIR) +
                                "/packaging/schema/PACK.xsd " + pdsc_.string() + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(Packaging, OneAlgorithmPerImageAndOneDefaultCodeFlashAlgorithmPerDevice) {
    EXPECT_EQ(pack_.filename(), "Orvel.Orvel_DFP.1.0.0.pack");
    // The pattern demands this attribute order, upper-case hex digits and RAMstart at 0x20000000.
    // An algorithm line written in another way is not matched at all, and its image is then absent
    // from the count of names below. The groups are name, start, size, RAMsize and default.
    const std::regex algorithm(R"re(<algorithm name="Flash/([A-Za-z0-9_]+)\.FLM" start="(0x[0-9A-F]+)" size="(0x[0-9A-F]+)" RAMstart="0x20000000" RAMsize="(0x[0-9A-F]+)" default="([01])"/>)re");
    // A set, because an image that is not tied to one size, such as a configuration area, is
    // listed by more than one variant. Names are counted once here, while `defaults` counts lines.
    std::set<std::string> named;
    int defaults = 0;
    for (auto it = std::sregex_iterator(pdsc_text_.begin(), pdsc_text_.end(), algorithm); it != std::sregex_iterator(); ++it) {
        const auto* d = catalogue::find((*it)[1].str().c_str());
        ASSERT_NE(d, nullptr) << (*it)[1];
        named.insert(d->name);
        // The declared range must be the catalogue's region exactly, start and size.
        EXPECT_EQ(std::stoul((*it)[2].str(), nullptr, 16), d->region->base) << d->name;
        EXPECT_EQ(std::stoul((*it)[3].str(), nullptr, 16), d->region->size) << d->name;
        if ((*it)[5] == "1") {
            ++defaults;
            EXPECT_TRUE(is_code_flash(*d->region)) << d->name;
        }
    }
    EXPECT_EQ(named.size(), catalogue::deliverable_count);
    // The description offers 21 devices and variants; taking off the four that the message names
    // leaves 17.
    EXPECT_EQ(defaults, 17) << "one per device or variant with a code flash image: all but Melko's two, Mulvo and Mosna";
    EXPECT_THAT(pdsc_text_, HasSubstr("Dvendor=\"Generic:5\""));
    // The upper half starts at its own address and is 0xF8000 long: the 0x1F8000 of the whole 2M
    // region less the 0x100000 of the lower half.
    EXPECT_THAT(pdsc_text_, HasSubstr("<memory name=\"2M_Flash_dual_upper_side\" access=\"rx\" start=\"0x02200000\" size=\"0x000F8000\"/>"));
    EXPECT_THAT(pdsc_text_, HasSubstr("<license>LICENSE</license>"));
}

// The devices a tool offers: a chip made in several code flash sizes offers
// one variant per size, named after its size build, with that size's code
// flash as its startup memory and that size's images alone.
struct ExpectedDevice {
    // The chip's name alone, or with a size suffix when the chip comes in more than one code flash
    // size.
    const char* name;
    std::uint32_t startup_base;  // 0 with startup_size 0: no startup memory (the code flash size is not given)
    std::uint32_t startup_size;
    const char* default_algorithm;  // "" when no image serves the startup memory
    friend std::ostream& operator<<(std::ostream& out, const ExpectedDevice& d) { return out << d.name; }
};

// The order is that of the description, since the test walks both lists by index. The 2M parts
// have 0x1F8000 bytes, 0x8000 short of 0x200000. Melko's rows have a startup memory but no
// algorithm for it, and Mulvo and Mosna have neither.
const ExpectedDevice expected_devices[] = {
    {"Hemli", 0x02000000, 0x100000, "Flash/Hemli_1M.FLM"},
    {"Hevra", 0x02000000, 0x100000, "Flash/Hevra_1M.FLM"},
    {"Holva_1M", 0x02000000, 0x100000, "Flash/Holva_1M.FLM"},
    {"Holva_2M", 0x02000000, 0x1F8000, "Flash/Holva_2M.FLM"},
    {"Hadro_1M", 0x02000000, 0x100000, "Flash/Hadro_1M.FLM"},
    {"Hadro_2M", 0x02000000, 0x1F8000, "Flash/Hadro_2M.FLM"},
    {"Hutsi_1M", 0x02000000, 0x100000, "Flash/Hutsi_1M.FLM"},
    {"Hutsi_2M", 0x02000000, 0x1F8000, "Flash/Hutsi_2M.FLM"},
    {"Mardo_128K", 0x0, 0x20000, "Flash/Mardo_128K.FLM"},
    {"Mardo_256K", 0x0, 0x40000, "Flash/Mardo_256K.FLM"},
    {"Mekta", 0x0, 0x40000, "Flash/Mekta_256K.FLM"},
    {"Mivo", 0x0, 0x20000, "Flash/Mivo_128K.FLM"},
    {"Mirsa_128K", 0x0, 0x20000, "Flash/Mirsa_128K.FLM"},
    {"Mirsa_256K", 0x0, 0x40000, "Flash/Mirsa_256K.FLM"},
    {"Melko_512K", 0x0, 0x80000, ""},
    {"Melko_1M", 0x0, 0x100000, ""},
    {"Mulvo", 0x0, 0x0, ""},
    {"Mosna", 0x0, 0x0, ""},
    {"Lorin", 0x0, 0x80000, "Flash/Lorin_512K.FLM"},
    {"Lesta_32K", 0x0, 0x8000, "Flash/Lesta_32K.FLM"},
    {"Lesta_64K", 0x0, 0x10000, "Flash/Lesta_64K.FLM"},
};

TEST_F(Packaging, DevicesAndVariantsAsAToolSeesThem) {
    // The loop uses one index for both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(pdsc_model_.devices.size(), std::size(expected_devices));
    for (std::size_t i = 0; i < std::size(expected_devices); ++i) {
        const ExpectedDevice& expected = expected_devices[i];
        const orvel::checks::PdscDevice& d = pdsc_model_.devices[i];
        EXPECT_EQ(d.name, expected.name);
        std::vector<const orvel::checks::PdscMemory*> startup;
        for (const auto& m : d.memories) {
            if (m.startup) startup.push_back(&m);
        }
        if (expected.startup_size == 0) {
            EXPECT_TRUE(startup.empty()) << d.name;  // packchk M609 stays: no code flash size is known
        } else {
            // Exactly one startup memory, checked before its first element is read.
            ASSERT_EQ(startup.size(), 1u) << d.name;
            EXPECT_EQ(startup[0]->start, expected.startup_base) << d.name;
            EXPECT_EQ(startup[0]->size, expected.startup_size) << d.name;
            // The startup memory must be executable, whatever other access it allows.
            EXPECT_NE(startup[0]->access.find('x'), std::string::npos) << d.name;
        }
        std::vector<std::string> defaults;
        for (const auto& a : d.algorithms) {
            if (a.is_default) defaults.push_back(a.file);
            // Every algorithm of a variant is of its size, or of none.
            const auto* deliverable = catalogue::find(fs::path(a.file).stem().string().c_str());
            // The file's stem is the catalogue's name for the image: "Flash/Hadro_1M.FLM" gives
            // "Hadro_1M".
            ASSERT_NE(deliverable, nullptr) << a.file;
            const std::uint32_t size = catalogue::code_flash_size(deliverable->build);
            // Size 0 means the image is not tied to a code flash size and may appear in any
            // variant. An underscore marks a variant: Hadro_1M has one and must match its images'
            // size, while Hemli has none and takes its 1M image without a suffix.
            if (size != 0 && std::string(d.name).find('_') != std::string::npos) {
                EXPECT_TRUE(std::string(d.name).ends_with("_" + size_suffix(size))) << d.name << " " << a.file;
            }
            // Every memory covered is one of the device's.
            const bool in_memory = std::any_of(d.memories.begin(), d.memories.end(), [&](const auto& m) {
                // The range must fit into a single memory, and may end exactly where that memory
                // ends. A range spread over two neighbouring memories does not count.
                return a.start >= m.start && a.start + a.size <= m.start + m.size;
            });
            EXPECT_TRUE(in_memory) << d.name << " " << a.file;
        }
        if (*expected.default_algorithm == '\0') {
            EXPECT_TRUE(defaults.empty()) << d.name;
        } else {
            // Comparing the whole list catches a second default as well as a wrong one.
            EXPECT_EQ(defaults, std::vector<std::string>{expected.default_algorithm}) << d.name;
        }
    }
}

TEST_F(Packaging, MelkoCodeFlashFromItsBuildsWithItsUpperHalf) {
    const auto& small = device("Melko_512K");
    const auto& large = device("Melko_1M");
    // Name, start and size must all match in the same memory, so a right address under another
    // name does not pass.
    const auto has = [](const orvel::checks::PdscDevice& d, const char* name, std::uint64_t start, std::uint64_t size) {
        return std::any_of(d.memories.begin(), d.memories.end(),
                           [&](const auto& m) { return m.name == name && m.start == start && m.size == size; });
    };
    EXPECT_TRUE(has(small, "512KB_Flash", 0x0, 0x80000));
    // The upper half is half of the variant's size at a fixed address: 0x80000 / 2 = 0x40000 here,
    // and 0x100000 / 2 = 0x80000 for the 1M variant.
    EXPECT_TRUE(has(small, "512KB_Flash_dual_upper_side", 0x00200000, 0x40000));
    EXPECT_TRUE(has(large, "1M_Flash", 0x0, 0x100000));
    EXPECT_TRUE(has(large, "1M_Flash_dual_upper_side", 0x00200000, 0x80000));
    EXPECT_TRUE(has(small, "8KB_DataFlash", 0x08000000, 0x2000));
    // Each variant still offers two algorithms, though neither of them is a default, as no image
    // serves Melko's code flash.
    EXPECT_EQ(small.algorithms.size(), 2u);
    EXPECT_EQ(large.algorithms.size(), 2u);
}

// The processor features the pack declares: only those that are known.
TEST_F(Packaging, ProcessorFeaturesOnlyWhereThePartsGiveThem) {
    // The pattern takes a device line directly followed by its processor line. Variants are
    // written with Dvariant and do not match, so the map has one entry per chip.
    const std::regex processor(R"re(<device Dname="([A-Za-z]+)">\n\s*(<processor [^>]*/>))re");
    std::map<std::string, std::string> found;
    for (auto it = std::sregex_iterator(pdsc_text_.begin(), pdsc_text_.end(), processor); it != std::sregex_iterator(); ++it)
        found[(*it)[1]] = (*it)[2];
    // Lines are compared in full, so an attribute that appears without being known fails as much
    // as a wrong one. Dclock stands only in the lines of chips for which max_clock_hz gives a
    // clock, such as 100000000 for Mardo.
    const std::map<std::string, std::string> expected = {
        {"Hemli", R"(<processor Dcore="Cortex-M85" Ddsp="DSP" Dendian="Little-endian"/>)"},
        {"Hadro", R"(<processor Dcore="Cortex-M85" Ddsp="DSP" Dendian="Little-endian"/>)"},
        {"Mardo", R"(<processor Dcore="Cortex-M33" Dendian="Little-endian" Dclock="100000000"/>)"},
        {"Mekta", R"(<processor Dcore="Cortex-M33" Dendian="Little-endian" Dclock="200000000"/>)"},
        {"Mivo", R"(<processor Dcore="Cortex-M33" Dendian="Little-endian" Dclock="100000000"/>)"},
        {"Mirsa", R"(<processor Dcore="Cortex-M33" Dendian="Little-endian" Dclock="200000000"/>)"},
        {"Melko", R"(<processor Dcore="Cortex-M33" Dendian="Little-endian"/>)"},
        {"Mulvo", R"(<processor Dcore="Cortex-M4" Ddsp="DSP" Dendian="Little-endian"/>)"},
        {"Lorin", R"(<processor Dcore="Cortex-M23" Ddsp="NO_DSP" Dfpu="NO_FPU" Dendian="Little-endian"/>)"},
        {"Lesta", R"(<processor Dcore="Cortex-M23" Ddsp="NO_DSP" Dfpu="NO_FPU" Dendian="Little-endian"/>)"},
    };
    // This comes before the loop because found[chip] adds an entry for a chip that is not there
    // and would change the count. The total also covers the four chips whose lines are not listed
    // above.
    EXPECT_EQ(found.size(), 14u);
    // A chip that was not found yields an empty string, so the comparison fails and names it.
    for (const auto& [chip, line] : expected) EXPECT_EQ(found[chip], line) << chip;
    // No floating-point precision is declared for any chip. NO_FPU contains neither of these two
    // strings, so the Cortex-M23 lines do not disturb the check.
    EXPECT_THAT(pdsc_text_, ::testing::Not(HasSubstr("SP_FPU")));
    EXPECT_THAT(pdsc_text_, ::testing::Not(HasSubstr("DP_FPU")));
}

// The pack file name and the <release> entry come from the one version setting.
TEST(PackVersion, FileNameAndReleaseFromOneSetting) {
    const fs::path out = fs::temp_directory_path() / ("orvel-pack-version-" + std::to_string(::getpid()));
    // The version carries a pre-release suffix, to show that it reaches the file name and the
    // release entry unshortened.
    PackSettings settings{.version = "2.3.4-rc.1", .release_date = "2027-02-28", .url = "https://example.invalid/",
                          .flash_dir = ORVEL_FLASH_DIR};
    const fs::path pack = write_pack(settings, out);
    EXPECT_EQ(pack.filename(), "Orvel.Orvel_DFP.2.3.4-rc.1.pack");
    // The description's own file name has no version in it, unlike the pack's.
    EXPECT_THAT(text_of(out / "Orvel.Orvel_DFP.pdsc"), HasSubstr("<release version=\"2.3.4-rc.1\" date=\"2027-02-28\">"));
    fs::remove_all(out);
    // In turn: a part too few, a leading letter, a part too many, a leading zero, and nothing.
    // make_pdsc throws on each, so no pack can be named after one.
    for (const char* bad : {"1.0", "v1.0.0", "1.0.0.0", "01.0.0", ""}) {
        settings.version = bad;
        EXPECT_THROW(make_pdsc(settings), ToolError) << bad;
    }
}

struct DateCase {
    const char* date;
    bool good;
};

TEST(ReleaseDate, OnlyCalendarDaysAZipEntryCanHold) {
    // A zip entry stores its year as seven bits counted from 1980, which gives 1980 to 1980 + 127
    // = 2107; the cases sit on both edges and just outside them. 2024-02-29 is a leap day and
    // 2023-02-29 is not, and "2026-1-05" is a real day in the wrong form.
    const DateCase cases[] = {
        {"2026-12-31", true},  {"2024-02-29", true},  {"1980-01-01", true},  {"2107-12-31", true},
        {"2026-13-45", false}, {"2026-00-10", false}, {"2026-04-31", false}, {"2023-02-29", false},
        {"1900-02-29", false}, {"1979-12-31", false}, {"2108-01-01", false}, {"2026-1-05", false},
        {"26-12-31", false},   {"2026-12-31T00:00", false}, {"", false},
    };
    // release_date_problem gives a reason for a bad date and nothing for a good one, hence the
    // negation.
    for (const DateCase& c : cases) EXPECT_EQ(!release_date_problem(c.date).has_value(), c.good) << c.date;
    EXPECT_EQ(release_date_problem("2026-13-45"), "there is no month 13");
    PackSettings settings{.version = "1.0.0", .release_date = "2026-13-45", .url = "u", .flash_dir = ORVEL_FLASH_DIR};
    // The same rule holds when a description is made, so a bad date stops the work before there is
    // an archive.
    EXPECT_THROW(make_pdsc(settings), ToolError);
}

TEST_F(Packaging, ArchiveHoldsThePdscTheLicenceAndEveryImageUnderFlash) {
    int error = 0;
    zip_t* archive = zip_open(pack_.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << error;
    std::set<std::string> names;
    // Names go into a set, so an entry stored twice would count once and leave the total below
    // short.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(archive, "Flash/Lesta_CONF.FLM", 0, &stat), 0);
    // stat.size is the uncompressed size and can be compared with the file on disk.
    EXPECT_EQ(stat.size, fs::file_size(fs::path(ORVEL_FLASH_DIR) / "Lesta_CONF.FLM"));
    ASSERT_EQ(zip_stat(archive, "LICENSE", 0, &stat), 0);
    std::string licence(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* entry = zip_fopen(archive, "LICENSE", 0);
    ASSERT_NE(entry, nullptr);
    // One read has to return the full length; a short one would leave zero bytes at the end of the
    // string.
    EXPECT_EQ(zip_fread(entry, licence.data(), licence.size()), static_cast<zip_int64_t>(licence.size()));
    zip_fclose(entry);
    zip_discard(archive);
    EXPECT_EQ(licence, text_of(fs::path(ORVEL_SOURCE_DIR) / "LICENSE"));
    EXPECT_THAT(licence, HasSubstr("Apache License"));
    // The two beyond the images are the .pdsc and LICENSE. With the names checked below, this
    // leaves no room for a stray file.
    EXPECT_EQ(names.size(), catalogue::deliverable_count + 2);
    EXPECT_TRUE(names.contains("Orvel.Orvel_DFP.pdsc"));
    for (const catalogue::Deliverable* d : catalogue::all) EXPECT_TRUE(names.contains("Flash/" + std::string(d->name) + ".FLM"));
}

// Two packs from the same inputs are the same bytes, whenever they are made;
// every entry's time is the release date.
TEST_F(Packaging, SameInputsSameBytes) {
    // A separate folder, because the second pack has the same file name and would otherwise
    // overwrite the one it is compared with.
    const fs::path again = out_ / "again";
    PackSettings settings{.version = "1.0.0", .release_date = "2026-12-31", .url = "https://example.invalid/",
                          .flash_dir = ORVEL_FLASH_DIR};
    const fs::path second = write_pack(settings, again);
    const auto first_bytes = read_file(pack_);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole archives.
    EXPECT_TRUE(first_bytes == read_file(second)) << "the pack differs from one made from the same inputs";

    int error = 0;
    zip_t* archive = zip_open(pack_.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << error;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
        const std::time_t when = stat.mtime;  // libzip gives the entry's date and time as local time
        // The result is copied at once, since localtime returns a pointer to storage that its next
        // call reuses.
        const std::tm local = *std::localtime(&when);
        // tm_year counts from 1900 and tm_mon from 0, so 2026-12-31 is held as 126, 11 and 31.
        EXPECT_EQ(local.tm_year + 1900, 2026) << stat.name;
        EXPECT_EQ(local.tm_mon + 1, 12) << stat.name;
        EXPECT_EQ(local.tm_mday, 31) << stat.name;
        // The time of day must be midnight, added up in seconds so that one comparison covers
        // hour, minute and second.
        EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0) << stat.name;
    }
    zip_discard(archive);

    // The other direction: a different release date must change the bytes. It shows that the date
    // is a real input to the archive.
    settings.release_date = "2027-01-01";
    EXPECT_FALSE(first_bytes == read_file(write_pack(settings, out_ / "later"))) << "the release date is in the bytes";
}

// The variants' code flash lies where the chips' memory map puts it: the
// catalogue's map agrees with the regions and with the chip models.
TEST(CodeFlashMap, AgreesWithTheRegionsAndTheChipModels) {
    using catalogue::Driver;
    // The catalogue and the chip models each state these addresses for themselves, so a change to
    // one of them alone fails here. For low_power only the base is compared.
    EXPECT_EQ(catalogue::code_flash_map(Driver::high_performance).base, orvel::chips::high_performance::code_flash_base);
    EXPECT_EQ(catalogue::code_flash_map(Driver::high_performance).upper_half_base, orvel::chips::high_performance::upper_half_base);
    EXPECT_EQ(catalogue::code_flash_map(Driver::mid_range).base, orvel::chips::mid_range::code_flash_base);
    EXPECT_EQ(catalogue::code_flash_map(Driver::mid_range).upper_half_base, orvel::chips::mid_range::upper_half_base);
    EXPECT_EQ(catalogue::code_flash_map(Driver::low_power).base, orvel::chips::low_power::code_flash_base);
    for (const catalogue::Deliverable* d : catalogue::all) {
        // Data flash and configuration areas are not part of the code flash map.
        if (!is_code_flash(*d->region)) continue;
        const auto map = catalogue::code_flash_map(d->build.driver);
        // The suffix _DU marks the images whose region begins at the upper half's base; the other
        // code flash images start at the map's base.
        const bool upper = std::string(d->name).ends_with("_DU");
        EXPECT_EQ(d->region->base, upper ? map.upper_half_base : map.base) << d->name;
        // A code flash image is made for its own size: 2M for the 0x1F8000 region, the whole for a half.
        const std::uint32_t size = catalogue::code_flash_size(d->build);
        // Only the start of the name is fixed: "Hutsi_2M_DL" begins with "Hutsi_" and "2M", and
        // whatever follows the size is left open.
        EXPECT_TRUE(std::string(d->name).starts_with(std::string(d->chip_name) + "_" + size_suffix(size))) << d->name;
        // At most, not equal: the 2M region is 0x1F8000 of 0x200000, and an image for one half
        // covers less than the size it is built for.
        EXPECT_LE(d->region->size, size) << d->name;
    }
}

TEST(ChipFeatures, DerivedFromTheBuildsAndTheCores) {
    // These are the clocks that the pack writes as Dclock in the processor lines.
    EXPECT_EQ(catalogue::max_clock_hz(catalogue::Chip::Mardo), 100'000'000u);
    EXPECT_EQ(catalogue::max_clock_hz(catalogue::Chip::Mivo), 100'000'000u);
    EXPECT_EQ(catalogue::max_clock_hz(catalogue::Chip::Mekta), 200'000'000u);
    EXPECT_EQ(catalogue::max_clock_hz(catalogue::Chip::Mirsa), 200'000'000u);
    // 0 stands for a clock that is not known, and the pack then leaves Dclock out, as in the lines
    // expected for Melko and Lorin.
    for (auto chip : {catalogue::Chip::Hadro, catalogue::Chip::Melko, catalogue::Chip::Mulvo, catalogue::Chip::Lorin}) {
        EXPECT_EQ(catalogue::max_clock_hz(chip), 0u);
    }
    // One core per chip, whatever instruction set variant its images use.
    for (const catalogue::Deliverable* d : catalogue::all) {
        // The names are compared as text, not as pointers.
        EXPECT_STREQ(d->core->name, catalogue::core_of(d->chip).name) << d->name;
    }
    // A data flash image can be tied to a code flash size too: C2M in its name goes with 0x200000,
    // the nominal size and not the 0x1F8000 of the region.
    EXPECT_EQ(catalogue::code_flash_size(catalogue::find("Hadro_DATA_C2M_D")->build), 0x200000u);
    EXPECT_EQ(catalogue::code_flash_size(catalogue::find("Melko_DATA_C512K")->build), 0x80000u);
    // An image that serves each size of its chip gives 0, which the variant check reads as "fits
    // any of them".
    EXPECT_EQ(catalogue::code_flash_size(catalogue::find("Lesta_DATA")->build), 0u);
    EXPECT_EQ(catalogue::code_flash_size(catalogue::find("Mardo_CONF")->build), 0u);
}

// RAMsize must hold segment 1, the deepest stack measured and one page buffer.
TEST(AlgorithmRam, EveryChipsSettingHoldsItsAlgorithms) {
    for (const catalogue::Deliverable* d : orvel::testing::built_deliverables()) {
        const ImageSource source = open_image(d->name, ORVEL_FLASH_DIR);
        const std::uint32_t stack = measure_stack(source, 24'000'000);
        // memsz is the segment's size in memory, so zero-initialised data counts although the file
        // does not store it. For Hemli the segment's 0x8B0 and the page's 0x2000 make 0x28B0,
        // which leaves 0x1750 of a RAMsize of 0x4000 for the stack.
        const std::uint32_t need =
            source.image.segments.at(source.image.load_segment).memsz + stack + d->region->page_size;
        EXPECT_LE(need, catalogue::chip_info(d->chip).algorithm_ram_size) << d->name;
        // The setting itself must fit the chip's RAM; otherwise the first comparison would prove
        // nothing about the real part.
        EXPECT_LE(catalogue::chip_info(d->chip).algorithm_ram_size, catalogue::chip_info(d->chip).ram_size) << d->name;
    }
}

TEST(Memories, OneDevicePerCodeFlashSize) {
    const auto hadro = pack_devices(catalogue::Chip::Hadro);
    ASSERT_EQ(hadro.size(), 2u);
    EXPECT_EQ(hadro[0].name, "Hadro_1M");
    // The catalogue holds one object per image, so comparing pointers is enough to tell that it is
    // the same one.
    EXPECT_EQ(hadro[0].default_algorithm, catalogue::find("Hadro_1M"));
    EXPECT_EQ(hadro[1].default_algorithm, catalogue::find("Hadro_2M"));
    ASSERT_TRUE(hadro[0].startup.has_value());
    // `startup` is an index into this device's memories, empty when no code flash size is known.
    EXPECT_EQ(hadro[0].memories[*hadro[0].startup].size, 0x100000u);
    EXPECT_EQ(hadro[0].algorithms.size(), 7u);  // 5 of its size, the two configuration areas
    const auto lesta = pack_devices(catalogue::Chip::Lesta);
    ASSERT_EQ(lesta.size(), 2u);
    EXPECT_EQ(lesta[0].name, "Lesta_32K");
    // A chip with one code flash size keeps its plain name, without a suffix.
    EXPECT_EQ(pack_devices(catalogue::Chip::Mekta).front().name, "Mekta");
    const auto mulvo = pack_devices(catalogue::Chip::Mulvo);
    ASSERT_EQ(mulvo.size(), 1u);
    EXPECT_FALSE(mulvo[0].startup.has_value());
    // Without a known code flash there is no startup memory and so no default algorithm.
    EXPECT_EQ(mulvo[0].default_algorithm, nullptr);
}

TEST(Memories, NestedRegionsFoldIntoTheRegionThatHoldsThem) {
    // This asks for the whole chip and not for one size, so the 1M and 2M regions at the same base
    // meet in one list. The smaller lies inside the larger and adds no memory of its own.
    const auto memories = memories_of(catalogue::Chip::Hadro);
    ASSERT_EQ(memories.size(), 5u);
    EXPECT_EQ(memories[0].id, "2M_Flash");
    EXPECT_EQ(memories[0].size, 0x1F8000u);
    // The upper half has its own address outside the 2M region, so it stays a separate memory.
    EXPECT_EQ(memories[1].base, 0x02200000u);
    EXPECT_EQ(memories[1].size, 0xF8000u);
    // For the chip as a whole the default goes with the larger flash, while pack_devices gives
    // each size its own.
    EXPECT_EQ(default_algorithm(catalogue::Chip::Hadro), catalogue::find("Hadro_2M"));
    EXPECT_EQ(default_algorithm(catalogue::Chip::Melko), nullptr);
    EXPECT_EQ(memories_of(catalogue::Chip::Mulvo).size(), 1u);
}

// The fields of the probe-rs target description format; it rejects any other.
const std::set<std::string> family_fields = {"name", "manufacturer", "generated_from_pack", "pack_file_release",
                                             "chip_detection", "variants", "flash_algorithms"};
// These sets are allowlists: a field outside them fails the test, but a listed field may be
// absent.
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

// The assertion returns from this helper alone, so the calling test goes on after a node that is
// not a map.
void expect_fields(const YAML::Node& map, const std::set<std::string>& allowed, const std::string& where) {
    ASSERT_TRUE(map.IsMap()) << where;
    for (const auto& entry : map) EXPECT_TRUE(allowed.contains(entry.first.as<std::string>())) << where << ": " << entry.first.as<std::string>();
}

// Decodes standard base64 without a library, so the embedded code is checked by something other
// than what encoded it.
std::vector<std::uint8_t> from_base64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    // `bits` gathers six per character. Older bits shift out at the top, which does no harm, as
    // each output byte is taken from the newest ones.
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding ends the data; fewer than eight bits are left over by then and are dropped.
        if (c == '=') break;
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        // A byte is due once eight bits are waiting. For "TW" the values 19 and 22 give 19 * 64 +
        // 22 = 1238 with count 12; count drops to 4, and 1238 >> 4 is 77, the letter M.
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
            // The embedded code, once decoded, must be byte for byte what the image loads.
            EXPECT_EQ(from_base64(a["instructions"].as<std::string>()), image.load_bytes) << name;
            // The entry points are the symbols' values as they stand in the image, with no load
            // address added.
            EXPECT_EQ(a["pc_init"].as<std::uint32_t>(), image.find_symbol("Init")->value) << name;
            EXPECT_EQ(a["pc_program_page"].as<std::uint32_t>(), image.find_symbol("ProgramPage")->value) << name;
            EXPECT_EQ(a["pc_blank_check"].as<std::uint32_t>(), image.find_symbol("BlankCheck")->value) << name;
            EXPECT_EQ(a["data_section_offset"].as<std::uint32_t>(), image.find_section("PrgData")->address) << name;
            const auto record = image.flash_device();
            const auto& properties = a["flash_properties"];
            EXPECT_EQ(properties["address_range"]["start"].as<std::uint64_t>(), record.DevAdr);
            // The end is exclusive. The sum is made in 64 bits, so a region that reaches the top
            // of the 32-bit address space does not wrap to 0.
            EXPECT_EQ(properties["address_range"]["end"].as<std::uint64_t>(), std::uint64_t{record.DevAdr} + record.szDev);
            EXPECT_EQ(properties["page_size"].as<std::uint32_t>(), record.szPage);
            EXPECT_EQ(properties["erase_sector_timeout"].as<std::uint32_t>(), 3000u);
            // Sector addresses count from the start of the range, so the first is 0 even where the
            // flash lies at 0x02000000.
            EXPECT_EQ(properties["sectors"][0]["address"].as<std::uint32_t>(), 0u);
        }
        // The defaults are gathered for the whole family first, as the loop over chips below looks
        // them up by name.
        std::set<std::string> defaults;
        for (const auto& a : family["flash_algorithms"]) {
            if (a["default"].as<bool>()) defaults.insert(a["name"].as<std::string>());
        }
        for (const auto& chip : family["variants"]) {
            // Every flash memory has exactly one default algorithm that covers it exactly.
            for (const auto& region : chip["memory_map"]) {
                // RAM regions need no flash algorithm.
                if (region.Tag() != "!Nvm") continue;
                int covering = 0;
                for (const auto& a : family["flash_algorithms"]) {
                    const auto& range = a["flash_properties"]["address_range"];
                    bool of_chip = false;
                    // The family holds the algorithms of several chips, so one counts only if this
                    // chip lists it by name.
                    for (const auto& n : chip["flash_algorithms"]) of_chip = of_chip || n.as<std::string>() == a["name"].as<std::string>();
                    // Start and end must both equal the region's, so a default for part of a
                    // memory does not count. 0 would mean that nothing serves the memory, and 2
                    // that the choice is open.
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
            // A chip refers to algorithms by name, and each name must be defined in the same file.
            for (const auto& name : chip["flash_algorithms"]) EXPECT_TRUE(names.contains(name.as<std::string>()));
        }
    }
    EXPECT_EQ(algorithms, catalogue::deliverable_count);
    // One variant per chip here, so 14, where the pack splits the chips by code flash size into
    // 21.
    EXPECT_EQ(variants, 14u);
}

// The README's generated tables, each between its marker and the end marker that follows.
std::string readme_table(const std::string& begin, const std::string& end) {
    std::ifstream in(std::string(ORVEL_SOURCE_DIR) + "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    const auto from = readme.find(begin);
    // The message is returned in place of the table, so the caller's comparison fails and shows
    // which marker is gone.
    if (from == std::string::npos) return "missing: " + begin;
    // The search starts at the opening marker because the end marker for builds is the same text
    // for each driver; from the top of the file the first one would be found each time.
    const auto to = readme.find(end, from);
    if (to == std::string::npos) return "missing: " + end;
    // Both markers are left out. The opening one is passed with its line break, so the result
    // begins with the table's first line.
    return readme.substr(from + begin.size(), to - from - begin.size());
}

// The README's deliverables table is the catalogue's, as `orvel-flm list --markdown` prints it.
TEST(Readme, DeliverablesTableIsGeneratedFromTheCatalogue) {
    // The comparison is exact, spaces and line ends included, so the table has to be pasted as the
    // tool prints it.
    EXPECT_EQ(readme_table("<!-- deliverables: orvel-flm list --markdown -->\n", "<!-- end of deliverables -->"),
              catalogue_markdown())
        << "regenerate the table with build/host/tool/orvel-flm list --markdown";
}

// Each driver's section shows its builds as `orvel-flm builds DRIVER` prints them.
TEST(Readme, EveryDriversBuildTableIsGeneratedFromTheCatalogue) {
    for (catalogue::Driver driver :
         {catalogue::Driver::high_performance, catalogue::Driver::mid_range, catalogue::Driver::low_power}) {
        // The driver's folder name is what the command takes, and so it is also the text in that
        // section's marker.
        const std::string name = catalogue::driver_folder(driver);
        EXPECT_EQ(readme_table("<!-- builds: orvel-flm builds " + name + " -->\n", "<!-- end of builds -->"),
                  builds_markdown(driver))
            << "regenerate the table with build/host/tool/orvel-flm builds " << name;
    }
}

}  // namespace
