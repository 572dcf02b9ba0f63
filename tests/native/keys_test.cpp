/*
 * Checks the key table and the conversion between binding text and the four-field KeyBinding.
 * expected_keys builds an independent copy of the table whose positions are the key indices, and
 * the table, round-trip and alias tests compare against it. The other tests write indices as plain
 * numbers, so a change in table order shows up in both places. Text goes through parse_binding,
 * comes back through format_binding, and is compared in its canonical spelling. The remaining
 * tests cover the error texts, list formatting and the white space trimming.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "keys/key_binding.h"
#include "keys/key_names.h"
#include "support/ascii.h"
#include "support/white_space.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace std::string_literals;

namespace zarvo {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of KeyBinding and outside the unnamed one. The casts to int make the key print as a number:
// index 75 as a plain u8 would come out as the letter K.
void PrintTo(KeyBinding const& b, std::ostream* os) {
    *os << "(" << int(b.ctrl) << ", " << int(b.shift) << ", " << int(b.alt) << ", " << int(b.key) << ")";
}

namespace {

class Hotkeys : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }
};

using zarvo::testing::str;
using zarvo::testing::view;

struct ExpectedKey {
    std::string name;
    u8 code;
};

// The key table written the way users read it: single keys and runs.
std::vector<ExpectedKey> expected_keys() {
    // The position in this vector is the key index that bindings store, so order matters as much
    // as content. These twenty entries take indices 0 to 19, for example Enter 2, Shift 3, Ctrl 4,
    // Escape 8 and Delete 19.
    std::vector<ExpectedKey> keys = {
        {"Backspace", 0x08}, {"Tab", 0x09},       {"Enter", 0x0D},    {"Shift", 0x10},  {"Ctrl", 0x11},
        {"Alt", 0x12},       {"Pause", 0x13},     {"CapsLock", 0x14}, {"Escape", 0x1B}, {"Space", 0x20},
        {"PageUp", 0x21},    {"PageDown", 0x22},  {"End", 0x23},      {"Home", 0x24},   {"Left", 0x25},
        {"Up", 0x26},        {"Right", 0x27},     {"Down", 0x28},     {"Insert", 0x2D}, {"Delete", 0x2E},
    };
    // Digits take indices 20 to 29 and the letters after them 30 to 55, so "A" is 30 and "F" is
    // 35.
    for (int i = 0; i < 10; ++i) keys.push_back({std::string(1, char('0' + i)), u8(0x30 + i)});
    for (int i = 0; i < 26; ++i) keys.push_back({std::string(1, char('A' + i)), u8(0x41 + i)});
    // Numpad digits take 56 to 65, which makes Numpad5 index 61. The five operators that follow
    // take 66 to 70.
    for (int i = 0; i < 10; ++i) keys.push_back({"Numpad" + std::to_string(i), u8(0x60 + i)});
    keys.insert(keys.end(), {{"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B}, {"NumpadSubtract", 0x6D},
                             {"NumpadDecimal", 0x6E}, {"NumpadDivide", 0x6F}});
    // Counting starts at 1, so F1 gets code 0x6F + 1 = 0x70 at index 71. F5 is therefore index 75,
    // and F10 is index 80 with code 0x79.
    for (int i = 1; i <= 12; ++i) keys.push_back({"F" + std::to_string(i), u8(0x6F + i)});
    // These three end the table at indices 83 to 85, for 86 entries altogether.
    keys.insert(keys.end(), {{"Comma", 0xBC}, {"Minus", 0xBD}, {"Period", 0xBE}});
    return keys;
}

std::string lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}
std::string upper(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

TEST_F(Hotkeys, TableHoldsEveryKeyWithItsNameAndCode) {
    auto expected = expected_keys();
    // This has to stop the test on a mismatch, because the loop below indexes expected by
    // kKeyCount and would read past its end if the list were shorter.
    ASSERT_EQ(expected.size(), kKeyCount);
    for (u8 i = 0; i < kKeyCount; ++i) {
        EXPECT_EQ(str(key_name(i)), expected[i].name) << "index " << int(i);
        EXPECT_EQ(key_code(i), expected[i].code) << "index " << int(i);
    }
    // The menu's default key.
    EXPECT_EQ(str(key_name(80)), "F10");
    EXPECT_EQ(key_code(80), 0x79);
}

TEST_F(Hotkeys, FindKeyKnowsNamesAndAliasesButNotModifierWords) {
    struct Case {
        std::string word;
        int index;  // -1: none
    };
    // "F" finds the letter key, 30 + 5 = 35, while "F0" finds nothing because function keys start
    // at 1. "Num" needs a digit after it. "Control" is unknown here although parse_binding accepts
    // it as a modifier word.
    Case cases[] = {
        {"f10", 80}, {"PAGEDOWN", 11}, {"Shift", 3}, {"ctrl", 4}, {"Esc", 8},   {"numpadslash", 70},
        {"Control", -1}, {"", -1},     {"F", 35},    {"F0", -1},  {"Num", -1}, {"Numpad10", -1},
    };
    for (auto const& c : cases) {
        // An absent result is turned into -1, which no index can be, so hits and misses go through
        // the same comparison.
        Optional<u8> found = find_key(view(c.word));
        EXPECT_EQ(found ? int(*found) : -1, c.index) << c.word;
    }
}

// Every key under every modifier set prints with canonical names in the order
// Ctrl, Shift, Alt, and the text parses back to the same four bytes in any case.
TEST_F(Hotkeys, EveryKeyRoundTripsUnderEveryModifierSet) {
    auto expected = expected_keys();
    for (u8 key = 0; key < kKeyCount; ++key) {
        // A modifier as the main key follows other rules: its own flag is set and its name is
        // printed once. Building the text as below would give "Ctrl+Ctrl".
        if (key == kShiftKey || key == kCtrlKey || key == kAltKey) continue;
        // The three low bits of mods stand for Ctrl, Shift and Alt. For example, mods 5 is binary
        // 101 and gives Ctrl and Alt without Shift.
        for (int mods = 0; mods < 8; ++mods) {
            KeyBinding binding{bool(mods & 1), bool(mods & 2), bool(mods & 4), key};
            std::string text = std::string(binding.ctrl ? "Ctrl+" : "") + (binding.shift ? "Shift+" : "") +
                               (binding.alt ? "Alt+" : "") + expected[key].name;
            EXPECT_EQ(str(format_binding(binding)), text);
            for (std::string const& written : {text, lower(text), upper(text)}) {
                auto parsed = parse_binding(view(written));
                ASSERT_FALSE(parsed.is_error()) << written;
                EXPECT_EQ(parsed.value(), binding) << written;
            }
        }
    }
}

// Parsing a modifier without another key yields that modifier as the key and sets its flag too.
// Repeating the same modifier, even under its other spelling, still counts as one.
TEST_F(Hotkeys, ALoneModifierIsItsOwnKeyWithItsFlagSet) {
    struct Case {
        std::string text;
        KeyBinding binding;
        std::string printed;
    };
    Case cases[] = {
        {"Shift", {false, true, false, kShiftKey}, "Shift"},
        {"Ctrl", {true, false, false, kCtrlKey}, "Ctrl"},
        {"control", {true, false, false, kCtrlKey}, "Ctrl"},
        {"ALT", {false, false, true, kAltKey}, "Alt"},
        {"Shift+shift", {false, true, false, kShiftKey}, "Shift"},
        {"Ctrl + Control", {true, false, false, kCtrlKey}, "Ctrl"},
    };
    for (auto const& c : cases) {
        auto parsed = parse_binding(view(c.text));
        ASSERT_FALSE(parsed.is_error()) << c.text;
        EXPECT_EQ(parsed.value(), c.binding) << c.text;
        EXPECT_EQ(str(format_binding(parsed.value())), c.printed);
        // The printed form is parsed again to show that it leads back to the same binding, flag
        // included.
        auto again = parse_binding(view(c.printed));
        ASSERT_FALSE(again.is_error()) << c.printed;
        EXPECT_EQ(again.value(), c.binding) << c.printed;
    }
}

TEST_F(Hotkeys, AliasesParseToTheirKeyAndPrintCanonically) {
    struct Case {
        std::string alias;
        std::string canonical;
    };
    std::vector<Case> cases = {
        {"Return", "Enter"},   {"Esc", "Escape"},  {"PgUp", "PageUp"},
        {"PgDn", "PageDown"},  {"Ins", "Insert"},  {"Del", "Delete"},
        {"NumpadStar", "NumpadMultiply"},  {"NumpadPlus", "NumpadAdd"},  {"NumpadMinus", "NumpadSubtract"},
        {"NumpadDot", "NumpadDecimal"},    {"NumpadSlash", "NumpadDivide"},
    };
    for (int i = 0; i < 10; ++i) cases.push_back({"Num" + std::to_string(i), "Numpad" + std::to_string(i)});
    // Eleven pairs are written out and ten are generated, so a pair dropped by mistake is noticed.
    ASSERT_EQ(cases.size(), 21u);

    auto expected = expected_keys();
    for (auto const& c : cases) {
        u8 index = 0;
        while (index < kKeyCount && expected[index].name != c.canonical) ++index;
        // The search stops at kKeyCount when no name matches. Without this check a mistyped
        // canonical name would be compared as if it were an index.
        ASSERT_LT(index, kKeyCount) << c.canonical;
        // The third spelling puts the upper-case alias behind a modifier, so aliases are also
        // tried as a later word of a binding.
        for (std::string const& written : {c.alias, lower(c.alias), "Alt+" + upper(c.alias)}) {
            auto parsed = parse_binding(view(written));
            ASSERT_FALSE(parsed.is_error()) << written;
            EXPECT_EQ(parsed.value().key, index) << written;
            EXPECT_EQ(str(format_binding(parsed.value())), (parsed.value().alt ? "Alt+" : "") + c.canonical);
        }
    }
}

TEST_F(Hotkeys, ParsesTextsAndPrintsThemBack) {
    struct Case {
        std::string text;
        KeyBinding binding;
        std::string printed;
    };
    // Modifiers may come in any order, repeat, or follow the key: "Shift+A+Ctrl" prints as
    // "Ctrl+Shift+A". The numbers are table indices, such as 75 for F5, 19 for Delete and 20 for
    // the digit 0.
    Case cases[] = {
        {"ctrl+f5", {true, false, false, 75}, "Ctrl+F5"},
        {"CTRL + F5", {true, false, false, 75}, "Ctrl+F5"},
        {"Control+F5", {true, false, false, 75}, "Ctrl+F5"},
        {"Ctrl+Ctrl+F5", {true, false, false, 75}, "Ctrl+F5"},
        {" \tCtrl+F5\r\n", {true, false, false, 75}, "Ctrl+F5"},
        // No-break, ideographic, em space and NEL trim like spaces.
        {"\u00A0Ctrl\u3000+\u2003F5\u0085", {true, false, false, 75}, "Ctrl+F5"},
        {"Shift+Ctrl+Return", {true, true, false, 2}, "Ctrl+Shift+Enter"},
        {"alt+SHIFT+control+del", {true, true, true, 19}, "Ctrl+Shift+Alt+Delete"},
        {"Shift+A+Ctrl", {true, true, false, 30}, "Ctrl+Shift+A"},
        {"a", {false, false, false, 30}, "A"},
        {"A", {false, false, false, 30}, "A"},
        {"Num5", {false, false, false, 61}, "Numpad5"},
        {"Esc", {false, false, false, 8}, "Escape"},
        {"F10", {false, false, false, 80}, "F10"},
        {"Alt+0", {false, false, true, 20}, "Alt+0"},
    };
    for (auto const& c : cases) {
        auto parsed = parse_binding(view(c.text));
        ASSERT_FALSE(parsed.is_error()) << c.text << ": " << str(binding_error_text(parsed.error()));
        EXPECT_EQ(parsed.value(), c.binding) << c.text;
        EXPECT_EQ(str(format_binding(parsed.value())), c.printed) << c.text;
    }
}

TEST_F(Hotkeys, RejectsTextsWithTheFirstProblemInWordOrder) {
    struct Case {
        std::string text;
        BindingError error;
    };
    // Words are judged from left to right. In "Ctrl+F5+F6+Foo" the second key is met before the
    // unknown word, so the answer is NotOneKey; in "Ctrl+Foo+F5+F6" the unknown word comes first.
    // Two different modifiers without a key are found wrong only at the end, so "Ctrl+Alt+Foo"
    // reports the name. An empty word between or beside plus signs is an unknown name, and the s
    // suffix keeps the NUL in "F5\0".
    Case cases[] = {
        {"", BindingError::EmptyBinding},
        {"   ", BindingError::EmptyBinding},
        {"\t\r\n", BindingError::EmptyBinding},
        {"\u3000\u00A0", BindingError::EmptyBinding},
        {"Ctrl+Alt", BindingError::NotOneKey},
        {"Ctrl+Shift+Alt", BindingError::NotOneKey},
        {"Shift+Ctrl+Ctrl", BindingError::NotOneKey},
        {"Ctrl+F5+F6", BindingError::NotOneKey},
        {"A+a", BindingError::NotOneKey},
        {"Esc+Escape", BindingError::NotOneKey},
        {"Ctrl+Foo", BindingError::NoSuchKeyName},
        {"Ctrl+", BindingError::NoSuchKeyName},
        {"Ctrl + ", BindingError::NoSuchKeyName},
        {"+F5", BindingError::NoSuchKeyName},
        {"+", BindingError::NoSuchKeyName},
        {"Ctrl++F5", BindingError::NoSuchKeyName},
        {"Ctrl+Foo+F5+F6", BindingError::NoSuchKeyName},
        {"Ctrl+F5+F6+Foo", BindingError::NotOneKey},
        {"Ctrl+Alt+Foo", BindingError::NoSuchKeyName},
        {"F5 F6", BindingError::NoSuchKeyName},
        {"Page Up", BindingError::NoSuchKeyName},
        {"Ctrl-F5", BindingError::NoSuchKeyName},
        {"Ctrl,F5", BindingError::NoSuchKeyName},
        {"F13", BindingError::NoSuchKeyName},
        {"Controls", BindingError::NoSuchKeyName},
        {"F5\u200B", BindingError::NoSuchKeyName},  // zero-width space is not white space
        {"F5\0"s, BindingError::NoSuchKeyName},
        {"\xFF", BindingError::NoSuchKeyName},
    };
    for (auto const& c : cases) {
        auto parsed = parse_binding(view(c.text));
        ASSERT_TRUE(parsed.is_error()) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

TEST_F(Hotkeys, ErrorsShowTheirTexts) {
    struct Case {
        BindingError error;
        std::string text;
    };
    Case cases[] = {
        {BindingError::EmptyBinding, "empty key binding"},
        {BindingError::NoSuchKeyName, "unknown key name"},
        {BindingError::NotOneKey, "a binding is modifiers plus exactly one key, e.g. Ctrl+F5"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(str(binding_error_text(c.error)), c.text);
        // The error's own formatter has to give the same text as binding_error_text.
        EXPECT_EQ(str(format("[{}]", c.error)), "[" + c.text + "]");
    }
}

TEST_F(Hotkeys, ListsJoinWithCommaAndSpace) {
    Vector<KeyBinding> bindings;
    // An empty list gives an empty string, without a separator.
    EXPECT_EQ(str(format_bindings(bindings)), "");
    bindings.push({true, false, false, 75});
    EXPECT_EQ(str(format_bindings(bindings)), "Ctrl+F5");
    bindings.push({false, true, false, kShiftKey});
    bindings.push({true, true, true, 19});
    EXPECT_EQ(str(format_bindings(bindings)), "Ctrl+F5, Shift, Ctrl+Shift+Alt+Delete");
    EXPECT_EQ(str(format("action `{}` on {}", "menu", format_bindings(bindings))),
              "action `menu` on Ctrl+F5, Shift, Ctrl+Shift+Alt+Delete");
}

TEST_F(Hotkeys, WhiteSpaceTrimKeepsInnerTextAndIllFormedBytes) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Trimming works on whole encoded characters. In the last case the leading ideographic space,
    // E3 80 80, is removed, while the E3 80 after it is an incomplete sequence and stays.
    Case cases[] = {
        {"", ""},
        {"\u3000 \u2028", ""},
        {" a b ", "a b"},
        {"\u00A0x\u00A0y\u205F", "x\u00A0y"},
        {"\u200Bx", "\u200Bx"},
        {" \xC2 ", "\xC2"},  // a cut-off NBSP is not white space
        {"\xE3\x80\x80\xE3\x80", "\xE3\x80"},
    };
    for (auto const& c : cases) EXPECT_EQ(str(trim_white_space(view(c.text))), c.trimmed) << c.text;
}

}  // namespace
}  // namespace zarvo
