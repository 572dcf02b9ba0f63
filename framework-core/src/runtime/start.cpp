#include "runtime/start.h"

#include "link/link.h"
#include "log/log.h"
#include "runtime/mod_package.h"
#include "runtime/runtime.h"
#include "support/memory.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"

namespace zarvo {

namespace {

constexpr StringView kFrameworkVersion = "0.2.24";

// The embedded configuration ends at its first NUL or at the field's end.
usize embedded_config_length() {
    usize n = 0;
    while (n < kEmbeddedConfigSize && ZARVO_LINK.embedded_config[n] != 0) ++n;
    return n;
}

void open_log(WideString const& game, ModPackage const& package) {
    String folder = from_utf16(std::span<char16_t const>(game.c_str(), game.size()));
    LogFileChoice choice{true, folder.view(), ZARVO_LINK.mod_count, ZARVO_LINK.mod_index, package.id};
    open_log_file(choice, [](StringView folder) { return ensure_folder(to_utf16(folder).c_str()); });
}

}  // namespace

StartOutcome start(StartMode mode) {
    if (!link_ready()) return {Lifecycle::Stopped, nullptr};

    ModPackage const& package = linked_mod_package();
    WideString game = game_folder();
    bool config_found = read_file(path_under(game, "zarvo.toml").c_str(), kConfigFileLimit).has_value();
    open_log(game, package);

    u16 mod_count = ZARVO_LINK.mod_count == 0 ? 1 : ZARVO_LINK.mod_count;
    log_format("Zarvo {} running {} {} (mod {} of {}); game timestamp {:#010x}", kFrameworkVersion, package.id,
               package.version, u32(ZARVO_LINK.mod_index) + 1, mod_count, ZARVO_LINK.game_timestamp);
    log_format("config: embedded {} bytes, {} {}", embedded_config_length(), "zarvo.toml",
               config_found ? "read" : "not found");

    auto* runtime = make<Runtime>();
    runtime->mod_id = String(package.id);
    runtime->mod_version = String(package.version);
    if (mode.early) {
        log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    } else {
        runtime->home_thread_id = mode.thread_id;
        log_format("running actions on thread {} (the thread of the first cheat-input call)", mode.thread_id);
    }
    return {Lifecycle::Running, runtime};
}

}  // namespace zarvo
