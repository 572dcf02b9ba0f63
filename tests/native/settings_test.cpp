/*
 * Checks how the configuration is put together from three texts in turn: the embedded one, the
 * bytes of zarvo.toml and the bytes of settings.toml. load_sources merges the first two into a
 * ConfigLoad, which holds the typed settings, the merged key table and the warnings.
 * load_saved_settings then adds the third to that same object, so it has to run second. The tests
 * pass their texts in as strings, except one that lets load_configuration find zarvo.toml in the
 * fake host's files. The last two give parsed text to a ModDefinition, which reports the [mod]
 * names that were never read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "config/settings.h"
#include "link/link.h"
#include "sys/files.h"
#include "shared/mod_definition.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

// Makes the present-file form of the loaders' argument: an empty string gives a file with no
// bytes, while a missing file is `none`. The loop goes by the string's length and the cast keeps
// the bit pattern, so the zero bytes of UTF-16 and bytes such as 0xFF arrive unchanged.
Optional<Vector<u8>> file_of(std::string const& text) {
    Vector<u8> bytes;
    for (char c : text) bytes.push(static_cast<u8>(c));
    return bytes;
}

// Copies the texts into strings of their own, so the result outlives the ConfigLoad. One test
// below relies on that and passes a temporary.
std::vector<std::string> warnings_of(ConfigLoad const& load) {
    std::vector<std::string> out;
    for (auto const& w : load.warnings) out.emplace_back(w.c_str());
    return out;
}

std::string get_text(Config const& config, StringView key) {
    Optional<StringView> value = get(config, key);
    return value ? std::string(value->data(), value->size()) : std::string("<none>");
}

class Settings : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so this runs before each body. The game folder
    // test calls install again to get the host it then fills.
    void SetUp() override { zarvo::testing::FakeHost::install(); }
};

// `none` means that there is no zarvo.toml, which is why zarvo_toml_read stays false. The values
// here are also those a default-built FrameworkSettings must have, as the table in the next test
// starts from one.
TEST_F(Settings, DefaultsWithoutAnySource) {
    ConfigLoad load = load_sources("", none);
    EXPECT_TRUE(load.settings.enabled);
    EXPECT_TRUE(load.settings.log_file);
    EXPECT_EQ(load.settings.model_wait_ms, 5000u);
    EXPECT_TRUE(load.settings.update);
    EXPECT_EQ(load.settings.profile_ms, 0u);
    EXPECT_FALSE(load.settings.profile_actions);
    EXPECT_FALSE(load.zarvo_toml_read);
    EXPECT_TRUE(load.warnings.is_empty());
}

// Each row is loaded as zarvo.toml with no embedded text. A value that is refused leaves the
// default in place and is not capped: 60000 is taken for model_wait_ms, but 60001 gives a warning
// and the default of 5000.
TEST_F(Settings, EachSettingTakesValidValuesAndWarnsOnOthers) {
    struct Case {
        std::string zarvo_toml;
        std::vector<std::string> warnings;
        FrameworkSettings expected;
    };
    // The untouched defaults, expected by the rows in which no setting gets a valid new value.
    FrameworkSettings d;
    // Applies a change to a default-built settings object and returns it, so a row names just the
    // fields that differ from the defaults.
    auto with = [](auto change) {
        FrameworkSettings s;
        change(s);
        return s;
    };
    // The last of two equal keys decides even when it is bad: 100 followed by `x` gives the
    // default, not 100. Numbers may be hexadecimal, so 0x10 is 16. `runtime` is accepted without a
    // warning, unlike `colour`. Section names are compared without case. An unknown section is
    // reported once however often it appears, and by its first part, so [other.x] is named
    // `[other]`, while [mod.audio] counts as part of the known [mod].
    Case cases[] = {
        {"[zarvo]\nmodel_wait_ms = 60000", {}, with([](auto& s) { s.model_wait_ms = 60000; })},
        {"[zarvo]\nmodel_wait_ms = 60001", {"bad value for `zarvo.model_wait_ms`: 60001"}, d},
        {"[zarvo]\nmodel_wait_ms = 100\nmodel_wait_ms = x", {"bad value for `zarvo.model_wait_ms`: x"}, d},
        {"[zarvo]\nlog_file = off\nupdate = no\nprofile_actions = yes\nprofile_ms = 0x10", {},
         with([](auto& s) { s.log_file = false, s.update = false, s.profile_actions = true, s.profile_ms = 16; })},
        {"[zarvo]\nenabled = maybe\nprofile_ms = -1",
         {"bad value for `zarvo.enabled`: maybe", "bad value for `zarvo.profile_ms`: -1"}, d},
        {"[zarvo]\nruntime = \"anything at all\"\ncolour = red", {"unknown setting `zarvo.colour`"}, d},
        {"[Zarvo]\nenabled = false", {}, with([](auto& s) { s.enabled = false; })},
        {"enabled = false", {}, with([](auto& s) { s.enabled = false; })},  // before any header: [zarvo]
        {"[mods]\na = 1\n[mods]\nb = 2\n[mod.audio]\nc = 3\n[keys]\nd = F5\n[other.x]\ne = 1",
         {"unknown section `[mods]` (known: [zarvo], [keys], [mod])",
          "unknown section `[other]` (known: [zarvo], [keys], [mod])"},
         d},
        {"[zarvo\nenabled = true", {"zarvo.toml line 1: "}, d},  // parse errors carry their source
    };
    for (auto const& c : cases) {
        ConfigLoad load = load_sources("", file_of(c.zarvo_toml));
        auto warnings = warnings_of(load);
        // Must be an ASSERT: the loop below uses one index for both lists, so unequal lengths
        // would read past the end of the shorter one.
        ASSERT_EQ(warnings.size(), c.warnings.size()) << c.zarvo_toml;
        for (size_t i = 0; i < warnings.size(); ++i) {
            // An expected text that ends in a space is just the start of the warning, for messages
            // whose wording after the line number does not matter here. rfind with position 0 can
            // match nowhere but at the front, so it gives 0 or npos. back() needs a character, so
            // an expected warning may not be empty.
            if (c.warnings[i].back() == ' ')
                EXPECT_EQ(warnings[i].rfind(c.warnings[i], 0), 0u) << warnings[i];
            else
                EXPECT_EQ(warnings[i], c.warnings[i]);
        }
        FrameworkSettings const& s = load.settings;
        // The fields are compared one at a time, so a field added to FrameworkSettings is not
        // checked until it gets a line here.
        EXPECT_EQ(s.enabled, c.expected.enabled) << c.zarvo_toml;
        EXPECT_EQ(s.log_file, c.expected.log_file) << c.zarvo_toml;
        EXPECT_EQ(s.model_wait_ms, c.expected.model_wait_ms) << c.zarvo_toml;
        EXPECT_EQ(s.update, c.expected.update) << c.zarvo_toml;
        EXPECT_EQ(s.profile_ms, c.expected.profile_ms) << c.zarvo_toml;
        EXPECT_EQ(s.profile_actions, c.expected.profile_actions) << c.zarvo_toml;
    }
}

// Both texts set the same two keys, and the file's values are kept. No warning tells of it, unlike
// a saved value that replaces one from zarvo.toml.
TEST_F(Settings, TheFileWinsOverTheEmbeddedText) {
    ConfigLoad load =
        load_sources("[zarvo]\nenabled = true\nprofile_ms = 100", file_of("[zarvo]\nenabled = false\nprofile_ms = 250"));
    EXPECT_FALSE(load.settings.enabled);
    EXPECT_EQ(load.settings.profile_ms, 250u);
    EXPECT_TRUE(load.warnings.is_empty());
    EXPECT_TRUE(load.zarvo_toml_read);
}

TEST_F(Settings, WarningsKeepTheOrderOfTheirSources) {
    ConfigLoad load = load_sources("[zarvo\nx", file_of("[zarvo]\nbogus = 1\n\"bad\n[extra]\nk = 1"));
    auto w = warnings_of(load);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].rfind("embedded config line 1: ", 0), 0u);
    EXPECT_EQ(w[1].rfind("embedded config line 2: ", 0), 0u);
    EXPECT_EQ(w[2].rfind("zarvo.toml line 3: ", 0), 0u);
    EXPECT_EQ(w[3], "unknown setting `zarvo.bogus`");
    EXPECT_EQ(w[4], "unknown section `[extra]` (known: [zarvo], [keys], [mod])");
}

// A single bad byte at the end drops the whole embedded text, so its `enabled = false` is lost and
// the default true stands. embedded_length still gives the full byte count.
TEST_F(Settings, EmbeddedTextThatIsNotUtf8CountsAsEmpty) {
    std::string text = "[zarvo]\nenabled = false\n\xFF";
    ConfigLoad load = load_sources(StringView(text.data(), text.size()), none);
    EXPECT_TRUE(load.settings.enabled);
    EXPECT_EQ(load.embedded_length, text.size());
    // In a file the same bytes are repaired instead.
    ConfigLoad from_file = load_sources("", file_of(text));
    // The setting survives because the bad byte stands on a line of its own after it.
    EXPECT_FALSE(from_file.settings.enabled);
}

// Three of the saved file's six entries are taken. `Volume = 9` stands before any header, so it
// counts as part of [zarvo] and is dropped with `enabled`; the one warning for that section covers
// both. [other] is dropped too.
TEST_F(Settings, SavedSettingsContributeOnlyModAndKeysSections) {
    ConfigLoad load = load_sources("[mod]\nvolume = 1", none);
    usize appended = load_saved_settings(
        load, file_of("Volume = 9\n[MOD]\nVolume = 5\n[mod.audio]\nfade = 3\n[keys]\nmenu = F9\n[zarvo]\nenabled = false\n[other]\nx = 1"));
    EXPECT_EQ(appended, 3u);
    // The saved 5 replaces the embedded 1 although the file writes `[MOD]` and `Volume`: names are
    // matched without case. No override is reported, as the old value did not come from
    // zarvo.toml.
    EXPECT_EQ(get_text(load.merged, "mod.volume"), "5");
    EXPECT_EQ(get_text(load.merged, "mod.audio.fade"), "3");
    EXPECT_EQ(get_text(load.merged, "keys.menu"), "F9");
    EXPECT_EQ(get_text(load.merged, "zarvo.volume"), "<none>");
    EXPECT_EQ(get_text(load.merged, "zarvo.enabled"), "<none>");
    EXPECT_TRUE(load.settings.enabled);
    auto w = warnings_of(load);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], "settings.toml: section `[zarvo]` ignored (only [mod...] and [keys] are read there)");
    EXPECT_EQ(w[1], "settings.toml: section `[other]` ignored (only [mod...] and [keys] are read there)");
}

// Passing `none` is no error: nothing is appended and no warning is added.
TEST_F(Settings, AMissingSettingsFileAddsNothing) {
    ConfigLoad load = load_sources("", none);
    EXPECT_EQ(load_saved_settings(load, none), 0u);
    EXPECT_TRUE(load.merged.entries.is_empty());
    EXPECT_TRUE(load.warnings.is_empty());
}

// Garbage lines among good ones: each source logs its first 20 warnings and
// one line with the count of the rest; the good values read are the same.
TEST_F(Settings, EachSourceKeepsTwentyWarningsAndCountsTheRest) {
    // Gives lines such as `junk 0`, which have no equals sign and so cause one parse warning each.
    auto garbage = [](int lines) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "junk " + std::to_string(i) + "\n";
        return text;
    };
    std::string embedded = garbage(25);
    // zarvo.toml gets 20 + 1,000 bad lines, so its twenty kept warnings are used up before `volume
    // = 3`. In settings.toml, `volume = 4` comes after 129,465 bad lines. Reaching the limit on
    // warnings must not end the reading of values, or the 4 expected below would not be found.
    ConfigLoad load = load_sources(StringView(embedded.data(), embedded.size()),
                                   file_of("[zarvo]\nprofile_ms = 7\n" + garbage(20) + "[mod]\nvolume = 3\n" + garbage(1000)));
    (void)load_saved_settings(load, file_of("[mod]\nshuffle = false\n" + garbage(129'465) + "[mod]\nvolume = 4\n"));
    EXPECT_EQ(load.settings.profile_ms, 7u);
    EXPECT_EQ(get_text(load.merged, "mod.volume"), "4");
    EXPECT_EQ(get_text(load.merged, "mod.shuffle"), "false");
    EXPECT_EQ(load.saved_settings_read, 2u);

    auto w = warnings_of(load);
    // Three sources with 20 kept warnings and one count line each make 63.
    ASSERT_EQ(w.size(), 3u * 21u);
    struct Group {
        size_t first;
        std::string prefix, count_line;
    };
    // The counts are the warnings less the 20 kept: 25 - 20 = 5 and 1,020 - 20 = 1,000. For
    // settings.toml it is 129,465 bad lines plus one override, 129,466 - 20 = 129,446.
    Group groups[] = {
        {0, "embedded config line ", "5 more warning(s) from embedded config not logged"},
        {21, "zarvo.toml line ", "1000 more warning(s) from zarvo.toml not logged"},
        // The rest includes the line that settings.toml overrides zarvo.toml's `mod.volume`.
        {42, "settings.toml line ", "129446 more warning(s) from settings.toml not logged"},
    };
    for (auto const& g : groups) {
        for (size_t i = g.first; i < g.first + 20; ++i) EXPECT_EQ(w[i].rfind(g.prefix, 0), 0u) << w[i];
        EXPECT_EQ(w[g.first], g.prefix + (g.first == 0 ? "1" : "3") + ": expected `key = value`");
        EXPECT_EQ(w[g.first + 20], g.count_line);
    }
}

// Tests both sides of the limit: 20 warnings come without a count line, and the twenty-first turns
// into one.
TEST_F(Settings, TwentyWarningsOrFewerAreAllKept) {
    std::string text = "[zarvo]\n";
    for (int i = 0; i < 20; ++i) text += "unknown_" + std::to_string(i) + " = 1\n";
    ConfigLoad load = load_sources("", file_of(text));
    auto w = warnings_of(load);
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w.back(), "unknown setting `zarvo.unknown_19`");
    // Without zarvo.toml, [zarvo] warnings count with the embedded text.
    ConfigLoad embedded = load_sources(StringView(text.data(), text.size()) , none);
    EXPECT_EQ(warnings_of(embedded), w);
    text += "one_more = 1\n";
    auto over = warnings_of(load_sources(StringView(text.data(), text.size()), none));
    ASSERT_EQ(over.size(), 21u);
    EXPECT_EQ(over.back(), "1 more warning(s) from embedded config not logged");
}

// Puts the byte order mark in front and widens each character to two bytes: `A` becomes 41 00 in
// little-endian and 00 41 in big-endian order. This holds for ASCII input only. The braces matter:
// they list the two characters of the new string, zero byte included, where parentheses would mean
// a count and a fill character.
std::string utf16(std::string const& ascii, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

// Notepad's "Unicode" and "UTF-8 with BOM": the settings count, and the
// conversion is said once; settings.toml the same.
TEST_F(Settings, FilesWithAByteOrderMarkAreReadAsTheirText) {
    std::string const text = "[zarvo]\nprofile_ms = 250\n[mod]\nvolume = 7\n";
    struct Case {
        char const* what;
        std::string bytes;
        std::vector<std::string> warnings;
    } const cases[] = {
        {"UTF-16 little-endian", utf16(text, true), {"zarvo.toml is UTF-16 (little-endian); read it converted to UTF-8"}},
        {"UTF-16 big-endian", utf16(text, false), {"zarvo.toml is UTF-16 (big-endian); read it converted to UTF-8"}},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, {}},
        // An old Mac editor's line ends, the first line a comment that would
        // otherwise take the whole file.
        {"lines ended by a carriage return alone",
         "# mine\r[zarvo]\rprofile_ms = 250\r[mod]\rvolume = 7\r",
         {"zarvo.toml ends its lines with a carriage return alone; read each as a line end"}},
        {"UTF-16 with lines ended by a carriage return alone",
         utf16("[zarvo]\rprofile_ms = 250\r[mod]\rvolume = 7\r", true),
         {"zarvo.toml is UTF-16 (little-endian); read it converted to UTF-8",
          "zarvo.toml ends its lines with a carriage return alone; read each as a line end"}},
        {"CR LF line ends", "[zarvo]\r\nprofile_ms = 250\r\n[mod]\r\nvolume = 7\r\n", {}},
    };
    // Each form must give the same two values, one seen through the typed settings and one through
    // the merged table. The warnings are compared as a whole list, so a UTF-8 mark and CR LF line
    // ends must pass without any.
    for (Case const& c : cases) {
        ConfigLoad load = load_sources("", file_of(c.bytes));
        EXPECT_EQ(load.settings.profile_ms, 250u) << c.what;
        EXPECT_EQ(get_text(load.merged, "mod.volume"), "7") << c.what;
        EXPECT_EQ(warnings_of(load), c.warnings) << c.what;
    }
    ConfigLoad load = load_sources("", none);
    EXPECT_EQ(load_saved_settings(load, file_of(utf16("[mod]\nvolume = \"9\"\n", true))), 1u);
    EXPECT_EQ(get_text(load.merged, "mod.volume"), "9");
    EXPECT_EQ(warnings_of(load),
              std::vector<std::string>{"settings.toml is UTF-16 (little-endian); read it converted to UTF-8"});
    // A converted file still counts as read whole, since the conversion loses no setting.
    EXPECT_FALSE(load.saved_settings_partial);
}

// zarvo.toml past its 64 KiB read limit: the lines before the cut count,
// and the log says why the rest does not.
TEST_F(Settings, AZarvoTomlCutAtItsReadLimitIsReadToItsLastWholeLine) {
    // The text stops in the middle of `false`, as a cut at a byte limit may. The third argument of
    // load_sources says that the file was cut, so the unfinished line is dropped and not read as
    // the value `fal`.
    std::string const file = "[zarvo]\nprofile_ms = 250\n[mod]\nvolume = 7\nshuffle = fal";
    ConfigLoad load = load_sources("", file_of(file), true);
    EXPECT_EQ(load.settings.profile_ms, 250u);
    EXPECT_EQ(get_text(load.merged, "mod.volume"), "7");
    EXPECT_FALSE(get(load.merged, "mod.shuffle").has_value());
    EXPECT_EQ(warnings_of(load),
              std::vector<std::string>{"zarvo.toml: over the 64 KiB read limit; only the lines before it are read"});
}

// The same from the game folder: the read goes one byte past the limit to
// know the file goes on.
TEST_F(Settings, TheGameFoldersZarvoTomlPastItsLimitIsSaidToBeCut) {
    auto& host = zarvo::testing::FakeHost::install();
    host.install_game_file_imports();
    // load_configuration takes the game folder from this path, so zarvo.toml is placed beside the
    // executable in `G`.
    host.executable_path = u"G\\game.exe";
    host.add_folder("G");
    mark_link_active();
    std::string padding;
    while (padding.size() < kConfigFileLimit - 40) padding += "# a comment line to fill the file\n";
    // The header and the volume line take 17 bytes, so at most limit - 18 bytes of padding keep
    // the first file below the limit. At 64 KiB the padding is 1,927 lines of 34 bytes, 65,518 in
    // all, which makes that file 65,535 bytes long. The second adds a 16-byte shuffle line that
    // starts before the limit and ends after it, so that line is lost.
    for (auto [what, file, cut] : {std::tuple{"just under the limit", "[mod]\nvolume = 7\n" + padding.substr(0, kConfigFileLimit - 18), false},
                                   std::tuple{"one byte past it", "[mod]\nvolume = 7\n" + padding + "shuffle = false\n", true}}) {
        host.files["G\\zarvo.toml"] = {file, false};
        ConfigLoad load = load_configuration();
        EXPECT_EQ(get_text(load.merged, "mod.volume"), "7") << what;
        EXPECT_FALSE(get(load.merged, "mod.shuffle").has_value()) << what;
        // Looks for this one message among the warnings, so others from load_configuration do not
        // disturb the test.
        bool said = false;
        for (String const& w : load.warnings)
            said = said || w.view() == "zarvo.toml: over the 64 KiB read limit; only the lines before it are read";
        EXPECT_EQ(said, cut) << what << " (" << file.size() << " bytes)";
    }
}

// The saved file wins over zarvo.toml: each key it takes over is named, and
// every value can say which file it came from.
TEST_F(Settings, ASavedValueOverATomlValueIsReportedAndEachValueKnowsItsFile) {
    // volume: the same value in both files, the later of zarvo.toml's two.
    ConfigLoad load = load_sources(
        "[mod]\nvolume = 1\ntoasts = true\n",
        file_of("[mod]\nmusic_folder = 'D:\\Chase'\nvolume = 3\nvolume = 2\n[keys]\nmenu = F9\n"));
    // The folder and the menu key differ from zarvo.toml's and are reported. `volume` is not,
    // since the saved 2 equals the value zarvo.toml ends up with, and neither is `shuffle`, which
    // zarvo.toml does not set.
    load_saved_settings(
        load, file_of("[mod]\nmusic_folder = \"E:\\\\Old\"\nshuffle = \"false\"\nvolume = \"2\"\n[keys]\nmenu = \"F8\"\n"));
    EXPECT_EQ(warnings_of(load), (std::vector<std::string>{"`mod.music_folder` from settings.toml overrides zarvo.toml",
                                                           "`keys.menu` from settings.toml overrides zarvo.toml"}));
    // The source is that of the last text to give the key, even when the value stayed the same, as
    // with `mod.volume`. `toasts` appears in the embedded text alone, and `heat_tiers` in none of
    // the three.
    struct Case {
        char const* key;
        char const* source;
    } const cases[] = {{"mod.toasts", "embedded config"}, {"mod.volume", "settings.toml"},
                       {"mod.music_folder", "settings.toml"}, {"MOD.Shuffle", "settings.toml"},
                       {"keys.menu", "settings.toml"}, {"mod.heat_tiers", "<none>"}};
    for (Case const& c : cases) {
        Optional<StringView> source = source_of(load, StringView(c.key, std::strlen(c.key)));
        EXPECT_EQ(source ? std::string(source->data(), source->size()) : std::string("<none>"), c.source) << c.key;
    }
}

// What the next save would drop makes the file partial: it is kept first.
TEST_F(Settings, ASavedFileNotReadWholeIsMarkedPartial) {
    // `cut` is handed to load_saved_settings, and `partial` is the flag expected afterwards. A
    // comment line does not make a file partial. The 0xE9 byte does: in UTF-8 it would have to be
    // followed by two continuation bytes, and a quote follows here.
    struct Case {
        char const* what;
        std::string file;
        bool cut;
        bool partial;
    } const cases[] = {
        {"read whole", "[mod]\nvolume = \"5\"\n# a comment\n", false, false},
        {"an unparsed line", "[mod]\nvolume = \"5\"\nbroken line\n", false, true},
        {"an ignored section", "[mod]\nvolume = \"5\"\n[zarvo]\nenabled = false\n", false, true},
        {"bytes that are not UTF-8", "[mod]\nname = \"Jos\xe9\"\n", false, true},
        {"cut at the read limit", "[mod]\nvolume = \"5\"\n", true, true},
    };
    for (Case const& c : cases) {
        // A new ConfigLoad for each row keeps the flag of one row from reaching the next.
        ConfigLoad load = load_sources("", none);
        load_saved_settings(load, file_of(c.file), c.cut);
        EXPECT_EQ(load.saved_settings_partial, c.partial) << c.what;
    }
}

// A file cut at the read limit is read up to its last whole line, and the
// warning names the limit, not the line the cut fell in.
TEST_F(Settings, AFileCutAtTheReadLimitIsReadToItsLastWholeLine) {
    std::string const file = "[mod]\nvolume = \"5\"\n[keys";
    auto lines = [](Vector<String> const& warnings) {
        std::vector<std::string> out;
        for (String const& w : warnings) out.emplace_back(w.c_str());
        return out;
    };
    ConfigLoad whole = load_sources("", none);
    EXPECT_EQ(load_saved_settings(whole, file_of(file), false), 1u);
    EXPECT_EQ(lines(whole.warnings), (std::vector<std::string>{"settings.toml line 3: section header without `]`"}));

    ConfigLoad cut = load_sources("", none);
    EXPECT_EQ(load_saved_settings(cut, file_of(file), true), 1u);
    EXPECT_EQ(lines(cut.warnings),
              (std::vector<std::string>{"settings.toml: over the 16 MiB read limit; only the lines before it are read"}));
    EXPECT_TRUE(cut.saved_settings_partial);
    Optional<StringView> volume = get(cut.merged, "mod.volume");
    ASSERT_TRUE(volume.has_value());
    EXPECT_EQ(std::string(volume->data(), volume->size()), "5");
}

// [mod] belongs to the one mod that runs: a name it never read is said,
// with the closest one it did read; with two mods the section is shared.
TEST_F(Settings, UnknownModSettingsAreSaidWithTheClosestKnownName) {
    std::string const text = "[mod]\nshufle = false\nVolume = 5\nextra_thing = 1\nvolum = 2\n[mod.audio]\ngain = 1\n";
    // Builds a new ModDefinition for each call, because the definition remembers which names were
    // read and judges the others by them. `Volume` counts as read through `volume`, and `gain`
    // through `audio.gain`, so three names are left over.
    auto warnings = [&text](u16 mod_count, bool reads) {
        ModDefinition definition(parse_config(StringView(text.data(), text.size())));
        if (reads) {
            (void)definition.read_flag("shuffle");
            (void)definition.read_number("volume");
            (void)definition.read_text("audio.gain");
        }
        Vector<String> out;
        definition.warn_unknown_settings(mod_count, out);
        std::vector<std::string> lines;
        for (String const& w : out) lines.emplace_back(w.c_str());
        return lines;
    };
    // The strays keep the order of the text. `extra_thing` is close to none of the names read, so
    // it gets no suggestion.
    EXPECT_EQ(warnings(1, true), (std::vector<std::string>{"unknown setting `mod.shufle` (did you mean `mod.shuffle`?)",
                                                           "unknown setting `mod.extra_thing`",
                                                           "unknown setting `mod.volum` (did you mean `mod.volume`?)"}));
    EXPECT_EQ(warnings(0, true).size(), 3u);  // 0 counts as one mod
    EXPECT_TRUE(warnings(2, true).empty());
    EXPECT_TRUE(warnings(1, false).empty());  // a mod that reads its settings later
}

// Past the warnings that will be logged, a stray setting is counted, not
// written out: the kept ones are those the uncapped call gives first.
TEST_F(Settings, UnknownModSettingsPastTheKeptOnesAreOnlyCounted) {
    std::string text = "[mod]\nvolume = 1\n";
    for (int i = 0; i < 30; ++i) text += "volum" + std::to_string(i) + " = 2\n";
    ModDefinition definition(parse_config(StringView(text.data(), text.size())));
    (void)definition.read_number("volume");
    Vector<String> all;
    definition.warn_unknown_settings(1, all);
    ASSERT_EQ(all.size(), 30u);
    Vector<String> capped;
    capped.push(String("an earlier warning"));
    usize dropped = 0;
    // The third argument limits the length of the whole list, not the number of new warnings. One
    // entry is already there, so 1 + 20 leaves room for twenty of the thirty strays, and the other
    // ten go into `dropped`.
    definition.warn_unknown_settings(1, capped, 1 + 20, &dropped);
    ASSERT_EQ(capped.size(), 21u);
    EXPECT_EQ(dropped, 10u);
    // Shifted by one for the earlier warning at the front of the capped list.
    for (usize i = 0; i < 20; ++i) EXPECT_EQ(capped[i + 1].view(), all[i].view()) << i;
    EXPECT_EQ(all[0].view(), "unknown setting `mod.volum0` (did you mean `mod.volume`?)");
}

}  // namespace
