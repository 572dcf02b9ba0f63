/*
 * Gives the test program one set of real host services and makes scratch folders for its tests.
 * The first windows_host() call creates the services, fills ZARVO_LINK and marks it active; later
 * calls return the same object, so tests call it before they use the framework. A TempFolder takes
 * paths relative to its own folder and removes the whole tree at its end.
 */
#include "windows_host.h"

#include "file_bytes.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <atomic>

#include "link/link.h"

namespace zarvo::winunit {

namespace {

}  // namespace

win_host::HostServices& windows_host() {
    static win_host::HostServices* host = [] {
        win_host::HostOptions options;
        options.real_clock = true;
        auto created = win_host::HostServices::create(options);
        if (!created) {
            ADD_FAILURE() << created.error();
            std::abort();
        }
        // Released and not deleted, so what the link points at lasts as long as the process.
        auto* h = created.value().release();
        if (auto filled = h->fill(&ZARVO_LINK); !filled) ADD_FAILURE() << filled.error();
        mark_link_active();
        return h;
    }();
    return *host;
}

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The running number separates folders made within the same clock tick.
    path_ = std::wstring(temp) + L"zarvo-unit-" + std::to_wstring(now.QuadPart) + L"-" +
            std::to_wstring(counter++) + L"\\";
    win_host::remove_tree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { win_host::remove_tree(path_); }

// Replaces an existing file; the folder it goes into must already exist.
void TempFolder::write(std::wstring const& relative, std::string const& bytes) const {
    HANDLE file = CreateFileW((path_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr))
        ADD_FAILURE() << "can't write a test file";
    CloseHandle(file);
}

std::string TempFolder::read(std::wstring const& relative) const {
    auto bytes = win_host::read_file_bytes(path_ + relative);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<missing>";
}

bool TempFolder::exists(std::wstring const& relative) const {
    return GetFileAttributesW((path_ + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace zarvo::winunit
