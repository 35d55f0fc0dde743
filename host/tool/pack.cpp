// SPDX-License-Identifier: Apache-2.0
#include "tool/pack.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "catalogue/features.hpp"
#include "image/hex.hpp"
#include "tool/firmware.hpp"
#include "tool/inventory.hpp"

namespace orvel::tool {
namespace {


// Builds the pack description as XML text and zips it with the licence and the images. write_pack
// first calls make_pdsc, which checks version and date and then has PdscWriter::text walk
// families, chips, memories and algorithms; a missing image stops it there, before any output is
// made. The release date, once checked, is also packed into the time field of every archive entry.
// add_file lends its buffers to the archive, so they have to outlive zip_close.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The driver is what ties a chip to its family: text compares it with the driver of the chip's
// first deliverable.
struct Family {
    const char* name;
    catalogue::Driver driver;
    const char* description;
};

// Families are written in this order. Names and descriptions go into the XML without escape, so
// they must hold no markup characters. A new driver needs a row here, or its chips appear in no
// family.
constexpr Family families[] = {
    {"Orvel H", catalogue::Driver::high_performance,
     "Cortex-M85 chips with a high-performance flash sequencer, dual-bank code flash, data flash and two configuration areas"},
    {"Orvel M", catalogue::Driver::mid_range,
     "Cortex-M33 and Cortex-M4 chips with a mid-range flash sequencer"},
    {"Orvel L", catalogue::Driver::low_power,
     "Cortex-M23 chips with a low-power, register-driven flash controller"},
};

// The processor as far as it is known: the core, the features its
// architecture fixes, little-endian (every image is), and the maximum clock
// where one is stated. Nothing else: see the README.
std::string processor_element(catalogue::Chip chip) {
    const catalogue::Core& core = catalogue::core_of(chip);
    const catalogue::ArchitectureFeatures fixed = catalogue::architecture_features(core);
    std::string x = std::string("<processor Dcore=\"") + core.name + "\"";
    // The feature has three states. When the architecture does not fix it, the attribute is left
    // out rather than guessed.
    if (fixed.dsp != catalogue::Feature::not_fixed)
        x += fixed.dsp == catalogue::Feature::present ? " Ddsp=\"DSP\"" : " Ddsp=\"NO_DSP\"";
    if (fixed.fpu == catalogue::Feature::absent) x += " Dfpu=\"NO_FPU\"";
    // An FPU is declared only where the architecture guarantees one, and none does here.
    x += " Dendian=\"Little-endian\"";
    // A clock of 0 means that none is stated, and the attribute is omitted.
    if (const std::uint32_t clock = catalogue::max_clock_hz(chip); clock != 0) x += " Dclock=\"" + std::to_string(clock) + "\"";
    return x + "/>";
}

// Compares id and range only; whether a memory is the startup one is compared separately, in chip.
bool same_memory(const Memory& a, const Memory& b) { return a.id == b.id && a.base == b.base && a.size == b.size; }

void check_image(const PackSettings& settings, const catalogue::Deliverable& d) {
    const auto path = settings.flash_dir / (std::string(d.name) + ".FLM");
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw ToolError(path.string() + ": missing; build the images first");
}

// Appends XML to x_ as the methods are called, so call order is document order. It holds the
// settings by reference, and they must outlive it.
class PdscWriter {
public:
    explicit PdscWriter(const PackSettings& settings) : settings_(settings) {}

    // startup adds both the startup and the default attribute; without it the memory carries
    // neither.
    void memory(const std::string& indent, const Memory& m, bool startup) {
        x_ << indent << "<memory name=\"" << m.id << "\" access=\"rx\" start=\"" << hex(m.base) << "\" size=\""
           << hex(m.size) << "\"" << (startup ? " startup=\"1\" default=\"1\"" : "") << "/>\n";
    }

    // The address range comes from the deliverable's region, the RAM range from its chip. The
    // image is checked before the line is written, so a missing file ends the whole description
    // with a ToolError.
    void algorithm(const std::string& indent, const catalogue::Deliverable& d, bool is_default) {
        check_image(settings_, d);
        const catalogue::ChipInfo& chip = catalogue::chip_info(d.chip);
        x_ << indent << "<algorithm name=\"Flash/" << d.name << ".FLM\" start=\"" << hex(d.region->base) << "\" size=\""
           << hex(d.region->size) << "\" RAMstart=\"" << hex(chip.ram_base) << "\" RAMsize=\""
           << hex(chip.algorithm_ram_size) << "\" default=\"" << (is_default ? 1 : 0) << "\"/>\n";
    }

    // One chip: a device, with a variant per code flash size when it is made
    // in several. What all its variants share is said once, on the device.
    void chip(const catalogue::ChipInfo& chip) {
        // The code below takes front(), so pack_devices must give at least one device for a chip
        // that gets here.
        const std::vector<PackDevice> devices = pack_devices(chip.chip);
        // Compares the memory itself and not its index, since the same memory may stand at
        // different positions in two variants.
        const auto startup_of = [](const PackDevice& d, const Memory& m) {
            return d.startup && same_memory(d.memories[*d.startup], m);
        };
        // A memory is common only if each device has it with the same id, base and size and the
        // same startup role. If two variants differ in code flash size but have the same data
        // flash, the data flash goes on the device and each code flash on its variant.
        const auto in_every = [&](const Memory& m) {
            return std::all_of(devices.begin(), devices.end(), [&](const PackDevice& d) {
                return std::any_of(d.memories.begin(), d.memories.end(), [&](const Memory& o) {
                    return same_memory(o, m) && startup_of(d, o) == startup_of(devices.front(), m);
                });
            });
        };
        // Algorithms are compared by pointer to the catalogue entry. One that is the default in
        // some variants but not in others is not shared, because a single line could not say both.
        const auto shared = [&](const catalogue::Deliverable* a) {
            return std::all_of(devices.begin(), devices.end(), [&](const PackDevice& d) {
                return std::find(d.algorithms.begin(), d.algorithms.end(), a) != d.algorithms.end() &&
                       (d.default_algorithm == a) == (devices.front().default_algorithm == a);
            });
        };
        // With one device there are no variant elements, and everything goes directly on the
        // device.
        const bool variants = devices.size() > 1;
        x_ << "      <device Dname=\"" << chip.name << "\">\n"
           << "        " << processor_element(chip.chip) << "\n";
        const PackDevice& first = devices.front();
        // The first device's list is enough here, since whatever is common to all devices is also
        // in the first.
        for (const Memory& m : first.memories) {
            if (!variants || in_every(m)) memory("        ", m, startup_of(first, m));
        }
        // RAM belongs to the chip and not to a variant, so it is written once without a test.
        x_ << "        <memory name=\"RAM\" access=\"rwx\" start=\"" << hex(chip.ram_base) << "\" size=\""
           << hex(chip.ram_size) << "\" init=\"0\" default=\"1\"/>\n";
        for (const catalogue::Deliverable* a : first.algorithms) {
            if (!variants || shared(a)) algorithm("        ", *a, a == first.default_algorithm);
        }
        // The tests here are the exact opposite of those above, so each memory and algorithm lands
        // either on the device or on the variants that have it, not on both.
        if (variants) {
            for (const PackDevice& d : devices) {
                x_ << "        <variant Dvariant=\"" << d.name << "\">\n";
                for (const Memory& m : d.memories) {
                    if (!in_every(m)) memory("          ", m, startup_of(d, m));
                }
                for (const catalogue::Deliverable* a : d.algorithms) {
                    if (!shared(a)) algorithm("          ", *a, a == d.default_algorithm);
                }
                x_ << "        </variant>\n";
            }
        }
        x_ << "      </device>\n";
    }

    // The header is built in a stream of its own, while the devices collect in x_ through the
    // other methods; the two are joined at the end. Settings are user text and go through escape.
    std::string text() {
        const PackSettings& s = settings_;
        std::ostringstream head;
        head << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<package schemaVersion=\"1.7.60\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xs:noNamespaceSchemaLocation=\"PACK.xsd\">\n"
             << "  <vendor>" << escape(s.vendor) << "</vendor>\n"
             << "  <name>" << escape(s.name) << "</name>\n"
             << "  <description>Flash programming algorithms and memory maps of the Orvel microcontrollers</description>\n"
             << "  <url>" << escape(s.url) << "</url>\n"
             << "  <license>" << licence_file_name << "</license>\n"
             << "  <releases>\n"
             << "    <release version=\"" << escape(s.version) << "\" date=\"" << escape(s.release_date)
             << "\">Flash algorithms of every code flash, data flash and configuration area</release>\n"
             << "  </releases>\n"
             << "  <keywords>\n    <keyword>Orvel</keyword>\n    <keyword>Device Support</keyword>\n  </keywords>\n"
             << "  <devices>\n";
        // Drops what an earlier call left behind, so that text can be called again.
        x_.str("");
        for (const Family& family : families) {
            x_ << "    <family Dfamily=\"" << family.name << " Series\" Dvendor=\"Generic:5\">\n"
               << "      <description>" << family.description << "</description>\n";
            for (const catalogue::ChipInfo& chip : catalogue::chip_infos) {
                const auto deliverables = deliverables_of(chip.chip);
                // A chip with no deliverables has nothing to program it and is left out. The empty
                // test must come first, because front() needs an element.
                if (deliverables.empty() || deliverables.front()->build.driver != family.driver) continue;
                // The loop variable hides the method of the same name, hence this->.
                this->chip(chip);
            }
            x_ << "    </family>\n";
        }
        x_ << "  </devices>\n</package>\n";
        return head.str() + x_.str();
    }

private:
    const PackSettings& settings_;
    std::ostringstream x_;
};

// 2000 and 2024 are leap years; 2100, which is within the accepted range, is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::string pack_file_name(const PackSettings& s) { return s.vendor + "." + s.name + "." + s.version + ".pack"; }
// Carries no version, so a later release written to the same folder replaces this file, while
// packs of different versions stand side by side.
std::string pdsc_file_name(const PackSettings& s) { return s.vendor + "." + s.name + ".pdsc"; }

std::optional<std::string> release_date_problem(std::string_view date) {
    static const std::regex form(R"(([0-9]{4})-([0-9]{2})-([0-9]{2}))");
    std::match_results<std::string_view::const_iterator> parts;
    // The whole text must match, so each part is two or four digits and the stoi calls below
    // cannot throw.
    if (!std::regex_match(date.begin(), date.end(), parts, form)) return "not a date of the form YYYY-MM-DD";
    const int year = std::stoi(parts[1].str());
    const int month = std::stoi(parts[2].str());
    const int day = std::stoi(parts[3].str());
    // The year is stored as an offset from 1980 in seven bits, and 2107 - 1980 = 127 is the
    // largest that fits.
    if (year < 1980 || year > 2107) return "the year is outside 1980 to 2107, the years a zip entry's time can hold";
    // Has to come before the table lookup, which uses month - 1 as its index.
    if (month < 1 || month > 12) return "there is no month " + parts[2].str();
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February 2024 gives 28 + 1 = 29; February 2100 gives 28.
    const int last = days[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (day < 1 || day > last) return "month " + parts[2].str() + " of " + parts[1].str() + " has no day " + parts[3].str();
    return std::nullopt;
}

std::optional<std::string> version_problem(std::string_view version) {
    // Numbers take no leading zeros: 1.2.0 and 1.2.0-rc.1 pass, while 1.02.0 and 1.0 do not. A
    // build suffix with a plus sign is refused too.
    static const std::regex form(R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?)");
    if (!std::regex_match(version.begin(), version.end(), form))
        return "not a semantic version MAJOR.MINOR.PATCH[-pre-release]";
    return std::nullopt;
}

// Both checks run before any text is built. write_pack relies on this when it cuts the date at
// fixed positions.
std::string make_pdsc(const PackSettings& s) {
    if (const auto problem = version_problem(s.version)) throw ToolError("pack version " + s.version + ": " + *problem);
    if (const auto problem = release_date_problem(s.release_date))
        throw ToolError("release date " + s.release_date + ": " + *problem);
    return PdscWriter(s).text();
}

namespace {

// Runs when an exception leaves write_pack with the archive open; zip_discard frees it without
// writing the pending entries.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Every entry: deflated at one level, the release date at midnight as its
// time (written as the zip's own date and time fields, so that no time zone
// enters), and the same attributes, so that the same inputs give the same bytes.
void add_file(zip_t* archive, const std::string& name, std::vector<std::uint8_t> bytes, std::uint16_t dos_date,
              std::vector<std::unique_ptr<std::vector<std::uint8_t>>>& keep) {
    // The last argument of zip_source_buffer is 0, so libzip neither copies nor frees the bytes.
    // keep owns them, and each vector sits behind a pointer so that it stays put as keep grows.
    keep.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    zip_source_t* source = zip_source_buffer(archive, keep.back()->data(), keep.back()->size(), 0);
    // A null source is turned into -1, so both failures share one error path.
    const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds; after a failure it is
        // still ours to free.
        if (source != nullptr) zip_source_free(source);
        throw ToolError("pack: cannot add " + name + ": " + zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The Unix mode sits in the upper 16 bits of the attributes: 0100644 is a regular file,
    // writable by its owner and readable by all.
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 9) < 0 || zip_file_set_dostime(archive, at, 0, dos_date, 0) < 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) < 0)
        throw ToolError("pack: cannot set the attributes of " + name + ": " + zip_strerror(archive));
}

}  // namespace

std::filesystem::path write_pack(const PackSettings& settings, const std::filesystem::path& out_dir) {
    // Comes first so that a bad version, a bad date or a missing image throws before the folder or
    // any file is created.
    const std::string pdsc = make_pdsc(settings);
    const int year = std::stoi(settings.release_date.substr(0, 4));
    const int month = std::stoi(settings.release_date.substr(5, 2));
    const int day = std::stoi(settings.release_date.substr(8, 2));
    // The year offset starts at bit 9, the month at bit 5 and the day at bit 0. For 2024-03-15
    // that is 44 << 9 | 3 << 5 | 15 = 22639.
    const auto dos_date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);

    std::error_code error;
    std::filesystem::create_directories(out_dir, error);
    if (error) throw ToolError(out_dir.string() + ": cannot be created: " + error.message());
    const auto pdsc_path = out_dir / pdsc_file_name(settings);
    {
        std::ofstream out(pdsc_path, std::ios::binary);
        out << pdsc;
        if (!out) throw ToolError(pdsc_path.string() + ": cannot be written");
    }
    const auto pack_path = out_dir / pack_file_name(settings);
    int code = 0;
    // ZIP_TRUNCATE ignores the contents of an existing pack, so no old entries carry over. libzip
    // writes the new archive in zip_close.
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(pack_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) throw ToolError(pack_path.string() + ": cannot be created (libzip error " + std::to_string(code) + ")");
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> keep;  // the buffers live until zip_close
    add_file(archive.get(), pdsc_file_name(settings), {pdsc.begin(), pdsc.end()}, dos_date, keep);
    const std::string_view licence = licence_text();
    add_file(archive.get(), licence_file_name, {licence.begin(), licence.end()}, dos_date, keep);
    // Catalogue order fixes the order of the entries, which the identical bytes depend on.
    for (const catalogue::Deliverable* d : catalogue::all) {
        const std::string name = std::string(d->name) + ".FLM";
        add_file(archive.get(), "Flash/" + name, read_file(settings.flash_dir / name), dos_date, keep);
    }
    // On failure zip_close leaves the archive open, so its error text can still be read and the
    // unique_ptr then discards it.
    if (zip_close(archive.get()) < 0) throw ToolError(pack_path.string() + ": " + zip_strerror(archive.get()));
    // A successful zip_close has already freed the archive; without this the deleter would free it
    // a second time.
    archive.release();
    return pack_path;
}

}  // namespace orvel::tool
