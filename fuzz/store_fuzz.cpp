// libFuzzer target: arbitrary bytes, made UTF-8 as the store's loader does,
// through the store.txt reader and writer. Checks what must hold for any
// text: keys are non-empty and unique, every line is either read, counted
// or skipped, CR LF reads like LF, what the writer makes of the entries
// reads back as the same entries with nothing unreadable, and no leaked
// blocks.
// Built and run by `make fuzz-smoke` and `make fuzz` (cmake/fuzz.cmake).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "link/host_link.h"
#include "storage/store.h"
#include "support/utf.h"
#include "fuzz/fuzz_host.h"

using namespace zarvo;

namespace {

usize count_lines(StringView text) {
    usize feeds = 0;
    for (char c : text) feeds += c == '\n';
    return feeds + (!text.is_empty() && text[text.size() - 1] != '\n');
}

bool same_entries(Vector<StoreEntry> const& a, Vector<StoreEntry> const& b) {
    if (a.size() != b.size()) return false;
    for (usize i = 0; i < a.size(); ++i)
        if (!(a[i].key == b[i].key.view()) || !(a[i].value == b[i].value.view())) return false;
    return true;
}

void check(StringView text) {
    StoreLines lines = parse_store_text(text);
    FUZZ_CHECK(lines.entries.size() + lines.unreadable <= count_lines(text), text);
    // The keys borrow from the entries, which stay put until the set is gone.
    std::unordered_set<std::string_view> keys;
    keys.reserve(lines.entries.size());
    for (StoreEntry const& entry : lines.entries) {
        FUZZ_CHECK(!entry.key.is_empty(), text);
        FUZZ_CHECK(keys.insert(std::string_view(entry.key.data(), entry.key.size())).second, text);
    }

    std::string crlf = fuzz::with_crlf(text);
    StoreLines crlf_lines = parse_store_text(StringView(crlf.data(), crlf.size()));
    FUZZ_CHECK(same_entries(crlf_lines.entries, lines.entries) && crlf_lines.unreadable == lines.unreadable, text);

    Store store;
    store.entries = std::move(lines.entries);
    String written = store_text(store);
    FUZZ_CHECK(written.view().starts_with(kStoreHeader), text);
    StoreLines back = parse_store_text(written.view());
    FUZZ_CHECK(back.unreadable == 0, text);
    FUZZ_CHECK(same_entries(back.entries, store.entries), text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::install_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    int64_t blocks_before = testing::FakeHost::get().live_blocks.load();
    {
        String text = utf8_lossy(StringView(reinterpret_cast<char const*>(data), size));
        check(text);
    }
    if (testing::FakeHost::get().live_blocks.load() != blocks_before) fuzz::broken("no leaked blocks");
    return 0;
}
