// The track library against a fake kernel32 whose exports answer from an
// in-memory folder tree; the mod's own system-function table finds them as it
// finds the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "windows/mod_system_functions.h"
#include "lib/base_folder.h"
#include "lib/music_folder.h"
#include "lib/track_library.h"
#include "lib/track_paths.h"
#include "lib/track_scan.h"
#include "link/link.h"
#include "support/ascii.h"
#include "support/utf.h"
#include "testing/native_host/fake_file_search.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"
#include "testing/text.h"

using namespace zarvo;
using namespace zarvo::soundtrack;
using zarvo::testing::FakeHost;

namespace {

using zarvo::testing::str;
using zarvo::testing::view;
// Converts with the mod's own to_utf16, so test names reach the fake disk in the same encoding the
// library works with.
std::u16string u16(std::string const& utf8) {
    WideString wide = to_utf16(StringView(utf8.data(), utf8.size()));
    return std::u16string(wide.c_str(), wide.size());
}
std::string utf8(std::u16string const& wide) { return str(from_utf16({wide.data(), wide.size()})); }
// Folds byte by byte with ascii_lower. It is used for the disk's keys and also to work out the
// expected sort orders and repeats below.
std::string folded(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// What the fake kernel32 answers from. Folders are found with ASCII case
// folding, as Windows does; entries come back in the order they were added,
// after "." and "..".
struct FakeDisk : zarvo::testing::FolderSearches {
    using Entry = zarvo::testing::FolderEntry;
    // A key with an empty list is a folder that exists and holds nothing; a missing key is a
    // folder that does not exist. A drive root is kept without its backslash, as "c:".
    std::map<std::string, std::vector<Entry>> folders;  // by folded UTF-8 path
    std::optional<std::u16string> game_dir;             // ZARVO_GAME_DIR
    std::optional<std::u16string> current_directory;
    std::u16string module_file_name;
    std::vector<std::string> created;  // every CreateDirectoryW path

    // Gives no value for a missing folder and an empty list for an empty one. The list is a copy,
    // so later additions to the disk do not change what was handed out.
    std::optional<std::vector<Entry>> entries(std::string const& folder) override {
        auto at = folders.find(folded(folder));
        if (at == folders.end()) return std::nullopt;
        return at->second;
    }

    // Makes the missing parents too and lists each folder in its parent. "C:\a\b" adds the key for
    // itself, then "C:\a", then "C:", where the recursion ends because no backslash is left and
    // the parent is empty.
    void add_folder(std::string const& path) {
        folders[folded(path)];
        std::string parent = path.substr(0, path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\'));
        if (!parent.empty() && parent != path && !has_folder(parent)) add_folder(parent);
        if (!parent.empty()) add_entry(parent, u16(path.substr(parent.size() + 1)), true);
    }
    // Only an exact repeat of a name is dropped, so "Loud.mp3" and "loud.MP3" can stand side by
    // side in one folder. An entry added with is_folder set is only marked as a folder in the
    // listing; it gets no key of its own.
    void add_entry(std::string const& folder, std::u16string const& name, bool is_folder = false) {
        if (!has_folder(folder)) add_folder(folder);
        auto& entries = folders[folded(folder)];
        for (auto const& e : entries)
            if (e.name == name) return;
        entries.push_back({name, is_folder});
    }
    void add_files(std::string const& folder, std::vector<std::string> const& names) {
        for (auto const& name : names) add_entry(folder, u16(name));
    }
    bool has_folder(std::string const& path) const { return folders.count(folded(path)) != 0; }
};

FakeDisk* g_disk = nullptr;

// Answers 0x10 for a folder, 0x80 for a file listed in its parent, and 0xFFFFFFFF for a path that
// is neither. Folders are tried first because they are listed in their parent as well and would
// otherwise be taken for files.
u32 ZARVO_WINAPI fake_get_file_attributes(Char16 const* path) {
    std::string text = zarvo::testing::to_utf8(path);
    if (g_disk->has_folder(text)) return 0x10;
    size_t slash = text.rfind('\\');
    if (slash != std::string::npos && g_disk->has_folder(text.substr(0, slash)))
        for (auto const& e : g_disk->folders[folded(text.substr(0, slash))])
            if (folded(utf8(e.name)) == folded(text.substr(slash + 1))) return 0x80;
    return 0xFFFFFFFF;
}

Bool32 ZARVO_WINAPI fake_create_directory(Char16 const* path, void*) {
    std::string text = zarvo::testing::to_utf8(path);
    // Recorded before the check below, so a call for a folder that is already there counts too.
    // add_folder fills in missing parents by itself, so a level skipped by the caller shows up
    // only in this list.
    g_disk->created.push_back(text);
    if (g_disk->has_folder(text)) return 0;
    g_disk->add_folder(text);
    return 1;
}

// The three text sources follow Windows: the length without the NUL when the
// text fits, otherwise the size needed (the module file name is cut instead).
u32 copy_out(std::optional<std::u16string> const& text, Char16* buffer, u32 size) {
    // No text at all answers 0. An empty text answers 0 as well, so a caller cannot tell the two
    // apart by the result.
    if (!text) return 0;
    // The terminating NUL counts here: 5 units into a buffer of 5 give 6 and leave the buffer
    // untouched, while 4 units fit and give 4.
    if (text->size() + 1 > size) return static_cast<u32>(text->size() + 1);
    std::copy(text->begin(), text->end(), buffer);
    buffer[text->size()] = 0;
    return static_cast<u32>(text->size());
}

u32 ZARVO_WINAPI fake_get_environment_variable(Char16 const* name, Char16* buffer, u32 size) {
    // Any other variable reads as unset.
    if (zarvo::testing::to_utf8(name) != "ZARVO_GAME_DIR") return 0;
    return copy_out(g_disk->game_dir, buffer, size);
}

// Takes the size before the buffer, the reverse of the environment call above, as the Windows
// function does.
u32 ZARVO_WINAPI fake_get_current_directory(u32 size, Char16* buffer) {
    return copy_out(g_disk->current_directory, buffer, size);
}

u32 ZARVO_WINAPI fake_get_module_file_name(void*, Char16* buffer, u32 size) {
    auto const& path = g_disk->module_file_name;
    // Leaves room for the NUL, so size must be at least 1. With size 4, "abcdef" is cut to "abc"
    // and gives 4, while "abc" fits whole and gives 3. A result equal to size is therefore the
    // sign of a cut name.
    size_t n = std::min<size_t>(path.size(), size - 1);
    std::copy(path.begin(), path.begin() + n, buffer);
    buffer[n] = 0;
    return path.size() >= size ? size : static_cast<u32>(n);
}

// Registered once per process: the mod's table is built once and keeps the
// addresses it found.
ModSystemFunctions const* fake_kernel32_table() {
    // The loader and the module are not freed, because the table goes on holding addresses found
    // through them. The fake functions read g_disk at each call, so every test can have its own
    // disk behind this one table.
    static ModSystemFunctions const* table = [] {
        auto* loader = new zarvo::testing::FakeLoader();
        std::vector<std::pair<std::string, void const*>> exports = zarvo::testing::file_search_exports();
        exports.insert(exports.end(), {
            {"CreateDirectoryW", reinterpret_cast<void const*>(fake_create_directory)},
            {"GetFileAttributesW", reinterpret_cast<void const*>(fake_get_file_attributes)},
            {"GetCurrentDirectoryW", reinterpret_cast<void const*>(fake_get_current_directory)},
            {"GetEnvironmentVariableW", reinterpret_cast<void const*>(fake_get_environment_variable)},
            {"GetModuleFileNameW", reinterpret_cast<void const*>(fake_get_module_file_name)},
        });
        auto* module = new zarvo::testing::FakeModule(exports);
        // Must come before mod_system_functions() is called, since the table looks its functions
        // up while it is built.
        loader->add(u"kernel32.dll", module->base());
        return mod_system_functions();
    }();
    return table;
}

class TrackLibraryDisk : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        mark_link_active();
        static FakeDisk storage;
        // Assigning a fresh disk empties everything a previous test left behind, the recorded
        // calls and counters included, while the address in g_disk stays the same.
        storage = FakeDisk();
        g_disk = &storage;
        zarvo::testing::set_folder_searches(g_disk);
        system = fake_kernel32_table();
        ASSERT_NE(system, nullptr);
        // The usual game: the host's path, the executable and the current
        // folder all say C:\Games\X, which has a mods folder.
        host->executable_path = u"C:\\Games\\X\\game.exe";
        g_disk->module_file_name = u"C:\\Games\\X\\game.exe";
        g_disk->current_directory = u"C:\\Games\\X";
        // Also creates C:, C:\Games and C:\Games\X through add_folder's walk up the parents.
        g_disk->add_folder("C:\\Games\\X\\mods");
    }
    void TearDown() override { EXPECT_EQ(g_disk->misuses, 0) << "FindNextFileW or FindClose on a closed search"; }
    // Base folder candidates as plain strings, in the order the library gives them, so that a test
    // can compare the whole list at once.
    std::vector<std::string> candidates(ModSystemFunctions const* table) {
        std::vector<std::string> out;
        for (auto const& c : base_folder_candidates(table)) out.push_back(str(c));
        return out;
    }
    std::string loaded_line() {
        std::string last = "<none>";
        for (auto const& text : host->log_texts())
            if (text.rfind("velmora v", 0) == 0) last = text;
        return last;
    }
    FakeHost* host = nullptr;
    FakeDisk* disk() { return g_disk; }
    ModSystemFunctions const* system = nullptr;
};

struct Names {
    std::vector<std::string> names;
    std::vector<std::string> paths;
};
// Splits the tracks into two parallel lists; index i in names and in paths is the same track.
Names names_of(Vector<Track> const& tracks) {
    Names out;
    for (auto const& t : tracks) {
        out.names.push_back(str(t.name));
        out.paths.push_back(str(t.path));
    }
    return out;
}

// ---- Path texts -------------------------------------------------------------

class TrackLibraryPaths : public ::testing::Test {
protected:
    // These tests handle text only, so they install the host but no disk and no system table.
    void SetUp() override { FakeHost::install(); }
};

TEST_F(TrackLibraryPaths, NormalisationTrimsQuotesAndSeparators) {
    struct Case {
        std::string in, out;
    };
    Case cases[] = {
        {"  C:/Music/Chase/ ", "C:\\Music\\Chase"},
        {"\"D:\\Music\\\"", "D:\\Music"},
        {"\"\"D:\\Music\"", "D:\\Music"},
        {"\" D:\\Music \"", "D:\\Music"},  // white space inside the quotes goes too
        {"\" \" \"", ""},
        {"\t\xE3\x80\x80" "E:\\x\xC2\xA0", "E:\\x"},  // ideographic and no-break spaces
        {"a\"b", "a\"b"},                             // only the ends lose quotes
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:\\\\\\", "C:\\"},
        {"\\\\nas\\share\\\\", "\\\\nas\\share"},
        {"ab\\", "ab\\"},  // under four bytes a trailing backslash stays
        {"abc\\", "abc"},
        {"/", "\\"},
        {"", ""},
        // Trailing backslashes that hid white space or quotes: they go too.
        {"D:\\Music \\", "D:\\Music"},
        {"D:\\Music\" \\ ", "D:\\Music"},
        {"\"C:\\\" \\", "C:\\"},
        {"E:/x/ / /", "E:\\x"},
    };
    for (auto const& c : cases) {
        std::string once = str(normalize_path(view(c.in)));
        EXPECT_EQ(once, c.out) << c.in;
        // A normalised path must come back unchanged, so that code may normalise a path again
        // without knowing whether that was already done.
        EXPECT_EQ(str(normalize_path(view(once))), once) << "normalising again changed " << c.in;
    }
}

// Every leading slash or backslash of the part is dropped, and a folder that already ends in a
// backslash gets no second one. With an empty folder the part stands alone without a leading
// separator, so the result stays relative.
TEST_F(TrackLibraryPaths, JoinPutsOneBackslashBetween) {
    struct Case {
        std::string folder, part, out;
    };
    Case cases[] = {
        {"C:\\G", "mods", "C:\\G\\mods"},
        {"C:\\", "mods", "C:\\mods"},
        {"C:\\G", "\\/\\mods", "C:\\G\\mods"},
        {"", "/low", "low"},
        {"tracks", "a.mp3", "tracks\\a.mp3"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(str(join_path(view(c.folder), view(c.part))), c.out) << c.folder << " + " << c.part;
}

TEST_F(TrackLibraryPaths, DisplayFormsNameTheGameFolderAndShortenLongPaths) {
    // Three bytes for the drive, forty for the folder and five for "\abcd" make 48, the longest
    // path outside the game folder that is still shown whole. One more byte, in the case after it,
    // brings in the dots.
    std::string at48 = "D:\\" + std::string(40, 'm') + "\\abcd";  // 48 bytes
    ASSERT_EQ(at48.size(), 48u);
    struct Case {
        std::string folder;
        std::optional<std::string> base;
        std::string out;
    };
    // The game folder is tried first, without regard to case or slash direction, and a path under
    // it keeps its full length. The match must end at a separator, or C:\Games\XY would pass for a
    // folder under C:\Games\X. Other long paths keep their root and last two pieces; a path with
    // only two pieces has nothing to leave out.
    Case cases[] = {
        {"C:\\Games\\X\\mods\\zarvo-velmora\\tracks", "C:\\Games\\X", "<game>\\mods\\zarvo-velmora\\tracks"},
        {"C:\\Games\\X", "C:\\Games\\X", "<game>"},
        {"c:\\games\\x\\Tracks", "C:/Games/X/", "<game>\\Tracks"},
        {"C:\\mods\\t", "C:\\", "<game>\\mods\\t"},
        {"C:\\Games\\XY\\m", "C:\\Games\\X", "C:\\Games\\XY\\m"},  // a sibling, not under
        {"C:\\Games\\X\\" + std::string(60, 'n') + "\\a\\b", "C:\\Games\\X",
         "<game>\\" + std::string(60, 'n') + "\\a\\b"},  // never shortened
        {"E:\\Users\\someone\\Music\\Playlists\\Chase\\Night\\Loud", "C:\\Games\\X", "E:\\...\\Night\\Loud"},
        {"\\\\nas\\music\\someone\\Playlists\\Chase\\Night\\Loud\\Very", std::nullopt,
         "\\\\nas\\...\\Loud\\Very"},
        {at48, std::nullopt, at48},
        {at48 + "e", std::nullopt, "D:\\...\\" + std::string(40, 'm') + "\\abcde"},
        {"E:\\" + std::string(60, 'a'), std::nullopt, "E:\\" + std::string(60, 'a')},  // two pieces
        {"E:\\\\a\\\\" + std::string(50, 'b') + "\\\\c", std::nullopt, "E:\\...\\" + std::string(50, 'b') + "\\c"},
        {"mods\\zarvo-velmora\\tracks", std::nullopt, "mods\\zarvo-velmora\\tracks"},
        {"mods\\zarvo-velmora\\tracks", "", "mods\\zarvo-velmora\\tracks"},
    };
    for (auto const& c : cases) {
        // No base and an empty base are different inputs. The last two cases give the same folder
        // with each of them and expect it back unchanged.
        Optional<StringView> base;
        if (c.base) base = StringView(c.base->data(), c.base->size());
        EXPECT_EQ(str(display_form(StringView(c.folder.data(), c.folder.size()), base)), c.out) << c.folder;
    }
}

// A last piece beginning with ".zarvo-rt-" in any case is removed, and the check is repeated, so
// two nested copy folders both go. The prefix must start the piece: "x.zarvo-rt-1" stays. When
// nothing is left in front of it, the result is empty, which is no candidate.
TEST_F(TrackLibraryPaths, CandidatesLeaveRuntimeCopyFolders) {
    struct Case {
        std::string in, out;
    };
    Case cases[] = {
        {"C:\\Games\\X\\.zarvo-rt-7", "C:\\Games\\X"},
        {"C:\\.zarvo-rt-1", "C:\\"},
        {"C:/Games/X/.ZARVO-RT-a/.zarvo-rt-b/", "C:\\Games\\X"},
        {"C:\\Games\\.zarvo-rt-", "C:\\Games"},            // the prefix alone counts
        {"C:\\Games\\.zarvo-rt", "C:\\Games\\.zarvo-rt"},  // nine bytes do not
        {"C:\\Games\\x.zarvo-rt-1", "C:\\Games\\x.zarvo-rt-1"},
        {".zarvo-rt-3", ""},
        {".zarvo-rt-3\\.zarvo-rt-4", ""},
        {"\\.zarvo-rt-3", ""},
        {" \"D:/Game/\" ", "D:\\Game"},
    };
    for (auto const& c : cases) EXPECT_EQ(str(base_folder_candidate(view(c.in))), c.out) << c.in;
}

// A setting that starts with a drive or with two backslashes is used as it is; anything else is
// put under the game folder, even with a leading slash. An empty setting, or one that trims to
// nothing, means the default. is_default ignores case, yet the folder keeps the spelling of the
// setting, as the MODS case shows.
TEST_F(TrackLibraryPaths, MusicFolderSettingsResolveAgainstTheGameFolder) {
    struct Case {
        std::string setting;
        bool with_base;
        std::string folder;
        bool is_default;
    };
    Case cases[] = {
        {"D:/Music/Chase/", true, "D:\\Music\\Chase", false},
        {"c:", true, "c:", false},
        {"\\\\nas\\music", true, "\\\\nas\\music", false},
        // A share path, though it reads like the default: never created.
        {"\\\\mods\\zarvo-velmora\\tracks", true, "\\\\mods\\zarvo-velmora\\tracks", false},
        {"/mods/zarvo-velmora/tracks", true, "C:\\Games\\X\\mods\\zarvo-velmora\\tracks", true},
        {"MODS\\Zarvo-Velmora\\Tracks\\", true, "C:\\Games\\X\\MODS\\Zarvo-Velmora\\Tracks", true},
        {"\" \"  \"", true, "C:\\Games\\X\\mods\\zarvo-velmora\\tracks", true},
        {"", true, "C:\\Games\\X\\mods\\zarvo-velmora\\tracks", true},
        {"\\", true, "C:\\Games\\X\\mods\\zarvo-velmora\\tracks", true},
        {"music/chase", true, "C:\\Games\\X\\music\\chase", false},
        {"mods\\zarvo-velmora\\tracks2", true, "C:\\Games\\X\\mods\\zarvo-velmora\\tracks2", false},
        {"", false, "mods\\zarvo-velmora\\tracks", true},
        {"\\music", false, "music", false},
    };
    for (auto const& c : cases) {
        Optional<StringView> base;
        // Without this the Optional stays empty, and the default and other relative settings must
        // then come back as relative paths.
        if (c.with_base) base = StringView("C:\\Games\\X");
        MusicFolder folder = resolve_music_folder(StringView(c.setting.data(), c.setting.size()), base);
        EXPECT_EQ(str(folder.path), c.folder) << c.setting;
        EXPECT_EQ(folder.is_default, c.is_default) << c.setting;
    }
}

TEST_F(TrackLibraryPaths, WantedLevelsMapToHeatTiers) {
    struct Case {
        u32 wanted;
        HeatTier tier;
    };
    // Zero stars share the Low tier with one and two. Everything from four upwards is High, up to
    // the largest u32, so an unexpected level still gives a usable tier.
    Case cases[] = {{0, HeatTier::Low}, {1, HeatTier::Low}, {2, HeatTier::Low}, {3, HeatTier::Mid},
                    {4, HeatTier::High}, {6, HeatTier::High}, {0xFFFFFFFF, HeatTier::High}};
    for (auto const& c : cases) EXPECT_EQ(heat_tier_for_wanted_level(c.wanted), c.tier) << c.wanted;
    EXPECT_EQ(str(heat_tier_label(HeatTier::Low)), "Low (1-2*)");
    EXPECT_EQ(str(heat_tier_label(HeatTier::High)), "High (4+*)");
}

// ---- The game folder ----------------------------------------------------------

TEST_F(TrackLibraryDisk, CandidatesComeInOrderWithoutRepeats) {
    // Each source gets its own folder, so the expected list shows which one supplied which entry.
    // The trailing backslash must go, and the host's path must lose its runtime copy folder. The
    // repeat is found without regard to case, and the spelling that came first is kept.
    disk()->game_dir = u"D:\\Env\\";
    host->executable_path = u"C:\\Games\\X\\.zarvo-rt-2\\zarvo_velmora.dll";
    disk()->current_directory = u"c:\\games\\x";  // the host's folder again, in other case
    disk()->module_file_name = u"E:\\Bin\\game.exe";
    EXPECT_EQ(candidates(system), (std::vector<std::string>{"D:\\Env", "C:\\Games\\X", "E:\\Bin"}));

    // A table without a function loses only that function's candidate; no
    // table leaves the host's.
    ModSystemFunctions partial = *system;
    // Cleared in a copy, because the real table is shared by all tests in the process. The current
    // directory can still be read but only repeats the host's folder, so a single candidate is
    // left.
    partial.get_environment_variable = nullptr;
    partial.get_module_file_name = nullptr;
    EXPECT_EQ(candidates(&partial), (std::vector<std::string>{"C:\\Games\\X"}));
    EXPECT_EQ(candidates(nullptr), (std::vector<std::string>{"C:\\Games\\X"}));
}

TEST_F(TrackLibraryDisk, CandidateTextsMustFitTheirBuffers) {
    // Three units for the drive and 1,020 letters. With the NUL that makes 1,024 units, and one
    // letter more no longer fits.
    std::u16string fits = u"D:\\" + std::u16string(1020, u'e');    // 1,023 units
    std::u16string too_long = u"D:\\" + std::u16string(1021, u'e');  // 1,024 units
    // Takes the host's candidate out of the way, so each case shows only the sources it sets.
    host->executable_path = u"game.exe";                              // no folder
    struct Case {
        char const* what;
        std::optional<std::u16string> game_dir, current;
        std::u16string module;
        std::vector<std::string> expected;
    };
    // A cut module name must be refused and not used as far as it goes, since its front part would
    // look like a real folder. A name without a separator names no folder, and a module in a drive
    // root gives the root with its backslash.
    Case cases[] = {
        {"1,023 units fit", fits, std::nullopt, u"", {utf8(fits)}},
        {"1,024 do not", too_long, too_long, u"", {}},
        {"empty texts are no candidates", u"", u"", u"", {}},
        {"a cut module name is none", std::nullopt, std::nullopt, too_long + u"\\game.exe", {}},
        {"a module name without a separator is none", std::nullopt, std::nullopt, u"game.exe", {}},
        {"a module in a drive root", std::nullopt, std::nullopt, u"F:\\game.exe", {"F:\\"}},
        {"slashes count as separators", std::nullopt, std::nullopt, u"F:/G/game.exe", {"F:\\G"}},
        {"a lone surrogate becomes U+FFFD", u"D:\\\xD800", std::nullopt, u"", {"D:\\\xEF\xBF\xBD"}},
    };
    for (auto const& c : cases) {
        disk()->game_dir = c.game_dir;
        disk()->current_directory = c.current;
        disk()->module_file_name = c.module;
        EXPECT_EQ(candidates(system), c.expected) << c.what;
    }
    // The host's path, by contrast, shows a lone surrogate as a question mark.
    disk()->game_dir = std::nullopt;
    // The module file name is still empty from the last case, so after these two resets the host's
    // path is the only source left.
    disk()->current_directory = std::nullopt;
    host->executable_path = u"C:\\G\xDC00\\game.exe";
    EXPECT_EQ(candidates(system), (std::vector<std::string>{"C:\\G?"}));
}

// The candidates are gone through twice: first for one that has a mods folder, then for one that
// exists at all. So C:\c with mods wins over B:\b without, although B:\b comes earlier. If none
// exists, the first candidate is returned anyway.
TEST_F(TrackLibraryDisk, TheGameFolderIsTheFirstWithModsThenTheFirstThatExists) {
    Vector<String> three;
    for (auto name : {"A:\\a", "B:\\b", "C:\\c"}) three.push(String(StringView::from_c_string(name)));
    struct Case {
        std::vector<std::string> folders;
        std::string chosen;
    };
    Case cases[] = {
        {{"B:\\b", "C:\\c\\mods"}, "C:\\c"},
        {{"A:\\a", "B:\\b\\mods", "C:\\c\\mods"}, "B:\\b"},
        {{"B:\\b", "C:\\c"}, "B:\\b"},
        {{}, "A:\\a"},
    };
    for (auto const& c : cases) {
        // Also removes the C:\Games\X\mods that SetUp made, so only the folders of the case exist.
        disk()->folders.clear();
        for (auto const& f : c.folders) disk()->add_folder(f);
        Optional<String> chosen = choose_base_folder(system, three);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(str(*chosen), c.chosen);
    }
    // A file named "mods" is not a mods folder.
    disk()->folders.clear();
    // B:\b exists and comes earlier, but its "mods" is an ordinary file with attributes 0x80. The
    // search must look for a folder, not just for a name that is there, and so goes on to C:\c.
    disk()->add_entry("B:\\b", u"mods");
    disk()->add_folder("C:\\c\\mods");
    EXPECT_EQ(str(*choose_base_folder(system, three)), "C:\\c");
    EXPECT_FALSE(is_folder(system, "B:\\b\\mods"));
    // is_folder normalises its argument first, so quotes, outer spaces and forward slashes do no
    // harm. Without a system table it answers false.
    EXPECT_TRUE(is_folder(system, " \"C:/c/\" "));
    EXPECT_FALSE(is_folder(nullptr, "C:\\c"));
    // An empty candidate list is the one input here that gives no folder.
    EXPECT_FALSE(choose_base_folder(system, Vector<String>()).has_value());
}

// ---- Creating the default folder ----------------------------------------------

TEST_F(TrackLibraryDisk, FolderCreationWalksEveryLevelBelowTheRoot) {
    struct Case {
        std::string folder;
        std::vector<std::string> calls;
    };
    // CreateDirectoryW makes one level at a time, so the parents are asked for first. The drive
    // itself is not asked for, which is why "C:\" leads to no call. For a share the walk begins
    // with the server name, and a relative path begins with its first piece.
    Case cases[] = {
        {"C:\\G\\mods\\zarvo-velmora\\tracks",
         {"C:\\G", "C:\\G\\mods", "C:\\G\\mods\\zarvo-velmora", "C:\\G\\mods\\zarvo-velmora\\tracks"}},
        {"mods\\zarvo-velmora\\tracks", {"mods", "mods\\zarvo-velmora", "mods\\zarvo-velmora\\tracks"}},
        {"\\\\nas\\share\\m", {"\\\\nas", "\\\\nas\\share", "\\\\nas\\share\\m"}},
        {"C:\\", {}},
    };
    for (auto const& c : cases) {
        disk()->created.clear();
        create_folder_path(system, StringView(c.folder.data(), c.folder.size()));
        EXPECT_EQ(disk()->created, c.calls) << c.folder;
    }
}

TEST_F(TrackLibraryDisk, OnlyTheDefaultFolderIsEverCreated) {
    struct Case {
        std::string setting;
        bool created;
    };
    Case cases[] = {
        {"mods\\zarvo-velmora\\tracks", true}, {"/mods/zarvo-velmora/tracks", true}, {"\"  \"", true},
        {"D:/Music/Chase/", false},            {"music", false},
        {"\\\\mods\\zarvo-velmora\\tracks", false},
    };
    for (auto const& c : cases) {
        disk()->created.clear();
        // Without this, a default folder made by one case would still be there for the next, and
        // the check that a user's folder is not created could not be trusted.
        disk()->folders.clear();
        disk()->add_folder("C:\\Games\\X\\mods");
        soundtrack::TrackLibrary library;
        library.music_folder_setting = String(StringView(c.setting.data(), c.setting.size()));
        // Drops the lines of earlier cases before the scan, so that the count below covers this
        // scan alone.
        zarvo::testing::FakeHost::get().clear_debug_lines();
        // Both kinds of folder hold no tracks, so the count is 0 either way. What tells them apart
        // is whether the folder now exists and whether it was reported missing.
        EXPECT_EQ(rescan(library), 0u);
        EXPECT_EQ(!disk()->created.empty(), c.created) << c.setting;
        EXPECT_EQ(disk()->has_folder("C:\\Games\\X\\mods\\zarvo-velmora\\tracks"), c.created) << c.setting;
        // A folder named by the user and not there is said to be missing.
        EXPECT_EQ(library.folder_missing, !c.created) << c.setting;
        int missing_lines = 0;
        for (auto const& text : zarvo::testing::FakeHost::get().log_texts())
            missing_lines += text == "velmora: the music folder " + std::string(library.folder.view().data(), library.folder.size()) + " does not exist";
        EXPECT_EQ(missing_lines, c.created ? 0 : 1) << c.setting;
    }
}

// ---- Scanning one folder ------------------------------------------------------

TEST_F(TrackLibraryDisk, ScansKeepOnlyMp3AndWavFilesSortedByName) {
    std::u16string long_name = std::u16string(255, u'x') + u".wav";  // 259 units: the longest name there is
    std::u16string cut_name = std::u16string(255, u'y') + u".mp3" + u"-beyond-259";
    // Only the last four bytes decide, in any case: "x.mp33", "song.mp3.bak" and "gap.mp3 " with
    // its trailing space are left out. ".mp3" has nothing in front of the extension and keeps it
    // as its name.
    disk()->add_files("M:\\music", {"b.mp3", "Song.mp3", "C.wav", "a.MP3", "song.Wav", "song.mp3.bak", "x.mp33",
                                    "noext", "mp3", "trailing.", "quo\"te.mp3", ".mp3", "gap.mp3 ", "ab.mP3",
                                    "caf\xC3\xA9.mp3", "a.ogg", "Z.WAV"});
    // An entry marked as a folder must be skipped even though its name ends like a track.
    disk()->add_entry("M:\\music", u"sub.mp3", true);
    disk()->add_entry("M:\\music", u"\xD800.wav");
    disk()->add_entry("M:\\music", long_name);
    // The first 259 units end in ".mp3", so the name counts as a track only because it is cut
    // there; the full name would not end in a known extension.
    disk()->add_entry("M:\\music", cut_name);
    Names found = names_of(scan_folder(system, "M:/music/"));
    // Sorted by folded name without the extension. "Song" and "song" are equal that way and keep
    // their folder order. The replacement character comes last because its first byte, EF, is
    // above all ASCII letters.
    std::vector<std::string> expected = {
        ".mp3", "a", "ab", "b", "C", "caf\xC3\xA9", "Song", "song", std::string(255, 'x'), std::string(255, 'y'),
        "Z", "\xEF\xBF\xBD"};
    EXPECT_EQ(found.names, expected);
    ASSERT_EQ(found.paths.size(), expected.size());
    EXPECT_EQ(found.paths[0], "M:\\music\\.mp3");
    EXPECT_EQ(found.paths[6], "M:\\music\\Song.mp3");
    EXPECT_EQ(found.paths[7], "M:\\music\\song.Wav");
    EXPECT_EQ(found.paths[9], "M:\\music\\" + std::string(255, 'y') + ".mp3");
    EXPECT_EQ(disk()->patterns, (std::vector<std::string>{"M:\\music\\*"}));
    // Every search that was opened must have been closed again.
    EXPECT_EQ(disk()->open_searches, 0);
    // The quoted track, and only it, is named in the log, once.
    std::vector<std::string> lines;
    // Each line is cut from the mod's own prefix onwards, so whatever the host puts in front does
    // not matter; the line ending is still part of the comparison.
    for (auto const& line : FakeHost::get().debug_lines())
        if (line.find("velmora: ") != std::string::npos) lines.push_back(line.substr(line.find("velmora: ")));
    EXPECT_EQ(lines, (std::vector<std::string>{"velmora: skipped M:\\music\\quo\"te.mp3 (a double quote in its name)\r\n"}));
}

// Each path is the scanned folder, one backslash and the file name, however
// the folder was written (a drive root has its backslash already); names of
// every length and encoding follow one another without mixing.
TEST_F(TrackLibraryDisk, ScannedPathsJoinTheFolderAndTheName) {
    disk()->add_files("M:", {"root.mp3"});
    // The longest name comes first on purpose of the check: if parts of it were left over, they
    // would show in the shorter names after it. The skipped d.txt must likewise leave nothing
    // behind for e.WAV.
    disk()->add_files("M:\\music", {"a-much-longer-name-first.mp3", "b\xC3\xA9.wav", "c.mp3", "d.txt", "e.WAV"});
    std::vector<std::string> const music = {"M:\\music\\a-much-longer-name-first.mp3", "M:\\music\\b\xC3\xA9.wav",
                                            "M:\\music\\c.mp3", "M:\\music\\e.WAV"};
    struct Case {
        char const* folder;
        std::vector<std::string> paths;
    };
    Case const cases[] = {
        {"M:\\", {"M:\\root.mp3"}},
        {"M:/", {"M:\\root.mp3"}},
        {"M:\\music", music},
        {"M:/music//", music},
        {" \"M:\\music\\\" ", music},
    };
    for (auto const& c : cases) {
        Names found = names_of(scan_folder(system, StringView::from_c_string(c.folder)));
        EXPECT_EQ(found.paths, c.paths) << c.folder;
        if (c.paths == music)
            EXPECT_EQ(found.names, (std::vector<std::string>{"a-much-longer-name-first", "b\xC3\xA9", "c", "e"}));
    }
    EXPECT_EQ(disk()->open_searches, 0);
}

TEST_F(TrackLibraryDisk, ScansFindNothingWithoutAUsableSearch) {
    disk()->add_files("M:\\a\"b", {"fine.mp3"});  // a quote in the folder reaches every path
    disk()->add_folder("M:\\empty");
    // The folder exists and holds a track, so an empty result can only come from its search
    // failing.
    disk()->add_files("M:\\null", {"x.mp3"});
    disk()->null_searches.push_back("M:\\null");
    disk()->add_files("M:\\ok", {"x.mp3"});
    // The last two texts are empty once normalised and must not turn into a search of some other
    // folder.
    for (auto folder : {"M:\\a\"b", "M:\\missing", "M:\\null", "M:\\empty", "", " \" \" "})
        EXPECT_TRUE(scan_folder(system, StringView::from_c_string(folder)).is_empty()) << folder;
    EXPECT_TRUE(scan_folder(nullptr, "M:\\ok").is_empty());
    // Shows that M:\ok does hold a track, so the empty result just above is due to the absent
    // table alone.
    EXPECT_EQ(scan_folder(system, "M:\\ok").size(), 1u);
    EXPECT_EQ(disk()->open_searches, 0);
}

TEST_F(TrackLibraryDisk, LargeFoldersSortStablyWithCaseFolding) {
    // A fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int i = 0; i < 2001; ++i) {
        std::string name;
        // One to three characters from a set of five. The underscore lies between the upper and
        // lower case letters in ASCII, so folding to upper case instead of lower would give a
        // different order and fail the test.
        for (int k = 0, n = 1 + random() % 3; k < n; ++k) name += "aAbB_"[random() % 5];
        // Many names are equal after folding ("ab", "AB", "ab" from .mp3 and
        // .WAV): their folder order must survive.
        names.push_back(name + (i % 2 ? ".mp3" : ".WAV"));
    }
    std::vector<std::string> unique;
    // Exact repeats go here because the disk would drop them too. At most 155 different stems with
    // two extensions remain, 310 files.
    for (auto const& n : names)
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    disk()->add_files("M:\\big", unique);
    std::vector<std::string> expected;
    for (auto const& n : unique) expected.push_back(n.substr(0, n.size() - 4));
    // Compares folded names only, after the extension is gone, and must be stable: a plain sort
    // could put "ab" and "AB" in either order, and the expected list would be arbitrary.
    std::stable_sort(expected.begin(), expected.end(),
                     [](std::string const& a, std::string const& b) { return folded(a) < folded(b); });
    EXPECT_EQ(names_of(scan_folder(system, "M:\\big")).names, expected);
}

// ---- Rescan and the lists --------------------------------------------------------

TEST_F(TrackLibraryDisk, RescanFillsTheTierListsInFolderOrder) {
    // Each folder is sorted on its own and then appended, so in the low list "a" from heat1
    // follows "l2". Subfolders are not searched any deeper, and heat7 belongs to no tier. HEAT6 is
    // found under its lower case name.
    std::string tracks = "C:\\Games\\X\\mods\\zarvo-velmora\\tracks";
    disk()->add_files(tracks, {"r2.mp3", "r1.wav"});
    disk()->add_files(tracks + "\\low", {"l2.mp3", "l1.mp3"});
    disk()->add_files(tracks + "\\heat1", {"a.mp3"});
    disk()->add_files(tracks + "\\heat2", {"h2.wav"});
    disk()->add_files(tracks + "\\medium", {"m.mp3"});
    disk()->add_files(tracks + "\\HEAT6", {"six.mp3"});
    disk()->add_files(tracks + "\\low\\deeper", {"not-scanned.mp3"});
    disk()->add_files(tracks + "\\heat7", {"not-a-tier.mp3"});

    soundtrack::TrackLibrary library;
    // Set beforehand so that the check at the end can see the rescan clear it.
    library.warned_empty = true;
    EXPECT_EQ(rescan(library), 8u);
    EXPECT_EQ(str(library.folder), tracks);
    EXPECT_EQ(str(library.display_folder), "<game>\\mods\\zarvo-velmora\\tracks");
    EXPECT_EQ(names_of(library.root).names, (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(names_of(library.low).names, (std::vector<std::string>{"l1", "l2", "a", "h2"}));
    EXPECT_EQ(names_of(library.mid).names, (std::vector<std::string>{"m"}));
    EXPECT_EQ(names_of(library.high).names, (std::vector<std::string>{"six"}));
    EXPECT_EQ(names_of(library.all).names, (std::vector<std::string>{"r1", "r2", "l1", "l2", "a", "h2", "m", "six"}));
    EXPECT_EQ(names_of(library.low).paths[2], tracks + "\\heat1\\a.mp3");
    EXPECT_FALSE(library.warned_empty);

    std::vector<std::string> patterns;
    // All ten tier subfolders are searched in this fixed order after the root, including those
    // that do not exist here, such as mid and heat3. The order decides how the tier lists are put
    // together.
    for (auto sub : {"", "\\low", "\\heat1", "\\heat2", "\\mid", "\\medium", "\\heat3", "\\high", "\\heat4",
                     "\\heat5", "\\heat6"})
        patterns.push_back(tracks + sub + "\\*");
    EXPECT_EQ(disk()->patterns, patterns);
    EXPECT_EQ(disk()->open_searches, 0);
    EXPECT_EQ(loaded_line(), "velmora v0.1.2: loaded 8 track(s) from " + tracks +
                                 " (root=2, low=4, mid=1, high=1)");
}

TEST_F(TrackLibraryDisk, TheAllListHoldsEachPathOnce) {
    // A case-sensitive folder (Wine on Linux, a share) may list both.
    std::string tracks = "C:\\Games\\X\\mods\\zarvo-velmora\\tracks";
    // Three of the five differ only in case and count as one path in the all list, where the first
    // spelling is kept; loud.wav has another extension and stays. The root list still holds all
    // five, so the log says 3 tracks and root=5.
    disk()->add_files(tracks, {"Loud.mp3", "b.mp3", "loud.MP3", "LOUD.mp3", "loud.wav"});
    soundtrack::TrackLibrary library;
    EXPECT_EQ(rescan(library), 3u);
    EXPECT_EQ(names_of(library.root).names, (std::vector<std::string>{"b", "Loud", "loud", "LOUD", "loud"}));
    EXPECT_EQ(names_of(library.all).paths,
              (std::vector<std::string>{tracks + "\\b.mp3", tracks + "\\Loud.mp3", tracks + "\\loud.wav"}));
    EXPECT_EQ(loaded_line(), "velmora v0.1.2: loaded 3 track(s) from " + tracks +
                                 " (root=5, low=0, mid=0, high=0)");
}

// Thousands of paths, many equal when folded, across the root and tier
// folders: the all list is the joined lists with every later repeat left out.
TEST_F(TrackLibraryDisk, TheAllListDropsRepeatsAmongThousandsOfPaths) {
    std::string tracks = "C:\\Games\\X\\mods\\zarvo-velmora\\tracks";
    std::mt19937 random(11);
    for (std::string sub : {"", "\\low", "\\mid", "\\heat6"}) {
        std::vector<std::string> names;
        for (int i = 0; i < 1500; ++i) {
            std::string name;
            for (int k = 0, n = 1 + random() % 4; k < n; ++k) name += "aAbBc"[random() % 5];
            names.push_back(name + (random() % 2 ? ".mp3" : ".MP3"));
        }
        // std::unique removes only neighbours, so the names have to be sorted first. Names that
        // differ in case are kept, since those are the repeats the library has to find.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());  // one file per exact name
        disk()->add_files(tracks + sub, names);
    }
    soundtrack::TrackLibrary library;
    usize found = rescan(library);
    std::vector<std::string> expected;
    std::set<std::string> seen;
    usize joined = 0;
    // The same order in which the library joins its lists: root, low, mid, high. heat6 ends up in
    // high. A path includes its subfolder, so equal names in different tier folders are not
    // repeats of each other.
    for (auto const* list : {&library.root, &library.low, &library.mid, &library.high})
        for (auto const& path : names_of(*list).paths) {
            ++joined;
            if (seen.insert(folded(path)).second) expected.push_back(path);
        }
    // Guards the test itself: with fewer than 101 repeats it would say little about how they are
    // dropped.
    EXPECT_GT(joined, expected.size() + 100);  // there were repeats to drop
    EXPECT_EQ(names_of(library.all).paths, expected);
    EXPECT_EQ(found, expected.size());
}

// Neither folder is the default one, so nothing may be created, not even when the second one turns
// out to be missing.
TEST_F(TrackLibraryDisk, RescanReplacesTheOldLibrary) {
    disk()->add_files("D:\\Music\\Chase", {"one.mp3"});
    disk()->add_files("D:\\Music\\Chase\\high", {"two.mp3"});
    soundtrack::TrackLibrary library;
    library.music_folder_setting = String("D:/Music/Chase/");
    EXPECT_EQ(rescan(library), 2u);
    EXPECT_EQ(str(library.display_folder), "D:\\Music\\Chase");
    EXPECT_EQ(str(library.music_folder_setting), "D:/Music/Chase/");  // the setting stays as written

    // This path is 49 bytes long, one over the limit, so its display form is shortened while the
    // folder itself stays whole.
    library.music_folder_setting = String("E:\\Users\\someone\\Music\\Playlists\\Chase\\Night\\Loud");
    library.warned_empty = true;
    EXPECT_EQ(rescan(library), 0u);
    EXPECT_EQ(str(library.folder), "E:\\Users\\someone\\Music\\Playlists\\Chase\\Night\\Loud");
    EXPECT_EQ(str(library.display_folder), "E:\\...\\Night\\Loud");
    // The tracks from the first scan must be gone, although the second scan had nothing to put in
    // their place.
    EXPECT_TRUE(library.root.is_empty() && library.high.is_empty() && library.all.is_empty());
    // The flag is cleared by every rescan, including one that finds no tracks.
    EXPECT_FALSE(library.warned_empty);
    EXPECT_TRUE(disk()->created.empty());
}

TEST_F(TrackLibraryDisk, WithoutAGameFolderTheFolderStaysRelative) {
    // With no folder in this path, no current directory and a bare module name, there is no
    // candidate left. ZARVO_GAME_DIR is unset on a fresh disk.
    host->executable_path = u"zarvo_velmora.dll";
    disk()->current_directory = std::nullopt;
    disk()->module_file_name = u"game.exe";
    disk()->folders.clear();
    disk()->add_files("mods\\zarvo-velmora\\tracks\\mid", {"m.wav"});
    soundtrack::TrackLibrary library;
    EXPECT_EQ(rescan(library), 1u);
    // With no game folder to put in front, the default stays relative and is both scanned and
    // shown that way.
    EXPECT_EQ(str(library.folder), "mods\\zarvo-velmora\\tracks");
    EXPECT_EQ(str(library.display_folder), "mods\\zarvo-velmora\\tracks");
    EXPECT_EQ(loaded_line(),
              "velmora v0.1.2: loaded 1 track(s) from mods\\zarvo-velmora\\tracks (root=0, low=0, mid=1, high=0)");
}

TEST_F(TrackLibraryDisk, ListsFallBackFromTierToRootToAll) {
    std::string tracks = "C:\\Games\\X\\mods\\zarvo-velmora\\tracks";
    disk()->add_files(tracks + "\\high", {"h.mp3"});
    // Scanned before the root and low files are added below. A library holds what its last rescan
    // found, so this one keeps a single track in high and an empty root.
    soundtrack::TrackLibrary high_only;
    ASSERT_EQ(rescan(high_only), 1u);
    disk()->add_files(tracks, {"r.mp3"});
    disk()->add_files(tracks + "\\low", {"l.mp3"});
    soundtrack::TrackLibrary full;
    ASSERT_EQ(rescan(full), 3u);
    soundtrack::TrackLibrary empty;

    struct Case {
        soundtrack::TrackLibrary const* library;
        HeatTier tier;
        bool heat_tiers;
        // A pointer, because list_for is expected to return the library's own list and not a copy.
        // The result is therefore good only as long as that library lives, and nullptr stands for
        // no tracks at all.
        Vector<Track> const* expected;
    };
    // With heat tiers off, the tier is ignored: full gives its root list for High although its
    // high list has a track. With them on, an empty tier gives way to root, and an empty root to
    // the all list.
    Case cases[] = {
        {&high_only, HeatTier::All, true, &high_only.all},  // no root: the all list
        {&high_only, HeatTier::High, true, &high_only.high},
        {&high_only, HeatTier::High, false, &high_only.all},
        {&high_only, HeatTier::Low, true, &high_only.all},
        {&full, HeatTier::All, true, &full.root},
        {&full, HeatTier::Low, true, &full.low},
        {&full, HeatTier::Mid, true, &full.root},  // an empty tier falls back to root
        {&full, HeatTier::High, false, &full.root},
        {&empty, HeatTier::All, true, nullptr},
        {&empty, HeatTier::High, false, nullptr},
    };
    for (auto const& c : cases)
        EXPECT_EQ(list_for(*c.library, c.tier, c.heat_tiers), c.expected)
            << int(c.tier) << " " << c.heat_tiers << " " << (c.library == &full);
    // For HeatTier::All this is the root list, not the joined one.
    EXPECT_EQ(&tier_tracks(full, HeatTier::All), &full.root);
    EXPECT_EQ(tier_tracks(full, HeatTier::High).size(), 1u);
}

}  // namespace
