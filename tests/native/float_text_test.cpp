// The shortest f32 text against the standard library's shortest form:
// the same digits (the fewest that read back, the closest of those, a tie
// to even) and the same decimal exponent.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "support/float_text.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

class FloatText : public ::testing::Test {
protected:
    void SetUp() override { zarvo::testing::FakeHost::install(); }
};

std::string text_of(float value) {
    StringBuilder out;
    append_shortest_f32(out, value);
    return std::string(out.view().data(), out.view().size());
}

// The standard's shortest digits and exponent, laid out without an
// exponent the way a reader expects: zeros after the point before small
// numbers, zeros before the point after large ones.
std::string standard_text(float value) {
    char buffer[64];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string text(buffer, end);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    size_t e = text.find('e');
    int exponent = std::stoi(text.substr(e + 1));
    std::string digits = text.substr(0, e);
    if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
    int point = exponent + 1;                   // digits before the decimal point
    if (point <= 0) return sign + "0." + std::string(size_t(-point), '0') + digits;
    if (size_t(point) < digits.size()) return sign + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    return sign + digits + std::string(size_t(point) - digits.size(), '0');
}

TEST_F(FloatText, KnownNumbers) {
    struct Case {
        float value;
        char const* text;
    } const cases[] = {
        {1.0f, "1"},
        {0.25f, "0.25"},
        {0.1f, "0.1"},
        {100.0f, "100"},
        {1920.0f, "1920"},
        {-12.5f, "-12.5"},
        {0.0f, "0"},
        {1.0f / 3.0f, "0.33333334"},
        {16777216.0f, "16777216"},
        {1e10f, "10000000000"},
        {1e-6f, "0.000001"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (Case const& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
    EXPECT_EQ(text_of(std::numeric_limits<float>::max()), "340282350000000000000000000000000000000");
    EXPECT_EQ(text_of(0.000244140625f), "0.00024414062");  // halfway: the even digit
}

// Every boundary kind: powers of two (the gap below is half the gap above),
// the smallest normals and the subnormals, even and odd mantissas.
TEST_F(FloatText, MatchesTheStandardShortestFormOverEveryKindOfNumber) {
    std::mt19937 random(12345);
    int checked = 0;
    auto check = [&](u32 bits) {
        float value = std::bit_cast<float>(bits);
        if (std::isnan(value) || std::isinf(value)) return;
        if (text_of(value) == standard_text(value)) ++checked;
        else ADD_FAILURE() << std::hex << bits << ": " << text_of(value) << " != " << standard_text(value);
    };
    for (u32 exponent = 0; exponent < 255; ++exponent)
        for (u32 fraction : {0u, 1u, 2u, 3u, 0x7FFFFFu, 0x400000u})
            check((exponent << 23) | fraction);
    for (int i = 0; i < 300000; ++i) check(random());
    EXPECT_GT(checked, 300000);
}

}  // namespace
