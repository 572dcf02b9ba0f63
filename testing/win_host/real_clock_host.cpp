/*
 * Maps a fresh copy of the DLL, builds a real-clock host for it and joins the two by filling the
 * copy's link, stopping at the first step that fails.
 */
#include "real_clock_host.h"

#include "cheat_input_stub.h"
#include "game_folder.h"

namespace zarvo::win_host {

pe::Result<RealClockModule> map_with_real_clock(std::wstring const& dll) {
    auto mapped = MappedModule::map_file(dll);
    if (!mapped) return pe::Error{mapped.error()};
    HostOptions options;
    options.cheat_input_next = cheat_input_stub_address();
    options.real_clock = true;
    auto host = HostServices::create(options);
    if (!host) return pe::Error{host.error()};
    (*host)->cells().module_file_name = game_executable_cell();
    auto* link = static_cast<HostLink*>(mapped->export_address("ZARVO_LINK"));
    if (auto filled = (*host)->fill(link); !filled) return pe::Error{filled.error()};
    // Moving the unique_ptr leaves the host's cells at their address, so the filled link still
    // points at them.
    return RealClockModule{std::move(*mapped), std::move(*host), link};
}

}  // namespace zarvo::win_host
