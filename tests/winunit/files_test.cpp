// File operations on real files in a temporary game folder, with the
// game's import cells standing in a reserved image at the known build's
// offsets and holding the real functions.
#include <gtest/gtest.h>

#include <string>

#include "link/link.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"
#include "win32/game_imports.h"
#include "game_folder.h"
#include "windows_host.h"

using namespace zarvo;

namespace {

// Reserves an image as large as the built-in offsets need and commits only
// the page of import cells.
uint8_t* game_image_with_real_imports() {
    static uint8_t* image = [] {
        auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x6800000, MEM_RESERVE, PAGE_NOACCESS));
        VirtualAlloc(base + 0x6793000, 0x1000, MEM_COMMIT, PAGE_READWRITE);
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        struct {
            uint32_t offset;
            char const* name;
        } cells[] = {{0x6793950, "GetFileAttributesW"}, {0x67938F8, "CreateDirectoryW"},
                     {0x6793908, "DeleteFileW"},        {0x6793D88, "MoveFileExW"}};
        for (auto const& c : cells)
            *reinterpret_cast<FARPROC*>(base + c.offset) = GetProcAddress(kernel32, c.name);
        return base;
    }();
    return image;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        auto& host = winunit::windows_host();
        host.cells().module_file_name = win_host::game_executable_cell();
        ZARVO_LINK.game_base = reinterpret_cast<uint64_t>(game_image_with_real_imports());
        ZARVO_LINK.game_timestamp = 0x6AF783D4;
        win_host::set_game_executable(game.path() + L"game.exe");
        CreateDirectoryW((game.path() + L"mods").c_str(), nullptr);
    }
    WideString path(std::wstring const& relative) const {
        WideString out;
        for (wchar_t c : game.path() + relative) out.append(static_cast<char16_t>(c));
        return out;
    }
    winunit::TempFolder game;
};

TEST_F(Files, TheGameFolderIsTheExecutablesFolder) {
    WideString folder = game_folder();
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t const*>(folder.c_str())), game.path());
}

TEST_F(Files, AConfigurationFileIsReadToItsLimit) {
    game.write(L"zarvo.toml", std::string(70'000, '#'));
    auto bytes = read_file(path(L"zarvo.toml").c_str(), kConfigFileLimit);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 65'536u);
    EXPECT_FALSE(read_file(path(L"missing.toml").c_str(), kConfigFileLimit).has_value());
}

TEST_F(Files, WritesReplaceTheOldFileAndLeaveNoTemporary) {
    ASSERT_FALSE(write_mod_file("velmora", "settings.toml", "first").is_error());
    ASSERT_FALSE(write_mod_file("velmora", "settings.toml", "second").is_error());
    EXPECT_EQ(game.read(L"mods\\velmora\\settings.toml"), "second");
    EXPECT_FALSE(game.exists(L"mods\\velmora\\settings.toml.tmp"));
    ASSERT_FALSE(write_mod_file("velmora", "empty.txt", "").is_error());
    EXPECT_EQ(game.read(L"mods\\velmora\\empty.txt"), "");
}

TEST_F(Files, ATargetLockedAgainstReplacementIsWrittenInPlace) {
    ASSERT_FALSE(write_mod_file("velmora", "store.txt", "old").is_error());
    // Open without delete sharing: replacing (which deletes the old file)
    // fails, writing into it does not.
    HANDLE holder = CreateFileW((game.path() + L"mods\\velmora\\store.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto result = write_mod_file("velmora", "store.txt", "fresh");
    // The holder still has the same file open: it sees the new bytes only if
    // they were written in place rather than moved over it.
    char seen[16] = {};
    DWORD got = 0;
    ReadFile(holder, seen, sizeof seen, &got, nullptr);
    CloseHandle(holder);
    EXPECT_EQ(std::string(seen, got), "fresh");
    EXPECT_FALSE(result.is_error()) << (result.is_error() ? result.error().to_string().c_str() : "");
    EXPECT_EQ(game.read(L"mods\\velmora\\store.txt"), "fresh");
    EXPECT_FALSE(game.exists(L"mods\\velmora\\store.txt.tmp"));
}

// Wine run as root replaces a read-only file like any other; the player
// who set the flag meets the refusal Windows gives, and the file stays.
TEST_F(Files, AReadOnlyFileOrCopyIsNeverReplaced) {
    ASSERT_FALSE(write_mod_file("velmora", "settings.toml", "kept").is_error());
    std::wstring const file = game.path() + L"mods\\velmora\\settings.toml";
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    auto result = write_mod_file("velmora", "settings.toml", "replaced");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(std::string(result.error().to_string().c_str()), "file error: the file is read-only");
    EXPECT_EQ(game.read(L"mods\\velmora\\settings.toml"), "kept");
    EXPECT_FALSE(game.exists(L"mods\\velmora\\settings.toml.tmp"));
    EXPECT_FALSE(game.exists(L"mods\\velmora\\settings.toml.new"));

    // The .bak copy of a file not read whole: one marked read-only stays too.
    game.write(L"mods\\velmora\\settings.toml.bak", "the player's own copy");
    std::wstring const backup = file + L".bak";
    ASSERT_TRUE(SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_READONLY));
    auto kept = keep_mod_file_backup("velmora", "settings.toml");
    SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(kept.is_error());
    EXPECT_EQ(std::string(kept.error().to_string().c_str()), "file error: the .bak file is read-only");
    EXPECT_EQ(game.read(L"mods\\velmora\\settings.toml.bak"), "the player's own copy");
}

// The temporary file can't be made because a folder has its name, and the
// old file is too big to write in place with its bytes kept: the refusal
// names the folder, which is what the player can move.
TEST_F(Files, AFolderWhereTheTemporaryFileGoesIsNamed) {
    ASSERT_FALSE(write_mod_file("velmora", "settings.toml", "old").is_error());  // the folders
    game.write(L"mods\\velmora\\settings.toml", std::string(16 * 1024 * 1024 + 1, 'x'));
    ASSERT_TRUE(CreateDirectoryW((game.path() + L"mods\\velmora\\settings.toml.tmp").c_str(), nullptr));
    auto result = write_mod_file("velmora", "settings.toml", "small");
    RemoveDirectoryW((game.path() + L"mods\\velmora\\settings.toml.tmp").c_str());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(std::string(result.error().to_string().c_str()), "file error: a folder named settings.toml.tmp is in the way");
}

// The process ending in the middle of the in-place write of a file that
// another program holds open: the saving thread ends inside that write, so
// nothing after it runs; on the real file system the file is left cut short,
// and the next read takes the whole copy the save kept beside it.
namespace crash {
std::wstring g_target;
HANDLE g_target_handle = INVALID_HANDLE_VALUE;
bool g_ended = false;

Handle WINAPI create_file(Char16 const* path, u32 access, u32 share, void* security, u32 disposition, u32 attributes,
                          Handle templ) {
    HANDLE file = CreateFileW(reinterpret_cast<wchar_t const*>(path), access, share,
                              static_cast<SECURITY_ATTRIBUTES*>(security), disposition, attributes, templ);
    if ((access & GENERIC_WRITE) != 0 && g_target == reinterpret_cast<wchar_t const*>(path)) g_target_handle = file;
    return file;
}
Bool32 WINAPI write_file(Handle file, void const* buffer, u32 size, u32* written, void*) {
    DWORD done = 0;
    if (file == g_target_handle) {  // the end comes halfway through this write
        WriteFile(file, buffer, size / 2, &done, nullptr);
        CloseHandle(file);
        g_ended = true;
        ExitThread(0);
    }
    BOOL ok = WriteFile(file, buffer, size, &done, nullptr);
    *written = done;
    return ok;
}
std::string g_text;
DWORD WINAPI save(void*) {
    (void)write_mod_file("velmora", "store.txt", StringView(g_text.data(), g_text.size()));
    return 0;
}
}  // namespace crash

TEST_F(Files, AnInPlaceWriteCutShortByTheProcessEndingIsReadFromItsCopy) {
    std::string const old_text = "# Zarvo store 1\na\t1\n", new_text = old_text + "b\t" + std::string(5000, 'x') + "\n";
    ASSERT_FALSE(write_mod_file("velmora", "store.txt", StringView(old_text.data(), old_text.size())).is_error());
    crash::g_target = game.path() + L"mods\\velmora\\store.txt";
    crash::g_text = new_text;
    HANDLE holder = CreateFileW(crash::g_target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    auto& cells = winunit::windows_host().cells();
    auto real_create = cells.create_file;
    auto real_write = cells.write_file;
    cells.create_file = reinterpret_cast<CreateFileFn>(crash::create_file);
    cells.write_file = reinterpret_cast<WriteFileFn>(crash::write_file);
    HANDLE saver = CreateThread(nullptr, 0, crash::save, nullptr, 0, nullptr);
    WaitForSingleObject(saver, INFINITE);
    CloseHandle(saver);
    cells.create_file = real_create;
    cells.write_file = real_write;
    CloseHandle(holder);
    ASSERT_TRUE(crash::g_ended);
    EXPECT_EQ(game.read(L"mods\\velmora\\store.txt"), new_text.substr(0, new_text.size() / 2));

    ModFileRead read = read_mod_file_with_recovery("velmora", "store.txt");
    ASSERT_TRUE(read.bytes.has_value());
    EXPECT_TRUE(read.recovered);
    EXPECT_TRUE(std::string(reinterpret_cast<char const*>(read.bytes->data()), read.bytes->size()) == new_text);
    // The next save that can replace the file leaves no copy behind.
    ASSERT_FALSE(write_mod_file("velmora", "store.txt", StringView(new_text.data(), new_text.size())).is_error());
    EXPECT_FALSE(game.exists(L"mods\\velmora\\store.txt.new"));
    EXPECT_TRUE(game.read(L"mods\\velmora\\store.txt") == new_text);
}

TEST_F(Files, BackslashesMakeFoldersSlashesLeanOnWindows) {
    ASSERT_FALSE(write_mod_file("velmora", "tracks\\low\\list.txt", "a").is_error());
    EXPECT_EQ(game.read(L"mods\\velmora\\tracks\\low\\list.txt"), "a");

    auto missing = write_mod_file("velmora", "presets/one.txt", "b");
    ASSERT_TRUE(missing.is_error());
    EXPECT_STREQ(missing.error().to_string().c_str(), "file error: can't write the file");
    EXPECT_FALSE(game.exists(L"mods\\velmora\\presets"));
    CreateDirectoryW((game.path() + L"mods\\velmora\\presets").c_str(), nullptr);
    ASSERT_FALSE(write_mod_file("velmora", "presets/one.txt", "b").is_error());
    EXPECT_EQ(game.read(L"mods\\velmora\\presets\\one.txt"), "b");
}

TEST_F(Files, WithoutAModsFolderTheSaveMakesItAndAFileInItsWayFailsTheWrite) {
    RemoveDirectoryW((game.path() + L"mods").c_str());
    ASSERT_FALSE(write_mod_file("velmora", "settings.toml", "x").is_error());
    EXPECT_EQ(game.read(L"mods\\velmora\\settings.toml"), "x");

    winunit::TempFolder other;
    win_host::set_game_executable(other.path() + L"game.exe");
    other.write(L"mods", "not a folder");
    auto result = write_mod_file("velmora", "settings.toml", "x");
    ASSERT_TRUE(result.is_error());
    EXPECT_STREQ(result.error().to_string().c_str(), "file error: can't create the mod's folder");
}

// Separate process: an accepted table stays for the process.
TEST(GameTableImports, ATableChoosesTheCellsAndAZeroEntryMeansUnavailable) {
    winunit::windows_host();
    static uint64_t cells[3] = {};
    cells[1] = reinterpret_cast<uint64_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileAttributesW"));
    static GameTable table{};
    table.magic = kGameTableMagic;
    table.version = 1;
    table.import_offsets[0] = 8;
    ZARVO_LINK.game_base = reinterpret_cast<uint64_t>(cells);
    ZARVO_LINK.game_timestamp = 0x6AF783D4;
    ZARVO_GAME_TABLE = &table;
    refresh_game_table();
    EXPECT_EQ(*game_import("GetFileAttributesW"), cells[1]);
    EXPECT_FALSE(game_import("CreateDirectoryW").has_value());  // entry 0, even on the known build
    EXPECT_FALSE(game_import("CreateFileW").has_value());
}

}  // namespace
