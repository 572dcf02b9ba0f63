// The value store: its file's lines read and written, the save a second
// after the latest change through the fake host's files, and what a failed
// save leaves.
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "link/link.h"
#include "shared/mod_context.h"
#include "storage/store.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

namespace {

// Copies by pointer and length, so NUL bytes inside the text survive into the std::string.
std::string str(StringView text) { return std::string(text.data(), text.size()); }
// Borrows the string's bytes without copying them, so the string must outlive the view.
StringView view(std::string const& text) { return StringView(text.data(), text.size()); }

// Keeps the entries in stored order, so comparing two results checks the order of the keys as well
// as their values.
Pairs pairs_of(Vector<StoreEntry> const& entries) {
    Pairs out;
    for (StoreEntry const& e : entries) out.emplace_back(str(e.key.view()), str(e.value.view()));
    return out;
}

// The path is made of the folder of executable_path, "mods", the store's folder name and the file
// name. It has to agree with the names SetUp uses, or the tests would look at a file the store
// never touches.
std::string const kFile = "G\\mods\\velmora-test\\store.txt";

// One SharedState lives through a whole test while time is passed in by hand, so a test can step
// past the save delay without waiting. GoogleTest builds a new fixture for each test, so no
// entries or pending save carry over.
class StoreTest : public ::testing::Test {
protected:
    // Installs the host before anything is set on it. The mod's own folder is left out on purpose
    // of the setup: tests that need a file in it add it, and the others leave it to the save to
    // create.
    void SetUp() override {
        host = &FakeHost::install();
        host->install_game_file_imports();
        host->executable_path = u"G\\game.exe";
        host->require_parent_folders = true;
        host->add_folder("G");
        host->add_folder("G\\mods");
        mark_link_active();
        shared.store.folder = String("velmora-test");
    }

    // Makes a new context over the same guard and shared state, so successive calls act like later
    // moments, in milliseconds, of one running mod.
    ModContext at(u64 now) { return ModContext(guard, shared, now); }
    void save_step(u64 now) { store_save_step(shared.store, now); }
    // Files opened in the mod's folder so far (reads included).
    size_t opened() const {
        size_t n = 0;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // comparison adds 1 for a match and 0 otherwise.
        for (auto const& path : host->created_paths) n += path.rfind("G\\mods\\velmora-test\\", 0) == 0;
        return n;
    }
    Strings log() const {
        Strings out;
        // Drops the first 20 characters and the last 2 of a line: one of 30 characters yields the
        // 8 from index 20 to 27. A line shorter than 20 would make substr throw.
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }

    FakeHost* host = nullptr;
    StateGuard guard;
    SharedState shared;
};

// A line counts as unreadable when it has no tab, an empty key or a broken escape. In the first
// case "b" has no tab and "\q" is no known escape, which gives 2, while the good line before them
// is still kept.
TEST(StoreLinesTest, GoodLinesAreKeptAndBadOnesCounted) {
    FakeHost::install();
    struct Case {
        char const* name;
        std::string text;
        Pairs entries;
        size_t unreadable;
    } const cases[] = {
        {"a line without a tab and a bad escape", "a\t1\nb\nc\t\\q\n", {{"a", "1"}}, 2},
        {"CR LF line ends", "# Zarvo store 1\r\na\t1\r\nb\tx y\r\n", {{"a", "1"}, {"b", "x y"}}, 0},
        {"several CRs before the line feed", "a\t1\r\r\n", {{"a", "1"}}, 0},
        {"a later line wins, the key keeps its place", "k\t1\nj\t2\nk\t3\n", {{"k", "3"}, {"j", "2"}}, 0},
        {"an empty key", "\tvalue\n", {}, 1},
        {"an escaped empty key stays empty", "\\\\\tv\n\t\n", {{"\\", "v"}}, 1},
        {"no header, no final line feed", "a\tb", {{"a", "b"}}, 0},
        {"comments and empty lines", "#x\n\n# y\tz\na\t\n", {{"a", ""}}, 0},
        {"escapes in key and value", "t\\tk\\\\\tl\\nf\\rc\n", {{"t\tk\\", "l\nf\rc"}}, 0},
        {"a backslash at the end", "a\tb\\\n", {}, 1},
        {"the first tab separates", "a\tb\tc\n", {{"a", "b\tc"}}, 0},
    };
    for (Case const& c : cases) {
        StoreLines lines = parse_store_text(view(c.text));
        EXPECT_EQ(pairs_of(lines.entries), c.entries) << c.name;
        EXPECT_EQ(lines.unreadable, c.unreadable) << c.name;
    }
}

// Tabs are escaped in values too, although the reader accepts a raw one after the first tab of a
// line. An empty value still gets its separating tab, without which the line would be unreadable.
TEST(StoreLinesTest, TheTextEscapesWhatWouldBreakALineAndReadsBackTheSame) {
    FakeHost::install();
    Store store;
    store.entries.push(StoreEntry{String("plain"), String("value")});
    store.entries.push(StoreEntry{String("odd\tkey\\"), String("two\nlines\r\tand a tab")});
    store.entries.push(StoreEntry{String("empty"), String()});
    std::string text = str(store_text(store).view());
    EXPECT_EQ(text, "# Zarvo store 1\nplain\tvalue\nodd\\tkey\\\\\ttwo\\nlines\\r\\tand a tab\nempty\t\n");
    StoreLines back = parse_store_text(view(text));
    EXPECT_EQ(back.unreadable, 0u);
    EXPECT_EQ(pairs_of(back.entries), pairs_of(store.entries));
}

// Four reads share one load, so the two bad lines, "b" and the one with "\q", give a single log
// line. The invalid byte 0xFF is no reason to refuse a line: it is replaced by U+FFFD.
TEST_F(StoreTest, ValuesAreLoadedOnFirstUseAndBadLinesAreReportedOnce) {
    host->add_folder("G\\mods\\velmora-test");
    host->files[kFile].bytes = "# Zarvo store 1\na\t1\nb\nc\t\\q\nd\t\xff\n";
    ModContext context = at(100);
    EXPECT_EQ(context.store_get("a").value().c_str(), std::string("1"));
    EXPECT_EQ(str(context.store_get("d").value().view()), "\xEF\xBF\xBD");  // U+FFFD
    EXPECT_FALSE(context.store_get("b").has_value());
    EXPECT_FALSE(context.store_get("c").has_value());
    EXPECT_EQ(log(), (Strings{"store: 2 unreadable line(s) in store.txt ignored"}));
    EXPECT_FALSE(shared.store.pending.has_value());  // reading marks nothing
}

TEST_F(StoreTest, ABurstOfChangesIsWrittenOnceASecondAfterTheLatest) {
    host->add_folder("G\\mods\\velmora-test");
    host->files[kFile].bytes = "kept\tfrom the file\n";
    ASSERT_FALSE(at(1000).store_set("a", "1").is_error());  // loads the file first
    // The baseline is taken after the first change, because that change reads the file and the
    // read counts as an opening.
    size_t const loaded = opened();
    save_step(1999);
    EXPECT_EQ(opened(), loaded);
    // Each change restarts the delay: the one at 1000 would be due at 2000, the one at 1500 at
    // 2500, and the one at 1700 moves the save to 2700.
    ASSERT_FALSE(at(1500).store_set("a", "2").is_error());
    ASSERT_FALSE(at(1700).store_set("b", "x\ty").is_error());
    save_step(2600);  // 900 ms after the latest change
    EXPECT_EQ(opened(), loaded);
    save_step(2700);
    // The loaded entry stays first, "a" keeps its place with the newer value, and the tab inside
    // the value of "b" is written as an escape.
    EXPECT_EQ(host->file(kFile), "# Zarvo store 1\nkept\tfrom the file\na\t2\nb\tx\\ty\n");
    EXPECT_FALSE(shared.store.pending.has_value());
    size_t const saved = opened();
    EXPECT_GT(saved, loaded);
    save_step(5000);  // nothing changed since
    EXPECT_EQ(opened(), saved);

    // Removal reports whether the key was there, and a successful one is saved like a change, due
    // at 7000.
    EXPECT_TRUE(at(6000).store_remove("kept"));
    EXPECT_FALSE(at(6000).store_remove("never there"));
    save_step(7000);
    EXPECT_EQ(host->file(kFile), "# Zarvo store 1\na\t2\nb\tx\\ty\n");
    EXPECT_TRUE(log().empty());
}

// A mod that changes its store every frame never leaves a quiet second: the
// store is still written 5 s after the first change the file lacks, and
// again 5 s after the next one.
TEST_F(StoreTest, ChangesThatNeverRestAreWrittenEveryFiveSeconds) {
    host->add_folder("G\\mods\\velmora-test");
    std::vector<std::pair<u64, std::string>> writes;  // when the file changed, and what it held
    std::string last;
    for (u64 now = 0; now <= 12'000; now += 16) {
        std::string const value = std::to_string(now);
        ASSERT_FALSE(at(now).store_set("count", view(value)).is_error());
        save_step(now);
        if (host->has_file(kFile) && host->file(kFile) != last) writes.emplace_back(now, last = host->file(kFile));
    }
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, 5008u);  // the first frame 5 s after the first change, at 0
    EXPECT_EQ(writes[0].second, "# Zarvo store 1\ncount\t5008\n");
    EXPECT_EQ(writes[1].first, 10032u);  // 5 s after 5024, the first change the file lacked
}

TEST_F(StoreTest, AFailedSaveIsLoggedLosesNothingAndTheNextChangeSavesEverything) {
    host->files["G\\mods"] = {"", false};  // a file where the mods folder would go
    ASSERT_FALSE(at(0).store_set("a", "1").is_error());
    save_step(1000);
    EXPECT_EQ(log(), (Strings{"store: file error: can't create the mod's folder"}));
    EXPECT_FALSE(shared.store.pending.has_value());  // not retried by itself
    EXPECT_EQ(str(at(1000).store_get("a").value().view()), "1");
    save_step(3000);
    EXPECT_EQ(log().size(), 1u);

    host->add_folder("G\\mods");
    ASSERT_FALSE(at(4000).store_set("b", "2").is_error());
    save_step(5000);
    EXPECT_EQ(host->file(kFile), "# Zarvo store 1\na\t1\nb\t2\n");
    EXPECT_EQ(log().size(), 1u);
}

// The refusal comes before any state is touched: no entry is added and no save becomes due.
TEST_F(StoreTest, AnEmptyKeyIsRefusedAndChangesNothing) {
    ErrorOr<void> refused = at(0).store_set("", "x");
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().kind(), Error::Kind::InvalidArgument);
    EXPECT_FALSE(shared.store.pending.has_value());
    EXPECT_TRUE(shared.store.entries.is_empty());
}

// What the file would not give back as it was is refused; what it can,
// however odd, comes back from a save and a new load unchanged.
TEST_F(StoreTest, ASetThatTheFileCannotGiveBackIsRefused) {
    host->add_folder("G\\mods\\velmora-test");
    std::string const big(8 * 1024 * 1024, 'v');
    struct Case {
        char const* what;
        std::string key, value;
    } const refused[] = {
        {"a key read back as a comment", "#tag", "1"},
        {"a lone hash", "#", "1"},
        {"a key that is not UTF-8", "k\xff", "1"},
        {"a value that is not UTF-8", "k", "caf\xc3"},
        {"a value cut in a character", "k", "\xe2\x82"},
    };
    for (Case const& c : refused) {
        ErrorOr<void> result = at(0).store_set(view(c.key), view(c.value));
        ASSERT_TRUE(result.is_error()) << c.what;
        EXPECT_EQ(result.error().kind(), Error::Kind::InvalidArgument) << c.what;
    }
    EXPECT_FALSE(shared.store.pending.has_value());
    EXPECT_TRUE(shared.store.entries.is_empty());

    // Past the read limit: the second half would not be read at the next start.
    ASSERT_FALSE(at(0).store_set("first", view(big)).is_error());
    ErrorOr<void> too_much = at(0).store_set("second", view(big));
    ASSERT_TRUE(too_much.is_error());
    EXPECT_EQ(too_much.error().kind(), Error::Kind::InvalidArgument);
    ASSERT_FALSE(at(0).store_set("first", "small again").is_error());  // the size follows replaced values
    ASSERT_FALSE(at(0).store_set("second", view(big)).is_error());
    EXPECT_TRUE(at(0).store_remove("second"));

    Pairs const odd = {{"a#b", "#x"}, {" #lead", "\t\n\r\\"}, {"\xe2\x82\xac", "\xef\xbf\xbd"}, {"k\r", ""}};
    for (auto const& [key, value] : odd) ASSERT_FALSE(at(0).store_set(view(key), view(value)).is_error()) << key;
    save_step(1000);
    Store fresh;
    fresh.folder = String("velmora-test");
    store_load(fresh);
    Pairs back = pairs_of(fresh.entries);
    Pairs want = {{"first", "small again"}};
    want.insert(want.end(), odd.begin(), odd.end());
    EXPECT_EQ(back, want);
}

// A file the store did not read whole keeps what the entries lack: the first
// save copies it to store.txt.bak and says so, later saves leave the copy.
TEST_F(StoreTest, AFileNotReadWholeIsKeptBeforeTheFirstSave) {
    struct Case {
        char const* what;
        std::string file;
    };
    Case const cases[] = {
        {"unreadable lines", "# Zarvo store 1\na\t1\nbroken\n"},
        {"bytes that are not UTF-8", "# Zarvo store 1\na\t1\nname\tJos\xe9\n"},
        {"past the read limit", "# Zarvo store 1\na\t1\nhuge\t" + std::string(16 * 1024 * 1024, 'h') + "\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        host->clear_debug_lines();
        shared.store = Store{};
        shared.store.folder = String("velmora-test");
        host->add_folder("G\\mods\\velmora-test");
        host->files[kFile].bytes = c.file;
        // A change that does not grow the file: one past the limit takes no more.
        ASSERT_FALSE(at(0).store_set("a", "2").is_error());
        save_step(1000);
        EXPECT_EQ(host->file(kFile + ".bak"), c.file);
        EXPECT_EQ(host->file(kFile).substr(0, 20), "# Zarvo store 1\na\t2\n");
        ASSERT_FALSE(at(2000).store_set("a", "3").is_error());
        save_step(3000);
        EXPECT_EQ(host->file(kFile + ".bak"), c.file);
        size_t said = 0;
        for (auto const& line : log())
            said += line == "store: store.txt was not read whole; the old file is kept as store.txt.bak";
        EXPECT_EQ(said, 1u);
    }

    // A file read whole gets no copy.
    SetUp();
    shared.store = Store{};
    shared.store.folder = String("velmora-test");
    host->add_folder("G\\mods\\velmora-test");
    host->files[kFile].bytes = "# Zarvo store 1\na\t1\n";
    ASSERT_FALSE(at(0).store_set("b", "2").is_error());
    save_step(1000);
    EXPECT_FALSE(host->has_file(kFile + ".bak"));
}

// The read limit falls inside a line: that line is not taken as a value cut
// short (nor a multi-byte character split by the cut as a U+FFFD); the lines
// before it are, and the log says why the rest is missing.
TEST_F(StoreTest, TheLineTheReadLimitFallsInIsNotRead) {
    host->add_folder("G\\mods\\velmora-test");
    std::string file = "# Zarvo store 1\na\t1\n";
    file += "pad\t" + std::string(16 * 1024 * 1024 - file.size() - 4 - 1 - 3, 'p') + "\n";  // ends 3 bytes short
    file += "cut\t\xE2\x82\xAC tail\n";                                                   // the limit splits the €
    host->files[kFile].bytes = file;
    ModContext context = at(0);
    EXPECT_EQ(str(context.store_get("a").value().view()), "1");
    EXPECT_TRUE(context.store_get("pad").has_value());
    EXPECT_FALSE(context.store_get("cut").has_value());
    Strings said = log();
    EXPECT_EQ(std::count(said.begin(), said.end(),
                         "store: store.txt is over the 16 MiB read limit; only the lines before it are read"),
              1);
    EXPECT_EQ(std::count_if(said.begin(), said.end(), [](std::string const& l) { return l.find("unreadable") != std::string::npos; }), 0);
}

// A save that ended inside its in-place write (the file held by another
// program): the next start reads the whole text kept beside the file.
TEST_F(StoreTest, AStoreCutShortByAnInterruptedSaveIsReadFromItsCopy) {
    host->add_folder("G\\mods\\velmora-test");
    host->files[kFile].bytes = "# Zarvo store 1\na\t1\n";
    host->locked_targets.push_back(kFile);
    std::string const value(200, 'x');
    ASSERT_FALSE(at(0).store_set("b", view(value)).is_error());
    // The changes: temporary made, written, refused, deleted; the copy made,
    // written; the file made (cut to nothing) and then its write, cut short.
    host->crash_at_change = 7;
    host->crash_write_keeps = 25;
    save_step(1000);
    host->crash_at_change = -1;
    ASSERT_EQ(host->file(kFile).size(), 25u);
    host->clear_debug_lines();

    Store next;
    next.folder = String("velmora-test");
    ASSERT_TRUE(store_get(next, "b").has_value());
    EXPECT_EQ(str(*store_get(next, "b")), value);
    EXPECT_EQ(str(*store_get(next, "a")), "1");
    EXPECT_EQ(log(), (Strings{"store: store.txt read from the copy an interrupted save left (store.txt.new)"}));
    EXPECT_FALSE(next.keep_old_file);
}

}  // namespace
