#include <gtest/gtest.h>

#include <string>

#include "link/link.h"
#include "support/utf.h"
#include "sys/files.h"
#include "sys/game_folder.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        host = &FakeHost::install();
        host->install_game_file_imports();
        host->require_parent_folders = true;
        host->executable_path = u"G\\game.exe";
        host->add_folder("G");
        host->add_folder("G\\mods");
        mark_link_active();
    }
    std::string folder() {
        WideString f = game_folder();
        return zarvo::testing::to_utf8(f.c_str());
    }
    FakeHost* host = nullptr;
};

TEST_F(Files, TheGameFolderEndsAtTheLastSeparatorOfAPathThatFits) {
    struct Case {
        std::u16string exe;
        std::string folder;
    };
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
    WideString base = to_utf16("C:\\G\\");
    EXPECT_EQ(zarvo::testing::to_utf8(path_under(base, "mods/x\\y.txt").c_str()), "C:\\G\\mods/x\\y.txt");
}

TEST_F(Files, ReadsStopAtTheLimit) {
    host->files["G\\zarvo.toml"] = {std::string(70'000, 'k'), false};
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
    EXPECT_FALSE(is_folder(to_utf16("G\\file").c_str()));
    EXPECT_TRUE(ensure_folder(to_utf16("G\\mods\\new").c_str()));
    EXPECT_TRUE(is_folder(to_utf16("G\\mods\\new").c_str()));
    EXPECT_FALSE(ensure_folder(to_utf16("G\\a\\b").c_str()));  // only the last level is created
}

TEST_F(Files, WritesReplaceTheTargetThroughATemporaryFile) {
    ASSERT_FALSE(write_mod_file("zarvo-velmora", "settings.toml", "new").is_error());
    EXPECT_EQ(host->file("G\\mods\\zarvo-velmora\\settings.toml"), "new");
    EXPECT_FALSE(host->has_file("G\\mods\\zarvo-velmora\\settings.toml.tmp"));
    EXPECT_EQ(host->created_paths.back(), "G\\mods\\zarvo-velmora\\settings.toml.tmp");
    ASSERT_FALSE(write_mod_file("zarvo-velmora", "settings.toml", "").is_error());
    EXPECT_TRUE(host->has_file("G\\mods\\zarvo-velmora\\settings.toml"));
    EXPECT_EQ(host->file("G\\mods\\zarvo-velmora\\settings.toml"), "");
}

TEST_F(Files, ALockedTargetIsWrittenInPlace) {
    host->add_folder("G\\mods\\p");
    host->files["G\\mods\\p\\store.txt"] = {"old", false};
    host->locked_targets.push_back("G\\mods\\p\\store.txt");
    ASSERT_FALSE(write_mod_file("p", "store.txt", "fresh").is_error());
    EXPECT_EQ(host->file("G\\mods\\p\\store.txt"), "fresh");
    EXPECT_FALSE(host->has_file("G\\mods\\p\\store.txt.tmp"));
}

TEST_F(Files, BackslashedNamesGetTheirFoldersSlashedOnesDoNot) {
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
        {"no mods folder", [](FakeHost& h) { h.files.erase("G\\mods"); }, "x.txt",
         "file error: can't create the mod's folder"},
        {"a file in the way of a subfolder",
         [](FakeHost& h) {
             h.add_folder("G\\mods\\p");
             h.files["G\\mods\\p\\sub"] = {"", false};
         },
         "sub\\x.txt", "file error: can't create a folder in the mod's folder"},
        {"writes fail", [](FakeHost& h) { h.fail_writes = true; }, "x.txt", "file error: can't write the file"},
    };
    for (auto const& c : cases) {
        SetUp();
        c.arrange(*host);
        auto result = write_mod_file("p", c.relative, "data");
        ASSERT_TRUE(result.is_error()) << c.what;
        EXPECT_EQ(std::string(result.error().to_string().c_str()), c.error) << c.what;
    }
}

// Its own test: import lookups are cached for the process.
TEST_F(Files, WithoutTheGameFileFunctionsFoldersAreUnavailable) {
    ZARVO_LINK.game_timestamp = 0x12345678;  // not the known build, and no game table
    EXPECT_FALSE(is_folder(to_utf16("G\\mods").c_str()));
    auto result = write_mod_file("p", "x.txt", "data");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(std::string(result.error().to_string().c_str()), "file error: can't create the mod's folder");
}

}  // namespace
