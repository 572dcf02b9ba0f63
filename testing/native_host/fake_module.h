// A loaded-module stand-in whose exports really run: each export is a
// small jump stub inside the image into a fake with the Windows convention.
// Register it in a FakeLoader under a system module's name ("kernel32.dll")
// and code that finds functions through loaded modules calls the fakes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zarvo::testing {

class FakeModule {
public:
    explicit FakeModule(std::vector<std::pair<std::string, void const*>> const& functions);
    ~FakeModule();
    FakeModule(FakeModule const&) = delete;
    FakeModule& operator=(FakeModule const&) = delete;
    uintptr_t base() const { return reinterpret_cast<uintptr_t>(image_); }

private:
    uint8_t* image_ = nullptr;
};

}  // namespace zarvo::testing
