// SPDX-License-Identifier: Apache-2.0
#include "tool/pack_check.hpp"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "checks/checks.hpp"
#include "target/rig.hpp"
#include "tool/firmware.hpp"
#include "tool/session.hpp"

namespace orvel::tool {
namespace {

namespace fs = std::filesystem;

// The stack of an image of ours, measured on its emulated chip; nothing for
// a foreign image or one that does not complete its calls.
std::optional<std::uint32_t> measured_stack(const image::FlmImage& image, std::string_view path) {
    // The stem is the file name without folder or extension, so a pack path Flash/Abc.FLM looks up
    // its deliverable as Abc.
    const std::string stem = fs::path(path).stem().string();
    ImageSource source{fs::path(path), image, checks::deliverable_for(image, stem)};
    // An image with no matching deliverable is foreign, and measuring stops here without running
    // any of its code.
    if (source.deliverable == nullptr) return std::nullopt;
    // A measurement that throws becomes "no figure", so one image that cannot complete its calls
    // does not end the check of the whole pack.
    try {
        return measure_stack(source, target::default_main_oscillator_hz);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Serves the pack rules from an open zip archive, unpacking an entry into memory when it is asked
// for. It owns the archive handle for as long as it lives.
class ArchivePack : public checks::PackContents {
public:
    // Takes over the handle: the destructor discards it, so the caller must not close it as well.
    explicit ArchivePack(zip_t* archive) : archive_(archive) {}
    // Discarding closes the archive without writing anything back, which suits a pack that is only
    // read.
    ~ArchivePack() override { zip_discard(archive_); }
    // A copy would hold the same handle and discard it a second time.
    ArchivePack(const ArchivePack&) = delete;
    ArchivePack& operator=(const ArchivePack&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            // An entry whose name libzip cannot give is left out; building a string from the null
            // pointer would be undefined.
            if (const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0)) out.emplace_back(name);
        }
        return out;
    }

    std::optional<std::vector<std::uint8_t>> file(std::string_view path) const override {
        const std::string name(path);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The size is used only when libzip marks it as valid, because the buffer below is sized
        // from it. A missing entry ends here too.
        if (zip_stat(archive_, name.c_str(), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
        // The entry is closed on every way out of the method, and unique_ptr does not call
        // zip_fclose on a null pointer.
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> entry(zip_fopen(archive_, name.c_str(), 0), zip_fclose);
        if (!entry) return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
        // A failed read returns -1, hence the signed comparison. A short read also counts as
        // unreadable, so the rules do not see a truncated file.
        if (zip_fread(entry.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) return std::nullopt;
        return bytes;
    }

    std::optional<std::uint32_t> stack_bytes(const image::FlmImage& image, std::string_view path) const override {
        return measured_stack(image, path);
    }

private:
    zip_t* archive_;
};

// Serves the same rules from an unzipped pack. It holds no open file: each request goes to the
// disk, with paths taken relative to the root folder.
class FolderPack : public checks::PackContents {
public:
    explicit FolderPack(fs::path root) : root_(std::move(root)) {}

    std::optional<std::vector<std::uint8_t>> file(std::string_view path) const override {
        const fs::path full = root_ / fs::path(std::string(path));
        // With the error_code overload a missing file, a folder or a failed lookup gives "no such
        // file" instead of an exception.
        std::error_code error;
        if (!fs::is_regular_file(full, error)) return std::nullopt;
        try {
            return read_file(full);
        } catch (const ToolError&) {
            return std::nullopt;
        }
    }

    std::optional<std::uint32_t> stack_bytes(const image::FlmImage& image, std::string_view path) const override {
        return measured_stack(image, path);
    }

private:
    fs::path root_;
};

// Turns a pack that cannot be opened or parsed into an ordinary report with one failure. Device
// and file stay empty because the fault concerns the pack as a whole, and callers need no separate
// error path.
checks::PackReport unreadable(std::string reason) {
    checks::PackReport report;
    report.failures.push_back({{}, {}, {checks::Tier::pack, "a readable pack", std::move(reason)}});
    return report;
}

// The last step for both kinds of pack: parse the description, then run the rules with the
// contents as the source of files. A parse error becomes a report too.
checks::PackReport check_with(const std::vector<std::uint8_t>& pdsc_bytes, const std::string& pdsc_file,
                              const std::string& pack_file, const checks::PackContents& contents) {
    const std::string text(pdsc_bytes.begin(), pdsc_bytes.end());
    const auto pdsc = checks::parse_pdsc(text);
    if (!pdsc) return unreadable(pdsc_file + ": " + pdsc.reason());
    return checks::check_pack(pdsc.value(), pdsc_file, pack_file, contents);
}

}  // namespace

bool is_pack_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Both marks are looked for in the first 512 bytes only, so a large archive is not loaded just
    // to recognise it.
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts off the padding when the file is shorter than 512 bytes. A file that does not open
    // leaves zero bytes, which match nothing below and give false.
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.starts_with("PK\x03\x04")) return true;
    // A UTF-8 byte order mark may stand before the XML and would otherwise hide the opening
    // bracket.
    if (head.starts_with("\xEF\xBB\xBF")) head.erase(0, 3);
    const auto first = head.find_first_not_of(" \t\r\n");
    return first != std::string::npos && head[first] == '<' && head.find("<package") != std::string::npos;
}

checks::PackReport check_pack_file(const fs::path& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = read_file(path);
    } catch (const ToolError& e) {
        return unreadable(e.what());
    }
    // The same four bytes that is_pack_file looks for decide the kind, not the extension. Whatever
    // is not a zip is taken for a description.
    if (!(bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4)) {
        // A .pdsc: its files lie in its folder.
        return check_with(bytes, path.filename().string(), {}, FolderPack(path.parent_path()));
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        // zip_open hands back only a number. The text made from it belongs to the error object, so
        // it is copied into reason before zip_error_fini releases it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string reason = "not a zip archive: " + std::string(zip_error_strerror(&error));
        zip_error_fini(&error);
        return unreadable(reason);
    }
    // From here the archive belongs to pack, which closes it on each return below.
    const ArchivePack pack(archive);
    std::vector<std::string> descriptions;
    for (const std::string& name : pack.names()) {
        // No slash means the entry lies at the archive's root. The length test leaves out a file
        // called just .pdsc.
        if (name.find('/') == std::string::npos && name.size() > 5 && name.ends_with(".pdsc")) descriptions.push_back(name);
    }
    // Exactly one description must be at the root: with none there is nothing to check against,
    // and with several the choice would be arbitrary, so the message lists them.
    if (descriptions.size() != 1) {
        std::string found;
        for (const auto& d : descriptions) found += (found.empty() ? "" : ", ") + d;
        return unreadable(descriptions.empty() ? "no .pdsc at the archive's root" : "more than one .pdsc at the archive's root: " + found);
    }
    const auto pdsc = pack.file(descriptions.front());
    if (!pdsc) return unreadable(descriptions.front() + ": cannot be read from the archive");
    return check_with(*pdsc, descriptions.front(), path.filename().string(), pack);
}

std::string pack_check_text(const std::string& file, const checks::PackReport& report) {
    if (report.failures.empty()) {
        return file + ": ok (pack: " + std::to_string(report.devices) + " devices, " + std::to_string(report.images) +
               " images, stack measured for " + std::to_string(report.stacks_measured) + ")\n";
    }
    std::string text = file + ": FAILED pack: " + std::to_string(report.failures.size()) +
                       (report.failures.size() == 1 ? " fault\n" : " faults\n");
    for (const checks::PackFailure& f : report.failures) text += "  " + checks::to_string(f) + "\n";
    return text;
}

nlohmann::json pack_check_json(const std::string& file, const checks::PackReport& report) {
    nlohmann::json failures = nlohmann::json::array();
    for (const checks::PackFailure& f : report.failures) {
        failures.push_back({{"device", f.device},
                            {"file", f.file},
                            {"tier", checks::tier_name(f.failure.tier)},
                            {"rule", f.failure.rule},
                            {"detail", f.failure.detail}});
    }
    // "ok" rests on the same test as the text form, an empty failure list, so the two outputs
    // agree on the verdict.
    return {{"file", file},
            {"ok", report.failures.empty()},
            {"pack", {{"devices", report.devices}, {"images", report.images}, {"stacks_measured", report.stacks_measured}}},
            {"failures", failures}};
}

}  // namespace orvel::tool
