// libFuzzer target: the saved-settings round trip. After its first byte the
// input is read, by that byte's low bit, either as a settings.toml (by its
// second bit also as one cut at the read limit), loaded as
// the start does (only [mod...] and [keys]), written back and loaded again,
// or as seven setting values stored over it the way the soundtrack saves
// them. A written file must parse without errors, give
// every saved value back with only its carriage returns dropped, keep the
// header, and write the same text again after another load: two saves in a
// row are identical. A file cut at the read limit loads as its whole lines.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/settings.h"
#include "fuzz/fuzz_host.h"
#include "link/host_link.h"
#include "storage/saved_settings.h"
#include "support/panic.h"
#include "support/utf.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

Optional<Vector<u8>> bytes_of(StringView text) {
    Vector<u8> bytes;
    bytes.append_copies(reinterpret_cast<u8 const*>(text.data()), text.size());
    return bytes;
}

// What a file holding `saved` gives at the next start, as a saved table.
Config reload(String const& text) {
    ConfigLoad load = load_sources("", none);
    (void)load_saved_settings(load, bytes_of(text.view()));
    return std::move(load.saved_settings);
}

// Whether `back` is `value` with its carriage returns dropped.
bool same_without_carriage_returns(std::string_view back, StringView value) {
    usize at = 0;
    for (char c : value) {
        if (c == '\r') continue;
        if (at == back.size() || back[at] != c) return false;
        ++at;
    }
    return at == back.size();
}

// The text parses cleanly and gives each of the table's names its last value.
void check_reads_back(Config const& saved, String const& text) {
    ZARVO_VERIFY(text.view().starts_with(kSavedSettingsHeader));
    Config parsed = parse_config(text.view());
    ZARVO_VERIFY(parsed.errors.is_empty());
    // The last value of each key, as `get` gives it: one pass, not one scan a key.
    // Keys and values borrow from the parsed entries.
    std::unordered_map<std::string_view, std::string_view> last;
    last.reserve(parsed.entries.size());
    for (ConfigEntry const& entry : parsed.entries)
        last[std::string_view(entry.key.data(), entry.key.size())] =
            std::string_view(entry.value.data(), entry.value.size());
    std::string key;  // one buffer for every "section.name"
    for (SectionKeys const& group : sections_with_keys(saved)) {
        for (SectionEntry const& entry : group.keys) {
            key.assign(group.section.data(), group.section.size());
            key += '.';
            key.append(entry.name.data(), entry.name.size());
            auto back = last.find(key);
            ZARVO_VERIFY(back != last.end());
            ZARVO_VERIFY(same_without_carriage_returns(back->second, entry.value));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0) return 0;
    bool as_values = (data[0] & 1) != 0;
    int64_t const blocks = testing::FakeHost::get().live_blocks.load();
    {
        String file = utf8_lossy(StringView(reinterpret_cast<char const*>(data + 1), size - 1));
        if (!as_values) {
            Config loaded = reload(file);
            String first = saved_settings_text(loaded);
            check_reads_back(loaded, first);
            ZARVO_VERIFY(saved_settings_text(reload(first)).view() == first.view());
            // A file cut at the read limit reads as its whole lines before the cut.
            if ((data[0] & 2) != 0) {
                ConfigLoad cut = load_sources("", none);
                (void)load_saved_settings(cut, bytes_of(file.view()), true);
                ZARVO_VERIFY(cut.saved_settings_partial);
                // Lines that end in a carriage return alone end there too.
                std::string text(file.data(), file.size());
                if (text.find('\n') == std::string::npos)
                    for (char& c : text)
                        if (c == '\r') c = '\n';
                size_t last = text.rfind('\n');
                String lines(StringView(text.data(), last == std::string::npos ? 0 : last + 1));
                ZARVO_VERIFY(saved_settings_text(cut.saved_settings).view() ==
                             saved_settings_text(reload(lines)).view());
            }
        } else {
            // Seven values split at NUL bytes, stored in the soundtrack's order.
            static constexpr StringView kNames[] = {"enabled", "music_folder", "volume", "fade_out_ms",
                                                    "shuffle", "heat_tiers",   "toasts"};
            Config saved;
            StringView rest = file.view();
            for (StringView name : kNames) {
                usize cut = rest.find('\0');
                StringView value = cut == StringView::npos ? rest : rest.prefix(cut);
                rest = cut == StringView::npos ? StringView() : rest.substr(cut + 1);
                String key = format("mod.{}", name);
                remove_key(saved, key.view());
                push_entry(saved, key.view(), value);
            }
            String text = saved_settings_text(saved);
            check_reads_back(saved, text);
            ZARVO_VERIFY(saved_settings_text(reload(text)).view() == text.view());
        }
    }
    ZARVO_VERIFY(testing::FakeHost::get().live_blocks.load() == blocks);
    return 0;
}
