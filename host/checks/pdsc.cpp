// SPDX-License-Identifier: Apache-2.0
#include "checks/pdsc.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orvel::checks {
namespace {

// Turns the XML text of a pack description into a Pdsc. parse_pdsc has libxml2 build the document,
// reads the pack's own fields and hands each family to walk, which goes down the levels. level_of
// gives a level a copy of what its parent holds plus its own memories and algorithms, and a
// PdscDevice is made at the variant, or at a device that has none. A bad value found on the way is
// thrown as Malformed, which parse_pdsc turns into a Refusal, so a half-read Pdsc is not returned.
struct DocumentCloser {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// A malformed value: the parse is refused with this reason.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The type is tested first because a child list also holds other nodes, such as the text nodes for
// white space between elements.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// xmlGetProp returns a copy that has to be freed here. An absent attribute gives nothing while
// name="" gives an empty string, so a caller's value_or falls back only for the absent one.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string text_of(const xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    if (value == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    // Text of white space alone has no first character to keep and becomes empty; "\n Hadro \n"
    // becomes "Hadro".
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

int line_of(const xmlNode* node) { return static_cast<int>(xmlGetLineNo(node)); }

std::uint64_t number(const xmlNode* node, const char* name, const std::string& text) {
    std::size_t used = 0;
    std::uint64_t value = 0;
    try {
        // Base 0 lets the prefix decide: 0x1000 gives 4096, as does 4096. stoull throws when it
        // finds no digits or the value does not fit 64 bits.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be used up: in "12KB" stoull stops after 2 of 4 characters, so the value
    // is refused and not taken as 12.
    if (used == 0 || used != text.size())
        throw Malformed("line " + std::to_string(line_of(node)) + ": " + name + "=\"" + text + "\" is not a number");
    return value;
}

std::uint64_t required_number(const xmlNode* node, const char* name) {
    const auto text = attribute(node, name);
    if (!text)
        throw Malformed("line " + std::to_string(line_of(node)) + ": <" + reinterpret_cast<const char*>(node->name) +
                        "> has no " + name);
    return number(node, name, *text);
}

// Only absence is tolerated: a value that is present but not a number still throws.
std::optional<std::uint64_t> optional_number(const xmlNode* node, const char* name) {
    const auto text = attribute(node, name);
    if (!text) return std::nullopt;
    return number(node, name, *text);
}

bool flag(const xmlNode* node, const char* name) {
    const auto text = attribute(node, name);
    return text && (*text == "1" || *text == "true");
}

// What a level of the hierarchy gives the levels below it.
struct Inherited {
    std::vector<PdscMemory> memories;
    std::vector<PdscAlgorithm> algorithms;
};

void add_memory(const xmlNode* node, Inherited& level) {
    PdscMemory m;
    const auto id = attribute(node, "id");
    m.name = attribute(node, "name").value_or(id.value_or(""));
    m.access = attribute(node, "access").value_or("");
    // The id stands in only when no access is given: IRAM1 gives "rwx", so writable() is true, and
    // IROM1 gives "rx". Other ids leave access empty, which counts as not writable.
    if (m.access.empty() && id) {
        if (id->starts_with("IRAM")) m.access = "rwx";
        else if (id->starts_with("IROM")) m.access = "rx";
    }
    m.start = required_number(node, "start");
    m.size = required_number(node, "size");
    m.startup = flag(node, "startup");
    m.is_default = flag(node, "default");
    m.line = line_of(node);
    // A lower level that names a memory again redefines it.
    const auto same = std::find_if(level.memories.begin(), level.memories.end(),
                                   [&](const PdscMemory& o) { return o.name == m.name; });
    // Unnamed memories compare equal by their empty names but are not the same memory, so they are
    // appended. A named one is replaced in place: an IRAM1 of 0x8000 bytes redefined as 0x10000
    // stays one entry, with the later size.
    if (same != level.memories.end() && !m.name.empty()) *same = m;
    else level.memories.push_back(m);
}

void add_algorithm(const xmlNode* node, Inherited& level) {
    PdscAlgorithm a;
    a.file = attribute(node, "name").value_or("");
    if (a.file.empty()) throw Malformed("line " + std::to_string(line_of(node)) + ": <algorithm> has no name");
    // Backslashes go first, so that ".\Flash\Hadro_2M.FLM" becomes "./Flash/Hadro_2M.FLM" and the
    // loop below can then strip its "./".
    std::replace(a.file.begin(), a.file.end(), '\\', '/');
    while (a.file.starts_with("./")) a.file.erase(0, 2);
    a.start = required_number(node, "start");
    a.size = required_number(node, "size");
    a.ram_start = optional_number(node, "RAMstart");
    a.ram_size = optional_number(node, "RAMsize");
    a.is_default = flag(node, "default");
    a.line = line_of(node);
    // Unlike a memory, an algorithm is appended even when its file is already listed.
    level.algorithms.push_back(a);
}

// The level's own memories and algorithms on top of what it inherits.
Inherited level_of(const xmlNode* node, const Inherited& parent) {
    // A copy, so that what one device or variant adds does not reach its siblings. The whole child
    // list is read before walk goes deeper, so a memory written after a <subFamily> is still
    // inherited by it.
    Inherited level = parent;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (named(child, "memory")) add_memory(child, level);
        else if (named(child, "algorithm")) add_algorithm(child, level);
    }
    return level;
}

void walk(const xmlNode* node, const Inherited& parent, std::vector<PdscDevice>& devices) {
    const Inherited level = level_of(node, parent);
    if (named(node, "device")) {
        bool variants = false;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (!named(child, "variant")) continue;
            variants = true;
            // A variant builds on the device's finished level; the device itself is then not
            // listed.
            const Inherited variant = level_of(child, level);
            devices.push_back({attribute(child, "Dvariant").value_or(""), variant.memories, variant.algorithms});
        }
        if (!variants) devices.push_back({attribute(node, "Dname").value_or(""), level.memories, level.algorithms});
        return;
    }
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (named(child, "subFamily") || named(child, "device")) walk(child, level, devices);
    }
}

}  // namespace

image::ParseResult<Pdsc> parse_pdsc(std::string_view text) {
    // xmlReadMemory takes the length as an int, so the size is checked before the cast below.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return image::Refusal{"the pack description is too large"};
    std::unique_ptr<xmlDoc, DocumentCloser> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "pdsc", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) {
        const xmlError* error = xmlGetLastError();
        std::string reason = "not well-formed XML";
        if (error != nullptr && error->message != nullptr) {
            std::string message = error->message;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            reason += ": line " + std::to_string(error->line) + ": " + message;
        }
        return image::Refusal{reason};
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !named(root, "package")) return image::Refusal{"no <package> element at the root"};
    Pdsc pdsc;
    try {
        for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
            if (named(child, "vendor")) pdsc.vendor = text_of(child);
            else if (named(child, "name")) pdsc.name = text_of(child);
            else if (named(child, "license")) pdsc.licence = text_of(child);
            else if (named(child, "releases")) {
                for (const xmlNode* release = child->children; release != nullptr; release = release->next) {
                    if (!named(release, "release")) continue;
                    pdsc.latest_version = attribute(release, "version").value_or("");
                    break;
                }
            } else if (named(child, "devices")) {
                for (const xmlNode* family = child->children; family != nullptr; family = family->next) {
                    // Each family starts from empty lists, so nothing carries over from the one
                    // before.
                    if (named(family, "family")) walk(family, {}, pdsc.devices);
                }
            }
        }
    } catch (const Malformed& e) {
        return image::Refusal{e.what()};
    }
    std::replace(pdsc.licence.begin(), pdsc.licence.end(), '\\', '/');
    return pdsc;
}

}  // namespace orvel::checks
