// Loading and saving store.txt and settings.toml of growing sizes, up to the
// 16 MiB read limit, through the native host's in-memory files: milliseconds
// per load and per save (the best of three), beside the target that a 16 MiB
// file loads in well under a second. Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "config/settings.h"
#include "link/link.h"
#include "storage/saved_settings.h"
#include "storage/store.h"
#include "bench/storage_files.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using zarvo::bench::keys_file;
using zarvo::bench::sections_file;
using zarvo::bench::store_file;

namespace {

// Runs the store and settings code on generated texts and prints one line of figures per text.
// main sets up the fake host with its folders and marks the link active before either half runs.
// store_figures puts its text in the host's file table and loads it by folder name, while
// settings_figures hands the bytes straight to the loader, so its load time holds no file read.
// Both take their times from best_ms.
std::string const kFolder = "G\\mods\\bench\\";

double best_ms(std::function<void()> const& run) {
    // Larger than a real run can take, so the first run replaces it.
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}


void store_figures(char const* what, std::string const& file) {
    FakeHost& host = FakeHost::get();
    host.files[kFolder + "store.txt"] = {file, false};
    size_t entries = 0;
    // Each run loads into a fresh Store, so no entries carry over from the run before.
    double load = best_ms([&] {
        Store store;
        store.folder = String("bench");
        store_load(store);
        entries = store.entries.size();
    });
    Store store;
    store.folder = String("bench");
    store_load(store);
    u64 now = 0;
    // Each run must change the value, or there would be nothing new to save. The file holds v's;
    // now = 2000, 4000, 6000 gives 1, 0, 1 and so w, v, w.
    double save = best_ms([&] {
        now += 2000;
        (void)store_set(store, "key0", (now / 2000) % 2 ? "wwwwwwww" : "vvvvvvvv", now);  // the size stays
        store_save_step(store, now + 1000);
    });
    std::printf("store.txt, %s (%zu bytes, %zu keys): load %.1f ms, save %.1f ms\n", what, file.size(), entries, load,
                save);
}

Optional<Vector<u8>> bytes_of(std::string const& text) {
    Vector<u8> bytes;
    bytes.append_copies(reinterpret_cast<u8 const*>(text.data()), text.size());
    return bytes;
}

void settings_figures(char const* what, std::string const& file) {
    Optional<Vector<u8>> bytes = bytes_of(file);
    usize read = 0;
    double load = best_ms([&] {
        ConfigLoad config = load_sources("", none);
        read = load_saved_settings(config, bytes);
    });
    // A separate load outside the timing, to give the save below its settings.
    ConfigLoad config = load_sources("", none);
    (void)load_saved_settings(config, bytes);
    double save = best_ms([&] { (void)write_saved_settings("bench", config.saved_settings); });
    std::printf("settings.toml, %s (%zu bytes, %zu settings): load %.1f ms, save %.1f ms\n", what, file.size(), read,
                load, save);
}



}  // namespace

// An argument "store" or "settings" runs that half only.
int main(int argc, char** argv) {
    // Empty without an argument, which passes both tests below, as does a word other than the two
    // names.
    std::string const only = argc > 1 ? argv[1] : "";
    FakeHost& host = FakeHost::install();
    host.install_game_file_imports();
    host.executable_path = u"G\\game.exe";
    host.add_folder("G");
    host.add_folder("G\\mods");
    host.add_folder("G\\mods\\bench");
    mark_link_active();

    if (only != "settings") {
        store_figures("16,000 keys", store_file(16'000, 8));
        store_figures("64,000 keys", store_file(64'000, 8));
        store_figures("16 MiB, 1,000,000 keys", store_file(1'000'000, 8));
    }
    if (only != "store") {
        settings_figures("16,000 sections", sections_file(16'000));
        settings_figures("16,000 keys in one section", keys_file(16'000, 8));
        settings_figures("16 MiB, 16,000 keys of 1 KiB", keys_file(16'000, 1024));
        // A section with a six-digit number takes 32 bytes, so 520,000 of them come to about 16.4
        // million bytes, below the 16,777,216 of 16 MiB.
        settings_figures("just under 16 MiB, 520,000 sections", sections_file(520'000));
    }
    std::printf("target: a 16 MiB file loads in well under 1000 ms\n");
    host.clear_debug_lines();
    return 0;
}
