// What players download and what mod authors build on, under Wine: the
// shipped zarvo.toml read by the real DLL, velmora-doctor.exe on prepared
// game folders, and the example mod loaded beside the shipped DLL.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "file_bytes.h"
#include "game_folder.h"
#include "menu_calls.h"
#include "module_fixture.h"
#include "movie_store.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

// Matches at position 0 only and keeps order and duplicates, so a caller can compare the whole
// result and catch a missing, extra or reordered line. With no match it returns an empty vector.
std::vector<std::string> with_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    std::vector<std::string> found;
    for (auto const& line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// A game folder of the test's own, removed afterwards.
class GameFolder {
public:
    // The path has to end in a backslash: every helper here joins a relative name straight onto
    // it, as in `path_ + L"zarvo.toml"`.
    GameFolder() : path_(new_game_folder()) {}
    // Runs for each object that holds the path, so hand a GameFolder on by reference: the end of a
    // copy would remove the folder the original still uses.
    ~GameFolder() { win_host::remove_tree(path_); }
    std::wstring const& path() const { return path_; }
    std::string narrow_path() const { return win_host::narrow(path_); }
    // Makes one level per call, because CreateDirectoryW creates no parents. Call it for `mods`
    // before `mods\zarvo-velmora`.
    void folder(std::wstring const& relative) const { CreateDirectoryW((path_ + relative).c_str(), nullptr); }
    // Writes the bytes as given, with no line-end conversion, and replaces a file that is already
    // there. The parent folder must exist. A failure is recorded without ending the test.
    void file(std::wstring const& relative, std::string const& text) const {
        HANDLE f = CreateFileW((path_ + relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (f == INVALID_HANDLE_VALUE || !WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr))
            ADD_FAILURE() << "can't write " << win_host::narrow(relative);
        CloseHandle(f);
    }

    // Every file and folder below, with its size and last write time.
    using Listing = std::map<std::wstring, std::tuple<bool, ULONGLONG, ULONGLONG>>;
    // Keys are relative to the game folder and sorted by the map, so two listings compare equal
    // whatever order the file system returns entries in.
    Listing listing() const {
        Listing out;
        list_into(L"", out);
        return out;
    }

private:
    // `relative` is either empty or ends in a backslash. For `mods\` and an entry `zarvo-velmora`,
    // the key is `mods\zarvo-velmora` and the recursion gets `mods\zarvo-velmora\`.
    void list_into(std::wstring const& relative, Listing& out) const {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path_ + relative + L"*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            std::wstring name = data.cFileName;
            // Following `.` would list the same folder over and over, and `..` would climb out of
            // the game folder.
            if (name == L"." || name == L"..") continue;
            bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // The high half is widened before the shift, since shifting a 32-bit value by 32 is
            // undefined. High 1 and low 0 give 4294967296 bytes.
            ULONGLONG size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            ULONGLONG written = (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
            // The write time is kept beside the size so that a rewrite of equal length still shows
            // as a change.
            out[relative + name] = {folder, size, written};
            if (folder) list_into(relative + name + L"\\", out);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    std::wstring path_;
};

// Runs velmora-doctor.exe on the folder (from `cwd` when given); its standard
// output and exit code.
std::pair<std::string, DWORD> run_doctor(std::wstring const& game, std::wstring const* cwd = nullptr) {
    // In this process's temporary folder: beside the game folder may be the
    // root of a drive, shared by test programs of other Wine prefixes, whose
    // process ids repeat this one's.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int runs = 0;
    std::wstring out_path = std::wstring(temp) + L"doctor-out-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++runs) + L".txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + dll_path(L"velmora-doctor.exe") + L"\" \"" + game + L"\"";
    PROCESS_INFORMATION process{};
    DWORD code = 999;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd ? cwd->c_str() : nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60'000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "can't start velmora-doctor.exe";
    }
    CloseHandle(out);
    std::string crlf = read_text_file(out_path);
    DeleteFileW(out_path.c_str());
    // A console program's text output: every line ends CR LF.
    std::string text;
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\n' && (i == 0 || crlf[i - 1] != '\r')) ADD_FAILURE() << "a bare line feed at " << i;
        if (crlf[i] != '\r') text += crlf[i];
    }
    return {text, code};
}
std::pair<std::string, DWORD> run_doctor(GameFolder const& game, GameFolder const* cwd = nullptr) {
    return run_doctor(game.path(), cwd ? &cwd->path() : nullptr);
}

TEST(ShippedConfiguration, TheRealModuleReadsEveryLineWithoutAWarning) {
    std::string shipped = read_text_file(dll_path(L"package\\zarvo.toml"));
    ASSERT_FALSE(shipped.empty());
    ModuleCopy copy;
    // Goes in before the first hook call, because that single call already produces the log lines
    // checked below.
    copy.write_game_file(L"zarvo.toml", shipped);
    copy.call_hook();
    auto lines = copy.log_lines();
    // The only config lines are the source line: no warning of any kind.
    EXPECT_EQ(with_prefix(lines, "config: "), (std::vector<std::string>{"config: embedded 0 bytes, zarvo.toml read"}));
    // Order matters here as well as content. Only `menu` has a key in the shipped file; the other
    // actions still have to be listed as unbound.
    EXPECT_EQ(with_prefix(lines, "action "), (std::vector<std::string>{
                                                 "action `menu` on F10",
                                                 "action `toggle_chase_ost` (unbound)",
                                                 "action `next_track` (unbound)",
                                                 "action `volume_up` (unbound)",
                                                 "action `volume_down` (unbound)",
                                                 "action `reload_folder` (unbound)",
                                             }));
    // Every [zarvo], [keys] and [mod] setting is in the file, uncommented
    // (runtime, read by nothing, only as a comment).
    for (char const* key : {"enabled", "log_file", "model_wait_ms", "update", "profile_ms", "profile_actions", "menu",
                            "toggle_chase_ost", "next_track", "volume_up", "volume_down", "reload_folder",
                            "music_folder", "volume", "fade_out_ms", "shuffle", "heat_tiers", "toasts"})
        EXPECT_NE(shipped.find(std::string("\n") + key + " = "), std::string::npos) << key;
    // The leading line feed pins a name to the start of a line and the " = " ends it, so `volume`
    // in the loop above isn't satisfied by `volume_up = ` or by a commented line. A setting on the
    // very first line of the file would not be found.
    EXPECT_NE(shipped.find("\n# runtime = "), std::string::npos);
}

TEST(Doctor, PrintsTheMergedSettingsWarningsFolderAndTracksAndChangesNothing) {
    GameFolder game;
    game.file(L"Game.EXE", "MZ");
    game.file(L"zarvo.toml",
              "[zarvo]\nmodel_wait_ms = 70000\nprofile_ms = 250\n[keys]\nnext_track = Ctrl+Right, F7\n"
              "volume_up = Ctrl+Banana\nghost = F1\n[mod]\nvolume = 250\nheat_tiers = maybe\n[extra]\nx = 1\n");
    game.folder(L"mods");
    game.folder(L"mods\\zarvo-velmora");
    game.file(L"mods\\zarvo-velmora\\settings.toml", "[mod]\nshuffle = false\nfade_out_ms = 60000\n[zarvo]\nenabled = false\n");
    std::wstring tracks = L"mods\\zarvo-velmora\\tracks";
    for (auto const* sub : {L"", L"\\low", L"\\heat2", L"\\high"}) game.folder(tracks + sub);
    for (auto const* name : {L"\\b.mp3", L"\\A.wav", L"\\notes.txt", L"\\low\\x.mp3", L"\\heat2\\w.mp3",
                             L"\\high\\z.WAV"})
        game.file(tracks + name, "not really audio");
    auto before = game.listing();

    auto [output, code] = run_doctor(game);
    EXPECT_EQ(code, 0u);
    std::string g = game.narrow_path();
    std::string t = g + "mods\\zarvo-velmora\\tracks\\";
    std::string expected =
        "velmora-doctor 0.1.2: what Velmora reads and plays at its next start; nothing is changed\n"
        "game folder: " + g + "\n"
        "\n"
        "Sources\n"
        "  embedded configuration: set by the host loader, not seen here\n"
        "  zarvo.toml: read\n"
        "  mods\\zarvo-velmora\\settings.toml: read\n"
        "  config: 2 saved setting(s) read from mods\\zarvo-velmora\\settings.toml\n"
        "\n"
        "Folders\n"
        "  mods\\zarvo-velmora: can be written\n"
        "  mods\\zarvo-velmora\\settings.toml: can be written\n"
        "\n"
        "Warnings the start would log\n"
        "  config: bad value for `zarvo.model_wait_ms`: 70000\n"
        "  config: unknown section `[extra]` (known: [zarvo], [keys], [mod])\n"
        "  config: settings.toml: section `[zarvo]` ignored (only [mod...] and [keys] are read there)\n"
        "  config: `mod.heat_tiers` = maybe is not true/false; ignored\n"
        "  config: `keys.volume_up` = Ctrl+Banana: unknown key name; keeping the default\n"
        "  config: `keys.ghost`: no action has that name\n"
        "  only while Velmora is the game's only Zarvo mod (beside others they may be theirs): `keys.ghost`\n"
        "\n"
        "Other Zarvo mods\n"
        "  folders in mods besides zarvo-velmora: none\n"
        "  which mods the game loads is the host loader's; the doctor can't see it. What changes with them:\n"
        "  the log: zarvo.log while Velmora runs alone, mods\\zarvo-velmora.log beside other Zarvo mods\n"
        "  `[keys]` names that no Velmora action has: warned about only while Velmora runs alone\n"
        "  F10: the first mod's menu opens; give each mod its own key under [keys] in its own settings.toml\n"
        "\n"
        "[zarvo]\n"
        "  enabled = true  (default)\n"
        "  log_file = true  (default)\n"
        "  model_wait_ms = 5000  (default: zarvo.toml's value is refused)\n"
        "  update = true  (default)\n"
        "  profile_ms = 250  (zarvo.toml)\n"
        "  profile_actions = false  (default)\n"
        "\n"
        "[mod]\n"
        "  enabled = true  (default)\n"
        "  music_folder = mods\\zarvo-velmora\\tracks  (default)\n"
        "  volume = 100  (zarvo.toml)\n"
        "  fade_out_ms = 15000  (settings.toml)\n"
        "  shuffle = false  (settings.toml)\n"
        "  heat_tiers = true  (default: zarvo.toml's value is refused)\n"
        "  toasts = true  (default)\n"
        "\n"
        "[keys]\n"
        "  action `menu` on F10  (default)\n"
        "  action `toggle_chase_ost` (unbound)  (default)\n"
        "  action `next_track` on Ctrl+Right, F7  (zarvo.toml)\n"
        "  action `volume_up` (unbound)  (default: zarvo.toml's value is refused)\n"
        "  action `volume_down` (unbound)  (default)\n"
        "  action `reload_folder` (unbound)  (default)\n"
        "\n"
        "Music folder\n"
        "  folder: " + g + "mods\\zarvo-velmora\\tracks\n"
        "  shown as: <game>\\mods\\zarvo-velmora\\tracks\n"
        "  tracks: 5 (root=2, low=2, mid=0, high=1)\n"
        "  will not play, by their first bytes: 5\n"
        "    " + t + "A.wav: no RIFF/WAVE header: not a WAV file\n"
        "    " + t + "b.mp3: no ID3 header or MP3 frame: not an MP3 file\n"
        "    " + t + "low\\x.mp3: no ID3 header or MP3 frame: not an MP3 file\n"
        "    " + t + "heat2\\w.mp3: no ID3 header or MP3 frame: not an MP3 file\n"
        "    " + t + "high\\z.WAV: no RIFF/WAVE header: not a WAV file\n"
        "  skipped, not read by the library: 1\n"
        "    " + t + "notes.txt: not MP3 or WAV (.txt)\n"
        "\n"
        "Tracks by wanted level, in this order (the next track follows the last one played)\n"
        "  Low (1-2*): from low, heat1, heat2\n"
        "    1. x  (" + t + "low\\x.mp3)  will not play\n"
        "    2. w  (" + t + "heat2\\w.mp3)  will not play\n"
        "  Mid (3*): from the music folder itself\n"
        "    1. A  (" + t + "A.wav)  will not play\n"
        "    2. b  (" + t + "b.mp3)  will not play\n"
        "  High (4+*): from high, heat4, heat5, heat6\n"
        "    1. z  (" + t + "high\\z.WAV)  will not play\n"
        "  Test playback and previews: from the music folder itself\n"
        "    1. A  (" + t + "A.wav)  will not play\n"
        "    2. b  (" + t + "b.mp3)  will not play\n";
    EXPECT_EQ(output, expected);
    EXPECT_EQ(game.listing(), before);
}

TEST(Doctor, ReportsAMissingDefaultFolderWithoutCreatingItAndTheStopOfADisabledStart) {
    GameFolder game;
    game.file(L"game.exe", "MZ");
    game.file(L"zarvo.toml", "enabled = off\nbroken line\n");
    game.folder(L"mods");
    auto before = game.listing();
    auto [output, code] = run_doctor(game);
    EXPECT_EQ(code, 0u);
    std::string g = game.narrow_path();
    std::vector<std::string> parts = {
             "  zarvo.toml: read\n  mods\\zarvo-velmora\\settings.toml: not found\n\nFolders\n  mods: can be written\n\n",
             "Warnings the start would log\n  none: zarvo.enabled = false stops the start "
             "(\"zarvo.enabled = false: not running any actions\")\n",
             "[zarvo]\n  enabled = false  (zarvo.toml)\n",
             "  folder: " + g + "mods\\zarvo-velmora\\tracks\n  shown as: <game>\\mods\\zarvo-velmora\\tracks\n"
             "  missing: the mod creates it at its start\n  tracks: 0 (root=0, low=0, mid=0, high=0)\n",
             "Tracks by wanted level, shuffled: any order, never the same track twice in a row\n"
             "  Low (1-2*): nothing to play\n    Velmora: No MP3/WAV tracks in <game>\\mods\\zarvo-velmora\\tracks\n",
    };
    for (auto const& part : parts)
        EXPECT_NE(output.find(part), std::string::npos) << part << "\nnot in:\n" << output;
    EXPECT_EQ(game.listing(), before);  // the default folder is still missing
}

// A folder without `mods`, the doctor started from another game folder that
// has music: only the folder it is given is read.
TEST(Doctor, ReadsOnlyTheFolderItIsGiven) {
    GameFolder game, elsewhere;
    game.file(L"zarvo.toml", "[mod]\nvolume = 30\n");
    elsewhere.folder(L"mods");
    elsewhere.folder(L"mods\\zarvo-velmora");
    elsewhere.folder(L"mods\\zarvo-velmora\\tracks");
    elsewhere.file(L"mods\\zarvo-velmora\\tracks\\elsewhere.mp3", "ID3\x03");
    auto [output, code] = run_doctor(game, &elsewhere);
    EXPECT_EQ(code, 0u);
    std::string g = game.narrow_path();
    for (std::string const& part : {
             std::string("Folders\n  no .exe here: is this the game folder? Velmora uses the folder that holds the "
                         "game's executable\n  mods: missing: is this the game folder? Velmora keeps its saved settings "
                         "and its music there\n"),
             std::string("  volume = 30  (zarvo.toml)\n"),
             "  folder: " + g + "mods\\zarvo-velmora\\tracks\n",
             std::string("  tracks: 0 (root=0, low=0, mid=0, high=0)\n"),
         })
        EXPECT_NE(output.find(part), std::string::npos) << part << "\nnot in:\n" << output;
    EXPECT_EQ(output.find("elsewhere"), std::string::npos) << output;
}

// A mistyped folder: said first, and nothing is read from anywhere else.
TEST(Doctor, SaysWhenTheGivenFolderDoesNotExist) {
    GameFolder parent;
    parent.file(L"zarvo.toml", "[mod]\nvolume = 30\n");
    auto [output, code] = run_doctor(parent.path() + L"Gmae\\", &parent.path());
    EXPECT_EQ(code, 0u);
    for (std::string const& part : {std::string("  zarvo.toml: not found\n"),
                                    std::string("Folders\n  the game folder does not exist: nothing below is read "
                                                "from it\n"),
                                    std::string("  volume = 80  (default)\n")})
        EXPECT_NE(output.find(part), std::string::npos) << part << "\nnot in:\n" << output;
}

// What the library leaves out, what cannot be audio by its first bytes, and
// another mod's folder beside a [keys] name of that mod.
TEST(Doctor, ListsSkippedFilesFlagsFilesThatCannotBeAudioAndKnowsItCannotSeeOtherMods) {
    GameFolder game;
    game.file(L"zarvo.toml", "[keys]\nremind_now = Ctrl+F8\n");
    game.folder(L"mods");
    game.folder(L"mods\\zarvo-reminder");
    game.folder(L"mods\\zarvo-velmora");
    game.file(L"mods\\zarvo-velmora\\settings.toml", "[keys]\nmenu = F9\n[mod]\nvolume = 40\n");
    std::wstring tracks = L"mods\\zarvo-velmora\\tracks";
    for (auto const* sub : {L"", L"\\low", L"\\low\\deeper", L"\\extras"}) game.folder(tracks + sub);
    std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    // Two MPEG-1 layer III frames of 417 bytes (128 kbit/s, 44.1 kHz); and
    // noise with a lone frame header in it, as any few kilobytes hold one.
    std::string frame = "\xFF\xFB\x90\x64";
    std::string framed = "xx" + frame + std::string(413, '\0') + frame;
    std::string noise = frame;
    for (unsigned i = 0, x = 12345; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += char(((x >> 16) & 0xFF) == 0xFF ? 0 : (x >> 16) & 0xFF);
    }
    for (auto const& [name, bytes] : std::vector<std::pair<std::wstring, std::string>>{
             {L"\\good.wav", wav}, {L"\\tagged.mp3", "ID3\x03\0", }, {L"\\low\\framed.mp3", framed},
             {L"\\low\\noise.mp3", noise},
             {L"\\empty.mp3", ""}, {L"\\song.flac", "fLaC"}, {L"\\song.m4a", "...."}, {L"\\Song.lnk", "L"},
             {L"\\low\\deeper\\lost.mp3", "ID3"}, {L"\\extras\\bonus.mp3", "ID3"}})
        game.file(tracks + name, bytes);
    auto before = game.listing();
    auto [output, code] = run_doctor(game);
    EXPECT_EQ(code, 0u);
    std::string t = game.narrow_path() + "mods\\zarvo-velmora\\tracks\\";
    for (std::string const& part : {
             std::string("  config: `keys.remind_now`: no action has that name\n  only while Velmora is the game's "
                         "only Zarvo mod (beside others they may be theirs): `keys.remind_now`\n\nOther Zarvo mods\n"
                         "  folders in mods besides zarvo-velmora: zarvo-reminder\n"),
             std::string("  volume = 40  (settings.toml)\n"),
             std::string("  action `menu` on F9  (settings.toml)\n"),
             "  tracks: 5 (root=3, low=2, mid=0, high=0)\n"
             "  will not play, by their first bytes: 2\n"
             "    " + t + "empty.mp3: empty file\n"
             "    " + t + "low\\noise.mp3: no ID3 header or MP3 frame: not an MP3 file\n"
             "  skipped, not read by the library: 5\n"
             "    " + t + "extras\\: a folder the library does not read (only the heat-tier folders)\n"
             "    " + t + "low\\deeper\\: deeper than the library reads\n"
             "    " + t + "song.flac: not MP3 or WAV (.flac)\n"
             "    " + t + "Song.lnk: a shortcut: the library does not follow it; put the file itself here\n"
             "    " + t + "song.m4a: not MP3 or WAV (.m4a)\n",
             "    1. empty  (" + t + "empty.mp3)  will not play\n    2. good  (" + t + "good.wav)\n",
         })
        EXPECT_NE(output.find(part), std::string::npos) << part << "\nnot in:\n" << output;
    EXPECT_EQ(game.listing(), before);
}

// --- The players' scenarios ---------------------------------------------------

// One prepared game folder per case: the doctor on it first, then the real DLL
// in the simulated game (started, the player spawned). The start's warnings,
// its saved-settings line, its hotkey lines and its library line are the
// doctor's, line for line; each case adds what the player is shown.
struct Scenario {
    char const* name;
    // Relative paths; a folder ends with a separator.
    std::vector<std::pair<std::wstring, std::string>> files;
    std::vector<std::string> doctor_holds;  // lines of the doctor's report ("<g>": the game folder)
    std::vector<std::string> log_holds;     // lines of the start's log
    std::vector<std::string> menu_rows;     // rows the movie gets for the main page after F10
    // Keys tapped once the main page is up, and what the page they lead to
    // gets: rows it holds and the highlighted row (-1: not asked).
    std::vector<uint8_t> taps = {};
    std::vector<std::string> page_rows = {};
    int page_highlight = -1;
    // The whole notification feed at the end, when given.
    std::vector<std::string> notifications = {};
    // Lines a file holds at the end.
    std::vector<std::pair<std::wstring, std::string>> file_lines = {};
    // F10 once while the game's UI is not up yet, before the F10 that opens
    // the menu.
    bool f10_before_the_ui = false;
    // A chase of 2 stars before F10, on until the start of every track
    // failed (real MCI under Wine, on the real clock).
    bool a_chase_that_plays_nothing = false;
};

std::vector<std::string> split_lines(std::string const& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The lines of one section of the doctor's report, up to the blank line.
std::vector<std::string> section(std::vector<std::string> const& report, std::string const& heading) {
    std::vector<std::string> out;
    auto at = std::find(report.begin(), report.end(), heading);
    for (auto it = at == report.end() ? at : at + 1; it != report.end() && !it->empty(); ++it) out.push_back(*it);
    return out;
}

std::string without_indent(std::string const& line) {
    size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// "<g>" in a line of a case stands for the game folder.
std::string with_game_folder(std::string line, std::string const& game) {
    for (size_t at; (at = line.find("<g>")) != std::string::npos;) line.replace(at, 3, game);
    return line;
}

bool holds(std::vector<std::string> const& lines, std::string const& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ASCII text as Notepad's "Unicode" saves it: a byte-order mark, then
// UTF-16 little-endian, CR LF line ends.
std::string notepad_unicode(std::string const& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) {
        if (c == '\n') bytes += std::string("\r\0", 2);
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

constexpr uint8_t kDown = 0x28, kEnter = 0x0D;

class PlayersScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(PlayersScenario, TheStartAndTheDoctorSayTheSame) {
    Scenario const& scenario = GetParam();
    win_host::HostOptions options;
    options.real_clock = scenario.a_chase_that_plays_nothing;  // the player's answers take real time
    ModuleCopy copy(options);
    for (auto const& [path, bytes] : scenario.files) {
        if (!path.empty() && path.back() == L'\\')
            CreateDirectoryW((copy.game_folder() + path).c_str(), nullptr);
        else
            copy.write_game_file(path, bytes);
    }
    auto [output, code] = run_doctor(copy.game_folder());
    EXPECT_EQ(code, 0u);
    std::vector<std::string> report = split_lines(output);

    sim::SimulatedGame game;
    sim::MovieStore store{game};
    game.install(*copy.link());
    copy.frame();
    game.spawn_player();
    copy.frames(3);
    auto tap = [&](uint8_t vk) {
        game.press_key(vk);
        copy.frame();
        game.release_key(vk);
        copy.frames(4);  // past the bounce window
    };
    if (scenario.a_chase_that_plays_nothing) {
        game.set_wanted_level(2);
        EXPECT_TRUE(run_frames_until(
            copy, [&] { return !with_prefix(copy.log_lines(), "velmora: every track in ").empty(); }, 15'000));
    }
    if (scenario.f10_before_the_ui) {
        store.set_root_present(false);
        tap(0x79);  // F10
        EXPECT_TRUE(take_root_calls(store).empty());
        store.set_root_present(true);
        copy.frames(25);
    }
    if (!scenario.menu_rows.empty()) {
        game.press_key(0x79);  // F10
        copy.frame();
        game.release_key(0x79);
        copy.frame();
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
        copy.frame();
        auto args = take_one_set(store);
        std::string const* rows = args.size() == 6 ? std::get_if<std::string>(&args[3]) : nullptr;
        ASSERT_NE(rows, nullptr);
        std::vector<std::string> shown = split_lines(*rows + "\n");
        for (auto const& row : scenario.menu_rows) EXPECT_TRUE(holds(shown, row)) << row << "\nnot in:\n" << *rows;
    }
    for (uint8_t vk : scenario.taps) tap(vk);
    if (!scenario.page_rows.empty() || scenario.page_highlight >= 0) {
        // The page the taps led to: the last update sent.
        std::vector<sim::MovieValue> last;
        for (auto const& call : take_root_calls(store))
            if (call.path == "root.zarvo_set") last = call.args;
        ASSERT_EQ(last.size(), 6u);
        std::string rows = text_of(last[3]);
        std::vector<std::string> shown = split_lines(rows + "\n");
        for (auto const& row : scenario.page_rows) EXPECT_TRUE(holds(shown, row)) << row << "\nnot in:\n" << rows;
        if (scenario.page_highlight >= 0) EXPECT_EQ(last[4], sim::MovieValue(int32_t(scenario.page_highlight))) << rows;
    }
    copy.frames(2);
    // A save is written off the frame, and its failure reaches the feed at a
    // later frame: frames go on until every notification and saved line is
    // there. The failure's place among the feed's other texts follows the
    // writer's timing; their own order does not change.
    auto saved_lines_there = [&] {
        for (auto const& [path, line] : scenario.file_lines)
            if (!holds(split_lines(copy.game_file(path)), line)) return false;
        return true;
    };
    EXPECT_TRUE(run_frames_until(
        copy, [&] { return game.notifications().size() >= scenario.notifications.size() && saved_lines_there(); },
        5000));
    if (!scenario.notifications.empty()) {
        auto is_save_failure = [](std::string const& text) {
            return text.rfind("Zarvo: ", 0) == 0 && text.find(" settings not saved: ") != std::string::npos;
        };
        auto split = [&](std::vector<std::string> texts) {
            std::vector<std::string> failures;
            for (auto const& text : texts)
                if (is_save_failure(text)) failures.push_back(text);
            std::erase_if(texts, is_save_failure);
            return std::pair(texts, failures);
        };
        EXPECT_EQ(split(game.notifications()), split(scenario.notifications));
    }
    for (auto const& [path, line] : scenario.file_lines)
        EXPECT_TRUE(holds(split_lines(copy.game_file(path)), line)) << line << "\nnot in:\n" << copy.game_file(path);
    std::vector<std::string> log = copy.log_lines();
    EXPECT_EQ(copy.unload(), 0);

    // The warnings: every config line of the start (its action lines follow
    // them) but the two that name the sources. Later config lines come from
    // what the player did in the game (a save), which the doctor never does.
    std::vector<std::string> logged_warnings, doctor_warnings;
    auto start_end = std::find_if(log.begin(), log.end(), [](std::string const& l) { return l.rfind("action `", 0) == 0; });
    for (auto const& line : std::vector<std::string>(log.begin(), start_end))
        if (line.rfind("config: ", 0) == 0 && line.rfind("config: embedded ", 0) != 0 &&
            line.find(" saved setting(s) read from ") == std::string::npos)
            logged_warnings.push_back(line);
    for (auto const& line : section(report, "Warnings the start would log"))
        if (line.rfind("  config: ", 0) == 0) doctor_warnings.push_back(without_indent(line));
    EXPECT_EQ(doctor_warnings, logged_warnings);
    for (auto const& line : log)
        if (line.find(" saved setting(s) read from ") != std::string::npos)
            EXPECT_TRUE(holds(section(report, "Sources"), "  " + line)) << line;

    // The hotkeys, without the doctor's source of each.
    std::vector<std::string> doctor_actions;
    for (auto const& line : section(report, "[keys]")) doctor_actions.push_back(without_indent(line.substr(0, line.rfind("  ("))));
    EXPECT_EQ(doctor_actions, with_prefix(log, "action `"));

    // The library line, from the doctor's folder and counts.
    std::vector<std::string> music = section(report, "Music folder");
    std::string folder, counts;
    for (auto const& line : music) {
        if (line.rfind("  folder: ", 0) == 0) folder = line.substr(10);
        if (line.rfind("  tracks: ", 0) == 0) counts = line.substr(10);
    }
    size_t space = counts.find(' ');
    std::string library_line = "velmora v0.1.2: loaded " + counts.substr(0, space) + " track(s) from " + folder +
                               counts.substr(space);
    EXPECT_EQ(with_prefix(log, "velmora v0.1.2: loaded "), std::vector<std::string>{library_line});

    for (auto const& line : scenario.doctor_holds)
        EXPECT_TRUE(holds(report, with_game_folder(line, win_host::narrow(copy.game_folder())))) << line << "\nnot in:\n"
                                                                                               << output;
    for (auto const& line : scenario.log_holds) EXPECT_TRUE(holds(log, line)) << line;
    EXPECT_TRUE(game.violations().empty());
}


INSTANTIATE_TEST_SUITE_P(
    Folders, PlayersScenario,
    ::testing::Values(
        Scenario{"HandEditMistakes",
                 {{L"zarvo.toml", "[zarvo]\nmodel_wait_ms = 70000\n[keys]\nnext_track = Ctrl+Right, F7\n"
                                  "volume_up = Ctrl+Banana\n[mod]\nvolume = 250\nheat_tiers = maybe\nshufle = false\n"
                                  "[extra]\nx = 1\n"}},
                 {"  volume = 100  (zarvo.toml)", "  heat_tiers = true  (default: zarvo.toml's value is refused)",
                  "  action `next_track` on Ctrl+Right, F7  (zarvo.toml)",
                  "  config: unknown setting `mod.shufle` (did you mean `mod.shuffle`?)",
                  "  only while Velmora is the game's only Zarvo mod (beside others they may be theirs): `mod.shufle`",
                  "  shuffle = true  (default)"},
                 {"config: bad value for `zarvo.model_wait_ms`: 70000",
                  "config: unknown setting `mod.shufle` (did you mean `mod.shuffle`?)"},
                 {"s\tVolume\t100%", "1\tHeat-Tier Subfolders\t", "1\tShuffle Mode\t"}},
        Scenario{"ASavedValueWinsOverZarvoToml",
                 {{L"zarvo.toml", "[mod]\nvolume = 30\nmusic_folder = 'D:\\Music\\Chase'\n"},
                  {L"mods\\", ""},
                  {L"mods\\zarvo-velmora\\", ""},
                  {L"mods\\zarvo-velmora\\settings.toml",
                   "[mod]\nvolume = \"60\"\nmusic_folder = \"mods\\\\zarvo-velmora\\\\tracks\"\n"}},
                 {"  volume = 60  (settings.toml; overrides zarvo.toml)",
                  "  music_folder = mods\\zarvo-velmora\\tracks  (settings.toml; overrides zarvo.toml)",
                  "  mods\\zarvo-velmora: can be written"},
                 {"config: 2 saved setting(s) read from mods\\zarvo-velmora\\settings.toml",
                  "config: `mod.volume` from settings.toml overrides zarvo.toml",
                  "config: `mod.music_folder` from settings.toml overrides zarvo.toml"},
                 {"s\tVolume\t60%"}},
        Scenario{"AZarvoTomlSavedAsUnicodeByNotepad",
                 {{L"zarvo.toml", notepad_unicode("[mod]\nvolume = 45\nshuffle = false\n")}},
                 {"  zarvo.toml: read", "  config: zarvo.toml is UTF-16 (little-endian); read it converted to UTF-8",
                  "  volume = 45  (zarvo.toml)", "  shuffle = false  (zarvo.toml)"},
                 {"config: zarvo.toml is UTF-16 (little-endian); read it converted to UTF-8"},
                 {"s\tVolume\t45%", "0\tShuffle Mode\t"}},
        Scenario{"TheVolumePageOpensOnTheSavedValue",
                 {{L"mods\\", ""},
                  {L"mods\\zarvo-velmora\\", ""},
                  {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"65\"\n"}},
                 {"  volume = 65  (settings.toml)"},
                 {"config: 1 saved setting(s) read from mods\\zarvo-velmora\\settings.toml"},
                 {"s\tVolume\t65%"},
                 {kDown, kDown, kDown, kDown, kEnter},  // Enter on Volume
                 {"a\t65%\tCurrent"},
                 4},
        // Twenty lines and a count, in the log and in the doctor's report
        // alike (the report once printed every one).
        Scenario{"ThirtyStrayKeyNamesAreTwentyLinesAndACount",
                 {{L"zarvo.toml",
                   [] {
                       std::string text = "[keys]\n";
                       for (int i = 0; i < 30; ++i) text += "ghost" + std::to_string(i) + " = F5\n";
                       return text;
                   }()}},
                 {"  config: `keys.ghost19`: no action has that name",
                  "  config: 10 more warning(s) from [mod] and [keys] not logged"},
                 {"config: `keys.ghost19`: no action has that name",
                  "config: 10 more warning(s) from [mod] and [keys] not logged"},
                 {}},
        Scenario{"AnotherModsKeyNameAndAnActionOnTheMenusF10",
                 {{L"zarvo.toml", "[keys]\nremind_now = Ctrl+F8\ntoggle_chase_ost = F10\n"}},
                 {"  only while Velmora is the game's only Zarvo mod (beside others they may be theirs): `keys.remind_now`",
                  "  action `toggle_chase_ost` on F10  (zarvo.toml)"},
                 {"config: `menu` and `toggle_chase_ost` share a hotkey; both will run",
                  "config: `keys.remind_now`: no action has that name"}},
        Scenario{"MusicTheLibrarySkipsOrCannotPlay",
                 {{L"mods\\", ""},
                  {L"mods\\zarvo-velmora\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\low\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\low\\old\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\empty.mp3", ""},
                  {L"mods\\zarvo-velmora\\tracks\\intro.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)},
                  {L"mods\\zarvo-velmora\\tracks\\live.flac", "fLaC"},
                  {L"mods\\zarvo-velmora\\tracks\\low\\old\\first.mp3", "ID3"}},
                 {"  tracks: 2 (root=2, low=0, mid=0, high=0)", "  will not play, by their first bytes: 1",
                  "  skipped, not read by the library: 2"},
                 {},
                 {"a\tIdle (2 tracks)\tWanted: 0*", "s\tBrowse Tracks\t2"}},
        Scenario{"ANamedFolderThatIsMissing",
                 {{L"zarvo.toml", "[mod]\nmusic_folder = 'C:\\nowhere\\chase'\n"}},
                 {"  music_folder = C:\\nowhere\\chase  (zarvo.toml)",
                  "  missing: a folder you name is never created; nothing will play"},
                 {"velmora: the music folder C:\\nowhere\\chase does not exist"},
                 {"a\tIdle (music folder not found)\tWanted: 0*"}},
        Scenario{"TracksNoneOfWhichPlays",
                 {{L"mods\\", ""},
                  {L"mods\\zarvo-velmora\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\a.mp3", ""},
                  {L"mods\\zarvo-velmora\\tracks\\b.wav", ""}},
                 {"  will not play, by their first bytes: 2"},
                 {},
                 {"a\tIdle (none of 2 tracks plays)\tWanted: 2*"},
                 {},
                 {},
                 -1,
                 {"Velmora: No playable MP3/WAV tracks in <game>\\mods\\zarvo-velmora\\tracks"},
                 {},
                 false,
                 true},
        Scenario{"TheMusicSwitchedOff",
                 {{L"zarvo.toml", "[mod]\nenabled = false\n"},
                  {L"mods\\", ""},
                  {L"mods\\zarvo-velmora\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\", ""},
                  {L"mods\\zarvo-velmora\\tracks\\a.mp3", "ID3\x03"},
                  {L"mods\\zarvo-velmora\\tracks\\b.mp3", "ID3\x03"}},
                 {"  enabled = false: nothing plays until the music is switched on"},
                 {},
                 {"a\tOff (2 tracks)\tWanted: 0*", "0\tEnabled\t"}},
        Scenario{"TheModsOwnFolderNameIsTakenByAFile",
                 {{L"mods\\", ""}, {L"mods\\zarvo-velmora", "not a folder"}},
                 {"  mods\\zarvo-velmora: a file, not a folder: no setting can be saved; move or rename that file"},
                 {}},
        // The start can't make the default folder the doctor says it can't.
        Scenario{"AFileWhereTheMusicFolderGoes",
                 {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""}, {L"mods\\zarvo-velmora\\tracks", "not a folder"}},
                 {"  missing: the mod can't create it, a file stands in the way: <g>mods\\zarvo-velmora\\tracks; move or "
                  "rename that file"},
                 {},
                 {"a\tIdle (music folder not found)\tWanted: 0*"}},
        // A save with no mods folder makes it and the mod's own below it.
        Scenario{"NothingButTheGame",
                 {},
                 {"  zarvo.toml: not found",
                  "  mods: missing: is this the game folder? Velmora keeps its saved settings and its music there"},
                 {"config: embedded 0 bytes, zarvo.toml not found", "velmora: switched off"},
                 {"a\tIdle (0 tracks)\tWanted: 0*", "s\tVolume\t80%"},
                 {kDown, kEnter},  // Enter on Enabled
                 {"a\tOff (0 tracks)\tWanted: 0*", "0\tEnabled\t"},
                 -1,
                 {"Velmora: OFF"},
                 {{L"mods\\zarvo-velmora\\settings.toml", "enabled = \"false\""},
                  {L"mods\\zarvo-velmora\\settings.toml", "volume = \"80\""}}},
        // A save that still fails (a file where the mods folder goes): each
        // failure logged, the feed told once.
        Scenario{"AFileWhereTheModsFolderGoesAndTwoSaves",
                 {{L"mods", "not a folder"}},
                 {"  mods: a file, not a folder: no setting can be saved; move or rename that file"},
                 {"config: mods\\zarvo-velmora\\settings.toml not saved: file error: can't create the mod's folder",
                  "velmora: switched off", "velmora: switched on"},
                 {"1\tEnabled\t"},
                 {kDown, kEnter, kEnter},  // Enabled off, then on
                 {"1\tEnabled\t"},
                 -1,
                 {"Zarvo: zarvo-velmora settings not saved: file error: can't create the mod's folder", "Velmora: OFF",
                  "Velmora: ON"}},
        // F10 while the game's UI is still coming up: the player is told why
        // and the next F10 once it is up opens the menu.
        Scenario{"AnF10BeforeTheGamesUiIsUp",
                 {},
                 {"  zarvo.toml: not found"},
                 {"menu: can't be shown: the game's UI isn't up yet", "menu: shown"},
                 {"a\tIdle (0 tracks)\tWanted: 0*"},
                 {},
                 {},
                 -1,
                 {"Zarvo: the menu can't be shown now: the game's UI isn't up yet; try again in a moment"},
                 {},
                 true}),
    [](::testing::TestParamInfo<Scenario> const& info) { return std::string(info.param.name); });

// --- The doctor on a careless player's folders ---------------------------------

// A folder as the player left it and lines the doctor's report must hold or
// lack.
struct OddFolder {
    char const* name;
    // Relative paths; a folder ends with a separator.
    std::vector<std::pair<std::wstring, std::string>> files;
    std::vector<std::string> doctor_holds;
    std::vector<std::string> doctor_lacks = {};
    std::vector<std::wstring> read_only = {};  // given Windows' read-only attribute
    // A file another program keeps open while the doctor runs, sharing
    // reading with others or nothing.
    std::wstring held = {};
    bool held_shares_reading = true;
};

class DoctorOnAFolder : public ::testing::TestWithParam<OddFolder> {};

TEST_P(DoctorOnAFolder, SaysWhatIsTrueOfIt) {
    OddFolder const& odd = GetParam();
    GameFolder game;
    for (auto const& [path, bytes] : odd.files) {
        if (path.back() == L'\\')
            game.folder(path.substr(0, path.size() - 1));
        else
            game.file(path, bytes);
    }
    for (auto const& path : odd.read_only)
        EXPECT_TRUE(SetFileAttributesW((game.path() + path).c_str(), FILE_ATTRIBUTE_READONLY));
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!odd.held.empty()) {
        held = CreateFileW((game.path() + odd.held).c_str(), GENERIC_READ | GENERIC_WRITE,
                           odd.held_shares_reading ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE);
    }
    auto before = game.listing();
    auto [output, code] = run_doctor(game);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(code, 0u);
    std::vector<std::string> report = split_lines(output);
    for (auto const& line : odd.doctor_holds)
        EXPECT_TRUE(holds(report, with_game_folder(line, game.narrow_path()))) << line << "\nnot in:\n" << output;
    for (auto const& line : odd.doctor_lacks)
        EXPECT_FALSE(holds(report, with_game_folder(line, game.narrow_path()))) << line << "\nin:\n" << output;
    EXPECT_EQ(game.listing(), before);
    for (auto const& path : odd.read_only) SetFileAttributesW((game.path() + path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A settings file past the bytes the start reads of it: `head`, comment
// lines, then `tail` after the cut.
std::string past_the_read_limit(std::string const& head, size_t limit, std::string const& tail) {
    std::string text = head;
    std::string comment = "# " + std::string(1021, '-') + "\n";
    while (text.size() <= limit) text += comment;
    return text + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DoctorOnAFolder,
    ::testing::Values(
        OddFolder{"AReadOnlySettingsToml",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\n"}},
                  {"  mods\\zarvo-velmora: can be written",
                   "  mods\\zarvo-velmora\\settings.toml: read-only: changes made in the menu will not be saved; "
                   "clear Read-only in the file's Properties",
                   "  volume = 60  (settings.toml)"},
                  {"  mods\\zarvo-velmora\\settings.toml: can be written"},
                  {L"mods\\zarvo-velmora\\settings.toml"}},
        OddFolder{"ASettingsTomlThatIsAFolder",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""}, {L"mods\\zarvo-velmora\\settings.toml\\", ""}},
                  {"  mods\\zarvo-velmora\\settings.toml: a folder, not a file: not read",
                   "  mods\\zarvo-velmora\\settings.toml: a folder, not a file: changes made in the menu will not be "
                   "saved; move that folder out of mods\\zarvo-velmora"},
                  {"  mods\\zarvo-velmora\\settings.toml: not found"}},
        OddFolder{"ASettingsTomlAnotherProgramHoldsReadable",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\n"}},
                  {"  mods\\zarvo-velmora\\settings.toml: read",
                   "  mods\\zarvo-velmora\\settings.toml: in use by another program (Windows error 32): changes made "
                   "in the menu will not be saved while it holds the file; close that program",
                   "  volume = 60  (settings.toml)"},
                  {"  mods\\zarvo-velmora\\settings.toml: can be written"},
                  {},
                  L"mods\\zarvo-velmora\\settings.toml"},
        OddFolder{"ASettingsTomlAnotherProgramHoldsAlone",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\n"}},
                  {"  mods\\zarvo-velmora\\settings.toml: can't be read, another program holds it (Windows error 32): "
                   "its saved settings are not used while it does",
                   "  mods\\zarvo-velmora\\settings.toml: in use by another program (Windows error 32): changes made "
                   "in the menu will not be saved while it holds the file; close that program",
                   "  volume = 80  (default)"},
                  {"  mods\\zarvo-velmora\\settings.toml: not found"},
                  {},
                  L"mods\\zarvo-velmora\\settings.toml",
                  false},
        OddFolder{"AZarvoTomlThatIsAFolder",
                  {{L"zarvo.toml\\", ""}},
                  {"  zarvo.toml: a folder, not a file: not read"},
                  {"  zarvo.toml: not found"}},
        OddFolder{"AZarvoTomlAnotherProgramHoldsAlone",
                  {{L"zarvo.toml", "[mod]\nvolume = 30\n"}},
                  {"  zarvo.toml: can't be read, another program holds it (Windows error 32): its settings are not "
                   "used while it does",
                   "  volume = 80  (default)"},
                  {"  zarvo.toml: not found"},
                  {},
                  L"zarvo.toml",
                  false},
        OddFolder{"AZarvoTomlOverTheReadLimit",
                  {{L"zarvo.toml", past_the_read_limit("[mod]\nvolume = 30\n", 64u << 10, "shuffle = false\n")}},
                  {"  zarvo.toml: read, its first 64 KiB only: what follows is not used", "  volume = 30  (zarvo.toml)",
                   "  shuffle = true  (default)"},
                  {"  zarvo.toml: read"}},
        OddFolder{"ASettingsTomlTheStartNeverReaches",
                  {{L"zarvo.toml", "enabled = off\n"}, {L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\n"}},
                  {"  mods\\zarvo-velmora\\settings.toml: not read: zarvo.enabled = false stops the start first",
                   "  volume = 80  (default)"},
                  {"  mods\\zarvo-velmora\\settings.toml: read"}},
        // A file not read whole is kept as settings.toml.bak at the first
        // save, which a read-only one refuses; a whole file's save never
        // touches the old copy.
        OddFolder{"AReadOnlyBackupOfAFileNotReadWhole",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\nbroken\n"},
                   {L"mods\\zarvo-velmora\\settings.toml.bak", "[mod]\nvolume = \"20\"\n"}},
                  {"  mods\\zarvo-velmora\\settings.toml: can be written",
                   "  mods\\zarvo-velmora\\settings.toml.bak: read-only: changes made in the menu will not be saved; "
                   "clear Read-only in the file's Properties"},
                  {},
                  {L"mods\\zarvo-velmora\\settings.toml.bak"}},
        OddFolder{"AReadOnlyBackupBesideAWholeFile",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml", "[mod]\nvolume = \"60\"\n"},
                   {L"mods\\zarvo-velmora\\settings.toml.bak", "[mod]\nvolume = \"20\"\n"}},
                  {"  mods\\zarvo-velmora\\settings.toml: can be written"},
                  {"  mods\\zarvo-velmora\\settings.toml.bak: read-only: changes made in the menu will not be saved; "
                   "clear Read-only in the file's Properties"},
                  {L"mods\\zarvo-velmora\\settings.toml.bak"}},
        OddFolder{"ASettingsTomlOverTheReadLimit",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""},
                   {L"mods\\zarvo-velmora\\settings.toml",
                    past_the_read_limit("[mod]\nvolume = \"55\"\n", 16u << 20, "[keys]\nnext_track = \"Ctrl+Right\"\n")}},
                  {"  mods\\zarvo-velmora\\settings.toml: read, its first 16 MiB only: what follows is not used",
                   "  volume = 55  (settings.toml)", "  action `next_track` (unbound)  (default)"},
                  {"  mods\\zarvo-velmora\\settings.toml: read"}},
        // Each start writes its log afresh: alone zarvo.log, beside other
        // mods the mod's own; none with log_file = false.
        OddFolder{"AReadOnlyLog",
                  {{L"zarvo.log", "old log\n"}, {L"mods\\", ""}, {L"mods\\zarvo-velmora.log", "old log\n"}},
                  {"  zarvo.log: read-only: Velmora writes no log there; clear Read-only in the file's Properties",
                   "  mods\\zarvo-velmora.log: can be written"},
                  {},
                  {L"zarvo.log"}},
        OddFolder{"ALogThatIsAFolder",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora.log\\", ""}},
                  {"  mods\\zarvo-velmora.log: a folder, not a file: Velmora writes no log there; move that folder out "
                   "of mods"}},
        OddFolder{"AReadOnlyLogAndNoLogFile",
                  {{L"zarvo.toml", "[zarvo]\nlog_file = false\n"}, {L"zarvo.log", "old log\n"}},
                  {"  log_file = false  (zarvo.toml)"},
                  {"  zarvo.log: read-only: Velmora writes no log there; clear Read-only in the file's Properties"},
                  {L"zarvo.log"}},
        // A file where a folder of the default music folder's path goes: the
        // start can't make the folder, whichever level it is.
        OddFolder{"AFileWhereTheModsFolderGoes",
                  {{L"mods", "not a folder"}},
                  {"  mods: a file, not a folder: no setting can be saved; move or rename that file",
                   "  missing: the mod can't create it, a file stands in the way: <g>mods; move or rename that file"},
                  {"  missing: the mod creates it at its start"}},
        OddFolder{"AFileWhereTheModsOwnFolderGoes",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora", "not a folder"}},
                  {"  mods\\zarvo-velmora: a file, not a folder: no setting can be saved; move or rename that file",
                   "  missing: the mod can't create it, a file stands in the way: <g>mods\\zarvo-velmora; move or "
                   "rename that file"},
                  {"  missing: the mod creates it at its start"}},
        OddFolder{"AFileWhereTheMusicFolderGoes",
                  {{L"mods\\", ""}, {L"mods\\zarvo-velmora\\", ""}, {L"mods\\zarvo-velmora\\tracks", "x"}},
                  {"  mods\\zarvo-velmora: can be written",
                   "  missing: the mod can't create it, a file stands in the way: <g>mods\\zarvo-velmora\\tracks; "
                   "move or rename that file"},
                  {"  missing: the mod creates it at its start"}},
        // The mod's download unpacked and the doctor run in it: it looks like
        // a game folder but for the game's program.
        OddFolder{"AnUnpackedDownload",
                  {{L"velmora-doctor.exe", "MZ"}, {L"zarvo.toml", "[mod]\nvolume = 80\n"}, {L"mods\\", ""},
                   {L"mods\\zarvo-velmora\\", ""}, {L"mods\\zarvo-velmora\\tracks\\", ""}},
                  {"  no .exe here: is this the game folder? Velmora uses the folder that holds the game's executable"}},
        OddFolder{"AGameFolderWithTheDoctorInIt",
                  {{L"velmora-doctor.exe", "MZ"}, {L"game.exe", "MZ"}},
                  {},
                  {"  no .exe here: is this the game folder? Velmora uses the folder that holds the game's executable"}},
        OddFolder{"ANamedMusicFolderThatIsAFile",
                  {{L"zarvo.toml", "[mod]\nmusic_folder = chase\n"}, {L"chase", "x"}},
                  {"  folder: <g>chase", "  a file, not a folder: nothing will play; name a folder in music_folder"},
                  {"  missing: a folder you name is never created; nothing will play"}}),
    [](::testing::TestParamInfo<OddFolder> const& info) { return std::string(info.param.name); });

// A folder nothing can be made in (Wine's Z:\sys, the host's sysfs): the
// first save's mods folder and the default music folder can't be made.
TEST(Doctor, SaysWhatAFolderThatTakesNothingStops) {
    std::wstring sys = L"Z:\\sys\\";
    DWORD attributes = GetFileAttributesW(sys.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        GTEST_SKIP() << "no Z:\\sys";
    auto [output, code] = run_doctor(sys);
    EXPECT_EQ(code, 0u);
    std::vector<std::string> report = split_lines(output);
    for (std::string const& line :
         {"  game folder: can't be written (Windows error 5): changes made in the menu will not be saved",
          "  missing: the mod can't create it, Z:\\sys can't be written (Windows error 5); create the folder yourself"})
        EXPECT_TRUE(holds(report, line)) << line << "\nnot in:\n" << output;
    EXPECT_FALSE(holds(report, "  missing: the mod creates it at its start")) << output;
}

// The example mod, built by its own project on the framework package, in the
// same game as the shipped DLL: each mod keeps its own log, hotkeys,
// notifications, timer and saved settings.
class ExampleBesideShipped : public ::testing::Test {
protected:
    static win_host::HostOptions as_mod(uint16_t index) {
        win_host::HostOptions options;
        options.mod_index = index;
        options.mod_count = 2;
        return options;
    }
    // The example's build folder sits beside the DLL build's (make example).
    ExampleBesideShipped()
        : velmora(as_mod(0)), reminder(as_mod(1), Route::Mapped, L"..\\example\\zarvo_reminder.dll") {
        // A copy that failed to map has no link: the tests say so instead of
        // the process faulting on it.
        if (velmora.link()) game.install(*velmora.link());
        if (reminder.link()) game.install(*reminder.link());
    }
    void SetUp() override {
        ASSERT_NE(velmora.link(), nullptr) << "zarvo_velmora.dll did not map";
        ASSERT_NE(reminder.link(), nullptr) << "..\\example\\zarvo_reminder.dll did not map (make example builds it)";
    }
    void frame(int64_t micros = 16'000) {
        velmora.call_hook();
        reminder.call_hook();
        velmora.host().advance_micros(micros);
        reminder.host().advance_micros(micros);
    }
    ModuleCopy velmora;
    // Made last, so that its game folder is the one both modules see.
    ModuleCopy reminder;
    zarvo::sim::SimulatedGame game;
};

TEST_F(ExampleBesideShipped, RunsItsHotkeyTimerAndSavedSettingBesideTheSoundtrack) {
    frame();
    game.spawn_player();
    frame();
    frame();
    game.press_key(0x11);  // Ctrl
    game.press_key(0x77);  // F8
    frame();
    game.release_key(0x77);
    game.release_key(0x11);
    frame();
    EXPECT_EQ(reminder.queue("longer_interval"), 0);  // 30 -> 45 min, saved
    EXPECT_EQ(velmora.queue("longer_interval"), -1);  // not the soundtrack's
    frame();
    frame(45LL * 60 * 1'000'000);  // 45 minutes later the timer reminds
    frame();
    frame();
    EXPECT_EQ(game.notifications(), (std::vector<std::string>{"Reminder: time for a break", "Reminder: every 45 min",
                                                              "Reminder: time for a break"}));
    std::wstring const reminder_settings = L"mods\\zarvo-reminder\\settings.toml";
    std::string const saved =
        "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
        "[mod]\nenabled = \"true\"\ninterval_min = \"45\"\n";
    // Written off the frame: read again until it is there, for at most 5 s.
    for (int i = 0; i < 500 && reminder.game_file(reminder_settings) != saved; ++i) Sleep(10);
    EXPECT_EQ(reminder.game_file(reminder_settings), saved);
    EXPECT_EQ(velmora.unload(), 0);
    EXPECT_EQ(reminder.unload(), 0);

    auto mine = reminder.log_lines(L"mods\\zarvo-reminder.log");
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine[0], "Zarvo 0.2.24 running zarvo-reminder 1.0.0 (mod 2 of 2); game timestamp 0x6af783d4");
    EXPECT_EQ(with_prefix(mine, "mod: "),
              (std::vector<std::string>{
                  "mod: zarvo-reminder 1.0.0 by Zarvo examples: Reminds you to take a break every few minutes of play"}));
    EXPECT_EQ(with_prefix(mine, "action "), (std::vector<std::string>{
                                                "action `menu` on F10",
                                                "action `remind_now` on Ctrl+F8",
                                                "action `toggle_reminders` (unbound)",
                                                "action `longer_interval` (unbound)",
                                            }));
    // Each reminder's event came back through the bus: the hotkey's at the
    // next frame, the timer's in its own.
    EXPECT_EQ(with_prefix(mine, "reminder: "), (std::vector<std::string>{
                                                   "reminder: every 30 min, on",
                                                   "reminder: break reminder 1 after 30 min",
                                                   "reminder: heard `break_reminder` from zarvo-reminder: reminder 1 after 30 min",
                                                   "reminder: break reminder 2 after 45 min",
                                                   "reminder: heard `break_reminder` from zarvo-reminder: reminder 2 after 45 min",
                                                   "reminder: 2 reminder(s) shown",
                                               }));
    EXPECT_EQ(with_prefix(mine, "bus: at ").size(), 1u);
    EXPECT_TRUE(with_prefix(mine, "event ").empty());
    auto theirs = reminder.log_lines(L"mods\\zarvo-velmora.log");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(theirs[0], "Zarvo 0.2.24 running zarvo-velmora 0.1.2 (mod 1 of 2); game timestamp 0x6af783d4");
    EXPECT_EQ(with_prefix(theirs, "velmora v0.1.2: loaded 0 track(s)").size(), 1u);
    EXPECT_TRUE(with_prefix(theirs, "reminder").empty());
    EXPECT_TRUE(game.violations().empty());
}

// One zarvo.toml for both mods: its [mod] reaches each of them; a mod's own
// settings.toml reaches that mod alone.
TEST_F(ExampleBesideShipped, ZarvoTomlsModSectionReachesBothModsAndASettingsTomlOnlyItsOwn) {
    CreateDirectoryW((reminder.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((reminder.game_folder() + L"mods\\zarvo-velmora").c_str(), nullptr);
    reminder.write_game_file(L"zarvo.toml", "[mod]\nenabled = false\n");
    reminder.write_game_file(L"mods\\zarvo-velmora\\settings.toml", "[mod]\nenabled = true\n");
    frame();
    game.spawn_player();
    frame();
    frame();
    EXPECT_EQ(with_prefix(reminder.log_lines(L"mods\\zarvo-reminder.log"), "reminder: every"),
              std::vector<std::string>{"reminder: every 30 min, off"});
    EXPECT_EQ(velmora.queue("toggle_chase_ost"), 0);
    frame();
    EXPECT_EQ(game.notifications(), std::vector<std::string>{"Velmora: OFF"});  // it was on
    EXPECT_EQ(velmora.unload(), 0);
    EXPECT_EQ(reminder.unload(), 0);
}

// Two mods' menus in one game: F10 opens the first mod's menu only, Enter
// changes that mod alone, and the second mod's menu, given F11 in its own
// settings.toml, opens on F11 once the first has closed; while it is open F10
// opens nothing.
class TwoModsMenus : public ExampleBesideShipped {
protected:
    void tap(uint8_t vk) {
        game.press_key(vk);
        frame();
        game.release_key(vk);
        for (int i = 0; i < 4; ++i) frame();
        for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
        frame();
    }
    std::vector<std::string> menu_lines(wchar_t const* log) const {
        return with_prefix(reminder.log_lines(log), "menu: ");
    }
    zarvo::sim::MovieStore store{game};
};

TEST_F(TwoModsMenus, OneMenuAtATimeAndEachModsOwnSettingsReachItsMenu) {
    CreateDirectoryW((reminder.game_folder() + L"mods").c_str(), nullptr);
    CreateDirectoryW((reminder.game_folder() + L"mods\\zarvo-reminder").c_str(), nullptr);
    reminder.write_game_file(L"mods\\zarvo-reminder\\settings.toml", "[keys]\nmenu = F11\n");
    frame();
    game.spawn_player();
    frame();
    frame();
    wchar_t const* velmora_log = L"mods\\zarvo-velmora.log";
    wchar_t const* reminder_log = L"mods\\zarvo-reminder.log";
    EXPECT_EQ(with_prefix(reminder.log_lines(reminder_log), "action `menu`"),
              std::vector<std::string>{"action `menu` on F11"});

    tap(0x79);  // F10: the soundtrack's menu
    tap(0x0D);  // Enter on its status row
    EXPECT_EQ(game.notifications(),
              std::vector<std::string>{"Velmora v0.1.2: 0 track(s) in <game>\\mods\\zarvo-velmora\\tracks"});
    EXPECT_TRUE(menu_lines(reminder_log).empty());
    tap(0x7A);  // F11 while the soundtrack's menu is open: nothing
    EXPECT_TRUE(menu_lines(reminder_log).empty());
    game.press_key(0x11);  // and the reminder's Ctrl+F8 reminds of nothing
    tap(0x77);
    game.release_key(0x11);
    frame();
    tap(0x79);  // F10 closes it
    for (int i = 0; i < 25; ++i) frame();  // past its 350 ms

    tap(0x7A);  // F11: the reminder's menu
    EXPECT_EQ(menu_lines(reminder_log), (std::vector<std::string>{"menu: movie loaded", "menu: on screen", "menu: shown"}));
    size_t velmora_menu_lines = menu_lines(velmora_log).size();
    tap(0x79);  // F10 while it is open: the soundtrack's menu stays shut
    tap(0x0D);  // Enter: the reminder's first row, Reminders, goes off
    EXPECT_EQ(menu_lines(velmora_log).size(), velmora_menu_lines);
    EXPECT_EQ(game.notifications(),
              (std::vector<std::string>{"Velmora v0.1.2: 0 track(s) in <game>\\mods\\zarvo-velmora\\tracks",
                                        "Reminder: OFF"}));
    // Its own key stays in its own file through the save.
    EXPECT_EQ(reminder.game_file(L"mods\\zarvo-reminder\\settings.toml"),
              "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
              "[keys]\nmenu = \"F11\"\n\n[mod]\nenabled = \"false\"\ninterval_min = \"30\"\n");
    EXPECT_FALSE(reminder.has_game_file(L"mods\\zarvo-velmora\\settings.toml"));
    EXPECT_EQ(velmora.unload(), 0);
    EXPECT_EQ(reminder.unload(), 0);
    EXPECT_TRUE(game.violations().empty());
}

// The example alone: its settings from zarvo.toml (a bad one warned about),
// its menu page drawn and changed with the keyboard.
TEST(ExampleMod, ReadsItsSettingsAndItsMenuPageChangesThem) {
    ModuleCopy copy({}, Route::Mapped, L"..\\example\\zarvo_reminder.dll");
    zarvo::sim::SimulatedGame game;
    zarvo::sim::MovieStore store{game};
    game.install(*copy.link());
    // The bad value for `enabled` is ignored and the default stays, which is why the log later
    // says "every 10 min, on".
    copy.write_game_file(L"zarvo.toml", "[mod]\ninterval_min = 10\nenabled = maybe\n");
    // The mod's own folder is made on the first save; the mods folder must be there.
    CreateDirectoryW((copy.game_folder() + L"mods").c_str(), nullptr);
    auto frame = [&] {
        copy.call_hook();
        copy.host().advance_micros(16'000);
    };
    // Holds the key for one frame, then runs four more after the release, 64 ms on the host's
    // clock, so the next tap counts as a new press.
    auto tap = [&](uint8_t vk) {
        game.press_key(vk);
        frame();
        game.release_key(vk);
        for (int i = 0; i < 4; ++i) frame();  // past the bounce window
    };
    // Returns the row text, the fourth of six arguments. Any other shape gives "(no rows)", so the
    // comparison fails with a readable text instead of an access past the end.
    auto rows = [&] {
        auto args = take_one_set(store);
        auto const* text = args.size() == 6 ? std::get_if<std::string>(&args[3]) : nullptr;
        return text ? *text : std::string("(no rows)");
    };
    frame();
    game.spawn_player();
    frame();
    frame();
    tap(0x79);  // F10
    // The menu's rows are expected only once its scene counts as loaded, so this comes before the
    // frame whose call is read.
    for (auto const& scene : store.scenes()) store.set_loaded(scene.id);
    frame();
    EXPECT_EQ(rows(), "1\tReminders\t\na\tInterval\t10 min\na\tRemind Me Now\t");
    tap(0x28);  // Down to Interval
    // Drops the calls caused by moving the selection, so that `rows()` reads the one caused by
    // Enter.
    take_root_calls(store);
    tap(0x0D);  // Enter: the next step
    EXPECT_EQ(rows(), "1\tReminders\t\na\tInterval\t15 min\na\tRemind Me Now\t");
    tap(0x26);  // Up to Reminders
    take_root_calls(store);
    tap(0x0D);  // Enter: off
    EXPECT_EQ(rows(), "0\tReminders\t\na\tInterval\t15 min\na\tRemind Me Now\t");
    EXPECT_EQ(game.notifications(), (std::vector<std::string>{"Reminder: every 15 min", "Reminder: OFF"}));
    // Here too both values are written, now with the reminders off and the interval one step up
    // from 10.
    EXPECT_EQ(copy.game_file(L"mods\\zarvo-reminder\\settings.toml"),
              "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n"
              "[mod]\nenabled = \"false\"\ninterval_min = \"15\"\n");
    auto lines = copy.log_lines();
    // The backtick in the prefix limits the match to warnings that name a setting and leaves out
    // the line about the configuration's sources.
    EXPECT_EQ(with_prefix(lines, "config: `"),
              (std::vector<std::string>{"config: `mod.enabled` = maybe is not true/false; ignored"}));
    // Still only the line from the start: the changes made in the menu show as notifications and
    // add no line with this prefix.
    EXPECT_EQ(with_prefix(lines, "reminder: "), (std::vector<std::string>{"reminder: every 10 min, on"}));
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_TRUE(game.violations().empty());
}

}  // namespace
