#include "startup_code.h"

#include <cxxabi.h>

#include <cstdlib>
#include <utility>

namespace zarvo::pe_exports {

namespace {

constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::size_t kHeaderSize = 20, kSectionSize = 40, kSymbolSize = 18, kRelocationSize = 10;
constexpr std::uint16_t kFunctionType = 0x20;

struct Section {
    std::string name;
    std::uint32_t data_at;
    std::uint32_t data_size;
    std::uint32_t relocations_at;
    std::uint16_t relocation_count;
};

struct Symbol {
    std::string name;
    std::uint32_t value;   // the offset in its section
    std::int16_t section;  // 1-based; 0 undefined, negative absolute or debug
    std::uint16_t type;
};

struct Reference {
    std::uint32_t symbol;
    std::uint32_t offset;  // from the symbol, as the relocated field holds it
    std::uint32_t field;   // where the relocated field lies in its section
};

class Object {
public:
    explicit Object(std::vector<std::uint8_t> const& bytes) : bytes_(bytes) {}

    bool read() {
        if (!has(0, kHeaderSize) || u16(0) != kMachineAmd64) return false;
        std::uint32_t section_count = u16(2), symbols_at = u32(8), symbol_count = u32(12), optional = u16(16);
        std::size_t strings_at = std::size_t(symbols_at) + std::size_t(symbol_count) * kSymbolSize;
        if (!has(symbols_at, std::size_t(symbol_count) * kSymbolSize) || !has(strings_at, 4)) return false;
        strings_at_ = strings_at;
        for (std::uint32_t i = 0; i < section_count; ++i) {
            std::size_t at = kHeaderSize + optional + i * kSectionSize;
            if (!has(at, kSectionSize)) return false;
            std::string name = short_name(at);
            if (name.size() > 1 && name[0] == '/') name = string_at(std::strtoul(name.c_str() + 1, nullptr, 10));
            sections.push_back(Section{name, u32(at + 20), u32(at + 16), u32(at + 24), static_cast<std::uint16_t>(u16(at + 32))});
        }
        for (std::uint32_t i = 0; i < symbol_count; ++i) {
            std::size_t at = symbols_at + std::size_t(i) * kSymbolSize;
            std::string name = u32(at) == 0 ? string_at(u32(at + 4)) : short_name(at);
            symbols.push_back(Symbol{name, u32(at + 8), static_cast<std::int16_t>(u16(at + 12)),
                                     static_cast<std::uint16_t>(u16(at + 14))});
            std::uint8_t aux = bytes_[at + 17];
            for (std::uint8_t k = 0; k < aux && i + 1 < symbol_count; ++k, ++i) symbols.push_back(Symbol{"", 0, 0, 0});
        }
        return true;
    }

    // What the section's relocations point at. A field holds the offset
    // from its symbol (COFF relocations keep the addend in place), which
    // tells which global a reference through a section's symbol means.
    std::vector<Reference> targets(Section const& section) const {
        std::vector<Reference> out;
        for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
            std::size_t at = section.relocations_at + std::size_t(k) * kRelocationSize;
            if (!has(at, kRelocationSize)) break;
            std::uint32_t field = u32(at), index = u32(at + 4);
            std::uint32_t offset = field + 4 <= section.data_size && has(section.data_at + field, 4)
                                       ? u32(section.data_at + field)
                                       : 0;
            if (index < symbols.size()) out.push_back(Reference{index, offset, field});
        }
        return out;
    }

    // The named symbol a reference means: itself, or for a section's symbol
    // the named one at or before the offset in that section.
    std::string name_of(Reference const& reference) const {
        Symbol const& symbol = symbols[reference.symbol];
        if (symbol.name.empty() || symbol.name[0] != '.') return symbol.name;
        std::string best;
        std::uint32_t best_value = 0;
        for (Symbol const& other : symbols)
            if (other.section == symbol.section && !other.name.empty() && other.name[0] != '.' &&
                other.type != kFunctionType && other.value <= reference.offset && (best.empty() || other.value >= best_value)) {
                best = other.name;
                best_value = other.value;
            }
        return best;
    }

    // Where the code a reference points at begins and ends in its section:
    // up to the next symbol after it, or the section's end. Without function
    // sections every function of the object shares `.text`, and only the
    // startup code's own references name what it builds.
    std::pair<std::uint32_t, std::uint32_t> extent(Reference const& reference) const {
        Symbol const& symbol = symbols[reference.symbol];
        std::uint32_t begin = symbol.value + reference.offset;
        std::uint32_t end = sections[std::size_t(symbol.section) - 1].data_size;
        for (Symbol const& other : symbols)
            if (other.section == symbol.section && !other.name.empty() && other.name[0] != '.' && other.value > begin &&
                other.value < end)
                end = other.value;
        return {begin, end};
    }

    std::vector<Section> sections;
    std::vector<Symbol> symbols;

private:
    bool has(std::size_t at, std::size_t size) const { return at <= bytes_.size() && size <= bytes_.size() - at; }
    std::uint32_t u16(std::size_t at) const { return bytes_[at] | bytes_[at + 1] << 8; }
    std::uint32_t u32(std::size_t at) const {
        return std::uint32_t(bytes_[at]) | std::uint32_t(bytes_[at + 1]) << 8 | std::uint32_t(bytes_[at + 2]) << 16 |
               std::uint32_t(bytes_[at + 3]) << 24;
    }
    std::string short_name(std::size_t at) const {
        std::string name;
        for (std::size_t i = 0; i < 8 && bytes_[at + i] != 0; ++i) name += char(bytes_[at + i]);
        return name;
    }
    std::string string_at(std::size_t offset) const {
        std::string text;
        for (std::size_t at = strings_at_ + offset; at < bytes_.size() && bytes_[at] != 0; ++at) text += char(bytes_[at]);
        return text;
    }

    std::vector<std::uint8_t> const& bytes_;
    std::size_t strings_at_ = 0;
};

std::string demangled(std::string const& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return name;
    std::string out = text;
    std::free(text);
    return out;
}

bool starts_with(std::string const& text, std::string const& prefix) { return text.rfind(prefix, 0) == 0; }

bool is_table_section(std::string const& name) {
    return name == ".ctors" || name == ".dtors" || starts_with(name, ".ctors.") || starts_with(name, ".dtors.") ||
           starts_with(name, ".init_array") || starts_with(name, ".fini_array") || starts_with(name, ".CRT$X");
}

// A global that is built at run time is written, so it lies in writable
// data; constants the startup code reads lie in .rdata and are not named.
bool is_data_section(std::string const& name) { return starts_with(name, ".bss") || starts_with(name, ".data"); }

}  // namespace

std::vector<StartupFault> startup_faults(std::string const& object, std::vector<std::uint8_t> const& bytes) {
    Object file(bytes);
    if (!file.read()) return {};
    std::vector<StartupFault> faults;
    auto add = [&](std::string what) { faults.push_back(StartupFault{object, std::move(what)}); };

    // Each global once, with the tables that would run code for it.
    std::vector<std::pair<std::string, std::string>> globals;  // name, tables
    auto note = [&globals](std::string const& name, std::string const& table) {
        for (auto& [known, tables] : globals)
            if (known == name) {
                if (tables.find(table) == std::string::npos) tables += ", " + table;
                return;
            }
        globals.emplace_back(name, table);
    };
    for (Section const& table : file.sections) {
        if (table.name == ".tls" || starts_with(table.name, ".tls$")) add("thread-local storage (" + table.name + ")");
        if (!is_table_section(table.name)) continue;
        // The table points at the code the runtime would run; that code's
        // relocations name the globals it builds or tears down.
        bool named = false;
        for (Reference const& entry : file.targets(table)) {
            std::int16_t section = file.symbols[entry.symbol].section;
            if (section <= 0 || std::size_t(section) > file.sections.size()) continue;
            // The startup code, and unoptimized the function it calls that
            // builds the globals (a call within a section has no relocation).
            std::vector<std::pair<std::uint32_t, std::uint32_t>> extents{file.extent(entry)};
            for (std::uint32_t k = 0; k < file.symbols.size(); ++k)
                if (file.symbols[k].section == section && file.symbols[k].type == kFunctionType &&
                    file.symbols[k].name.find("__static_initialization_and_destruction") != std::string::npos)
                    extents.push_back(file.extent(Reference{k, 0, 0}));
            auto inside = [&extents](std::uint32_t field) {
                for (auto const& [begin, end] : extents)
                    if (field >= begin && field < end) return true;
                return false;
            };
            for (Reference const& target : file.targets(file.sections[section - 1])) {
                if (!inside(target.field)) continue;
                Symbol const& symbol = file.symbols[target.symbol];
                if (symbol.section <= 0 || std::size_t(symbol.section) > file.sections.size()) continue;
                if (symbol.type == kFunctionType || !is_data_section(file.sections[symbol.section - 1].name)) continue;
                std::string name = file.name_of(target);
                if (name.empty() || starts_with(name, "__emutls")) continue;
                note(demangled(name), table.name);
                named = true;
            }
        }
        if (!named) note("", table.name);
    }
    for (auto const& [name, tables] : globals)
        add((name.empty() ? std::string("a global") : "`" + name + "` is a global") +
            " with a run-time constructor or destructor (" + tables + ")");
    for (Symbol const& symbol : file.symbols)
        if (starts_with(symbol.name, "__emutls_v.") && symbol.section > 0)
            add("`" + demangled(symbol.name.substr(11)) + "` is thread_local");
    return faults;
}

}  // namespace zarvo::pe_exports
