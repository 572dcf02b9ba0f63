/*
 * Parses a module file and runs a fixed series of rules over it, each adding a line of text to one
 * shared failure list. Headers and loader directories come first; then the export list is read
 * once and handed to the rules on names, sections, the link record and the game table. An
 * unreadable image or export directory ends the run, while a broken rule does not, so one run can
 * report several faults. The order of the calls is the order of the lines, which the tests compare
 * one by one.
 */
#include "zarvo_dll_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>

#include "link/host_link.h"
#include "pe_image.h"

namespace zarvo::pe_check {

namespace {

using pe::Directory;
using pe::hex;
using pe::PeImage;

// Kept apart from the functions because the section rule differs: data must be writable and not
// executable, functions must be executable. The array sizes must match the lists. A size too large
// leaves an empty name at the end, and is_expected() would then accept exports that have no name.
constexpr std::array<std::string_view, 2> kDataExports = {"ZARVO_LINK", "ZARVO_GAME_TABLE"};
constexpr std::array<std::string_view, 10> kFunctionExports = {
    "zarvo_input_hook", "zarvo_early_init", "zarvo_unload", "zarvo_queue_action", "memcpy",
    "memmove",          "memset",           "memcmp",       "bcmp",               "__CxxFrameHandler3",
};

bool is_data_export(std::string_view name) {
    return std::find(kDataExports.begin(), kDataExports.end(), name) != kDataExports.end();
}
bool is_expected(std::string_view name) {
    return is_data_export(name) ||
           std::find(kFunctionExports.begin(), kFunctionExports.end(), name) != kFunctionExports.end();
}

// An export without a name is shown by its ordinal: "#7" for ordinal 7.
std::string display_name(pe::Export const& entry) {
    return entry.name.empty() ? "#" + std::to_string(entry.ordinal) : entry.name;
}

// A foreign DLL can have thousands of exports: name the first few.
std::string join(std::vector<std::string> const& items) {
    // 18 items give the first 16, then " and 2 more".
    constexpr std::size_t kShown = 16;
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + items[i];
    if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
    return text;
}

void check_headers(PeImage const& image, std::vector<std::string>& failures) {
    if (image.machine() != pe::kMachineAmd64)
        failures.push_back("machine is " + hex(image.machine()) + ", expected x64 (0x8664)");
    if (!image.is_dll()) failures.push_back("not a DLL (IMAGE_FILE_DLL is not set)");
    if (image.entry_point() != 0)
        failures.push_back("entry point is " + hex(image.entry_point()) + ", expected 0 (no entry routine)");
}

// Anything that makes the loader resolve other modules or run code of its own.
void check_loader_work(PeImage const& image, std::vector<std::string>& failures) {
    struct Rule {
        Directory directory;
        char const* what;
        bool size_only;  // an IAT directory of size zero is harmless
    };
    static constexpr Rule kRules[] = {
        {Directory::Import, "import directory", false},
        {Directory::DelayImport, "delay-import directory", false},
        {Directory::BoundImport, "bound-import directory", false},
        {Directory::ImportAddressTable, "import address table directory", true},
        {Directory::Tls, "TLS directory (its callbacks would run as entry routines)", false},
    };
    for (Rule const& rule : kRules) {
        pe::DataDirectory const dir = image.directory(rule.directory);
        // The import address table counts only by its size, so an address with size 0 passes; for
        // the others present() decides.
        if (rule.size_only ? dir.size != 0 : dir.present())
            failures.push_back(std::string(rule.what) + " present (rva " + hex(dir.rva) + ", size " + hex(dir.size) + ")");
    }
}

// Section and forwarder faults are reported export by export, while missing and unexpected names
// are gathered into one line each after the loop. A forwarded name still counts as seen, so a
// forwarded memcpy is not called missing as well.
void check_export_set(PeImage const& image, std::vector<pe::Export> const& exports,
                      std::vector<std::string>& failures) {
    std::set<std::string> seen;
    std::vector<std::string> extra;
    for (pe::Export const& entry : exports) {
        // Unnamed exports all share the empty name, so they are left out or the second one would
        // count as a repeat.
        if (!entry.name.empty() && !seen.insert(entry.name).second)
            failures.push_back("export " + entry.name + " is named twice");
        if (!is_expected(entry.name)) extra.push_back(display_name(entry));
        if (entry.forwarder) {
            failures.push_back("export " + display_name(entry) + " is a loader forwarder to '" + *entry.forwarder +
                               "'; it must be code in the module");
            // A forwarder's address leads to its text, not to code or data, so the section rules
            // below do not apply.
            continue;
        }
        if (!is_expected(entry.name)) continue;
        pe::Section const* section = image.section_at(entry.rva);
        bool const data = is_data_export(entry.name);
        if (!section) {
            failures.push_back("export " + entry.name + " at " + hex(entry.rva) + " is outside every section");
        } else if (data && (!section->writable() || section->executable())) {
            failures.push_back("export " + entry.name + " is in section '" + section->name +
                               "', which is not writable data (the host writes it)");
        } else if (!data && !section->executable()) {
            failures.push_back("export " + entry.name + " is in section '" + section->name + "', which is not executable");
        }
    }
    std::vector<std::string> missing;
    auto note_missing = [&](std::span<std::string_view const> names) {
        for (std::string_view name : names)
            if (!seen.contains(std::string(name))) missing.emplace_back(name);
    };
    note_missing(kDataExports);
    note_missing(kFunctionExports);
    if (!missing.empty()) failures.push_back("missing exports: " + join(missing));
    if (!extra.empty()) failures.push_back("unexpected exports: " + join(extra));
}

// Little-endian. The index is not checked, so the caller must have at + 4 bytes. Each byte is
// widened before the shift, since a plain byte shifted by 24 could overflow int.
std::uint32_t u32_in(std::vector<std::uint8_t> const& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// Ordinals from 1 and every address-table entry in use: what hosts and tools
// expect of an export table (exports() has already read it whole).
void check_export_numbering(PeImage const& image, std::vector<std::string>& failures) {
    // Reads the directory's raw fields: base at 16, entry count at 20, address table rva at 28. It
    // has to run after exports() has succeeded, which refuses huge counts such as the 131072 in
    // the tests; a count of 0x40000000 would make 4 * function_count wrap to 0.
    pe::DataDirectory const dir = image.directory(Directory::Export);
    if (!dir.present()) return;
    auto header = image.read(dir.rva, 40);
    if (!header) return;
    std::uint32_t const base = u32_in(*header, 16), function_count = u32_in(*header, 20);
    if (base != 1) failures.push_back("export ordinal base is " + std::to_string(base) + ", expected 1");
    auto functions = image.read(u32_in(*header, 28), 4 * function_count);
    if (!functions) return;
    std::vector<std::string> empty;
    for (std::uint32_t i = 0; i < function_count; ++i)
        if (u32_in(*functions, 4 * i) == 0) empty.push_back(std::to_string(base + i));
    if (!empty.empty()) failures.push_back("export address table has empty entries at ordinals " + join(empty));
}

// Returns a pointer into the caller's vector, valid while that is unchanged. Null means absent or
// a forwarder; check_export_set() has reported both by then, so the callers return without a line
// of their own.
pe::Export const* find_export(std::vector<pe::Export> const& exports, std::string_view name) {
    for (pe::Export const& entry : exports)
        if (entry.name == name && !entry.forwarder) return &entry;
    return nullptr;
}

// Reads a data export's image bytes after checking that it is aligned and
// that no other export starts inside it (the only size evidence a PE keeps).
std::optional<std::vector<std::uint8_t>> read_data_export(PeImage const& image, std::vector<pe::Export> const& exports,
                                                          pe::Export const& target, std::uint32_t size,
                                                          std::vector<std::string>& failures) {
    if (target.rva % 8 != 0) failures.push_back(target.name + " at " + hex(target.rva) + " is not 8-byte aligned");
    for (pe::Export const& other : exports) {
        if (&other == &target || other.forwarder) continue;
        // The comparison comes first so that the unsigned subtraction cannot wrap. With the link
        // at 0x2008 and another export at 0x3008 the distance is 4096, less than 4328, so they
        // overlap. An export at the same address is not reported.
        if (other.rva > target.rva && other.rva - target.rva < size)
            failures.push_back(target.name + " overlaps export " + display_name(other) + " at " + hex(other.rva) +
                               ": it must be " + std::to_string(size) + " bytes");
    }
    // Read even after an alignment or overlap failure, so that faults in the contents show up in
    // the same run.
    auto bytes = image.read(target.rva, size);
    if (!bytes) {
        failures.push_back(target.name + ": its " + std::to_string(size) + " bytes do not fit its section: " + bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

void check_link_record(PeImage const& image, std::vector<pe::Export> const& exports,
                       std::vector<std::string>& failures) {
    pe::Export const* link = find_export(exports, "ZARVO_LINK");
    if (!link) return;
    auto bytes = read_data_export(image, exports, *link, sizeof(HostLink), failures);
    if (!bytes) return;

    std::array<std::uint8_t, 8> magic{};
    // Spread into bytes in file order, low byte first, so the comparison does not depend on the
    // byte order of the machine running the check. The failure text spells the magic out by hand
    // and must change along with kLinkMagic.
    for (std::size_t i = 0; i < magic.size(); ++i) magic[i] = static_cast<std::uint8_t>(kLinkMagic >> (8 * i));
    if (!std::equal(magic.begin(), magic.end(), bytes->begin())) {
        std::string seen;
        for (std::size_t i = 0; i < 8; ++i) {
            std::uint8_t const c = (*bytes)[i];
            seen += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : "\\x" + hex(c).substr(2);
        }
        failures.push_back("ZARVO_LINK magic is \"" + seen + "\", expected \"ZRVOLNK1\"");
    }
    std::size_t const version_at = offsetof(HostLink, version);
    std::uint32_t version = 0;
    for (std::size_t i = 0; i < 4; ++i) version |= std::uint32_t{(*bytes)[version_at + i]} << (8 * i);
    if (version != kLinkVersion)
        failures.push_back("ZARVO_LINK version is " + std::to_string(version) + ", expected " + std::to_string(kLinkVersion));

    // Starts at offset 12, right after the version, and runs to the end of the record, so padding
    // between fields must be zero too.
    std::size_t const rest = version_at + sizeof(HostLink::version);
    auto first = std::find_if(bytes->begin() + rest, bytes->end(), [](std::uint8_t b) { return b != 0; });
    if (first != bytes->end()) {
        auto const count = std::count_if(first, bytes->end(), [](std::uint8_t b) { return b != 0; });
        failures.push_back("ZARVO_LINK has " + std::to_string(count) + " non-zero bytes after magic and version, first at offset " +
                           hex(static_cast<std::uint64_t>(first - bytes->begin())));
    }
}

void check_game_table(PeImage const& image, std::vector<pe::Export> const& exports,
                      std::vector<std::string>& failures) {
    pe::Export const* table = find_export(exports, "ZARVO_GAME_TABLE");
    if (!table) return;
    // The loop below takes 8 bytes, while the size asked for is that of a pointer in the checker's
    // own build, so this needs a 64-bit build.
    auto bytes = read_data_export(image, exports, *table, sizeof(GameTable const*), failures);
    if (!bytes) return;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{(*bytes)[i]} << (8 * i);
    if (value != 0) failures.push_back("ZARVO_GAME_TABLE is " + hex(value) + " in the image, expected null");
}

}  // namespace

// Both spans point into constant arrays that last as long as the program, so callers may keep
// them.
std::span<std::string_view const> expected_data_exports() { return kDataExports; }
std::span<std::string_view const> expected_function_exports() { return kFunctionExports; }

Report check_zarvo_dll(std::span<std::uint8_t const> file) {
    Report report;
    auto image = PeImage::parse(file);
    if (!image) {
        report.failures.push_back("not a valid PE32+ image: " + image.error());
        return report;
    }
    check_headers(*image, report.failures);
    check_loader_work(*image, report.failures);
    auto exports = image->exports();
    if (!exports) {
        report.failures.push_back("export directory unreadable: " + exports.error());
        return report;
    }
    // Counts what exports() returned, unexpected names and forwarders included; an earlier return
    // leaves the field as Report sets it.
    report.export_count = exports->size();
    check_export_set(*image, *exports, report.failures);
    check_export_numbering(*image, report.failures);
    check_link_record(*image, *exports, report.failures);
    check_game_table(*image, *exports, report.failures);
    return report;
}

}  // namespace zarvo::pe_check
