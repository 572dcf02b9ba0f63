// win_host_smoke <dll> [--call-hook] [--unload] [--log <file>]
// Brings a module up through both routes (two hand-mapped copies and one
// system-loaded copy), fills each copy's ZARVO_LINK and prints what it found.
// --call-hook routes a checked call through each copy's zarvo_input_hook into
// the stand-in handler; --unload calls zarvo_unload twice per copy.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cheat_input_stub.h"
#include "file_bytes.h"
#include "host_services.h"
#include "loaded_module.h"
#include "module_mapper.h"
#include "pe_image.h"

namespace {

using namespace zarvo::win_host;
using zarvo::pe::hex;

// One live copy of the module under test, from either route. Exactly one of mapped and loaded is
// set, and find_export picks the route by testing mapped. The struct owns neither module: both
// pointers refer to objects in main that must stay in place while the copy is used.
struct Copy {
    std::string label;
    std::uint8_t* base;
    void* (*find)(Copy const&, char const*);
    MappedModule const* mapped = nullptr;
    LoadedModule const* loaded = nullptr;
    // Kept with the copy so that the services behind its link outlive the fill loop and are still
    // there for the hook and unload calls. Null when the copy has no ZARVO_LINK or setting it up
    // failed.
    std::unique_ptr<HostServices> host;
};

void* find_export(Copy const& copy, char const* name) {
    return copy.mapped ? copy.mapped->export_address(name) : copy.loaded->export_address(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: win_host_smoke <dll> [--call-hook] [--unload] [--log <file>]\n");
        return 2;
    }
    bool call_hook = false, unload = false;
    std::wstring log_path;
    // --log takes the argument after it. As the last argument it has no value, so it falls through
    // to the unknown-argument error and exit code 2.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--call-hook") == 0) call_hook = true;
        else if (std::strcmp(argv[i], "--unload") == 0) unload = true;
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) log_path = widen(argv[++i]);
        else {
            std::fprintf(stderr, "win_host_smoke: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    std::wstring const path = widen(argv[1]);
    int failures = 0;
    // Records a problem and lets the run go on, so one run can report problems in several copies.
    // The direct returns below are for failures that leave nothing to test.
    auto fail = [&](std::string const& message) {
        std::printf("FAIL %s\n", message.c_str());
        ++failures;
    };

    auto bytes = read_file_bytes(path);
    if (!bytes) {
        std::printf("FAIL %s\n", bytes.error().c_str());
        return 1;
    }
    auto image = zarvo::pe::PeImage::parse(*bytes);
    if (!image) {
        std::printf("FAIL %s\n", image.error().c_str());
        return 1;
    }
    auto exports = image->exports();
    if (!exports) {
        std::printf("FAIL export directory: %s\n", exports.error().c_str());
        return 1;
    }
    std::printf("%s: preferred base %s, %zu exports\n", argv[1], hex(image->image_base()).c_str(), exports->size());

    // Both copies stay alive together: while the first holds the preferred base, the second has to
    // land elsewhere, which exercises the relocation code in the same run.
    std::vector<MappedModule> mapped;
    for (int i = 0; i < 2; ++i) {
        auto module = MappedModule::map_image(*bytes);
        if (!module) {
            fail("map copy " + std::to_string(i) + ": " + module.error());
            continue;
        }
        mapped.push_back(std::move(*module));
    }
    auto loaded = LoadedModule::load_copy(path);
    if (!loaded) fail("load copy: " + loaded.error());

    // Built only after mapped has stopped growing, since it stores pointers to that vector's
    // elements. Being declared last, it is also destroyed first, so each host goes away before the
    // module it serves is unmapped or freed.
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < mapped.size(); ++i)
        copies.push_back({"mapped " + std::to_string(i), mapped[i].base(), &find_export, &mapped[i], nullptr, nullptr});
    if (loaded) copies.push_back({"loaded", static_cast<std::uint8_t*>(loaded->handle()), &find_export, nullptr, &*loaded, nullptr});

    for (Copy& copy : copies) {
        bool const preferred = copy.base == reinterpret_cast<std::uint8_t*>(image->image_base());
        std::printf("%s copy at %p (%s)\n", copy.label.c_str(), static_cast<void*>(copy.base),
                    preferred ? "preferred base" : "relocated");
        for (zarvo::pe::Export const& entry : *exports) {
            // For an export at rva 0x1234 in a copy based at 0x180000000, the address must be
            // 0x180001234. Forwarders are printed but not checked, since they point into another
            // module.
            void* const address = copy.find(copy, entry.name.c_str());
            std::printf("  %-20s %s\n", entry.name.c_str(),
                        address ? ("+" + hex(static_cast<std::uint8_t*>(address) - copy.base)).c_str() : "(none)");
            // Both routes must agree with the file on where every export lives.
            if (!entry.forwarder && address != copy.base + entry.rva)
                fail(copy.label + ": " + entry.name + " is not at its export rva " + hex(entry.rva));
        }
    }

    // Every copy gets its link before any hook or unload call runs. With three copies, the indexes
    // are 0, 1 and 2 and each host is told a count of 3.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        Copy& copy = copies[i];
        auto* link = static_cast<zarvo::HostLink*>(copy.find(copy, "ZARVO_LINK"));
        // A module without this export is not a failure; its copy simply goes on without a host.
        if (!link) continue;
        HostOptions options;
        options.cheat_input_next = cheat_input_stub_address();
        options.game_base = 0x140000000;
        options.mod_index = static_cast<std::uint16_t>(i);
        options.mod_count = static_cast<std::uint16_t>(copies.size());
        options.debug_log_path = log_path;
        auto host = HostServices::create(std::move(options));
        if (!host) {
            fail(copy.label + ": " + host.error());
            continue;
        }
        if (auto filled = (*host)->fill(link); !filled) {
            fail(copy.label + ": " + filled.error());
            continue;
        }
        std::printf("%s: ZARVO_LINK filled, ready=%u\n", copy.label.c_str(), link->ready);
        copy.host = std::move(*host);
    }

    for (std::size_t i = 0; i < copies.size(); ++i) {
        Copy& copy = copies[i];
        if (call_hook) {
            void const* hook = copy.find(copy, "zarvo_input_hook");
            if (!hook) {
                fail(copy.label + ": no zarvo_input_hook");
            } else {
                // The second argument is 1 for the first copy, 2 for the next and so on, so it
                // differs between copies and is not 0.
                auto const problems = call_through_and_check(hook, i + 1);
                for (std::string const& problem : problems) fail(copy.label + " hook: " + problem);
                if (problems.empty()) std::printf("%s: hook passed every register through\n", copy.label.c_str());
            }
        }
        if (unload) {
            using UnloadFn = std::int32_t (*)();
            auto const unload_fn = reinterpret_cast<UnloadFn>(copy.find(copy, "zarvo_unload"));
            if (!unload_fn) {
                fail(copy.label + ": no zarvo_unload");
            } else {
                // Both results are only printed; neither value changes the exit code.
                std::int32_t const first = unload_fn();
                std::int32_t const second = unload_fn();
                std::printf("%s: zarvo_unload -> %d, then %d\n", copy.label.c_str(), first, second);
            }
        }
        // Read after the hook and unload calls, so that lines logged during those calls are
        // included.
        if (copy.host)
            for (std::string const& line : copy.host->debug_lines())
                std::printf("%s debug: %s\n", copy.label.c_str(), line.c_str());
    }
    std::printf("%s\n", failures == 0 ? "smoke: ok" : "smoke: FAILED");
    return failures == 0 ? 0 : 1;
}
