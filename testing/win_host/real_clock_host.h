// What the Wine benchmarks that play in real time do as the host loader:
// the DLL mapped, a host with the real clock and the cheat-input stub whose
// module-file cell names the prepared game's executable, the link filled.
#pragma once

#include <memory>
#include <string>

#include "host_services.h"
#include "module_mapper.h"

namespace zarvo::win_host {

struct RealClockModule {
    MappedModule mapped;
    std::unique_ptr<HostServices> host;
    HostLink* link = nullptr;
};

pe::Result<RealClockModule> map_with_real_clock(std::wstring const& dll);

}  // namespace zarvo::win_host
