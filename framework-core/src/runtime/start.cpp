#include "runtime/start.h"

#include "config/settings.h"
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

void open_log(FrameworkSettings const& settings, ModPackage const& package) {
    WideString game = game_folder();
    String folder = from_utf16(std::span<char16_t const>(game.c_str(), game.size()));
    LogFileChoice choice{settings.log_file, folder.view(), ZARVO_LINK.mod_count, ZARVO_LINK.mod_index, package.id};
    open_log_file(choice, [](StringView path) { return ensure_folder(to_utf16(path).c_str()); });
}

}  // namespace

StartOutcome start(StartMode mode) {
    if (!link_ready()) return {Lifecycle::Stopped, nullptr};

    ModPackage const& package = linked_mod_package();
    ConfigLoad config = load_configuration();
    open_log(config.settings, package);

    u16 mod_count = ZARVO_LINK.mod_count == 0 ? 1 : ZARVO_LINK.mod_count;
    log_format("Zarvo {} running {} {} (mod {} of {}); game timestamp {:#010x}", kFrameworkVersion, package.id,
               package.version, u32(ZARVO_LINK.mod_index) + 1, mod_count, ZARVO_LINK.game_timestamp);
    log_format("config: embedded {} bytes, {} {}", config.embedded_length, "zarvo.toml",
               config.zarvo_toml_read ? "read" : "not found");
    if (!config.settings.enabled) {
        // Everything gathered so far, warnings included, goes unlogged.
        log_line("zarvo.enabled = false: not running any actions");
        return {Lifecycle::Stopped, nullptr};
    }
    load_mod_settings(config, package.id);

    for (String const& warning : config.warnings) log_format("config: {}", warning);

    auto* runtime = make<Runtime>();
    runtime->mod_id = String(package.id);
    runtime->mod_version = String(package.version);
    runtime->settings = config.settings;
    runtime->config = std::move(config.merged);
    if (mode.early) {
        log_line("registered early, before the game's UI loads; actions run on the first cheat-input call's thread");
    } else {
        runtime->home_thread_id = mode.thread_id;
        log_format("running actions on thread {} (the thread of the first cheat-input call)", mode.thread_id);
    }
    return {Lifecycle::Running, runtime};
}

}  // namespace zarvo
