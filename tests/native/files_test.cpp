/*
 * Runs the mod file functions against a fake Windows host kept in memory and checks what is left
 * in its file table. A save writes a temporary file beside the target and moves it over the
 * target; when that way is closed it writes a copy ending in .new and then the target in place.
 * Tests close off steps by locking the target, failing or shortening a numbered call, or ending
 * the save at a numbered change. They then look at the target, the leftovers and the returned
 * error. Host state drives everything, so faults must be set after SetUp and before the save.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/link.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

// Loops that need a clean host for each case call SetUp again by hand, so it has to stay callable
// many times within one test.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        host->install_game_file_imports();
        // Makes creating a file inside a missing folder fail. The slashed name test depends on it:
        // without this, d/e.txt would be written and no error would come back.
        host->require_parent_folders = true;
        // The game folder is cut from this path, giving G\, so a save for mod p lands under
        // G\mods\p. The paths spelled out in the tests follow from it.
        host->executable_path = u"G\\game.exe";
        host->add_folder("G");
        host->add_folder("G\\mods");
        mark_link_active();
    }
    // Asks for the game folder anew on each call, so a test can change executable_path and see the
    // effect at once. The wide string is kept in a local because c_str() points into it during the
    // conversion.
    std::string folder() {
        WideString f = game_folder();
        return zarvo::testing::to_utf8(f.c_str());
    }
    // Borrowed from FakeHost::install(), not owned, and assigned again by each SetUp.
    FakeHost* host = nullptr;
};

TEST_F(Files, TheGameFolderEndsAtTheLastSeparatorOfAPathThatFits) {
    struct Case {
        std::u16string exe;
        std::string folder;
    };
    // An empty result covers two situations: a path without a separator, and one too long to be
    // trusted. The long cases count the three units of the drive prefix, so 3 + 516 letters make
    // 519 and 3 + 517 make 520. The cut path still holds a separator after the drive, yet must not
    // yield C:\.
    Case cases[] = {
        {u"C:\\Games\\Game\\game.exe", "C:\\Games\\Game\\"},
        {u"C:/Games/game.exe", "C:/Games/"},
        {u"game.exe", ""},
        {u"", ""},
        {u"C:\\" + std::u16string(519 - 3, u'a'), "C:\\"},  // 519 units: fits
        {u"C:\\" + std::u16string(520 - 3, u'a'), ""},      // 520: cut, so unusable
    };
    for (auto const& c : cases) {
        host->executable_path = c.exe;
        EXPECT_EQ(folder(), c.folder) << c.exe.size();
    }
}

TEST_F(Files, PathsUnderTheFolderKeepTheirSeparators) {
    // The base already ends in a separator, and the expected text shows the relative part appended
    // as it is: no separator added, no slash turned into a backslash.
    WideString base = to_utf16("C:\\G\\");
    EXPECT_EQ(zarvo::testing::to_utf8(path_under(base, "mods/x\\y.txt").c_str()), "C:\\G\\mods/x\\y.txt");
}

TEST_F(Files, ReadsStopAtTheLimit) {
    host->files["G\\zarvo.toml"] = {std::string(70'000, 'k'), false};
    // A file over the limit is not an error: the read returns its first 65,536 of 70,000 bytes. A
    // missing file gives no value at all, which keeps it distinct from an empty one.
    auto bytes = read_file(to_utf16("G\\zarvo.toml").c_str(), kConfigFileLimit);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 65'536u);
    host->files["G\\small"] = {"abc", false};
    EXPECT_EQ(read_file(to_utf16("G\\small").c_str(), kConfigFileLimit)->size(), 3u);
    EXPECT_FALSE(read_file(to_utf16("G\\missing").c_str(), kConfigFileLimit).has_value());
}

TEST_F(Files, FolderTestsAndCreation) {
    EXPECT_TRUE(is_folder(to_utf16("G\\mods").c_str()));
    host->files["G\\file"] = {"x", false};
    EXPECT_TRUE(file_exists(to_utf16("G\\file").c_str()));
    // The path exists but is a file, so is_folder has to look at the kind of entry and not just at
    // its presence.
    EXPECT_FALSE(is_folder(to_utf16("G\\file").c_str()));
    EXPECT_TRUE(ensure_folder(to_utf16("G\\mods\\new").c_str()));
    EXPECT_TRUE(is_folder(to_utf16("G\\mods\\new").c_str()));
    EXPECT_FALSE(ensure_folder(to_utf16("G\\a\\b").c_str()));  // only the last level is created
}

TEST_F(Files, WritesReplaceTheTargetThroughATemporaryFile) {
    ASSERT_FALSE(write_mod_file("zarvo-velmora", "settings.toml", "new").is_error());
    EXPECT_EQ(host->file("G\\mods\\zarvo-velmora\\settings.toml"), "new");
    EXPECT_FALSE(host->has_file("G\\mods\\zarvo-velmora\\settings.toml.tmp"));
    // The last file created is the temporary one, which shows that the target got its text from
    // the move and was not opened for writing afterwards.
    EXPECT_EQ(host->created_paths.back(), "G\\mods\\zarvo-velmora\\settings.toml.tmp");
    // Empty text is a valid save: the target must remain as an empty file, not be deleted or keep
    // the earlier text.
    ASSERT_FALSE(write_mod_file("zarvo-velmora", "settings.toml", "").is_error());
    EXPECT_TRUE(host->has_file("G\\mods\\zarvo-velmora\\settings.toml"));
    EXPECT_EQ(host->file("G\\mods\\zarvo-velmora\\settings.toml"), "");
}

TEST_F(Files, ALockedTargetIsWrittenInPlace) {
    host->add_folder("G\\mods\\p");
    host->files["G\\mods\\p\\store.txt"] = {"old", false};
    // A locked target refuses to be replaced by the move but still accepts a direct write, so this
    // save must take the in-place way and clear its temporary file.
    host->locked_targets.push_back("G\\mods\\p\\store.txt");
    ASSERT_FALSE(write_mod_file("p", "store.txt", "fresh").is_error());
    EXPECT_EQ(host->file("G\\mods\\p\\store.txt"), "fresh");
    EXPECT_FALSE(host->has_file("G\\mods\\p\\store.txt.tmp"));
}

TEST_F(Files, BackslashedNamesGetTheirFoldersSlashedOnesDoNot) {
    // Folders are made level by level at each backslash, first a, then a\b. A forward slash does
    // not count as a level, so d below is not created and the file cannot be opened.
    ASSERT_FALSE(write_mod_file("p", "a\\b\\c.txt", "x").is_error());
    EXPECT_TRUE(host->files["G\\mods\\p\\a"].folder);
    EXPECT_TRUE(host->files["G\\mods\\p\\a\\b"].folder);
    EXPECT_EQ(host->file("G\\mods\\p\\a\\b\\c.txt"), "x");

    auto slashed = write_mod_file("p", "d/e.txt", "y");
    EXPECT_FALSE(host->has_file("G\\mods\\p\\d"));
    ASSERT_TRUE(slashed.is_error());  // this fake, like Windows, needs the folder to exist
    EXPECT_EQ(std::string(slashed.error().to_string().c_str()), "file error: can't write the file");
}

TEST_F(Files, WriteFailuresNameWhatFailed) {
    struct Case {
        char const* what;
        void (*arrange)(FakeHost&);
        StringView relative;
        std::string error;
    };
    Case cases[] = {
        {"a file where the mods folder would go",
         [](FakeHost& h) {
             h.files["G\\mods"] = {"", false};
         },
         "x.txt", "file error: can't create the mod's folder"},
        {"the mods folder cannot be made",
         [](FakeHost& h) {
             h.files.erase("G\\mods");
             // Call numbers start at 0, so this fails the first folder creation, the one for the
             // missing mods folder.
             h.failing_calls.insert({"CreateDirectoryW", 0});
         },
         "x.txt", "file error: can't create the mod's folder"},
        {"a file in the way of a subfolder",
         [](FakeHost& h) {
             h.add_folder("G\\mods\\p");
             h.files["G\\mods\\p\\sub"] = {"", false};
         },
         "sub\\x.txt", "file error: can't create a folder in the mod's folder"},
        {"writes fail", [](FakeHost& h) { h.fail_writes = true; }, "x.txt", "file error: can't write the file"},
    };
    for (auto const& c : cases) {
        // Starts over with a fresh host, since an arrangement such as fail_writes or the erased
        // mods folder would otherwise carry into the next case.
        SetUp();
        c.arrange(*host);
        auto result = write_mod_file("p", c.relative, "data");
        ASSERT_TRUE(result.is_error()) << c.what;
        EXPECT_EQ(std::string(result.error().to_string().c_str()), c.error) << c.what;
    }
}

// Every file service failing at each of its calls in one save over an old
// file (and over none): the save either succeeds with the new text in place
// or fails with the old file exactly as it was; no temporary is left unless
// deleting it failed, and never a half-written file where there was none.
TEST_F(Files, ASaveThatFailsAnywhereLeavesTheOldFileWhole) {
    std::string const target = "G\\mods\\p\\settings.toml", temporary = target + ".tmp";
    std::string const old_text = "[mod]\nvolume = \"80\"\nshuffle = \"true\"\n", new_text = "[mod]\nvolume = \"5\"\n";
    struct Fault {
        std::string service;
        bool short_write;
        bool locked;  // the target refuses replacement, so the in-place write runs too
    };
    // Five services, each with the target free and locked, give 10 faults; the short write adds 2
    // more, for 12.
    std::vector<Fault> faults;
    for (std::string service : {"CreateFileW", "WriteFile", "MoveFileExW", "DeleteFileW", "CreateDirectoryW"})
        for (bool locked : {false, true}) faults.push_back({service, false, locked});
    for (bool locked : {false, true}) faults.push_back({"WriteFile", true, locked});
    int checked = 0;
    for (bool with_old : {true, false}) {
        for (auto const& fault : faults) {
            // Numbers 0 to 3 cover the longest run of writes: temporary, copy, target, and the old
            // bytes put back. A number the save never reaches injects nothing, and the save then
            // has to succeed with the new text.
            for (int call = 0; call < 4; ++call) {
                SCOPED_TRACE(fault.service + (fault.short_write ? " short" : "") + (fault.locked ? " locked" : "") +
                             " call " + std::to_string(call) + (with_old ? " over the old file" : " new file"));
                SetUp();
                // With the mod's folder already there, a failed save can only report the file
                // write error, which the check below expects for each fault.
                host->add_folder("G\\mods\\p");
                if (with_old) host->files[target] = {old_text, false};
                if (fault.locked) host->locked_targets.push_back(target);
                if (fault.short_write) host->short_write_calls.insert(call);
                else host->failing_calls.insert({fault.service, call});
                auto result = write_mod_file("p", "settings.toml", StringView(new_text.data(), new_text.size()));
                bool temporary_left = host->has_file(temporary);
                if (result.is_error()) {
                    EXPECT_EQ(std::string(result.error().to_string().c_str()), "file error: can't write the file");
                    if (with_old) EXPECT_EQ(host->file(target), old_text);
                    else EXPECT_FALSE(host->has_file(target));
                } else {
                    EXPECT_EQ(host->file(target), new_text);
                }
                if (temporary_left) EXPECT_EQ(fault.service, "DeleteFileW");
                ++checked;
            }
        }
    }
    // Two starting states, 12 faults and 4 call numbers make 96 saves; the count catches a loop
    // that was cut down by mistake.
    EXPECT_EQ(checked, 2 * 12 * 4);
}

TEST_F(Files, ASaveOnAFullDiskNeverTouchesTheOldFile) {
    struct Case {
        char const* what;
        void (*arrange)(FakeHost&);
    };
    Case cases[] = {
        {"every write fails", [](FakeHost& h) { h.fail_writes = true; }},
        {"every write is short", [](FakeHost& h) { h.short_writes = true; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host->add_folder("G\\mods\\p");
        host->files["G\\mods\\p\\s.toml"] = {std::string(127, 'k'), false};
        c.arrange(*host);
        EXPECT_TRUE(write_mod_file("p", "s.toml", "replacement text").is_error());
        EXPECT_EQ(host->file("G\\mods\\p\\s.toml"), std::string(127, 'k'));
        // Opened for reading at most: never created (and so cut) again.
        int target_creates = 0;
        for (auto const& path : host->created_paths) target_creates += path == "G\\mods\\p\\s.toml";
        EXPECT_LE(target_creates, 1);
        EXPECT_FALSE(host->has_file("G\\mods\\p\\s.toml.tmp"));
    }
}

TEST_F(Files, AFailedWriteInPlacePutsTheOldBytesBack) {
    host->add_folder("G\\mods\\p");
    host->files["G\\mods\\p\\s.toml"] = {"old text", false};
    host->locked_targets.push_back("G\\mods\\p\\s.toml");
    // Numbered from 0, so the third write, the one to the target, is cut short. The fourth is left
    // working because it restores the old bytes.
    host->short_write_calls.insert(2);  // the temporary file and the copy take the text, the target does not
    EXPECT_TRUE(write_mod_file("p", "s.toml", "new text!").is_error());
    EXPECT_EQ(host->file("G\\mods\\p\\s.toml"), "old text");
    EXPECT_EQ(host->call_counts["WriteFile"], 4);  // temporary, copy, target, the old bytes back
    EXPECT_FALSE(host->has_file("G\\mods\\p\\s.toml.new"));
}

// A temporary name that cannot be used (a folder, or a file another program
// holds, in its place) must not stop every later save of the file.
TEST_F(Files, ATemporaryFileThatCannotBeMadeFallsBackToTheInPlaceWrite) {
    for (bool with_old : {true, false}) {
        SCOPED_TRACE(with_old ? "over an old file" : "new file");
        SetUp();
        host->add_folder("G\\mods\\p");
        if (with_old) host->files["G\\mods\\p\\s.toml"] = {"old text", false};
        host->add_folder("G\\mods\\p\\s.toml.tmp");
        ASSERT_FALSE(write_mod_file("p", "s.toml", "new text").is_error());
        EXPECT_EQ(host->file("G\\mods\\p\\s.toml"), "new text");
        EXPECT_FALSE(host->has_file("G\\mods\\p\\s.toml.new"));

        // And when the in-place write fails too, the old bytes come back.
        host->add_folder("G\\mods\\p\\s.toml.tmp");
        // The next save has no usable temporary file, so its first write goes to the copy and its
        // second to the target. If n writes were made so far, the copy is number n and the target
        // n + 1. Reading the counter avoids fixing how many writes the first save took.
        host->short_write_calls.insert(host->call_counts["WriteFile"] + 1);  // after the copy's write
        EXPECT_TRUE(write_mod_file("p", "s.toml", "newer text").is_error());
        EXPECT_EQ(host->file("G\\mods\\p\\s.toml"), "new text");
    }
}

TEST_F(Files, ASaveCreatesTheModsFolderWhenTheGameFolderHasNone) {
    host->files.erase("G\\mods");
    ASSERT_FALSE(write_mod_file("p", "settings.toml", "x").is_error());
    EXPECT_TRUE(host->files["G\\mods"].folder);
    EXPECT_EQ(host->file("G\\mods\\p\\settings.toml"), "x");
}

// Its own test: import lookups are cached for the process.
TEST_F(Files, WithoutTheGameFileFunctionsFoldersAreUnavailable) {
    ZARVO_LINK.game_timestamp = 0x12345678;  // not the known build, and no game table
    // The folder does exist in the fake; without the import the answer falls back to false, and
    // the save then stops at its folder step before touching a file.
    EXPECT_FALSE(is_folder(to_utf16("G\\mods").c_str()));
    auto result = write_mod_file("p", "x.txt", "data");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(std::string(result.error().to_string().c_str()), "file error: can't create the mod's folder");
}

}  // namespace

// The process ending at any instant of a save, whichever way the save goes:
// what the next start reads is the old text or the new one, never a part.
TEST_F(Files, ASaveCutShortAtAnyInstantLeavesTheOldTextOrTheNew) {
    std::string const target = "G\\mods\\p\\store.txt";
    std::string const old_text = "# Zarvo store 1\na\t1\nb\t2\n";
    // The new text starts with the old one, as a store does after a new key.
    std::string const new_text = old_text + "c\t" + std::string(300, 'x') + "\n";
    struct Way {
        char const* what;
        void (*arrange)(FakeHost&, std::string const&);
    };
    Way const ways[] = {
        {"replaced", [](FakeHost&, std::string const&) {}},
        {"the replace refused", [](FakeHost& h, std::string const& t) { h.locked_targets.push_back(t); }},
        {"no temporary file", [](FakeHost& h, std::string const& t) { h.add_folder(t + ".tmp"); }},
    };
    int crashes = 0;
    for (Way const& way : ways) {
        for (bool with_old : {true, false}) {
            // How many bytes of the interrupted write reach the file: none, a few, or 29. The old
            // text is 24 bytes and the new one begins with it, so 29 leaves the whole old text
            // plus a torn piece of the new line, a state that must not be read as either version.
            for (size_t keeps : {size_t(0), size_t(10), old_text.size() + 5}) {
                // Has no upper bound: it moves the crash one change later each time and ends at
                // the first number the save does not reach. That last run is a complete save, so
                // it must read back the new text.
                for (int crash = 0;; ++crash) {
                    SCOPED_TRACE(std::string(way.what) + (with_old ? ", over the old text" : ", no file") +
                                 ", crash at change " + std::to_string(crash) + " keeping " + std::to_string(keeps));
                    SetUp();
                    host->add_folder("G\\mods\\p");
                    if (with_old) host->files[target] = {old_text, false};
                    way.arrange(*host, target);
                    host->crash_at_change = crash;
                    host->crash_write_keeps = keeps;
                    (void)write_mod_file("p", "store.txt", StringView(new_text.data(), new_text.size()));
                    // Changes are numbered from 0, so change number crash was reached only if the
                    // count went past it.
                    bool crashed = host->changes > crash;
                    host->crash_at_change = -1;  // the next start
                    host->locked_targets.clear();
                    Optional<Vector<u8>> read = read_mod_file("p", "store.txt");
                    std::string got = read ? std::string(reinterpret_cast<char const*>(read->data()), read->size())
                                           : std::string("<none>");
                    // An empty result is accepted only when there was no old file. Over an old
                    // file it would mean the old text was lost.
                    if (with_old)
                        EXPECT_TRUE(got == old_text || got == new_text) << got;
                    else
                        EXPECT_TRUE(got == "<none>" || got == "" || got == new_text) << got;
                    if (!crashed) {
                        EXPECT_EQ(got, new_text);
                        break;
                    }
                    ++crashes;
                }
            }
        }
    }
    // The 3 ways, 2 starting states and 3 kept lengths make 18 combinations, so this asks for more
    // than three crashes in each on average. Without it, a crash setting that never fired would
    // let the loops pass after one normal save each.
    EXPECT_GT(crashes, 3 * 2 * 3 * 3);
}

// The copy beside the file is taken only while it is whole and the file is
// what an interrupted in-place write leaves (missing, or the copy's start).
TEST_F(Files, TheCopyOfAnInterruptedWriteIsReadOnlyWhenItIsWholeAndTheFileShort) {
    std::string const target = "G\\mods\\p\\s.toml", text = "[mod]\nvolume = \"5\"\n";
    host->add_folder("G\\mods\\p");
    host->locked_targets.push_back(target);
    host->files[target] = {"old", false};
    host->crash_at_change = 5;  // temporary made, written, refused and deleted; the copy made: its write
    // More than the copy's length, so the copy lands whole although the save ends during that very
    // write. The target still holds its old text at this point.
    host->crash_write_keeps = 1000;
    (void)write_mod_file("p", "s.toml", StringView(text.data(), text.size()));
    host->crash_at_change = -1;
    // Takes the copy the save really wrote, so the test can use its closing line without knowing
    // how that line is made. The checks below confirm that the text comes first and something
    // follows it.
    std::string const copy = host->file(target + ".new");
    ASSERT_GT(copy.size(), text.size());
    ASSERT_EQ(copy.substr(0, text.size()), text);
    struct Case {
        char const* what;
        std::optional<std::string> file;
        std::string copy;
        std::string read;
        bool recovered;
    };
    // The file allows recovery when it is missing or a proper start of the new text, such as its
    // first 7 bytes. A complete file, or one with different text, wins over the copy. In the last
    // three cases the empty file would allow recovery, so only the damaged copy prevents it;
    // changing 5 to 6 keeps the length, which shows that the closing line must match the content
    // and not just the size.
    Case const cases[] = {
        {"file missing", std::nullopt, copy, text, true},
        {"file cut to nothing", "", copy, text, true},
        {"file cut short", text.substr(0, 7), copy, text, true},
        {"file whole", text, copy, text, false},
        {"file as it was before", "old", copy, "old", false},
        {"file edited since", "[mod]\nvolume = \"9\"\n", copy, "[mod]\nvolume = \"9\"\n", false},
        {"copy cut short", "", copy.substr(0, copy.size() - 1), "", false},
        {"copy's text changed", "", "[mod]\nvolume = \"6\"\n" + copy.substr(text.size()), "", false},
        {"copy without its line", "", text, "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file) host->files[target] = {*c.file, false};
        else host->files.erase(target);
        // Both files are set again for each case, so no result depends on what the previous read
        // left behind.
        host->files[target + ".new"] = {c.copy, false};
        ModFileRead read = read_mod_file_with_recovery("p", "s.toml");
        std::string got = read.bytes
                              ? std::string(reinterpret_cast<char const*>(read.bytes->data()), read.bytes->size())
                              : std::string();
        EXPECT_EQ(got, c.read);
        EXPECT_EQ(read.recovered, c.recovered);
    }
}
