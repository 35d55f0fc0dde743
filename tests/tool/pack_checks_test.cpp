// SPDX-License-Identifier: Apache-2.0
// `orvel-flm check PACK`: the shipped pack passes every pack rule, and a
// copy with one planted fault fails, naming that fault and where it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "checks/pack_checks.hpp"
#include "tool/pack.hpp"
#include "tool/pack_check.hpp"

namespace {

namespace catalogue = orvel::catalogue;

namespace fs = std::filesystem;
using orvel::checks::PackReport;

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::pair<std::string, Bytes>>;  // archive order

// The shipped pack, made once, and its entries.
class ShippedPack {
public:
    // The pack is written on the first call, so a throw from the constructor reaches the test that
    // asked for it, and the next call tries again. The destructor runs at process exit and takes
    // the whole folder away.
    static ShippedPack& get() {
        static ShippedPack pack;
        return pack;
    }
    const fs::path& path() const { return path_; }
    const fs::path& dir() const { return dir_; }
    const Entries& entries() const { return entries_; }

private:
    ShippedPack() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("orvel-pack-checks-" + std::to_string(::getpid()));
        orvel::tool::PackSettings settings{.version = "1.0.0", .release_date = "2026-12-31",
                                           .url = "https://example.invalid/", .flash_dir = ORVEL_FLASH_DIR};
        // The pack goes one level down, in "shipped", so that the copies and the unzipped folder
        // made later can lie beside it.
        path_ = orvel::tool::write_pack(settings, dir_ / "shipped");
        int error = 0;
        zip_t* archive = zip_open(path_.c_str(), ZIP_RDONLY, &error);
        if (archive == nullptr) throw std::runtime_error("cannot open the shipped pack");
        // Entries are read by index, which keeps the archive's order; write_copy adds them in that
        // same order.
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            zip_stat_t stat;
            zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
            // stat.size is the uncompressed size, so the buffer has room for the entry as
            // zip_fread unpacks it.
            Bytes bytes(static_cast<std::size_t>(stat.size));
            zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
            zip_fread(file, bytes.data(), bytes.size());
            zip_fclose(file);
            // stat.name belongs to the archive; it is copied into a string here, before the
            // archive is discarded.
            entries_.emplace_back(stat.name, std::move(bytes));
        }
        // Discarding closes the archive without writing anything back, which is enough for one
        // opened to read.
        zip_discard(archive);
    }
    // Everything the tests write below dir_, copies included, goes with it.
    ~ShippedPack() { fs::remove_all(dir_); }

    fs::path dir_, path_;
    Entries entries_;
};

// The file name is kept as given, because the check reads vendor, name and version from it; the
// hash of the name only picks a folder. Two calls with the same name write the same path, so a
// returned path holds its content until the next such call.
fs::path write_copy(const Entries& entries, const std::string& name) {
    const fs::path dir = ShippedPack::get().dir() / ("copy-" + std::to_string(std::hash<std::string>{}(name)));
    fs::create_directories(dir);
    const fs::path path = dir / name;
    int error = 0;
    // Truncating matters because most faults reuse one file name: without it an entry a fault had
    // removed, such as LICENSE, could still be there from an earlier copy.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
    for (const auto& [entry, bytes] : entries) {
        // The final 0 leaves the buffer with the caller, and libzip reads it when the archive is
        // closed. `entries` must therefore stay unchanged until zip_close returns.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE);
    }
    // The archive is written here; until this call the additions are only queued.
    zip_close(archive);
    return path;
}

// Returns a pointer into `entries`, good until the vector gains or loses an element. A missing
// name throws instead of giving null, so callers dereference the result directly and a fault whose
// target has gone cannot pass unnoticed.
Bytes* find(Entries& entries, const std::string& name) {
    for (auto& [entry, bytes] : entries) {
        if (entry == name) return &bytes;
    }
    throw std::runtime_error("no entry " + name);
}

// Unlike find, this accepts a name that is not there and leaves the entries as they were. The
// fault's test then stops at its demand for at least one failure.
void remove(Entries& entries, const std::string& name) {
    std::erase_if(entries, [&](const auto& e) { return e.first == name; });
}

// Replaces the first occurrence of `from` in the .pdsc after `after`.
void edit_pdsc(Entries& entries, const std::string& after, const std::string& from, const std::string& to) {
    // A reference, so the edited text goes back into the caller's entries at the end.
    Bytes& bytes = *find(entries, "Orvel.Orvel_DFP.pdsc");
    std::string text(bytes.begin(), bytes.end());
    // The anchor picks the element and `from` the attribute in it. RAMstart="0x20000000" stands in
    // the line of one algorithm after another, so without an anchor such as "Flash/Lorin_DATA.FLM"
    // the edit would land on the first of them.
    const auto anchor = text.find(after);
    // A missing anchor is passed on as npos, so both misses end in the one throw below.
    const auto at = anchor == std::string::npos ? anchor : text.find(from, anchor);
    if (at == std::string::npos) throw std::runtime_error("the pdsc has no " + from + " after " + after);
    // The replacement may have another length, since the text is rebuilt into the entry as a
    // whole.
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

// Sets a 32-bit word of the record of an image in the pack, at `offset` in FlashDevice.
void set_record_word(Entries& entries, const std::string& image, const std::string& device_name, std::size_t offset,
                     std::uint32_t value) {
    Bytes& bytes = *find(entries, image);
    // The closing zero byte is part of the search, so a name that merely begins a longer string
    // does not match.
    const std::string needle = device_name + std::string(1, '\0');
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    if (at == bytes.end()) throw std::runtime_error(image + " has no record named " + device_name);
    // Going back two bytes, over the 16-bit Vers, makes `offset` count from the start of the
    // record, as the offsets in the table of faults do.
    const std::size_t record = static_cast<std::size_t>(at - bytes.begin()) - 2;  // DevName follows Vers
    // memcpy is used because the word may lie at any alignment within the byte vector.
    std::memcpy(bytes.data() + record + offset, &value, sizeof value);
}

// One row of the table. `plant` changes the entries or the pack's file name; `rule` must equal the
// rule of at least one reported failure, while `where` must appear in the text of each.
struct PlantedFault {
    const char* name;
    std::function<void(Entries&, std::string& pack_name)> plant;
    const char* rule;   // the rule that must name it
    const char* where;  // what every reported failure must mention
    // GoogleTest prints a parameter through this operator, so a failed case shows its name and not
    // the bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const PlantedFault& f) { return out << f.name; }
};

// The runs start at 160 and each is two 32-bit words, sector size and then start address.
// sectors[1] is thus at 168 and its address at 172, which is what `run1_offset + 4` reaches. An
// address of 0 is no higher than the first run's, and 0x100000 is already the end of a 1M flash.
constexpr std::size_t run1_offset = 160 + 8;  // FlashDevice.sectors[1]

// Each row plants one fault in a fresh copy. The bare offsets are fields of the CMSIS FlashDevice
// record: 132 is DevAdr, 140 szPage and 152 toProg. A row whose anchor or record name no longer
// exists throws from its helper, so a renamed image shows up as a failed test.
const PlantedFault planted_faults[] = {
    {"ImageMissing", [](Entries& e, std::string&) { remove(e, "Flash/Lesta_CONF.FLM"); },
     "algorithm file in the pack", "Flash/Lesta_CONF.FLM"},
    {"ImageNotAnFlm", [](Entries& e, std::string&) { *find(e, "Flash/Lesta_CONF.FLM") = Bytes(64, 'x'); },
     "a readable flash algorithm image", "Flash/Lesta_CONF.FLM"},
    {"ImageNotOurBuild", [](Entries& e, std::string&) { set_record_word(e, "Flash/Mivo_DATA.FLM", "Mivo 4KB DataFlash", 152, 999); },
     "the record is the catalogue's", "Flash/Mivo_DATA.FLM"},
    {"ImageSectorsDescending",
     [](Entries& e, std::string&) { set_record_word(e, "Flash/Hadro_1M.FLM", "Hadro 1M Flash", run1_offset + 4, 0); },
     "sector runs ascending and covering the region", "Flash/Hadro_1M.FLM"},
    {"ImageSectorsShortOfTheRegion",
     [](Entries& e, std::string&) { set_record_word(e, "Flash/Hadro_1M.FLM", "Hadro 1M Flash", run1_offset + 4, 0x100000); },
     "sector runs ascending and covering the region", "Flash/Hadro_1M.FLM"},
    {"ImagePageOffTheSectorGrid",
     [](Entries& e, std::string&) { set_record_word(e, "Flash/Lorin_512K.FLM", "Lorin 512KB Flash", 140, 0x600); },
     "page grid aligned to the region base", "Flash/Lorin_512K.FLM"},
    {"LargerFlashOnTheSmallerVariant",
     [](Entries& e, std::string&) { edit_pdsc(e, "Dvariant=\"Hadro_1M\"", "Flash/Hadro_1M.FLM", "Flash/Hadro_2M.FLM"); },
     "record inside a memory of its device", "Hadro_1M"},
    {"RegionMovedInTheImage",
     [](Entries& e, std::string&) { set_record_word(e, "Flash/Mekta_DATA.FLM", "Mekta 4KB DataFlash", 132, 0x09000000); },
     "record inside a memory of its device", "Mekta"},
    {"DeclaredRangePastTheRecord",
     [](Entries& e, std::string&) {
         // The declared size doubles from 256K to 512K while the record in the image stays as it
         // was, so the declared range runs past it.
         edit_pdsc(e, "Flash/Mardo_256K.FLM", "size=\"0x00040000\"", "size=\"0x00080000\"");
     },
     "declared range inside its record", "Mardo_256K"},
    {"TwoDefaultsForOneMemory",
     [](Entries& e, std::string&) { edit_pdsc(e, "Flash/Hutsi_2M_DL.FLM", "default=\"0\"", "default=\"1\""); },
     "one default algorithm per memory", "Hutsi_2M"},
    {"AlgorithmRamOutsideRam",
     [](Entries& e, std::string&) { edit_pdsc(e, "Flash/Lorin_DATA.FLM", "RAMstart=\"0x20000000\"", "RAMstart=\"0x20010000\""); },
     "algorithm RAM inside a RAM of the device", "Lorin"},
    {"AlgorithmRamWithoutAPageBuffer",
     [](Entries& e, std::string&) { edit_pdsc(e, "Flash/Hemli_1M.FLM", "RAMsize=\"0x00004000\"", "RAMsize=\"0x00002000\""); },
     "algorithm RAM holds segment 1, stack and a page buffer", "Hemli"},
    // Segment 1 (0x8B0) and the page (0x2000) fit; the measured stack does not.
    {"AlgorithmRamWithoutRoomForTheStack",
     [](Entries& e, std::string&) { edit_pdsc(e, "Flash/Hemli_1M.FLM", "RAMsize=\"0x00004000\"", "RAMsize=\"0x00002900\""); },
     "algorithm RAM holds segment 1, stack and a page buffer", "Hemli"},
    {"LicenceMissing", [](Entries& e, std::string&) { remove(e, "LICENSE"); }, "licence file in the pack", "LICENSE"},
    {"PackNamedForAnotherVersion", [](Entries&, std::string& name) { name = "Orvel.Orvel_DFP.1.0.1.pack"; },
     "file names from vendor, name and version", "1.0.1"},
    {"ReleaseNotTheFileName",
     [](Entries& e, std::string&) { edit_pdsc(e, "<releases>", "version=\"1.0.0\"", "version=\"1.1.0\""); },
     "file names from vendor, name and version", "1.1.0"},
    {"NoDescription", [](Entries& e, std::string&) { remove(e, "Orvel.Orvel_DFP.pdsc"); }, "a readable pack",
     "no .pdsc"},
    {"DescriptionCutShort",
     [](Entries& e, std::string&) {
         Bytes& pdsc = *find(e, "Orvel.Orvel_DFP.pdsc");
         // Half the text leaves the root element open, which XML does not allow. The entry itself
         // is still there, so this fault reaches the parser, unlike NoDescription.
         pdsc.resize(pdsc.size() / 2);
     },
     "a readable pack", "not well-formed XML"},
};

// The counts matter as much as the empty failure list: a check that skipped devices or images
// would also report no failures.
TEST(ShippedPack, PassesEveryPackRule) {
    const PackReport report = orvel::tool::check_pack_file(ShippedPack::get().path());
    for (const auto& f : report.failures) ADD_FAILURE() << orvel::checks::to_string(f);
    // Each variant counts by itself: 14 chips, seven of them in two code flash sizes, give 21.
    EXPECT_EQ(report.devices, 21u);
    EXPECT_EQ(report.images, catalogue::deliverable_count);
    EXPECT_EQ(report.stacks_measured, catalogue::deliverable_count);
}

// The control for the planted faults: it shows that rewriting the archive through write_copy
// causes no failure of its own.
TEST(ShippedPack, AnUnchangedCopyPasses) {
    const fs::path copy = write_copy(ShippedPack::get().entries(), "Orvel.Orvel_DFP.1.0.0.pack");
    EXPECT_TRUE(orvel::tool::check_pack_file(copy).failures.empty());
}

class PlantedInACopy : public ::testing::TestWithParam<PlantedFault> {};

TEST_P(PlantedInACopy, TheCheckNamesTheFault) {
    // A copy by value, because the shipped entries are shared by the tests and `plant` edits what
    // it is given.
    Entries entries = ShippedPack::get().entries();
    std::string name = "Orvel.Orvel_DFP.1.0.0.pack";
    GetParam().plant(entries, name);
    const PackReport report = orvel::tool::check_pack_file(write_copy(entries, name));
    // This has to stop the test, since the last line takes the front of the list.
    ASSERT_FALSE(report.failures.empty());
    bool named = false;
    for (const auto& f : report.failures) {
        const std::string text = orvel::checks::to_string(f);
        // One failure under the expected rule is enough. A fault may break further rules too, as
        // long as each failure points to the same place.
        named = named || f.failure.rule == GetParam().rule;
        EXPECT_THAT(text, ::testing::HasSubstr(GetParam().where)) << "a failure elsewhere than the planted fault";
    }
    EXPECT_TRUE(named) << orvel::checks::to_string(report.failures.front());
}

// The name becomes part of the test's name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(OneFaultEach, PlantedInACopy, ::testing::ValuesIn(planted_faults),
                         [](const auto& info) { return std::string(info.param.name); });

// An unzipped pack: its .pdsc, with the files beside it.
TEST(UnzippedPack, TheDescriptionWithItsFolder) {
    const fs::path folder = ShippedPack::get().dir() / "unzipped";
    for (const auto& [name, bytes] : ShippedPack::get().entries()) {
        // Taking the parent of each path makes the folder itself for entries such as LICENSE and
        // the Flash folder for the images.
        fs::create_directories((folder / name).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the check reads them.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path pdsc = folder / "Orvel.Orvel_DFP.pdsc";
    EXPECT_TRUE(orvel::tool::is_pack_file(pdsc));
    // The complete folder has to pass first; otherwise the failure after the removal could have
    // been there before.
    EXPECT_TRUE(orvel::tool::check_pack_file(pdsc).failures.empty());
    // This image is made for the 64K size, so one variant lists it. The single failure expected
    // below also shows that a missing file is reported once, not again by the rules that would
    // read it.
    fs::remove(folder / "Flash/Lesta_64K.FLM");
    const PackReport report = orvel::tool::check_pack_file(pdsc);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_THAT(orvel::checks::to_string(report.failures[0]),
                ::testing::StartsWith("Lesta_64K: Flash/Lesta_64K.FLM: pack: algorithm file in the pack: the pack has no such file"));
}

// The description as a tool sees it: levels inherited, a lower level's
// memory of the same name replacing the upper one's, the older id form.
TEST(PackDescription, DevicesInheritTheirLevels) {
    // D1 has two variants, D1a with its own "Code" memory and D1b with nothing of its own. D2 lies
    // directly under the family, outside the subfamily that declares the algorithm.
    const char* text = R"(<?xml version="1.0"?>
<package schemaVersion="1.7.60">
  <vendor>V</vendor><name>N</name><license>Doc\Licence.txt</license>
  <releases><release version="2.0.0">new</release><release version="1.0.0">old</release></releases>
  <devices>
    <family Dfamily="F" Dvendor="Generic:5">
      <memory id="IRAM1" start="0x20000000" size="0x8000"/>
      <subFamily DsubFamily="S">
        <algorithm name="Flash\A.FLM" start="0" size="0x1000" default="1"/>
        <device Dname="D1">
          <memory name="Code" access="rx" start="0" size="0x1000" startup="1"/>
          <variant Dvariant="D1a"><memory name="Code" access="rx" start="0" size="0x800" startup="1"/></variant>
          <variant Dvariant="D1b"/>
        </device>
      </subFamily>
      <device Dname="D2"/>
    </family>
  </devices>
</package>)";
    const auto parsed = orvel::checks::parse_pdsc(text);
    ASSERT_TRUE(parsed) << parsed.reason();
    const auto& pdsc = parsed.value();
    EXPECT_EQ(pdsc.vendor, "V");
    EXPECT_EQ(pdsc.licence, "Doc/Licence.txt");
    EXPECT_EQ(pdsc.latest_version, "2.0.0");
    // A device with variants is replaced by them, so D1 gives D1a and D1b but no entry of its own;
    // D2 is the third.
    ASSERT_EQ(pdsc.devices.size(), 3u);
    EXPECT_EQ(pdsc.devices[0].name, "D1a");
    ASSERT_EQ(pdsc.devices[0].memories.size(), 2u);
    // The older form has no access attribute; the id IRAM1 stands for memory that can be read,
    // written and executed.
    EXPECT_EQ(pdsc.devices[0].memories[0].access, "rwx");
    EXPECT_TRUE(pdsc.devices[0].memories[0].writable());
    // D1a's 0x800 takes the place of D1's 0x1000 instead of becoming a third memory, and the
    // family's IRAM1 stays in front at index 0.
    EXPECT_EQ(pdsc.devices[0].memories[1].size, 0x800u);
    EXPECT_EQ(pdsc.devices[1].name, "D1b");
    EXPECT_EQ(pdsc.devices[1].memories[1].size, 0x1000u);
    ASSERT_EQ(pdsc.devices[1].algorithms.size(), 1u);
    EXPECT_EQ(pdsc.devices[1].algorithms[0].file, "Flash/A.FLM");
    EXPECT_TRUE(pdsc.devices[1].algorithms[0].is_default);
    // An absent RAMstart gives an empty optional, not 0, which would be a legal address.
    EXPECT_FALSE(pdsc.devices[1].algorithms[0].ram_start.has_value());
    EXPECT_EQ(pdsc.devices[2].name, "D2");
    // D2 inherits from the family alone: IRAM1, but not the subfamily's algorithm.
    EXPECT_EQ(pdsc.devices[2].memories.size(), 1u);
    EXPECT_TRUE(pdsc.devices[2].algorithms.empty());
}

TEST(PackDescription, MalformedTextIsRefusedWithItsReason) {
    const auto bad_number = orvel::checks::parse_pdsc(
        "<package>\n<devices><family><device Dname=\"D\">\n<memory name=\"m\" start=\"0xZZ\" size=\"1\"/>"
        "</device></family></devices></package>");
    ASSERT_FALSE(bad_number);
    EXPECT_EQ(bad_number.reason(), "line 3: start=\"0xZZ\" is not a number");
    // This one is well-formed XML, but its root is not a package.
    EXPECT_FALSE(orvel::checks::parse_pdsc("<other/>"));
    EXPECT_FALSE(orvel::checks::parse_pdsc(""));
    // Every cut of the shipped description is a verdict, never a crash.
    const Bytes* shipped = nullptr;
    for (const auto& [name, bytes] : ShippedPack::get().entries()) {
        // The pointer leads into the shared entries, which stay in place for the life of the
        // process.
        if (name.ends_with(".pdsc")) shipped = &bytes;
    }
    ASSERT_NE(shipped, nullptr);
    const std::string text(shipped->begin(), shipped->end());
    // Steps of 997 bytes cut the text inside tags, attributes and values alike without parsing
    // each possible prefix. The first cut is the empty text.
    for (std::size_t size = 0; size < text.size(); size += 997) {
        // A prefix that stops before the root's closing tag cannot be well-formed, so it must be
        // refused.
        EXPECT_FALSE(orvel::checks::parse_pdsc(std::string_view(text).substr(0, size))) << size;
    }
    // The whole text parses, so the refusals above come from the cuts.
    EXPECT_TRUE(orvel::checks::parse_pdsc(text));
}

TEST(PackFiles, ToldApartFromImagesByTheirContent) {
    EXPECT_TRUE(orvel::tool::is_pack_file(ShippedPack::get().path()));
    // One image out of the pack's own source folder is not a pack, though the same tool reads
    // both.
    EXPECT_FALSE(orvel::tool::is_pack_file(fs::path(ORVEL_FLASH_DIR) / "Hadro_1M.FLM"));
}

}  // namespace
