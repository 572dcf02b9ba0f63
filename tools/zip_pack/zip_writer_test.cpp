/*
 * Checks the time conversion and the archive layout by picking fields out at fixed byte offsets,
 * without a zip reader. The archive test goes the way a reader would: from the end record to the
 * central directory, and from each entry there to its local header.
 */
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zarvo::dist;

namespace {

std::uint16_t u16_at(std::vector<std::uint8_t> const& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t u32_at(std::vector<std::uint8_t> const& b, std::size_t at) { return u16_at(b, at) | std::uint32_t(u16_at(b, at + 2)) << 16; }

TEST(ZipWriter, DosTimesFromUnixSecondsClampToTheFormatsYears) {
    struct Case {
        std::int64_t unix_seconds;
        int year, month, day, hour, minute, second;
    };
    Case const cases[] = {
        {315532800, 1980, 1, 1, 0, 0, 0},          // the format's first second
        {0, 1980, 1, 1, 0, 0, 0},                  // before it: clamped
        {951782400, 2000, 2, 29, 0, 0, 0},         // a leap day
        {1798179325, 2026, 12, 25, 6, 15, 24},     // odd seconds are halved down
        {4354819199, 2107, 12, 31, 23, 59, 58},    // the last second it can hold
        {9999999999, 2107, 12, 31, 23, 59, 58},    // after it: clamped
    };
    // The shifts and masks undo the packing: 7, 4 and 5 bits for the date, 5, 6 and 5 for the
    // time.
    for (auto const& c : cases) {
        DosTime t = dos_time(c.unix_seconds);
        EXPECT_EQ(t.date >> 9, c.year - 1980) << c.unix_seconds;
        EXPECT_EQ((t.date >> 5) & 15, c.month) << c.unix_seconds;
        EXPECT_EQ(t.date & 31, c.day) << c.unix_seconds;
        EXPECT_EQ(t.time >> 11, c.hour) << c.unix_seconds;
        EXPECT_EQ((t.time >> 5) & 63, c.minute) << c.unix_seconds;
        EXPECT_EQ((t.time & 31) * 2, c.second) << c.unix_seconds;
    }
}

TEST(ZipWriter, EntriesKeepTheirOrderAndEveryoneCarriesTheOneStamp) {
    std::vector<std::uint8_t> text(4000, 'a');  // compresses
    std::vector<std::uint8_t> tiny = {'x'};     // does not: stored
    // The names are out of alphabetical order, so a writer that sorted them would fail.
    auto zip = build_zip({{"b.txt", text}, {"dir/", {}}, {"a.bin", tiny}}, 1798179325);
    DosTime stamp = dos_time(1798179325);
    // The end record points at the central directory of three entries.
    std::size_t end = zip.size() - 22;
    // Stops the test on a wrong signature, since the offsets read below would mean nothing. The
    // record is the last 22 bytes because the archive has no comment.
    ASSERT_EQ(u32_at(zip, end), 0x06054b50u);
    EXPECT_EQ(u16_at(zip, end + 10), 3);
    std::size_t at = u32_at(zip, end + 16);
    struct Expected {
        char const* name;
        std::uint16_t method;
        std::uint32_t size;
        std::uint32_t mode;
    };
    // Method 8 is deflate and 0 is stored; the single byte is stored because deflate would make it
    // longer.
    Expected const expected[] = {{"b.txt", 8, 4000, 0100644}, {"dir/", 0, 0, 040755}, {"a.bin", 0, 1, 0100644}};
    for (auto const& e : expected) {
        ASSERT_EQ(u32_at(zip, at), 0x02014b50u);
        EXPECT_EQ(u16_at(zip, at + 10), e.method) << e.name;
        EXPECT_EQ(u16_at(zip, at + 12), stamp.time) << e.name;
        EXPECT_EQ(u16_at(zip, at + 14), stamp.date) << e.name;
        EXPECT_EQ(u32_at(zip, at + 24), e.size) << e.name;
        // The shift drops the low half, where the folder also carries its DOS attribute.
        EXPECT_EQ(u32_at(zip, at + 38) >> 16, e.mode) << e.name;
        std::uint16_t name_length = u16_at(zip, at + 28);
        // Names in the archive have no terminating zero, so the length is passed explicitly.
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(&zip[at + 46]), name_length), e.name);
        // The local header it points at names the same entry.
        std::size_t local = u32_at(zip, at + 42);
        EXPECT_EQ(u32_at(zip, local), 0x04034b50u);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(&zip[local + 30]), u16_at(zip, local + 26)), e.name);
        // The fixed part is 46 bytes and no extra field or comment follows the name, so "b.txt"
        // moves at on by 51.
        at += 46 + name_length;
    }
    // Stored, the text alone would take 4000 bytes.
    EXPECT_LT(zip.size(), std::size_t(1000));  // the text went in deflated
}

}  // namespace
