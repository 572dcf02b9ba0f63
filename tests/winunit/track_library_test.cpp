// The track library on real folders and files in a temporary game folder,
// with the mod's system-function table holding the real kernel32 functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/mod_system_functions.h"
#include "lib/base_folder.h"
#include "lib/track_library.h"
#include "link/link.h"
#include "support/utf.h"
#include "testing/text.h"
#include "windows_host.h"

using namespace zarvo;
using namespace zarvo::soundtrack;

namespace {

using zarvo::testing::str;
// wchar_t has 16 bits on Windows, so the text can be viewed as UTF-16 units in place and converted
// with the framework's own function.
std::string utf8(std::wstring const& wide) {
    return str(from_utf16({reinterpret_cast<char16_t const*>(wide.data()), wide.size()}));
}
String setting(std::wstring const& wide) {
    std::string text = utf8(wide);
    return String(StringView(text.data(), text.size()));
}

// The path the fake below reports as the host's executable. It is a global because the callback
// has no parameter to carry a fixture.
std::wstring g_host_path;
// Stands in for the host's module-file-name service. One place is kept for the terminator, so size
// must be at least 1; a path of 20 units with a size of 10 gives 9 units and returns 9.
uint32_t WINAPI host_module_file_name(void*, char16_t* buffer, uint32_t size) {
    size_t n = std::min<size_t>(g_host_path.size(), size - 1);
    for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(g_host_path[i]);
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

class TrackLibrary : public ::testing::Test {
protected:
    // The host is shared by the whole process, so what an earlier test left in it is replaced
    // here: the file-name cell, the debug lines and the host path. The mods folder makes root the
    // preferred base folder, and clearing the variable keeps an inherited ZARVO_GAME_DIR from
    // choosing another.
    void SetUp() override {
        host = &winunit::windows_host();
        host->cells().module_file_name = reinterpret_cast<ModuleFileNameFn>(host_module_file_name);
        host->clear_debug_lines();
        ASSERT_NE(mod_system_functions(), nullptr);
        root = game.path().substr(0, game.path().size() - 1);  // without the trailing backslash
        g_host_path = root + L"\\game.exe";
        CreateDirectoryW((root + L"\\mods").c_str(), nullptr);
        SetEnvironmentVariableW(L"ZARVO_GAME_DIR", nullptr);
    }
    // The environment belongs to the process, so a folder set by one test would otherwise reach
    // the next.
    void TearDown() override { SetEnvironmentVariableW(L"ZARVO_GAME_DIR", nullptr); }

    // CreateDirectoryW makes one level only, so a parent has to be created before its subfolder.
    void folder(std::wstring const& relative) { CreateDirectoryW((root + L"\\" + relative).c_str(), nullptr); }
    void files(std::wstring const& relative, std::vector<std::wstring> const& names) {
        for (auto const& name : names) game.write(relative + L"\\" + name, "ID3");
    }
    std::vector<std::string> names(Vector<Track> const& tracks) {
        std::vector<std::string> out;
        for (auto const& t : tracks) out.push_back(str(t.name));
        return out;
    }
    // Returns the last load message without its time stamp. The search stops at "] ", so 2
    // characters are skipped there, and the length also leaves off the line's last two, its
    // "\r\n". Clearing the debug lines in SetUp keeps out messages of earlier tests.
    std::string loaded_line() {
        std::string last = "<none>";
        for (auto const& line : host->debug_lines()) {
            size_t at = line.find("] velmora v");
            if (at != std::string::npos) last = line.substr(at + 2, line.size() - at - 4);
        }
        return last;
    }

    win_host::HostServices* host = nullptr;
    // Each test gets its own fixture object, so each starts with a new folder that is removed with
    // it.
    winunit::TempFolder game;
    std::wstring root;
};

TEST_F(TrackLibrary, TheDefaultFolderIsCreatedAndScannedWithItsTiers) {
    soundtrack::TrackLibrary library;
    EXPECT_EQ(rescan(library), 0u);
    std::wstring tracks = L"mods\\zarvo-velmora\\tracks";
    ASSERT_TRUE(game.exists(tracks));
    EXPECT_EQ(str(library.folder), utf8(root + L"\\" + tracks));
    EXPECT_EQ(str(library.display_folder), "<game>\\mods\\zarvo-velmora\\tracks");

    // low comes before low\deeper because the helper creates one level at a time.
    for (auto sub : {L"low", L"heat2", L"MEDIUM", L"high", L"heat6", L"low\\deeper", L"other"})
        folder(tracks + L"\\" + sub);
    files(tracks, {L"b.mp3", L"C.wav", L"a.MP3"});
    files(tracks + L"\\low", {L"l.mp3"});
    files(tracks + L"\\heat2", {L"h2.wav"});
    files(tracks + L"\\MEDIUM", {L"m.mp3"});
    files(tracks + L"\\heat6", {L"six.mp3"});
    files(tracks + L"\\low\\deeper", {L"deep.mp3"});
    files(tracks + L"\\other", {L"other.mp3"});
    // Set by hand to show that a rescan that finds tracks clears it.
    library.warned_empty = true;
    // Nine files exist and seven count: three in the folder itself and four in the tier folders.
    // Those in low\deeper and other are left out, as neither is a tier folder.
    EXPECT_EQ(rescan(library), 7u);
    // Sorted without regard to case; by byte value C would come first.
    EXPECT_EQ(names(library.root), (std::vector<std::string>{"a", "b", "C"}));
    // Tracks are sorted within each folder, and the folders keep their own order: l from low
    // precedes h2 from heat2.
    EXPECT_EQ(names(library.low), (std::vector<std::string>{"l", "h2"}));
    EXPECT_EQ(names(library.mid), (std::vector<std::string>{"m"}));
    EXPECT_EQ(names(library.high), (std::vector<std::string>{"six"}));
    EXPECT_EQ(names(library.all), (std::vector<std::string>{"a", "b", "C", "l", "h2", "m", "six"}));
    // The folder on disk is MEDIUM, but the path carries the library's own spelling. Windows opens
    // either.
    EXPECT_EQ(str(library.mid[0].path), utf8(root + L"\\" + tracks + L"\\medium\\m.mp3"));
    EXPECT_FALSE(library.warned_empty);
    EXPECT_EQ(loaded_line(), "velmora v0.1.2: loaded 7 track(s) from " + utf8(root + L"\\" + tracks) +
                                 " (root=3, low=2, mid=1, high=1)");
}

TEST_F(TrackLibrary, RealFileNamesAreFilteredAndSorted) {
    // 244 characters with its extension, within the 255 that NTFS allows for one name.
    std::wstring long_name = std::wstring(240, L'l') + L".mp3";
    folder(L"music");
    folder(L"music\\dir.mp3");
    files(L"music", {L"song.MP3", L"song.Wav", L"song.mp3.bak", L"x.mp33", L"noext", L"caf\u00E9.wav",
                     L"\u6B4C.mp3", L"\U0001F3B5.mp3", long_name, L".mp3", L"a b.mp3"});
    soundtrack::TrackLibrary library;
    // Spaces and quotes around the path, forward slashes and a closing slash must all be cleaned
    // away.
    library.music_folder_setting = setting(L" \"" + root + L"/music/\" ");
    // Of eleven files, three fail on their extension: .bak, .mp33 and none at all. The folder
    // dir.mp3 isn't counted despite its name.
    EXPECT_EQ(rescan(library), 8u);
    // A file named just .mp3 keeps its full name instead of becoming empty, and song.MP3 and
    // song.Wav both stay although their shown names are equal.
    EXPECT_EQ(names(library.root),
              (std::vector<std::string>{".mp3", "a b", "caf\xC3\xA9", std::string(240, 'l'), "song", "song",
                                        "\xE6\xAD\x8C", "\xF0\x9F\x8E\xB5"}));
    EXPECT_EQ(str(library.folder), utf8(root + L"\\music"));
    EXPECT_EQ(str(library.display_folder), "<game>\\music");
}

TEST_F(TrackLibrary, TheGameFolderComesFromTheEnvironmentOrTheHost) {
    folder(L".zarvo-rt-5");
    folder(L"elsewhere");
    struct Case {
        char const* what;
        std::wstring game_dir;
        std::wstring host_path;
    };
    // In the second case the variable names a runtime copy inside the game folder and the answer
    // is the folder above it. In the third the variable's folder exists but has no mods, so the
    // host's folder is taken.
    Case cases[] = {
        {"the variable first", root, L"Z:\\nowhere\\game.exe"},
        {"out of a runtime copy", root + L"\\.zarvo-rt-5\\", L"Z:\\nowhere\\game.exe"},
        {"a folder with mods wins over one without", root + L"\\elsewhere", root + L"\\game.exe"},
    };
    for (auto const& c : cases) {
        SetEnvironmentVariableW(L"ZARVO_GAME_DIR", c.game_dir.c_str());
        g_host_path = c.host_path;
        Optional<String> chosen = find_base_folder(mod_system_functions());
        ASSERT_TRUE(chosen.has_value()) << c.what;
        EXPECT_EQ(str(*chosen), utf8(root)) << c.what;
    }

    // Without any mods folder an existing one wins over a missing one. The
    // current folder and the executable are the test program's own, so they
    // are left out here.
    SetEnvironmentVariableW(L"ZARVO_GAME_DIR", L"Z:\\missing");
    g_host_path = root + L"\\elsewhere\\x.dll";
    // A copy, so the entries set to null here don't reach the table that other tests use.
    ModSystemFunctions partial = *mod_system_functions();
    partial.get_current_directory = nullptr;
    partial.get_module_file_name = nullptr;
    Optional<String> chosen = find_base_folder(&partial);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(str(*chosen), utf8(root + L"\\elsewhere"));
}

TEST_F(TrackLibrary, AFolderTheUserNamedIsNeverCreated) {
    soundtrack::TrackLibrary library;
    // Neither my nor my\music exists, so creating even the parent would show up below.
    library.music_folder_setting = setting(root + L"\\my\\music");
    EXPECT_EQ(rescan(library), 0u);
    EXPECT_FALSE(game.exists(L"my"));
    // A relative name is taken from the game folder, as the display name below shows.
    library.music_folder_setting = String("my music");
    EXPECT_EQ(rescan(library), 0u);
    EXPECT_FALSE(game.exists(L"my music"));
    // Naming a folder must not bring the default one into being either.
    EXPECT_FALSE(game.exists(L"mods\\zarvo-velmora"));
    EXPECT_EQ(str(library.display_folder), "<game>\\my music");
}

}  // namespace
