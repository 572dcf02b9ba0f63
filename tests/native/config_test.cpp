#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Errors = std::vector<std::pair<size_t, std::string>>;

using zarvo::testing::str;
using zarvo::testing::view;

// Copies the entries in stored order with duplicates kept, so a test sees what was parsed and not
// just which value wins a lookup.
Pairs entries_of(Config const& config) {
    Pairs out;
    for (auto const& e : config.entries) out.emplace_back(str(e.key), str(e.value));
    return out;
}

Errors errors_of(Config const& config) {
    Errors out;
    for (auto const& e : config.errors) out.emplace_back(e.line, str(e.message));
    return out;
}

// The names here come without their section, unlike the full keys that entries_of returns.
Pairs pairs_of(Vector<SectionEntry> const& list) {
    Pairs out;
    for (auto const& p : list) out.emplace_back(str(p.name), str(p.value));
    return out;
}

std::vector<std::string> strings_of(Vector<StringView> const& list) {
    std::vector<std::string> out;
    for (auto name : list) out.push_back(str(name));
    return out;
}

// The marker text keeps a missing key apart from a key whose value is empty. A test must not use
// the marker as a real value, since the two would look the same.
std::string value_of(Config const& config, StringView key) {
    auto value = get(config, key);
    return value.has_value() ? str(*value) : "<none>";
}

class ConfigText : public ::testing::Test {
protected:
    // gtest runs this before each test body, so the host is in place before the first parse. The
    // fixture only points at the host and does not delete it.
    void SetUp() override { host = &FakeHost::install(); }
    FakeHost* host = nullptr;
};

TEST_F(ConfigText, BuildsFullKeysFromSectionsAndTopLevelLines) {
    // A full key is the section, a dot and the key, so `b.c` under `[ a ]` becomes `a.b.c`. Before
    // the first header, a key without a dot gets `zarvo.` in front, while `keys.toggle` already
    // has a dot and stays as it is. Sections and keys are lowercased; values keep their case.
    // `[keys]` may be opened again later, and its new entries go to the end.
    Config config = parse_config(
        "# zarvo.toml\n"
        "\n"
        "enabled = yes\n"
        "keys.toggle = F5\n"
        "[Keys]\n"
        "Toggle_Velmora = F6\n"
        "[ a ]   # padded header with a comment\n"
        "b.c = d\n"
        "[zarvo]\n"
        "log_file = \"on\"\n"
        "[keys]\n"
        "menu-2 = Value Keeps Case\n");
    EXPECT_EQ(entries_of(config), (Pairs{
                                      {"zarvo.enabled", "yes"},
                                      {"keys.toggle", "F5"},
                                      {"keys.toggle_velmora", "F6"},
                                      {"a.b.c", "d"},
                                      {"zarvo.log_file", "on"},
                                      {"keys.menu-2", "Value Keeps Case"},
                                  }));
    EXPECT_TRUE(config.errors.is_empty());
    // A missing key becomes an empty view here, which reads as no flag, so the assertion below
    // reports it.
    Optional<bool> enabled = value_as_bool(get(config, "zarvo.enabled").value_or(StringView()));
    // Must be ASSERT and not EXPECT: it leaves the test before the next line reads an empty
    // optional.
    ASSERT_TRUE(enabled.has_value());
    EXPECT_TRUE(*enabled);
}

TEST_F(ConfigText, CommentsAndBlankLinesGiveNothing) {
    // The last text holds a header and a key that are both commented out, and the fourth has a
    // byte order mark in front of its comment.
    for (char const* text : {"", "\n", "# only\n\n   # indented\n\t\n", "\xEF\xBB\xBF# marked\r\n\r\n", "#[x]\n#a=1"}) {
        Config config = parse_config(StringView::from_c_string(text));
        EXPECT_TRUE(config.entries.is_empty()) << text;
        EXPECT_TRUE(config.errors.is_empty()) << text;
    }
}

TEST_F(ConfigText, ReadsEachValueForm) {
    struct Case {
        std::string value_text;
        std::string value;
    };
    // Double quotes process escapes and single quotes take every character as written, which is
    // why a path may end in a backslash there. An unquoted value runs to the first `#`, even with
    // no space before it, and is then trimmed. Quotes further inside an unquoted value are plain
    // text, and only the first `=` splits the line, so `k = b = c` gives `b = c`. Quoted white
    // space is kept.
    Case cases[] = {
        {R"("say \"hi\"")", R"(say "hi")"},
        {R"("C:\\Games\\")", R"(C:\Games\)"},
        {R"("a\tb\nc")", "a\tb\nc"},
        {R"("")", ""},
        {R"("  padded  ")", "  padded  "},
        {R"("# not a comment")", "# not a comment"},
        {R"("x"   # comment)", "x"},
        {R"("x"#comment)", "x"},
        {R"('C:\Games\Velmora\')", R"(C:\Games\Velmora\)"},
        {R"('no \n "escapes"')", R"(no \n "escapes")"},
        {R"('x' # comment)", "x"},
        {R"('')", ""},
        {"two words   # comment", "two words"},
        {"a\"b'c", "a\"b'c"},
        {"b = c", "b = c"},
        {"0x10", "0x10"},
        {R"("0x10")", "0x10"},
        {"x#", "x"},
    };
    for (auto const& c : cases) {
        // The joined string is a temporary that ends with this statement, while the checks below
        // read the Config afterwards.
        Config config = parse_config(view("k = " + c.value_text));
        EXPECT_EQ(entries_of(config), (Pairs{{"zarvo.k", c.value}})) << c.value_text;
        EXPECT_TRUE(config.errors.is_empty()) << c.value_text;
    }
}

TEST_F(ConfigText, ReportsEachFaultyLineAndGoesOn) {
    struct Case {
        std::string line;
        std::string message;
    };
    std::string const kArrays = "arrays of tables (`[[...]]`) are not supported";
    std::string const kNoBracket = "section header without `]`";
    std::string const kAfterHeader = "unexpected text after the section header";
    std::string const kSection = "bad section name";
    std::string const kNoEquals = "expected `key = value`";
    std::string const kKey = "bad key (use letters, digits, `_`, `-` and `.`)";
    // Once the C++ escapes are resolved, the message lists the four accepted forms: backslash with
    // a quote, a backslash, n or t.
    std::string const kEscape = "unknown escape (use \\\" \\\\ \\n \\t)";
    std::string const kNoDouble = "string without a closing `\"`";
    std::string const kNoSingle = "string without a closing `'`";
    std::string const kAfterQuote = "unexpected text after the closing quote";
    std::string const kMissing = "missing value";
    std::string const kInline = "arrays and inline tables are not supported";
    // Each line yields exactly one message, so lines with two faults pin the order of the checks.
    // `[[` is reported as an array before the missing bracket is noticed, and in `[zarvo]]` the
    // first bracket closes the header, which leaves the second as trailing text. A backslash as
    // the last character counts as a bad escape, not as an unclosed string, whereas an escaped
    // quote does not close the string.
    Case cases[] = {
        {"[[servers]]", kArrays},
        {"[[", kArrays},
        {"[zarvo", kNoBracket},
        {"[", kNoBracket},
        {"[zarvo] x", kAfterHeader},
        {"[zarvo]]", kAfterHeader},
        {"[bad name] trailing", kAfterHeader},  // trailing text is found before the name is checked
        {"[a..b]", kSection},
        {"[.a]", kSection},
        {"[a.]", kSection},
        {"[]", kSection},
        {"[a b]", kSection},
        {"[\"a\"]", kSection},
        {"[caf\xC3\xA9]", kSection},
        {"just words", kNoEquals},
        {"key", kNoEquals},
        {"my key = 1", kKey},
        {"= 1", kKey},
        {"\"quoted\" = 1", kKey},
        {"a..b = 1", kKey},
        {".a = 1", kKey},
        {"a. = 1", kKey},
        {"caf\xC3\xA9 = 1", kKey},
        {"a b =", kKey},  // the key is checked before the value
        {R"(k = "\q")", kEscape},
        {R"(k = "ends in \)", kEscape},
        {R"(k = "\x" trailing)", kEscape},  // the escape is met before the end
        {R"(k = "open)", kNoDouble},
        {R"(k = "open \")", kNoDouble},
        {"k = 'open", kNoSingle},
        {R"(k = "x" y)", kAfterQuote},
        {"k = 'x' y", kAfterQuote},
        {R"(k = "a" "b")", kAfterQuote},
        {"k =", kMissing},
        {"k = # only a comment", kMissing},
        {"k =    ", kMissing},
        {"k = [1, 2]", kInline},
        {"k = {a = 1}", kInline},
        {"k = [1] # comment", kInline},
    };
    for (auto const& c : cases) {
        // The valid second line shows that parsing goes on, and its key shows which section is
        // current after the fault.
        Config config = parse_config(view(c.line + "\nafter = 1\n"));
        EXPECT_EQ(errors_of(config), (Errors{{1, c.message}})) << c.line;
        // No entry from the faulty line, and a failed header opens no section.
        EXPECT_EQ(entries_of(config), (Pairs{{"zarvo.after", "1"}})) << c.line;
    }
}

TEST_F(ConfigText, FailedHeadersKeepTheCurrentSection) {
    // Three kinds of failed header: an array of tables, a bad name and a missing bracket. After
    // each, the next key still lands in `keys`, so `b = 2` becomes `keys.b`.
    Config config = parse_config(
        "[keys]\n"
        "[[keys.list]]\n"
        "a = 1\n"
        "[two..dots]\n"
        "b = 2\n"
        "[open\n"
        "c = 3\n");
    EXPECT_EQ(entries_of(config), (Pairs{{"keys.a", "1"}, {"keys.b", "2"}, {"keys.c", "3"}}));
    EXPECT_EQ(config.errors.size(), 3u);
}

TEST_F(ConfigText, ErrorsCountEveryLineAndShowTheirNumber) {
    Config config = parse_config(
        "# comment\n"
        "\n"
        "a =\n"
        "[zarvo]\n"
        "ok = 1\n"
        "   \n"
        "broken\n");
    EXPECT_EQ(errors_of(config), (Errors{{3, "missing value"}, {7, "expected `key = value`"}}));
    EXPECT_EQ(str(format("{}", config.errors[0]).view()), "line 3: missing value");
    EXPECT_EQ(str(format("zarvo.toml {}", config.errors[1]).view()), "zarvo.toml line 7: expected `key = value`");
}

TEST_F(ConfigText, SplitsLinesOnLineFeedsOnly) {
    struct Case {
        std::string text;
        Pairs entries;
        Errors errors;
    };
    Case cases[] = {
        {"a = 1", {{"zarvo.a", "1"}}, {}},
        {"a = 1\n", {{"zarvo.a", "1"}}, {}},
        {"a = 1\n\nb = 2", {{"zarvo.a", "1"}, {"zarvo.b", "2"}}, {}},
        // A lone carriage return is no line end; it stays inside the value.
        {"a = 1\rb = 2", {{"zarvo.a", "1\rb = 2"}}, {}},
        {"\n\n\nx\n", {}, {{4, "expected `key = value`"}}},
        {"\r\n\r\nx\r\n", {}, {{3, "expected `key = value`"}}},
    };
    for (auto const& c : cases) {
        Config config = parse_config(view(c.text));
        EXPECT_EQ(entries_of(config), c.entries) << c.text;
        EXPECT_EQ(errors_of(config), c.errors) << c.text;
    }
}

TEST_F(ConfigText, CrLfLineEndsParseLikeLineFeeds) {
    std::string lf =
        "# settings\n"
        "enabled = on\n"
        "[Keys]\n"
        "toggle = \"F5\"\n"
        "path = 'C:\\x\\'\n"
        "bad line\n"
        "\n"
        "name = two words # c\n"
        "[[x]]\n";
    std::string crlf;
    // Both arms are built as std::string because the conditional needs one common type.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Config a = parse_config(view(lf));
    Config b = parse_config(view(crlf));
    EXPECT_EQ(entries_of(b), entries_of(a));
    EXPECT_EQ(errors_of(b), errors_of(a));
    // Comparing the two results alone would also pass if both were empty or wrong in the same way,
    // so the line feed result is checked by itself as well.
    EXPECT_EQ(entries_of(a).size(), 4u);
    EXPECT_EQ(errors_of(a),
              (Errors{{6, "expected `key = value`"}, {9, "arrays of tables (`[[...]]`) are not supported"}}));
}

TEST_F(ConfigText, TrimsUnicodeWhiteSpaceAndByteOrderMarks) {
    // Every White_Space character but the line feed (it ends the line), on
    // both sides of key, value and header name.
    std::string const ws =
        "\t\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80"
        "\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86"
        "\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
        "\xE2\x81\x9F\xE3\x80\x80";
    std::string const nbsp = "\xC2\xA0";
    std::string const bom = "\xEF\xBB\xBF";
    std::string const zero_width_space = "\xE2\x80\x8B";  // not White_Space
    std::string const mongolian_vowel_separator = "\xE1\xA0\x8E";  // no longer White_Space
    struct Case {
        std::string text;
        Pairs entries;
    };
    // Trimming touches only the ends, so a no-break space between `a` and `b` stays in the value.
    // Byte order marks are dropped at the start of any line, several in a row and also after
    // spaces, but one at the end of a value belongs to the value.
    Case cases[] = {
        {ws + "[" + ws + "Sec" + ws + "]" + ws + "\n" + ws + "k" + ws + "=" + ws + "v" + ws, {{"sec.k", "v"}}},
        {"k = a" + nbsp + "b" + nbsp, {{"zarvo.k", "a" + nbsp + "b"}}},
        {"k = v" + zero_width_space, {{"zarvo.k", "v" + zero_width_space}}},
        {"k = v" + mongolian_vowel_separator, {{"zarvo.k", "v" + mongolian_vowel_separator}}},
        {"k = v" + bom, {{"zarvo.k", "v" + bom}}},
        {bom + "[keys]\n" + bom + bom + "a = 1", {{"keys.a", "1"}}},
        {"  " + bom + "k = 1", {{"zarvo.k", "1"}}},
        // White space behind a mark trims like any other.
        {bom + "  [keys]\na = 1", {{"keys.a", "1"}}},
        {bom + " # comment", {}},
    };
    for (auto const& c : cases) {
        Config config = parse_config(view(c.text));
        EXPECT_EQ(entries_of(config), c.entries) << c.text;
        EXPECT_TRUE(config.errors.is_empty()) << c.text;
    }
    // A mark that is not leading is an ordinary character of the key.
    EXPECT_EQ(errors_of(parse_config(view("a" + bom + " = 1"))),
              (Errors{{1, "bad key (use letters, digits, `_`, `-` and `.`)"}}));
}

TEST_F(ConfigText, LooksUpTheLastEntryIgnoringCase) {
    // `Toggle` is stored as a third entry and does not overwrite the first; the lookup picks the
    // last match, F6.
    Config config = parse_config(
        "[keys]\n"
        "toggle = F5\n"
        "menu = F7\n"
        "Toggle = F6\n");
    EXPECT_EQ(config.entries.size(), 3u);
    EXPECT_EQ(value_of(config, "keys.toggle"), "F6");
    EXPECT_EQ(value_of(config, "KEYS.Toggle"), "F6");
    EXPECT_EQ(value_of(config, "keys.menu"), "F7");
    // A lookup needs the whole full key: neither a shortened key nor a name without its section
    // matches.
    EXPECT_EQ(value_of(config, "keys.men"), "<none>");
    EXPECT_EQ(value_of(config, "toggle"), "<none>");
}

// Prepares seven entries with deliberate overlaps. `keys.toggle` appears twice, `keys.pad.toggle`
// is reached once by a dotted key and once by its own header, and `keysx` begins with the same
// letters as `keys`.
class ConfigSections : public ConfigText {
protected:
    void SetUp() override {
        // The base step goes first so the host is installed before the parse below.
        ConfigText::SetUp();
        config = parse_config(
            "[keys]\n"
            "toggle = F5\n"
            "pad.toggle = A\n"
            "menu = F7\n"
            "toggle = F6\n"
            "[keysx]\n"
            "other = 1\n"
            "[zarvo]\n"
            "enabled = yes\n"
            "[keys.pad]\n"
            "toggle = B\n");
    }
    Config config;
};

TEST_F(ConfigSections, ListNamesAtTheirFirstPlaceWithTheirLastValue) {
    // `toggle` is first met as entry one and takes its value from entry four, giving F6 in first
    // place. `pad.toggle` likewise keeps its second place but changes from A to B.
    EXPECT_EQ(pairs_of(section_entries(config, "keys")),
              (Pairs{{"toggle", "F6"}, {"pad.toggle", "B"}, {"menu", "F7"}}));
    // This list leaves out names that still contain a dot, so `pad.toggle` is gone.
    EXPECT_EQ(pairs_of(section_keys(config, "keys")), (Pairs{{"toggle", "F6"}, {"menu", "F7"}}));
    EXPECT_EQ(pairs_of(section_entries(config, "keys.pad")), (Pairs{{"toggle", "B"}}));
    EXPECT_EQ(pairs_of(section_entries(config, "zarvo")), (Pairs{{"enabled", "yes"}}));
    // The section is matched exactly, up to the dot.
    EXPECT_EQ(pairs_of(section_entries(config, "Keys")), Pairs{});
    // The beginning of a section name and the full key of an entry both give an empty list.
    EXPECT_EQ(pairs_of(section_entries(config, "key")), Pairs{});
    EXPECT_EQ(pairs_of(section_entries(config, "keys.toggle")), Pairs{});
}

TEST_F(ConfigSections, NamesSectionsByTheTextBeforeTheLastDot) {
    // push_entry adds no section to a key without a dot, unlike the parser for top-level lines, so
    // this entry falls under the empty section name. Sections are listed in the order they first
    // appear, which puts `keys.pad` before `keysx`.
    push_entry(config, "plain", "x");
    EXPECT_EQ(strings_of(section_names(config)),
              (std::vector<std::string>{"keys", "keys.pad", "keysx", "zarvo", ""}));
}

TEST_F(ConfigSections, GroupingPastTheFirstFewNamesOfASectionKeepsFirstPlacesAndLastValues) {
    // Three rounds over twelve names of one section, each name followed by
    // a key of another, so that names repeat before and after the group has
    // more names than it searches in place; a dotted name makes a third.
    Config many;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 12; ++i) {
            std::string value = std::to_string(round);
            push_entry(many, view("big.n" + std::to_string(i)), view(value));
            push_entry(many, view(i % 2 ? "small.x" : "small.y"), view(value));
        }
        push_entry(many, view("big.n3.deep"), view(std::to_string(round)));
    }
    Pairs big;
    for (int i = 0; i < 12; ++i) big.emplace_back("n" + std::to_string(i), "2");
    Vector<SectionKeys> groups = sections_with_keys(many);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(str(groups[0].section), "big");
    EXPECT_EQ(pairs_of(groups[0].keys), big);
    EXPECT_EQ(str(groups[1].section), "small");
    EXPECT_EQ(pairs_of(groups[1].keys), (Pairs{{"y", "2"}, {"x", "2"}}));
    EXPECT_EQ(str(groups[2].section), "big.n3");
    EXPECT_EQ(pairs_of(groups[2].keys), (Pairs{{"deep", "2"}}));
    // The places give the same: each name's first entry and its last.
    SectionPlaces places = section_places(many);
    ASSERT_EQ(places.starts.size(), 4u);
    for (usize i = 0; i < 3; ++i) {
        Pairs from_places;
        for (usize k = places.starts[i]; k < places.starts[i + 1]; ++k)
            from_places.emplace_back(str(name_at(many, places.sections[i], places.keys[k])),
                                     str(many.entries[places.keys[k].last].value));
        EXPECT_EQ(from_places, pairs_of(section_keys(many, places.sections[i]))) << i;
    }
    EXPECT_EQ(places.keys[0].first, 0u);
    EXPECT_EQ(places.keys[0].last, 50u);  // the third round's "big.n0"
}

TEST_F(ConfigSections, EditsKeepOrderAndLetTheLaterEntryWin) {
    {
        // The key is stored in lowercase and appended although `keys.menu` exists already; the
        // older entry stays in the list and loses the lookup.
        push_entry(config, "Keys.Menu", "Shift+F7");
        EXPECT_EQ(str(config.entries.last().key), "keys.menu");
        EXPECT_EQ(value_of(config, "keys.menu"), "Shift+F7");

        // Both `toggle` entries have to go. If only the last were removed, F5 would come back as
        // the value. Eight entries become six.
        remove_key(config, "KEYS.TOGGLE");
        EXPECT_EQ(value_of(config, "keys.toggle"), "<none>");
        EXPECT_EQ(entries_of(config), (Pairs{
                                          {"keys.pad.toggle", "A"},
                                          {"keys.menu", "F7"},
                                          {"keysx.other", "1"},
                                          {"zarvo.enabled", "yes"},
                                          {"keys.pad.toggle", "B"},
                                          {"keys.menu", "Shift+F7"},
                                      }));

        Config later = parse_config("[zarvo]\nenabled = no\nbroken\n");
        // Moves the entries over and leaves `later` without any, which brings the total to seven.
        // The errors stay behind in `later`, whose text their line numbers refer to.
        append_entries(config, later);
        EXPECT_EQ(value_of(config, "zarvo.enabled"), "no");
        EXPECT_EQ(pairs_of(section_entries(config, "zarvo")), (Pairs{{"enabled", "no"}}));
        EXPECT_EQ(config.entries.size(), 7u);
        EXPECT_TRUE(config.errors.is_empty());
        EXPECT_TRUE(later.entries.is_empty());
        EXPECT_EQ(errors_of(later), (Errors{{3, "expected `key = value`"}}));
    }
    // `later` has gone with the block above, and this assignment drops what `config` held, so no
    // host block may still be live at the check.
    config = Config();
    EXPECT_EQ(host->live_blocks.load(), 0);
}

TEST_F(ConfigText, ReadsFlags) {
    struct Case {
        std::string text;
        int expected;  // 1 true, 0 false, -1 invalid
    };
    // The word is trimmed, Unicode white space included, and compared without case, but it must
    // match as a whole: `truee` and `y` are invalid. Digits are not read as numbers, so `01` is
    // invalid although `1` is true.
    Case cases[] = {
        {"1", 1}, {"yes", 1}, {"on", 1}, {"true", 1}, {"TRUE", 1}, {"Yes", 1}, {" oN\t", 1},
        {"0", 0}, {"no", 0}, {"off", 0}, {"false", 0}, {"FaLsE", 0}, {"\xE3\x80\x80no\xC2\xA0", 0},
        {"", -1}, {"2", -1}, {"y", -1}, {"enabled", -1}, {"truee", -1}, {"01", -1}, {"yes no", -1},
    };
    for (auto const& c : cases) {
        Optional<bool> flag = value_as_bool(view(c.text));
        // Folds the optional into one int, so a missing flag and a wrong flag both show up in a
        // single comparison.
        EXPECT_EQ(flag.has_value() ? int(*flag) : -1, c.expected) << c.text;
    }
}

TEST_F(ConfigText, ReadsUnsignedNumbers) {
    struct Case {
        std::string text;
        bool valid;
        uint64_t value;
    };
    // Underscores are skipped wherever they stand, but at least one digit must remain. One plus
    // sign may come before the digits, after any `0x`: `0x+10` is 16 and `+0x10` is invalid. A
    // minus is refused even for zero, and leading zeros do not mean octal. The largest 64-bit
    // value passes and one more fails, while a long run of leading zeros is no overflow. The
    // literal before the 7 is split because a hex escape would otherwise take in that digit.
    Case cases[] = {
        {"42", true, 42},
        {"+42", true, 42},
        {" 7 ", true, 7},
        {"\xC2\xA0" "7\xE3\x80\x80", true, 7},
        {"1_000", true, 1000},
        {"_1__0_", true, 10},
        {"_+5", true, 5},
        {"0X1F", true, 31},
        {"0xff", true, 255},
        {"0x_ff", true, 255},
        {"0xDeadBeef", true, 0xDEADBEEF},
        {"0x+10", true, 16},
        {"007", true, 7},
        {"0", true, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"0xFFFFFFFFFFFFFFFF", true, 18446744073709551615ull},
        {"0x0000000000000000001", true, 1},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"0x10000000000000000", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"++1", false, 0},
        {"1+", false, 0},
        {"+0x10", false, 0},
        {"0x-1", false, 0},
        {"0x", false, 0},
        {"0x_", false, 0},
        {"_", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12a", false, 0},
        {"ff", false, 0},
        {"0xfg", false, 0},
        {"1 000", false, 0},
        {"1,000", false, 0},
        {"1.5", false, 0},
    };
    for (auto const& c : cases) {
        Optional<u64> number = value_as_number(view(c.text));
        EXPECT_EQ(number.has_value(), c.valid) << c.text;
        // Reads the number only when there is one, and skips the filler zero of the invalid cases;
        // a mismatch in validity is already reported above.
        if (number.has_value() && c.valid) EXPECT_EQ(*number, c.value) << c.text;
    }
}

}  // namespace
