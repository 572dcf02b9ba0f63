// The framework's code linked into this test program gets its host link
// from real Windows services, as the DLL does from its host.
#pragma once

#include <windows.h>

#include <string>

#include "host_services.h"

namespace zarvo::winunit {

// Fills ZARVO_LINK once per process and marks it active.
win_host::HostServices& windows_host();

// A new, empty folder under the temporary folder, removed by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::wstring const& path() const { return path_; }  // ends with a backslash
    void write(std::wstring const& relative, std::string const& bytes) const;
    std::string read(std::wstring const& relative) const;
    bool exists(std::wstring const& relative) const;

private:
    std::wstring path_;
};

}  // namespace zarvo::winunit
