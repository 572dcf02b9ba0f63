/*
 * Exercises the basic building blocks the rest of the code stands on: formatting, strings, Unicode
 * conversion, case-folded comparison, containers, owning pointers and results. The fixture
 * installs a fake host before each test, and that host supplies the allocator counters. Two counts
 * work together in the ownership tests: Tracked::alive shows that destructors ran, and the host's
 * live_blocks shows that the memory went back. Tracked::alive is static and outlives a test, so
 * tests that compare it set it to zero first. Calls that end the process run in GoogleTest's child
 * processes, which are matched by exit code and message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ascii.h"
#include "support/format.h"
#include "support/optional.h"
#include "support/own_ptr.h"
#include "support/result.h"
#include "support/utf.h"
#include "support/vector.h"
#include "testing/native_host/fake_host.h"
#include "testing/text.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

// The pointer gives tests access to the host's allocator counters and its failure switch; the
// fixture does not own the host.
class Support : public ::testing::Test {
protected:
    void SetUp() override { host = &FakeHost::install(); }
    FakeHost* host = nullptr;
};

using zarvo::testing::str;

// A width counts the whole field, prefix and sign included: {:#010x} of 0xABC is "0x" plus eight
// digits, and {:04} of -7 is "-007". Text longer than its width is not cut, as "toolong" in a
// field of 3 shows.
TEST_F(Support, FormatsThePatternsTheLogUses) {
    struct Case {
        std::string expected;
        String actual;
    };
    // Negative numbers print in hexadecimal as the two's complement of their own type's width, so
    // an i8 of -2 is 0xfe and an int of -1 is 0xffffffff. Centring puts the odd space on the
    // right: "ab" in five columns gets one space before and two after. The smallest i64 is
    // included because its magnitude does not fit in an i64.
    Case cases[] = {
        {"0x00000abc", format("{:#010x}", u32(0xABC))},
        {"0x6af783d4", format("{:#010x}", u32(0x6AF783D4))},
        {"0xff", format("{:#x}", u8(255))},
        {"FF", format("{:X}", 255)},
        {"    83.007", format("{:>6}.{:03}", 83, 7)},
        {"2000000.000", format("{:>6}.{:03}", 2000000, 0)},
        {"-42|18446744073709551615", format("{}|{}", -42, ~u64(0))},
        {"-9223372036854775808", format("{}", i64(-9223372036854775807 - 1))},
        {"ab   |   ab| ab  |", format("{:<5}|{:>5}|{:^5}|", "ab", "ab", "ab")},
        {"7    ", format("{:<5}", 7)},
        {"**ab", format("{:*>4}", "ab")},
        {"{x} true", format("{{{}}} {}", "x", true)},
        {"0xffffffff", format("{:#x}", -1)},
        {"0xfe", format("{:#x}", i8(-2))},
        {"-007", format("{:04}", -7)},
        {"toolong", format("{:>3}", "toolong")},
        {"model 0x00000000deadbeef", model_id_text(0xDEADBEEF)},
        {"weapon 0x0000abcd", weapon_id_text(0xABCD)},
    };
    for (auto const& c : cases) EXPECT_EQ(str(c.actual.view()), c.expected);
}

TEST_F(Support, FixedFormattingKeepsOnlyWhatFits) {
    char buffer[8];
    // The full text "[abcdefghij]" has 12 characters and the buffer takes the first 8. No room is
    // kept for a terminating NUL, so the buffer must be read with the returned length.
    usize kept = format_fixed(buffer, sizeof buffer, "[{}]", "abcdefghij");
    EXPECT_EQ(std::string(buffer, kept), "[abcdefg");
}

TEST_F(Support, FormatsCustomTypesThroughFormatTo) {
    // With an empty message the error renders as "failed: ", eight characters including the final
    // space. The width of 10 applies to that whole text and puts two spaces before it.
    Error e = Error::failed("");
    EXPECT_EQ(str(format("<{:>10}>", e).view()), "<  failed: >");
}

// The check every literal pattern passes while it compiles; a pattern that
// fails here does not build.
TEST_F(Support, ChecksPatternsAgainstTheirArguments) {
    // Short names keep the table readable: each case lists the kinds of its arguments in the order
    // the fields take them.
    constexpr FormatKind N = FormatKind::Number, T = FormatKind::Text;
    struct Case {
        std::string pattern;
        std::vector<FormatKind> kinds;
        FormatProblem expected;
    };
    // Doubled braces are literal text and take no argument, so "{{}}" with one argument has one
    // too many. Zero padding marks a number field just as "x" and "d" do, hence "{:05}" is refused
    // for text. In "{:x5}" the width follows the type, which makes the field itself bad, whatever
    // its argument.
    Case cases[] = {
        {"plain", {}, FormatProblem::None},
        {"{{}} {{", {}, FormatProblem::None},
        {"{} {:#010x} {:>6}.{:03}", {T, N, N, N}, FormatProblem::None},
        {"{:*^9} {:X} {:d}", {T, N, N}, FormatProblem::None},
        {"{:<12}|{:>5}", {T, T}, FormatProblem::None},
        {"{} {}", {T}, FormatProblem::MoreFieldsThanArguments},
        {"{}", {}, FormatProblem::MoreFieldsThanArguments},
        {"{}", {T, N}, FormatProblem::MoreArgumentsThanFields},
        {"{{}}", {T}, FormatProblem::MoreArgumentsThanFields},
        {"{:#x}", {T}, FormatProblem::NumberFieldOnText},
        {"{:05}", {T}, FormatProblem::NumberFieldOnText},
        {"{} {:d}", {N, T}, FormatProblem::NumberFieldOnText},
        {"{:q}", {N}, FormatProblem::BadField},
        {"{:x5}", {N}, FormatProblem::BadField},
        {"{0}", {N}, FormatProblem::PositionalField},
        {"open {", {N}, FormatProblem::UnmatchedOpenBrace},
        {"{:>6", {N}, FormatProblem::UnmatchedOpenBrace},
        {"close } {}", {N}, FormatProblem::UnmatchedCloseBrace},
    };
    // The lengths are passed along with the pointers, since a case without arguments has an empty
    // vector whose data() may be null.
    for (auto const& c : cases)
        EXPECT_EQ(check_format(c.pattern.data(), c.pattern.size(), c.kinds.data(), c.kinds.size()), c.expected)
            << c.pattern;
}

// These are compile-time checks, so a wrong kind stops the build instead of failing a run.
// References and const do not change the kind. bool and char count as text although C++ treats
// them as integral types.
TEST_F(Support, KnowsWhichArgumentsAreNumbers) {
    static_assert(format_kind_of<int>() == FormatKind::Number);
    static_assert(format_kind_of<u64 const&>() == FormatKind::Number);
    static_assert(format_kind_of<Error::Kind>() == FormatKind::Number);
    static_assert(format_kind_of<bool>() == FormatKind::Text);
    static_assert(format_kind_of<char>() == FormatKind::Text);
    static_assert(format_kind_of<StringView>() == FormatKind::Text);
    static_assert(format_kind_of<Error>() == FormatKind::Text);
    // An enum prints as its number, so a hexadecimal field suits it.
    EXPECT_EQ(str(format("{:#04x}", Error::Kind::Busy).view()), "0x0e");
}

// The text in place: a same or shorter text keeps the storage, the result
// stays NUL-terminated, a part of the string itself is a valid source.
TEST_F(Support, AssigningATextReusesTheStringsStorage) {
    struct Case {
        std::string before, after;
        bool allocates;
    };
    Case const cases[] = {
        {"Wanted: 3*", "Wanted: 3*", false},
        {"Wanted: 3*", "Wanted: 4*", false},
        {"Idle (12 tracks)", "Idle (1 track)", false},
        {"ab", "a longer text than before", true},
        {"text", "", false},
        {"", "", false},
        {"abc", "abcd", true},
    };
    for (Case const& c : cases) {
        String text(StringView(c.before.data(), c.before.size()));
        // Read after the string is built, so that only allocator calls made by assign can change
        // the count.
        long calls = host->allocator_calls.load();
        text.assign(StringView(c.after.data(), c.after.size()));
        EXPECT_EQ(str(text.view()), c.after) << c.before;
        // Reading through c_str() depends on the terminator: after "Idle (12 tracks)" becomes
        // "Idle (1 track)", a missing new NUL would let the old tail show.
        EXPECT_EQ(std::string(text.c_str()), c.after) << c.before;
        EXPECT_EQ(host->allocator_calls.load() != calls, c.allocates) << c.before << " -> " << c.after;
    }
    String own("Playing: intro");
    // The first 9 characters are "Playing: ", so the source is the tail of the storage being
    // written. Assigning has to cope with that overlap and must not release the old storage before
    // reading from it.
    own.assign(own.view().substr(9));
    EXPECT_EQ(std::string(own.c_str()), "intro");
}

TEST_F(Support, ValidatesUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The last case passes an explicit length of 3, since a plain literal would end at its NUL; a
    // NUL byte is valid UTF-8. The overlong cases encode "/" in more bytes than it needs.
    Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9\xE2\x80\xBA\xF0\x9F\x8E\xB5", true},  // é › 🎵
        {"\xC0\xAF", false},                              // overlong
        {"\xE0\x80\xAF", false},                          // overlong
        {"\xED\xA0\x80", false},                          // surrogate
        {"\xF4\x90\x80\x80", false},                      // above U+10FFFF
        {"\xE2\x80", false},                              // truncated
        {"\x80", false},                                  // lone continuation
        {"\xFF", false},
        {std::string("a\0b", 3), true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(StringView(c.bytes.data(), c.bytes.size())), c.valid) << c.bytes;
}

TEST_F(Support, ReplacesEachMaximalIllFormedSubpartWithOneReplacementCharacter) {
    struct Case {
        std::string bytes;
        std::string repaired;
    };
    std::string const r = "\xEF\xBF\xBD";
    // "\xE2\x80" could still begin a valid sequence, so both bytes become one U+FFFD when "x"
    // breaks it off. In "\xED\xA0\x80" the second byte may not follow ED, so each of the three
    // bytes is replaced separately. The literal "a\xFF" "b" is split because "b" is a hexadecimal
    // digit and would be read as part of the escape.
    Case cases[] = {
        {"ok", "ok"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x80" "x", r + "x"},                // truncated 3-byte sequence: one U+FFFD
        {"\xF0\x9F\x8E", r},                      // truncated 4-byte sequence at the end
        {"\xC0\xAF", r + r},                      // C0 is never a lead byte
        {"\xED\xA0\x80", r + r + r},              // surrogate: ED then two stray bytes
        {"\x80\x80", r + r},
        {"\xE2\x80\xBA", "\xE2\x80\xBA"},
    };
    for (auto const& c : cases) {
        String fixed = utf8_lossy(StringView(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(str(fixed.view()), c.repaired);
        // Repaired text has to pass the validator as well, which ties the two functions to the
        // same idea of well-formed UTF-8.
        EXPECT_TRUE(is_valid_utf8(fixed.view()));
    }
}

TEST_F(Support, ConvertsBetweenUtf8AndUtf16) {
    StringView text = "G\xC3\xA9nial \xF0\x9F\x8E\xB5";
    WideString wide = to_utf16(text);
    // Seven units come from "Génial " and two from the emoji, which puts the pair at indexes 7 and
    // 8. U+1F3B5 less 0x10000 is 0xF3B5; its upper ten bits, 0x3C, give 0xD83C and its lower ten,
    // 0x3B5, give 0xDFB5.
    ASSERT_EQ(wide.size(), 9u);  // the emoji takes a surrogate pair
    EXPECT_EQ(wide[1], u'\u00E9');
    EXPECT_EQ(wide[7], 0xD83C);
    EXPECT_EQ(wide[8], 0xDFB5);
    // The unit just past size() must be zero, so that c_str() can go to functions that expect a
    // terminated string.
    EXPECT_EQ(wide.c_str()[9], 0);
    EXPECT_EQ(str(from_utf16(std::span(wide.c_str(), wide.size())).view()), str(text));

    // A high surrogate followed by a letter and a low one at the end: neither has its partner.
    // Each becomes one replacement character, U+FFFD unless the caller passes another, and the
    // letters around them stay.
    char16_t const unpaired[] = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(str(from_utf16(std::span(unpaired, 4)).view()), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(str(from_utf16(std::span(unpaired, 4), '?').view()), "a?b?");
}

TEST_F(Support, FoldsAsciiCaseOnly) {
    EXPECT_TRUE(equals_ignoring_ascii_case("Fade_Out_MS", "fade_out_ms"));
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ
    // Without folding "Beta" would come first, because 'B' (0x42) is below 'a' (0x61).
    EXPECT_LT(compare_ignoring_ascii_case("alpha", "Beta"), 0);
    EXPECT_LT(compare_ignoring_ascii_case("abc", "ABCD"), 0);
    EXPECT_EQ(compare_ignoring_ascii_case("MiX", "mix"), 0);
    EXPECT_TRUE(ends_with_ignoring_ascii_case("Song.MP3", ".mp3"));
}

// Long texts are compared eight bytes at a time up to the first difference:
// the answer must be the byte-by-byte one wherever the difference falls, a
// case-only difference must not end the comparison, and bytes above 0x7F
// order as unsigned.
TEST_F(Support, CaseFoldedOrderOfLongTexts) {
    // Reduces a result to -1, 0 or 1, so the checks depend on its sign and not on its size.
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    // The plain byte-by-byte order that the faster comparison is held to. If one text is a prefix
    // of the other, the shorter sorts first.
    auto reference = [](std::string const& a, std::string const& b) {
        // The cast matters where char is signed: 0x80 would otherwise be negative and sort below
        // the letters.
        auto fold = [](char c) { return static_cast<unsigned char>(ascii_lower(c)); };
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    struct Case {
        std::string a, b;
        int expected;
    };
    // 32 bytes long, so in the cases that use it the first real difference falls in the fifth
    // word.
    std::string const shared = "C:\\Games\\Music\\Artist - Album - ";  // four words
    Case const cases[] = {
        {shared + "01 Intro", shared + "02 Intro", -1},
        {shared + "01 INTRO", shared + "01 intro", 0},
        {"ABCDEFGHijklmnop", "abcdefghIJKLMNOQ", -1},     // case-only in both words, then a real difference
        {"abcdefgZ", "ABCDEFGa", 1},                       // the difference in a word's last byte
        {"abcdefgh", "abcdefghi", -1},                     // a prefix, exactly one word long
        {"abcdefghijklmnopq", "abcdefghijklmnop", 1},
        {"abcdefgh\xC3\xA9", "abcdefgh\x7A", 1},            // 0xC3 above 'z'
        {"[abcdefg", "Zabcdefg", -1},                      // folded to lower case: '[' sorts below 'z'
        {"same text, longer than a word", "SAME TEXT, LONGER THAN A WORD", 0},
    };
    for (auto const& c : cases) {
        StringView a(c.a.data(), c.a.size()), b(c.b.data(), c.b.size());
        EXPECT_EQ(sign(compare_ignoring_ascii_case(a, b)), c.expected) << c.a << " / " << c.b;
        // Swapping the sides must flip the sign; an order that fails this would break sorting.
        EXPECT_EQ(sign(compare_ignoring_ascii_case(b, a)), -c.expected) << c.b << " / " << c.a;
    }
    // Every position of a single difference, near and across word edges.
    std::string base(40, 'm');
    // The base fills five words of eight bytes. 'A' sorts below 'm', 'M' folds to the same letter
    // and must compare equal, and 'n', 'Z' and 0x80 sort above it.
    for (size_t at = 0; at < base.size(); ++at)
        for (char other : {'A', 'M', 'n', 'Z', '\x80'}) {
            std::string changed = base;
            changed[at] = other;
            // The shorter length ends right at the changed byte and the other leaves the rest of
            // the text after it. With the change at 10 the lengths are 11 and 40, so the first
            // puts it in a three-byte tail behind one full word.
            for (size_t length : {at + 1, base.size()}) {
                std::string x = base.substr(0, length), y = changed.substr(0, length);
                EXPECT_EQ(sign(compare_ignoring_ascii_case(StringView(x.data(), x.size()), StringView(y.data(), y.size()))),
                          reference(x, y))
                    << "difference at " << at << " of " << length;
            }
        }
}

// Counts the objects that exist at any moment. A moved-from object still counts until its
// destructor runs, so the move constructor adds one while move assignment, which joins two
// existing objects, leaves the count alone. Declaring the moves also removes copying, so a
// container that tried to copy its items would not compile.
struct Tracked {
    static inline int alive = 0;
    int value;
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
    Tracked& operator=(Tracked&& o) noexcept {
        value = o.value;
        return *this;
    }
    ~Tracked() { --alive; }
};

TEST_F(Support, VectorKeepsOrderAndDestroysWhatItOwns) {
    Tracked::alive = 0;
    {
        Vector<Tracked> items;
        for (int i = 0; i < 100; ++i) items.emplace(i);
        // Putting -1 in front shifts the values by one, so index 50 now holds 49, and that is the
        // one removed. Below the gap an item's value is its index minus one, from 50 on it equals
        // the index, and the size is back at 100.
        items.insert(0, Tracked(-1));
        items.remove(50);
        EXPECT_EQ(items.size(), 100u);
        EXPECT_EQ(items[0].value, -1);
        EXPECT_EQ(items[49].value, 48);
        EXPECT_EQ(items[50].value, 50);
        // The item taken is a temporary that is destroyed at the end of this statement, leaving 99
        // objects for the next check.
        EXPECT_EQ(items.take_last().value, 99);
        EXPECT_EQ(Tracked::alive, 99);
    }
    EXPECT_EQ(Tracked::alive, 0);
    // Checked after the inner scope has ended, when the vector must have given back its storage as
    // well as destroyed its items.
    EXPECT_EQ(host->live_blocks.load(), 0);
}

TEST_F(Support, PointersReleaseTheirObjects) {
    struct Shared : RefCounted {
        int v = 5;
    };
    {
        RefPtr<Shared> a = make_ref<Shared>();
        // Copying the reference raises the count to 2. Clearing the first one brings it back down
        // without freeing the object, so it can still be read through the second.
        RefPtr<Shared> b = a;
        EXPECT_EQ(a->ref_count(), 2u);
        a.clear();
        EXPECT_EQ(b->v, 5);
        OwnPtr<Tracked> own = make_own<Tracked>(3);
        EXPECT_EQ(own->value, 3);
    }
    EXPECT_EQ(host->live_blocks.load(), 0);
}

ErrorOr<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Error::invalid_argument("not a digit");
    return c - '0';
}
ErrorOr<int> sum_digits(StringView text) {
    int sum = 0;
    // TRY unwraps the digit or returns the error from this function at once. For "1x3" the sum
    // reaches 1, 'x' ends the loop, and '3' is never looked at.
    for (char c : text) sum += TRY(parse_digit(c));
    return sum;
}

TEST_F(Support, TryPropagatesTheFirstError) {
    auto good = sum_digits("123");
    ASSERT_FALSE(good.is_error());
    EXPECT_EQ(good.value(), 6);
    auto bad = sum_digits("1x3");
    ASSERT_TRUE(bad.is_error());
    EXPECT_EQ(str(bad.error().to_string().view()), "invalid argument: not a digit");
}

// One side at a time: assigning over a result destroys the side it held, and
// moving one keeps its side.
TEST_F(Support, ResultsHoldAValueOrAnErrorAndDestroyWhatTheyHold) {
    Tracked::alive = 0;
    {
        // The temporary is moved into the result and destroyed at the end of the statement, so one
        // object remains.
        ErrorOr<Tracked> result = Tracked(1);
        EXPECT_EQ(Tracked::alive, 1);
        // The held value has to be destroyed as the error takes its place, or the count would stay
        // at 1.
        result = Error::busy();
        EXPECT_TRUE(result.is_error());
        EXPECT_EQ(Tracked::alive, 0);
        result = Tracked(2);
        EXPECT_FALSE(result.is_error());
        EXPECT_EQ(result.value().value, 2);
        ErrorOr<Tracked> moved = std::move(result);
        EXPECT_EQ(moved.value().value, 2);
        // MUST hands the value out of a result given up with std::move, which a type without
        // copying such as Tracked needs.
        EXPECT_EQ(MUST(std::move(moved)).value, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(host->live_blocks.load(), 0);
}

TEST_F(Support, TakingTheWrongSideOfAResultGoesToTheFatalPath) {
    // The message carries the source position and the text of the failed expression. The pattern
    // is a regular expression, so the parentheses of the call are escaped.
    EXPECT_EXIT((void)MUST(parse_digit('x')), ::testing::ExitedWithCode(3),
                "zarvo: FATAL: panicked at .*support_test.cpp:[0-9]+:[0-9]+:\nMUST failed: parse_digit\\('x'\\)");
    EXPECT_EXIT((void)parse_digit('x').value(), ::testing::ExitedWithCode(3), "result holds an error, not a value");
    // The reverse mistake is fatal too: asking a result that holds a value for its error.
    EXPECT_EXIT((void)parse_digit('7').error(), ::testing::ExitedWithCode(3), "result holds a value, not an error");
}

TEST_F(Support, IndexOutOfRangeGoesToTheFatalPath) {
    // With one item in the vector, index 1 equals the size, the smallest index that is out of
    // range.
    EXPECT_EXIT(
        {
            Vector<int> v;
            v.push(1);
            (void)v[1];
        },
        ::testing::ExitedWithCode(3), "zarvo: FATAL: panicked at .*vector.h:[0-9]+:[0-9]+:\nindex out of range");
}

TEST_F(Support, ExhaustedAllocatorGoesToTheFatalPath) {
    // The switch is set inside the statement, so it takes effect in the child process and leaves
    // the parent's allocator working. At 0 the very next allocation fails, and mem_alloc ends the
    // process instead of returning null to its caller.
    EXPECT_EXIT(
        {
            host->fail_allocation_in = 0;
            (void)mem_alloc(64);
        },
        ::testing::ExitedWithCode(3), "zarvo: FATAL: panicked at .*memory.cpp:[0-9]+:[0-9]+:\nout of memory");
}

}  // namespace
