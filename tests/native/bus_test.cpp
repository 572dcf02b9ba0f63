// The cross-mod bus natively: value lists, the region shared by several
// joins in one process (each join stands for one mod), the event ring, the
// incoming-call function with every result code, and event delivery.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "bus/commands.h"
#include "bus/values.h"
#include "link/link.h"
#include "runtime/bus_events.h"
#include "runtime/exports.h"
#include "runtime/frame_tick.h"
#include "runtime/lifecycle.h"
#include "shared/mod_definition.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "support/utf.h"
#include "testing/native_host/fake_host.h"
#include "win32/game_imports.h"

using namespace zarvo;
using zarvo::testing::FakeHost;

namespace {

// The region's layout as the format gives it, independent of the module's
// own constants.
constexpr uint64_t kFirst = 0x5A5250000000, kSecond = 0x5A5260000000;
// The tables lie back to back: 64 slots of 88 bytes from 0x40 end at 0x1640, and 512 exports of
// 176 bytes from there end at 0x17640. The 256 event entries of 512 bytes each that follow end at
// 0x37640, inside the region's 0x40000 bytes. A change to one size moves all the offsets after it.
constexpr size_t kSlot0 = 0x40, kSlotSize = 88, kExport0 = 0x1640, kExportSize = 176, kEvent0 = 0x17640;

std::vector<uint8_t> bytes_of(Vector<u8> const& v) { return {v.data(), v.data() + v.size()}; }
// Copies by length, so the view needs no terminating zero and bytes after its end stay out of the
// comparison.
std::string str(StringView v) { return {v.data(), v.size()}; }

// Reads a field straight from the mapped region. The memcpy avoids aliasing and alignment trouble
// with an address that is just a number; the address must be mapped, or the test process faults.
template <typename T>
T at(uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<void const*>(address), sizeof value);
    return value;
}
// Writes a field without taking the region's lock, which is how the tests play a peer that
// scribbles on shared memory.
template <typename T>
void put_at(uint64_t address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}
// A read that got the lock: how many were lost.
u64 read_all(BusAttachment bus, u64& read_sequence, EventBatch& out) {
    // An empty result means the lock was not obtained, which fails the test here. The all-ones
    // value returned in that case can't equal an expected count of lost events, so the caller's
    // own check fails as well.
    Optional<u64> lost = read_bus_events(bus, read_sequence, out);
    EXPECT_TRUE(lost.has_value());
    return lost ? *lost : ~u64(0);
}
// Stops at the first zero or at the field's size, so a field filled to its last byte without a
// terminator comes back at full size. The truncation test relies on this: 47 characters out of a
// 48-byte field prove that the zero is there.
std::string text_at(uint64_t address, size_t size) {
    auto* p = reinterpret_cast<char const*>(address);
    return std::string(p, strnlen(p, size));
}

// --- Value lists --------------------------------------------------------------

class ValueLists : public ::testing::Test {
protected:
    void SetUp() override { FakeHost::install(); }  // the module's heap
};

// Pins the byte format that separately built mods exchange: one tag byte, then the value with its
// lowest byte first. The length of a text is two bytes and counts bytes, not characters, so the
// two characters of "hé" give 3.
TEST_F(ValueLists, EncodeEachKindAsTagAndLittleEndianBytes) {
    ValueList values;
    values.push(Value::integer(-2));
    values.push(Value::number(1.0));
    values.push(Value::boolean(true));
    values.push(Value::text("h\xC3\xA9"));
    values.push(Value::vector(Vec3{1.0f, -2.0f, 0.5f}));
    std::vector<uint8_t> expected = {
        1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // -2
        2, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // 1.0
        3, 1,                                               //
        4, 3, 0, 'h', 0xC3, 0xA9,                           //
        5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F,  // 1, -2, 0.5
    };
    Vector<u8> encoded = encode_values({values.data(), values.size()});
    EXPECT_EQ(bytes_of(encoded), expected);
    Optional<ValueList> decoded = decode_values({encoded.data(), encoded.size()});
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE((*decoded)[i] == values[i]) << i;
    // An empty list encodes to no bytes at all, and no bytes decode to a present, empty list. Zero
    // bytes must therefore not be taken for a decoding failure.
    EXPECT_TRUE(encode_values({}).is_empty());
    EXPECT_TRUE(decode_values({}).has_value());
}

// Several cases begin with a good value, such as {3, 1, 6}, a true followed by an unknown tag.
// They show that the decoder gives up the values it has already read instead of returning a
// partial list.
TEST_F(ValueLists, AnyBadValueFailsTheWholeList) {
    struct Case {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"tag 0", {0}},
        {"tag 6", {3, 1, 6}},
        {"integer cut short", {1, 1, 2, 3, 4, 5, 6, 7}},
        {"number cut short", {2}},
        {"bool without its byte", {3, 0, 3}},
        {"text length cut short", {4, 5}},
        {"text ending early", {4, 5, 0, 'a', 'b', 'c'}},
        {"text not UTF-8", {4, 2, 0, 0xC3, 0x28}},
        {"vector cut short", {5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The label is printed on failure, because the loop would otherwise not tell which byte list
    // was accepted.
    for (Case const& c : cases) EXPECT_FALSE(decode_values({c.bytes.data(), c.bytes.size()}).has_value()) << c.what;
    // Any byte other than zero is true.
    std::vector<uint8_t> bool_7 = {3, 7};
    Optional<ValueList> decoded = decode_values({bool_7.data(), bool_7.size()});
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE((*decoded)[0].as_bool());
}

// The length field has two bytes, so 65535 is the most a text can hold. With 65534 letters before
// a two-byte é, a cut at 65535 would keep half of the é, so the text ends at 65534. With 65533
// letters before the three-byte €, the same cut would keep two of its three bytes, so it ends at
// 65533.
TEST_F(ValueLists, LongTextsAreCutAtACharacterBoundary) {
    struct Case {
        std::string text;
        size_t kept;
    };
    std::vector<Case> cases = {
        {std::string(70000, 'a'), 65535},
        {std::string(65534, 'a') + "\xC3\xA9" + "b", 65534},          // the cut would split é
        {std::string(65533, 'a') + "\xE2\x82\xAC" + "b", 65533},      // or €
        {std::string(65535, 'a'), 65535},
    };
    for (Case const& c : cases) {
        Value v = Value::text(StringView(c.text.data(), c.text.size()));
        Vector<u8> encoded = encode_values({&v, 1});
        // One tag byte and two length bytes come before the text, hence the 3.
        ASSERT_EQ(encoded.size(), 3 + c.kept);
        // Byte 0 is the tag; bytes 1 and 2 are the length, low byte first. For 65535 both are
        // 0xFF.
        EXPECT_EQ(encoded[1] | (encoded[2] << 8), int(c.kept));
        Optional<ValueList> back = decode_values({encoded.data(), encoded.size()});
        // Decoding refuses text that is not UTF-8, so a text cut inside a character would already
        // fail here.
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(str((*back)[0].as_text()), c.text.substr(0, c.kept));
    }
}

// The limit is in bytes, and the result may be shorter than the limit, down to nothing: a
// four-byte character with a limit of 3 leaves the empty string. A limit beyond the end of the
// text returns it whole.
TEST(Utf8Prefix, NeverEndsInsideACharacter) {
    struct Case {
        char const* text;
        size_t max;
        char const* kept;
    };
    Case cases[] = {
        {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"a\xC3\xA9", 2, "a"}, {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xF0\x9F\x98\x80x", 3, ""}, {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"}, {"", 0, ""},
    };
    for (Case const& c : cases)
        EXPECT_EQ(str(utf8_prefix(StringView::from_c_string(c.text), c.max)), c.kept) << c.text << " " << c.max;
}

// --- The region -----------------------------------------------------------------

class Region : public ::testing::Test {
protected:
    // The game is built together with the fixture but installed only here. Without an installed
    // game a join finds no imports and fails, as RegionWithoutGame shows, so a derived fixture
    // with its own SetUp has to call this one first.
    void SetUp() override {
        mark_link_active();
        game.install(ZARVO_LINK);
    }

    // Removes the 20 characters in front of each message and the 2 behind it, so a line of 60
    // characters gives 38. Expected texts in the tests are therefore the bare messages. A line
    // shorter than 20 characters would make substr throw.
    std::vector<std::string> log() const {
        std::vector<std::string> out;
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }
    std::string last_line() const {
        auto lines = log();
        return lines.empty() ? "" : lines.back();
    }

    // Names are the prefix and a running number, and the kind is that number as one byte, so it
    // starts again at 0 with export 256. That is fine for filling the table but not for telling
    // exports apart by kind.
    static std::vector<ExportDescription> exports(size_t count, char const* prefix = "e") {
        std::vector<ExportDescription> list;
        for (size_t i = 0; i < count; ++i)
            list.push_back(ExportDescription{String(StringView::from_c_string((prefix + std::to_string(i)).c_str())),
                                             u8(i), String("")});
        return list;
    }
    // Joins with a fixed version and the entry address 0x1234, which is there to be compared and
    // not to be called. Tests that call into a slot join through bus_join or overwrite the address
    // first. The starting read position is handed out even if the join failed.
    Optional<BusAttachment> join(char const* id, std::vector<ExportDescription> const& list, u64 now_ms,
                                 u64* read_sequence = nullptr) {
        u64 sequence = 0;
        auto joined = bus_join(StringView::from_c_string(id), "1.0", {list.data(), list.size()}, now_ms, 0x1234,
                               sequence);
        if (read_sequence != nullptr) *read_sequence = sequence;
        return joined;
    }
    // An entry stores its owner as the slot number plus one, and 0 marks it free. Pass 1 for slot
    // 0 and 2 for slot 1. All 512 entries are scanned, so leftovers from an earlier join are
    // counted too.
    static size_t owned_exports(uint64_t region, uint16_t owner) {
        size_t n = 0;
        for (size_t k = 0; k < 512; ++k) n += at<uint16_t>(region + kExport0 + kExportSize * k) == owner;
        return n;
    }
    // Memory at `address` the way another program might have left it.
    static uint64_t map_at(uint64_t address, size_t size) {
        using VirtualAllocFn = void*(ZARVO_WINAPI*)(void*, usize, u32, u32);
        // Allocates through the import that the simulated game provides. VirtualAlloc hands out
        // zeroed memory, which the tests use as a region whose creator has written nothing yet.
        auto alloc = reinterpret_cast<VirtualAllocFn>(game_import("VirtualAlloc").value());
        void* got = alloc(reinterpret_cast<void*>(address), size, 0x3000, 0x04);
        // The tests go on to read and write at fixed addresses, so a mapping that landed elsewhere
        // would make their later checks meaningless.
        EXPECT_EQ(reinterpret_cast<uint64_t>(got), address);
        return address;
    }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    FakeHost* host = &FakeHost::install();
    sim::SimulatedGame game;
};

// Follows three joins in a row and checks the header and slot bytes against the fixed offsets, not
// through the module's own reading code, so that an accidental change of the format shows up.
TEST_F(Region, TheFirstModCreatesItAndTheNextOnesJoinWithTheirOwnSlots) {
    auto a = join("mod-a", exports(2), 1000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(last_line(), "bus: at 0x5a5250000000, mod slot 0 (generation 1), 2 export(s); 0 other mod(s) running");
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(kFirst), "ZRVOBUS1", 8), 0);
    EXPECT_EQ(at<uint32_t>(kFirst + 0x08), 1u);
    EXPECT_EQ(at<uint32_t>(kFirst + 0x0C), 0x40000u);
    // The ready flag. A region with the right magic but 0 here is treated as still being built, so
    // joiners wait for it.
    EXPECT_EQ(at<uint32_t>(kFirst + 0x18), 1u);
    // Event sequences start at 1, and this field holds the next one to be given out.
    EXPECT_EQ(at<uint64_t>(kFirst + 0x20), 1u);
    EXPECT_EQ(text_at(kFirst + kSlot0, 48), "mod-a");
    EXPECT_EQ(text_at(kFirst + kSlot0 + 0x48, 16), "1.0");
    // The slot's last-seen time is the time passed to the join. The tests below judge by this
    // field whether a mod is running.
    EXPECT_EQ(at<uint64_t>(kFirst + kSlot0 + 0x38), 1000u);
    EXPECT_EQ(at<uint64_t>(kFirst + kSlot0 + 0x40), 0x1234u);
    // The lookup takes no attachment: it finds the region by its fixed addresses, just as another
    // mod in the process would.
    EXPECT_EQ(find_region(), reinterpret_cast<u8*>(kFirst));

    // The first mod holds export entries 0 and 1, so this one's first export lands in entry 2,
    // with owner 2 for slot 1.
    auto b = join("mod-b", exports(3, "b"), 1016);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->slot, 1);
    EXPECT_EQ(last_line(), "bus: at 0x5a5250000000, mod slot 1 (generation 1), 3 export(s); 1 other mod(s) running");
    EXPECT_TRUE(join("mod-c", {}, 1032).has_value());
    EXPECT_EQ(last_line(), "bus: at 0x5a5250000000, mod slot 2 (generation 1), 0 export(s); 2 other mod(s) running");
    // Entries: the first free ones, with the owner, kind and name.
    EXPECT_EQ(at<uint16_t>(kFirst + kExport0 + kExportSize * 2), 2);
    EXPECT_EQ(at<uint8_t>(kFirst + kExport0 + kExportSize * 2 + 2), 0);
    EXPECT_EQ(text_at(kFirst + kExport0 + kExportSize * 2 + 8, 48), "b0");
}

// A slot is matched by the mod's id, so a reload does not use up another one. The generation rises
// from 1 to 2, which is what tells the new copy's attachment from the old one's.
TEST_F(Region, AModJoiningAgainTakesItsSlotBackAndReplacesItsExports) {
    join("mod-a", exports(4), 1000);
    join("mod-b", exports(2, "b"), 1000);
    auto again = join("mod-a", exports(1, "new"), 1100);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->slot, 0);
    EXPECT_EQ(last_line(), "bus: at 0x5a5250000000, mod slot 0 (generation 2), 1 export(s); 1 other mod(s) running");
    // One entry and not five: the four from the first join are freed before the new one is
    // written. The other mod's two are untouched.
    EXPECT_EQ(owned_exports(kFirst, 1), 1u);
    EXPECT_EQ(owned_exports(kFirst, 2), 2u);
    // The freed entries come first again: the new export took entry 0.
    EXPECT_EQ(text_at(kFirst + kExport0 + 8, 48), "new0");

    // Withdrawing leaves the slot taken and no entry owned.
    EXPECT_TRUE(withdraw_own_exports(*again));
    EXPECT_EQ(owned_exports(kFirst, 1), 0u);
    EXPECT_EQ(text_at(kFirst + kSlot0, 48), "mod-a");
}

// A generation of 0 makes a slot look free to other mods. Counting on from 0xFFFFFFFF would give
// 0, so the join goes to 1 instead.
TEST_F(Region, GenerationsSkipZeroWhenTheyWrap) {
    join("mod-a", {}, 1000);
    // Puts the counter at its last value by hand, since reaching it through joins would take
    // billions of them.
    put_at<uint32_t>(kFirst + kSlot0 + 0x30, 0xFFFFFFFF);
    join("mod-a", {}, 1000);
    EXPECT_EQ(at<uint32_t>(kFirst + kSlot0 + 0x30), 1u);
    EXPECT_EQ(last_line(), "bus: at 0x5a5250000000, mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running");
}

// The age is the join time minus the last-seen time, and it must be below 5000. The third case has
// a last-seen time 1000 ms ahead of the observer: plain unsigned subtraction would wrap to a huge
// age and count live mods as gone, so the age is taken as 0.
TEST_F(Region, OnlySlotsSeenWithin5000MsCountAsRunning) {
    join("old-1", {}, 0);
    join("old-2", {}, 0);
    struct Case {
        u64 last_seen;
        u64 now;
        char const* tail;
    };
    Case cases[] = {
        {10000, 14999, "; 2 other mod(s) running"},  // 4,999 ms old
        {10000, 15000, "; 0 other mod(s) running"},  // 5,000 ms old
        {20000, 19000, "; 2 other mod(s) running"},  // seen "after" now: 0 ms old
    };
    for (Case const& c : cases) {
        // Both old mods get the same time, so a case counts either two of them or none.
        put_at<uint64_t>(kFirst + kSlot0 + 0x38, c.last_seen);
        put_at<uint64_t>(kFirst + kSlot0 + kSlotSize + 0x38, c.last_seen);
        // The same observer each time: its own slot never counts.
        join("observer", {}, c.now);
        std::string line = last_line();
        // Just the end of the line is compared, because the observer's generation goes up with
        // each of its joins.
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.tail)), c.tail) << c.now;
    }
}

// The table has 512 entries for all mods together. After 300 are taken, 212 remain, so the last of
// the 213 is dropped. The join itself succeeds, and its log line gives the number published, not
// the number asked for.
TEST_F(Region, ExportsBeyondTheTablesSizeAreNotPublished) {
    join("mod-a", exports(300), 1000);
    auto b = join("mod-b", exports(213, "b"), 1000);
    ASSERT_TRUE(b.has_value());
    auto lines = log();
    // Guards the index of the second-to-last line below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "bus: only 212 of 213 exports fit");
    EXPECT_EQ(lines.back(), "bus: at 0x5a5250000000, mod slot 1 (generation 1), 212 export(s); 1 other mod(s) running");
}

// Each field keeps one byte for the terminating zero: 47 usable bytes of 48 for ids and names, 15
// of 16 for the version and 119 of 120 for the description. The cut then moves back to a character
// boundary if needed.
TEST_F(Region, TextsAreCutToTheirFieldsAtCharacterBoundaries) {
    std::string description;
    // 100 characters of two bytes make 200 bytes. Byte 119 would be the first half of a character,
    // so 118 bytes, or 59 characters, are kept.
    for (int i = 0; i < 100; ++i) description += "\xC3\xA9";
    std::string name(60, 'n');
    std::string id = std::string(46, 'i') + "\xC3\xA9";  // 48 bytes: the cut keeps 46
    std::vector<ExportDescription> list;
    list.push_back({String(StringView(name.data(), name.size())), 7,
                    String(StringView(description.data(), description.size()))});
    // Calls bus_join directly because the join helper fixes the version, and the version's cut is
    // checked here too.
    u64 sequence = 0;
    bus_join(StringView(id.data(), id.size()), "1.0.0-with-a-long-tail", {list.data(), list.size()}, 0, 0, sequence);
    EXPECT_EQ(text_at(kFirst + kSlot0, 48), id.substr(0, 46));
    EXPECT_EQ(text_at(kFirst + kSlot0 + 0x48, 16), "1.0.0-with-a-lo");
    EXPECT_EQ(text_at(kFirst + kExport0 + 8, 48), name.substr(0, 47));
    EXPECT_EQ(text_at(kFirst + kExport0 + 0x38, 120), description.substr(0, 118));
    EXPECT_EQ(at<uint8_t>(kFirst + kExport0 + 2), 7);
}

// Being left without a slot is not an error for the mod: the join returns nothing, logs one line,
// and the mod works without the shared region.
TEST_F(Region, WithEverySlotTakenTheModRunsAlone) {
    // All joins use time 0, so no mod has gone silent when the 65th asks for a slot.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(join(("m" + std::to_string(i)).c_str(), {}, 0).has_value());
    EXPECT_FALSE(join("one-too-many", exports(1), 0).has_value());
    EXPECT_EQ(last_line(), "bus: every mod slot is taken; events and exports stay inside this mod");
    // 65 is the owner number that a slot after the last would have. The failed join must not leave
    // exports in the table under it.
    EXPECT_EQ(owned_exports(kFirst, 65), 0u);
    // A mod that already has a slot still gets it back.
    EXPECT_TRUE(join("m5", {}, 0).has_value());
}

// Version and ready flag are set as in a good region, so the magic alone gives it away. A foreign
// region must not be written to, since its memory belongs to someone else, and waiting for it
// would be pointless.
TEST_F(Region, AForeignRegionIsLeftAloneAndTheNextAddressIsUsed) {
    map_at(kFirst, 0x40000);
    std::memcpy(reinterpret_cast<void*>(kFirst), "SOMEBODY", 8);
    put_at<uint32_t>(kFirst + 0x18, 1);
    put_at<uint32_t>(kFirst + 0x08, 1);
    ASSERT_TRUE(join("mod-a", {}, 0).has_value());
    EXPECT_EQ(last_line(), "bus: at 0x5a5260000000, mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running");
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(kFirst), "SOMEBODY", 8), 0);
    EXPECT_EQ(at<uint64_t>(kFirst + 0x10), 0u);  // its lock was never taken
    EXPECT_EQ(host->sleep_calls.load(), 0);
    // The lookup has to skip the same regions as the join, or a mod would join one region and
    // search another.
    EXPECT_EQ(find_region(), reinterpret_cast<u8*>(kSecond));
}

// Two unfinished states lead to the same wait: no magic yet, and magic without the ready flag.
// Each address costs 50 sleeps, so two of them make 100 before the third address is used.
TEST_F(Region, ACreatorThatNeverFinishesIsWaitedFor50TimesThenSkipped) {
    map_at(kFirst, 0x40000);  // all zero: magic not written yet
    map_at(kSecond, 0x40000);
    std::memcpy(reinterpret_cast<void*>(kSecond), "ZRVOBUS1", 8);  // magic, but ready still 0
    put_at<uint32_t>(kSecond + 0x08, 1);
    ASSERT_TRUE(join("mod-a", {}, 0).has_value());
    EXPECT_EQ(last_line(), "bus: at 0x5a5270000000, mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running");
    EXPECT_EQ(host->sleep_calls.load(), 100);
    // Both skipped regions stay as they were, so a slow creator can still finish its own.
    EXPECT_EQ(at<uint64_t>(kFirst), 0u);
    EXPECT_EQ(at<uint32_t>(kSecond + 0x18), 0u);
}

// Magic and ready flag are right, so only the version rules the region out. The mod moves on at
// once, as no amount of waiting changes a version.
TEST_F(Region, AVersionOtherThanOneIsForeign) {
    map_at(kFirst, 0x40000);
    std::memcpy(reinterpret_cast<void*>(kFirst), "ZRVOBUS1", 8);
    put_at<uint32_t>(kFirst + 0x08, 2);
    put_at<uint32_t>(kFirst + 0x18, 1);
    ASSERT_TRUE(join("mod-a", {}, 0).has_value());
    EXPECT_NE(last_line().find("at 0x5a5260000000"), std::string::npos) << last_line();
    EXPECT_EQ(host->sleep_calls.load(), 0);
}

// --- Slots another module has scribbled on -------------------------------------

TEST_F(Region, ASlotWhoseGenerationWasZeroedIsLeftToItsRunningOwner) {
    // A generation of 0 normally means a free slot. Here the last-seen time is 500 ms old when the
    // second mod joins, so the slot still has a running owner, and taking it would put two mods in
    // one slot.
    auto a = join("mod-a", exports(2), 1000);
    ASSERT_TRUE(a.has_value());
    put_at<uint32_t>(kFirst + kSlot0 + 0x30, 0);  // a peer zeroes it; mod-a keeps beating
    put_at<uint64_t>(kFirst + kSlot0 + 0x38, 2000);
    host->clear_debug_lines();
    auto b = join("mod-b", exports(1, "b"), 2500);
    // The second mod passes over slot 0 and takes the next free one. In the log line slot 0 is not
    // counted as a running mod, because its generation reads 0.
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->slot, 1);
    EXPECT_EQ(owned_exports(kFirst, 1), 2u);  // mod-a's exports stay
    EXPECT_EQ(text_at(kFirst + kSlot0, 48), "mod-a");
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "bus: mod slot 0 reads generation 0 while its mod still runs; it is left to that mod",
                         "bus: at 0x5a5250000000, mod slot 1 (generation 1), 1 export(s); 0 other mod(s) running",
                     }));
    // Its own mod takes it back; once its owner has been silent for 5 s, so
    // may anybody.
    struct Case {
        char const* id;
        u64 now;
        u16 slot;
    };
    // The order matters, as each join builds on the one before. The owner returns at 3000 and
    // renews its last-seen time. At 7000 the slot is 4000 ms old and left alone, slot 1 is taken,
    // so slot 2 is given. At 20000 it is 17000 ms old and free for anybody.
    Case cases[] = {{"mod-a", 3000, 0}, {"mod-c", 7000, 2}, {"mod-d", 20000, 0}};
    for (Case const& c : cases) {
        // Has to be repeated for each case, because a join into the slot gives it a proper
        // generation again.
        put_at<uint32_t>(kFirst + kSlot0 + 0x30, 0);
        auto joined = join(c.id, {}, c.now);
        ASSERT_TRUE(joined.has_value()) << c.id;
        EXPECT_EQ(joined->slot, c.slot) << c.id;
    }
}

// Both copies have the same id and therefore the same slot, so the slot number can't tell them
// apart. Withdrawing compares the generation in the attachment with the one in the slot, and the
// old copy's 1 no longer matches the new copy's 2.
TEST_F(Region, UnloadingWithdrawsOnlyWhatThisCopyPublished) {
    auto old_copy = join("mod-a", exports(3, "old"), 1000);
    auto other = join("mod-b", exports(2, "b"), 1000);
    // The host starts the new copy before it unloads the old one.
    auto new_copy = join("mod-a", exports(1, "new"), 1100);
    ASSERT_TRUE(old_copy && other && new_copy);
    EXPECT_EQ(new_copy->generation, old_copy->generation + 1);
    // Had this gone by slot number alone, the old copy would have wiped the exports the new one
    // had just published.
    EXPECT_FALSE(withdraw_own_exports(*old_copy));
    EXPECT_EQ(owned_exports(kFirst, 1), 1u);
    EXPECT_EQ(text_at(kFirst + kExport0 + 8, 48), "new0");
    EXPECT_TRUE(withdraw_own_exports(*new_copy));
    EXPECT_EQ(owned_exports(kFirst, 1), 0u);
    EXPECT_EQ(owned_exports(kFirst, 2), 2u);
}

// Uses no fixture, so no simulated game is installed and the import lookup fails. The mod is
// expected to carry on with a single log line, and the region lookup returns null.
TEST(RegionWithoutGame, NoImportsMeansTheModRunsAlone) {
    FakeHost::install();
    mark_link_active();
    u64 sequence = 7;
    EXPECT_FALSE(bus_join("mod-a", "1", {}, 0, 0, sequence).has_value());
    auto lines = FakeHost::get().debug_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Strips the same 20 and 2 characters as the log helper, which belongs to the fixture and is
    // not available here.
    EXPECT_EQ(lines[0].substr(20, lines[0].size() - 22),
              "bus: not available (NoImports); events and exports stay inside this mod");
    EXPECT_EQ(find_region(), nullptr);
}

// --- The event ring ----------------------------------------------------------

TEST_F(Region, AReader300BehindLoses44AndReadsTheLast256) {
    // The join sets this to the next sequence, here 1, so a mod reads events written after it
    // joined and not older ones.
    u64 reader = 0;
    auto bus = join("reader", {}, 0, &reader);
    auto writer = join("writer", {}, 0);
    ASSERT_TRUE(bus && writer);
    EXPECT_EQ(reader, 1u);
    for (int i = 0; i < 300; ++i) {
        Value v = Value::integer(i);
        Vector<u8> payload = encode_values({&v, 1});
        write_bus_event(*writer, "tick", {payload.data(), payload.size()});
    }
    // 300 events took sequences 1 to 300. The ring keeps the last 256, so the oldest one left is
    // 301 - 256 = 45, and a reader still at 1 has lost 45 - 1 = 44.
    EXPECT_EQ(at<uint64_t>(kFirst + 0x20), 301u);
    EventBatch events;
    EXPECT_EQ(read_all(*bus, reader, events), 44u);
    EXPECT_EQ(reader, 301u);
    ASSERT_EQ(events.size(), 256u);
    for (size_t i = 0; i < events.size(); ++i) {
        Optional<ValueList> values = decode_values({events[i].payload.data(), events[i].payload.size()});
        ASSERT_TRUE(values.has_value());
        // Sequence n carries the number n - 1, so the oldest event left, sequence 45, holds 44.
        EXPECT_EQ((*values)[0].as_integer(), i64(44 + i));
        EXPECT_EQ(str(events[i].publisher.view()), "writer");
        EXPECT_EQ(str(events[i].name.view()), "tick");
    }
    // Nothing new: nothing read, nothing lost.
    events.clear();
    EXPECT_EQ(read_all(*bus, reader, events), 0u);
    EXPECT_TRUE(events.is_empty());
}

TEST_F(Region, EntriesWhoseSequenceDoesNotMatchAreSkipped) {
    u64 reader = 0;
    auto bus = join("reader", {}, 0, &reader);
    // A mod reads its own events back from the ring, so one mod is enough as both writer and
    // reader.
    for (int i = 0; i < 3; ++i) write_bus_event(*bus, "e", {});
    // Entry 2 (sequence 2) overwritten by a writer that is already further on.
    put_at<uint64_t>(kFirst + kEvent0 + 512 * 2, 258);
    // Entry 3 claims a publisher beyond the slots and an overlong payload.
    put_at<uint16_t>(kFirst + kEvent0 + 512 * 3 + 8, 65);
    put_at<uint16_t>(kFirst + kEvent0 + 512 * 3 + 10, 60000);
    EventBatch events;
    // A skipped entry is not added to the lost count, which covers just the distance to the oldest
    // event the ring can hold.
    EXPECT_EQ(read_all(*bus, reader, events), 0u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(str(events[0].publisher.view()), "reader");
    // There are 64 slots, so publisher 65 has no name to look up and comes out empty. The length
    // of 60000 is limited to the 448 bytes an entry holds. Both fields come from shared memory and
    // must not be used as an index or size unchecked.
    EXPECT_EQ(str(events[1].publisher.view()), "");
    EXPECT_EQ(events[1].payload.size(), 448u);
}

// --- Event delivery ----------------------------------------------------------

class Delivery : public Region {
protected:
    // Local events take the publisher's name from this id, while ring events take it from the
    // slot. The tests join as "reader" too, so both kinds show the same publisher.
    void SetUp() override {
        Region::SetUp();
        runtime.shared.mod_id = String("reader");
    }
    // Adds a subscription whose handler notes the subscription, publisher, event name and numbers
    // as one string. With `fail` set it returns an error after noting the event, so a test can see
    // that the event arrived and that the failure was logged.
    void subscribe(char const* event, bool fail = false) {
        std::string name = event;
        runtime.bus_subscriptions.push(EventSubscription{
            String(StringView::from_c_string(event)),
            EventHandler::from([this, name, fail](ModContext&, BusEvent const& e) -> ErrorOr<void> {
                std::string seen = name + " <- " + str(e.publisher.view()) + "/" + str(e.name.view());
                for (Value const& v : e.values) seen += " " + std::to_string(v.as_integer());
                delivered.push_back(seen);
                if (fail) return Error::failed("no thanks");
                return {};
            })});
    }
    // Goes through the same context call a mod uses. The ASSERT leaves this helper but not the
    // test that called it, so the test continues after a failed publish.
    void publish(char const* name, std::vector<i64> numbers) {
        ValueList values;
        for (i64 n : numbers) values.push(Value::integer(n));
        ModContext context = runtime.context(0);
        ASSERT_FALSE(context.publish_event(StringView::from_c_string(name), {values.data(), values.size()}).is_error());
    }
    // Starts without an attachment. Until a test assigns one, published events are queued inside
    // the runtime and do not reach the region.
    Runtime runtime;
    std::vector<std::string> delivered;
};

// Covers the whole path of a frame: the local queue first, then the ring by sequence, and for each
// event the matching subscriptions in the order they were added. A handler's error is logged and
// does not keep later events from being delivered.
TEST_F(Delivery, LocalEventsComeFirstThenTheRingInOrderToEveryMatchingSubscription) {
    subscribe("*");
    subscribe("ping", true);
    publish("ping", {1});  // not attached yet: local only
    // Passing the runtime's own read position lets the join set it, so the frame step starts
    // reading at the right sequence.
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    auto other = join("other", {}, 0);
    Value v = Value::integer(2);
    Vector<u8> payload = encode_values({&v, 1});
    write_bus_event(*other, "ping", {payload.data(), payload.size()});
    write_bus_event(*other, "pong", {});
    // A text that claims 9 bytes and has none. Its payload doesn't decode, so the event is dropped
    // without reaching even the "*" subscription and without a log line.
    std::vector<uint8_t> broken = {4, 9, 0};
    write_bus_event(*other, "broken", {broken.data(), broken.size()});
    publish("pong", {3});  // attached: into the ring, read back like the others
    host->clear_debug_lines();
    // The last argument says whether the mod has game handlers. It makes no difference here,
    // because having subscriptions is enough for the ring to be read.
    bus_events(runtime, 100, false);
    EXPECT_EQ(delivered, (std::vector<std::string>{
                             "* <- reader/ping 1",
                             "ping <- reader/ping 1",
                             "* <- other/ping 2",
                             "ping <- other/ping 2",
                             "* <- other/pong",
                             "* <- reader/pong 3",
                         }));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "event `ping` handler failed: failed: no thanks",
                         "event `ping` handler failed: failed: no thanks",
                     }));
    delivered.clear();
    // A second frame without new events shows that the first one emptied the local queue and moved
    // the read position on.
    bus_events(runtime, 116, false);
    EXPECT_TRUE(delivered.empty());
}

// 300 events in a ring of 256 lose the first 44. The remaining 256 are still delivered in the same
// frame, and the loss gives one line rather than 44.
TEST_F(Delivery, LostEventsAreCountedInOneLinePerFrame) {
    subscribe("*");
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    auto other = join("other", {}, 0);
    for (int i = 0; i < 300; ++i) write_bus_event(*other, "e", {});
    host->clear_debug_lines();
    bus_events(runtime, 100, false);
    EXPECT_EQ(delivered.size(), 256u);
    EXPECT_EQ(log(), std::vector<std::string>{
                         "events: 44 event(s) from other mods were overwritten before this mod read them"});
}

TEST_F(Delivery, LostEventsAreLoggedAtMostOncePerIntervalWithTheirSum) {
    subscribe("*");
    // The join puts the read position at 1, which the counts below start from.
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    auto other = join("other", {}, 0);
    // A peer that moves `next_event` on by 300 each frame.
    struct Frame {
        u64 now;
        char const* line;  // or null
    };
    // Each frame loses 44 events. The first loss is logged at once; those at 116 and 4000 are held
    // back and added to the one at 5100, 5000 ms after the first line, giving 3 × 44 = 132. The
    // loss at 5116 starts the next sum and stays unlogged here.
    Frame frames[] = {
        {100, "events: 44 event(s) from other mods were overwritten before this mod read them"},
        {116, nullptr},
        {4000, nullptr},
        {5100, "events: 132 event(s) from other mods were overwritten before this mod read them"},
        {5116, nullptr},
    };
    for (Frame const& f : frames) {
        // Moves the counter without writing entries. The first frame sees it go from 1 to 301,
        // loses 301 - 256 - 1 = 44 and reads on to 301; the next one finds 601 and loses 44 again.
        // The entries in between hold no matching sequence and are skipped.
        put_at<uint64_t>(kFirst + 0x20, at<uint64_t>(kFirst + 0x20) + 300);
        host->clear_debug_lines();
        bus_events(runtime, f.now, false);
        std::vector<std::string> expected;
        if (f.line != nullptr) expected.push_back(f.line);
        EXPECT_EQ(log(), expected) << f.now;
    }
    (void)other;
}

// A cut event or export name could match a different one, so a name too long is refused, while the
// id and description may be shortened. The limit is 47 because the 48-byte field needs its
// terminating zero.
TEST_F(Delivery, NamesLongerThanTheirFieldsAreRefusedNotCut) {
    std::string fits(47, 'n'), too_long(48, 'n');
    ModContext context = runtime.context(0);
    // Runs once with the local queue and once with the ring, so that a name refused in one mode is
    // not accepted in the other.
    for (bool attached : {false, true}) {
        if (attached) runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
        ErrorOr<void> refused = context.publish_event(StringView(too_long.data(), too_long.size()), {});
        ASSERT_TRUE(refused.is_error()) << attached;
        EXPECT_EQ(str(refused.error().to_string().view()),
                  "invalid argument: an event name (UTF-8 text, not empty, at most 47 bytes)");
        EXPECT_FALSE(context.publish_event(StringView(fits.data(), fits.size()), {}).is_error()) << attached;
    }
    subscribe("*");
    bus_events(runtime, 16, false);
    // The local one, then the ring's, each whole.
    EXPECT_EQ(delivered, (std::vector<std::string>{"* <- reader/" + fits, "* <- reader/" + fits}));

    // Subscribing and exporting are declared: the definition refuses them
    // with a warning, logged at start as a config line.
    ModDefinition mod{Config{}};
    auto nothing = [](ModContext&, ValueList const&) -> ErrorOr<ValueList> { return ValueList{}; };
    mod.subscribe(StringView(too_long.data(), too_long.size()),
                  EventHandler::from([](ModContext&, BusEvent const&) -> ErrorOr<void> { return {}; }));
    mod.subscribe(StringView(fits.data(), fits.size()),
                  EventHandler::from([](ModContext&, BusEvent const&) -> ErrorOr<void> { return {}; }));
    mod.add_export(StringView(too_long.data(), too_long.size()), 1, "", ExportHandler::from(nothing));
    mod.add_export(StringView(fits.data(), fits.size()), 1, "", ExportHandler::from(nothing));
    // Each kind was declared twice, once too long and once at the limit. The handlers and the
    // export descriptions are separate lists, and a refused export must be left out of both so
    // that they keep matching.
    EXPECT_EQ(mod.bus_subscriptions.size(), 1u);
    EXPECT_EQ(mod.exports.size(), 1u);
    EXPECT_EQ(mod.export_descriptions.size(), 1u);
    ASSERT_EQ(mod.warnings.size(), 2u);
    EXPECT_EQ(str(mod.warnings[0].view()), "event name `" + too_long + "` is longer than 47 bytes; not subscribed");
    EXPECT_EQ(str(mod.warnings[1].view()), "export name `" + too_long + "` is longer than 47 bytes; not exported");
}

// --- The region's lock, left taken or overwritten by another module -------------

TEST_F(Delivery, ALockWordLeftTakenOrOverwrittenSkipsTheBusWorkUntilItReadsZero) {
    // A non-zero lock word counts as taken, whatever its value, because a damaged word can't be
    // told from a real holder. The frame must then give up and return, since waiting would freeze
    // the game for as long as the word stays.
    subscribe("*");
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    auto other = join("other", {}, 0);
    ASSERT_TRUE(other.has_value());
    struct Case {
        char const* what;
        uint64_t word;
    };
    Case cases[] = {
        {"taken and never given back", 1},
        {"all ones in the low half", 0xFFFFFFFF},
        {"random", 0x9E3779B97F4A7C15},
    };
    u64 now = 0;
    for (Case const& c : cases) {
        delivered.clear();
        // Written before the lock word is spoiled: with the lock taken, publishing is answered
        // with Busy and there would be no event to hold back.
        write_bus_event(*other, "e", {});
        put_at<uint64_t>(kFirst + 0x10, c.word);
        // The read position must not move while the lock is taken, or the waiting event would be
        // passed over once it is free.
        u64 before = runtime.shared.bus.read_sequence;
        host->clear_debug_lines();
        // Four seconds of frames: each returns, delivers nothing, and the
        // lock is reported once.
        for (int frame = 0; frame < 250; ++frame) {
            // The host's clock and the time passed to the frame step are separate, so both go on
            // by 16 ms. 250 frames make 4000 ms.
            host->advance_ms(16);
            bus_events(runtime, now += 16, false);
        }
        EXPECT_TRUE(delivered.empty()) << c.what;
        EXPECT_EQ(runtime.shared.bus.read_sequence, before) << c.what;
        ModContext context = runtime.context(now);
        EXPECT_EQ(context.publish_event("e", {}).error().kind(), Error::Kind::Busy) << c.what;
        // Finding another mod's export needs the lock too. Busy tells the caller to try later,
        // where NoSuchExport would wrongly say that the export is missing.
        EXPECT_EQ(context.call_export("other", "x", {}).error().kind(), Error::Kind::Busy) << c.what;
        std::vector<std::string> lines = log();
        // Read after the failed publish and call, so it also shows that those add no further
        // report of their own.
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].rfind("bus: the region's lock has stayed taken for ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" ms; bus work is skipped until it is free"), std::string::npos) << lines[0];

        // With the word back at zero, the next frame delivers the waiting event and logs the
        // recovery once. The wait has ended for good, so the next case can start from a clean
        // state.
        put_at<uint64_t>(kFirst + 0x10, 0);
        host->clear_debug_lines();
        bus_events(runtime, now += 16, false);
        EXPECT_EQ(delivered, std::vector<std::string>{"* <- other/e"}) << c.what;
        lines = log();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_EQ(lines[0].rfind("bus: the region's lock is free again after ", 0), 0u) << lines[0];
        // The frame took the lock to read the event, so a zero here shows that it gave it back.
        EXPECT_EQ(at<uint64_t>(kFirst + 0x10), 0u) << c.what;
    }
}

// The next sequence equals the read position, so there is nothing to fetch and the lock is not
// needed. A frame that tried it anyway would report the stuck lock, which the empty log rules out.
TEST_F(Delivery, WithoutNewEventsTheFrameNeverTriesTheLock) {
    subscribe("*");
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    put_at<uint64_t>(kFirst + 0x10, 0xFFFFFFFF);
    host->clear_debug_lines();
    for (int frame = 0; frame < 1000; ++frame) {
        host->advance_ms(16);
        bus_events(runtime, 16 * u64(frame), frame % 2 == 0);
        frame_tick(runtime, 16 * u64(frame));
    }
    EXPECT_TRUE(log().empty()) << log()[0];
    // The heartbeat is written without the lock, so a stuck lock does not make a running mod look
    // silent. The last frame is number 999, at 15984 ms.
    EXPECT_EQ(at<uint64_t>(kFirst + kSlot0 + 0x38), 16u * 999);  // the heartbeat goes on
}

// --- Calls into another mod's slot ------------------------------------------------

i32 ZARVO_WINAPI seven_entry(void*, u8 const*, u64, u8 const*, u64, u8* out, u64 capacity, u64* length) {
    // Plays the incoming-call function of another mod: it answers with one encoded integer of 9
    // bytes. The size is checked before the copy, and -5 tells the caller that its buffer is too
    // small.
    Value seven = Value::integer(7);
    Vector<u8> encoded = encode_values({&seven, 1});
    if (capacity < encoded.size()) return -5;
    std::memcpy(out, encoded.data(), encoded.size());
    *length = encoded.size();
    return 0;
}

// The address in a slot is shared data that any module may have overwritten, so the caller checks
// that it points into loaded code before jumping to it. The refused cases would crash the process
// if they were called.
TEST_F(Delivery, OnlyRunningSlotsWithAnEntryInLoadedCodeAreCalled) {
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    std::vector<ExportDescription> list;
    list.push_back({String("seven"), 0, String("")});
    u64 sequence = 0;
    ASSERT_TRUE(bus_join("callee", "1", {list.data(), list.size()}, 0, 0, sequence).has_value());
    uint64_t slot = kFirst + kSlot0 + kSlotSize;
    // The second region address is free to use here, because the mods have joined at the first
    // one.
    uint64_t data_page = map_at(kSecond, 0x1000);  // committed, private, not executable
    struct Case {
        char const* what;
        uint64_t entry;
        u64 last_seen;
        bool runs;
    };
    // Calls are made at time 10000. A last-seen time of 9000 is 1000 ms old and counts as running;
    // 5000 is 5000 ms old and does not, even with a good address.
    Case cases[] = {
        {"an entry in loaded code", reinterpret_cast<uint64_t>(&seven_entry), 9000, true},
        {"no entry", 0, 9000, false},
        {"an entry where nothing is mapped", 0x10, 9000, false},
        {"an entry in data", data_page, 9000, false},
        {"an entry past the end of everything", ~uint64_t(0), 9000, false},
        {"a slot silent for 5 s", reinterpret_cast<uint64_t>(&seven_entry), 5000, false},
    };
    for (Case const& c : cases) {
        // Address and time are both rewritten for each case, so no case depends on the one before.
        put_at<uint64_t>(slot + 0x40, c.entry);
        put_at<uint64_t>(slot + 0x38, c.last_seen);
        ModContext context = runtime.context(10000);
        ErrorOr<ValueList> result = context.call_export("callee", "seven", {});
        if (c.runs) {
            ASSERT_FALSE(result.is_error()) << c.what;
            EXPECT_EQ(result.value()[0].as_integer(), 7) << c.what;
        } else {
            ASSERT_TRUE(result.is_error()) << c.what;
            // A slot that can't be called looks to the caller just like a missing export.
            EXPECT_EQ(result.error().kind(), Error::Kind::NoSuchExport) << c.what;
        }
    }
}

// Without subscriptions nobody would receive the events, so reading them is saved. With game
// handlers the read position still catches up, and what was read is dropped.
TEST_F(Delivery, WithoutSubscriptionsTheRingIsOnlyReadByModsWithGameHandlers) {
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    auto other = join("other", {}, 0);
    for (int i = 0; i < 3; ++i) write_bus_event(*other, "e", {});
    publish("mine", {});
    bus_events(runtime, 100, false);  // skips the step altogether
    EXPECT_EQ(runtime.shared.bus.read_sequence, 1u);
    bus_events(runtime, 116, true);  // catches up and drops what it has
    // Three events from the other mod and one of its own take sequences 1 to 4, so the next one to
    // read is 5.
    EXPECT_EQ(runtime.shared.bus.read_sequence, 5u);
    // The mod was attached when it published, so its event went into the ring and not into the
    // local queue.
    EXPECT_TRUE(runtime.shared.bus.local_events.is_empty());
}

// Other mods judge by the heartbeat whether this one runs, so it is written before the tick checks
// its thread. Written after that check, it would stop while the game ticks on another thread, and
// the mod would count as gone after 5 s.
TEST_F(Delivery, EveryTickWritesTheHeartbeatEvenOnAForeignThread) {
    runtime.shared.bus.attachment = join("reader", {}, 0, &runtime.shared.bus.read_sequence);
    runtime.home_thread = 7;
    host->thread_id = 7;
    frame_tick(runtime, 1000);
    EXPECT_EQ(at<uint64_t>(kFirst + kSlot0 + 0x38), 1000u);
    host->thread_id = 8;  // a second game thread; the tick ends at the home-thread rule
    frame_tick(runtime, 1100);
    EXPECT_EQ(at<uint64_t>(kFirst + kSlot0 + 0x38), 1100u);
}

// The size limit applies to the encoded list, not to the text: 446 characters and 3 bytes of tag
// and length make 449, one too many, while 445 make exactly 448.
TEST_F(Delivery, PublishingChecksTheNameAndTheSize) {
    ModContext context = runtime.context(0);
    std::string big(446, 'x');  // 449 bytes encoded
    Value v = Value::text(StringView(big.data(), big.size()));
    EXPECT_EQ(context.publish_event("e", {&v, 1}).error().to_string().view(),
              StringView("invalid argument: an event's values (at most 448 bytes encoded)"));
    EXPECT_TRUE(context.publish_event("", {}).is_error());
    EXPECT_TRUE(context.publish_event(StringView("\xFF", 1), {}).is_error());
    Value fits = Value::text(StringView(big.data(), 445));
    EXPECT_FALSE(context.publish_event("e", {&fits, 1}).is_error());
    // One event is queued, so none of the three refused calls left anything behind.
    EXPECT_EQ(runtime.shared.bus.local_events.size(), 1u);
}

// --- The incoming-call function ------------------------------------------------

struct Call {
    i32 code;
    std::vector<uint8_t> output;  // what the buffer holds, as far as the output length says
    u64 length;
    bool untouched;               // the rest of the buffer still holds the fill
};

class Incoming : public ::testing::Test {
protected:
    // Installs exports, runtime and lifecycle in place of a real start of the module. The
    // incoming-call function gets no pointer to them in its arguments, so it works on what is
    // installed here.
    void SetUp() override {
        FakeHost::install();
        mark_link_active();
        Vector<Export> table;
        // Sums its arguments, so an empty list gives 0 and not an error.
        add(table, "add", [](ModContext&, ValueList const& args) -> ErrorOr<ValueList> {
            i64 sum = 0;
            for (Value const& v : args) sum += v.as_integer();
            ValueList out;
            out.push(Value::integer(sum));
            return out;
        });
        add(table, "fail", [](ModContext&, ValueList const&) -> ErrorOr<ValueList> {
            return Error::failed("twenty-two bytes long");  // "failed: " + 22 = 30 bytes
        });
        add(table, "ten", [](ModContext&, ValueList const&) -> ErrorOr<ValueList> {
            ValueList out;
            // 7 letters, one tag byte and two length bytes make the 10 bytes that the capacity
            // cases are built around.
            out.push(Value::text("abcdefg"));
            return out;
        });
        add(table, "again", [](ModContext&, ValueList const&) -> ErrorOr<ValueList> {
            // Starts at 99 to show that the inner call resets the length even when it is refused.
            // This export then returns the inner code and length as its own result, which lets the
            // test look at a nested call from outside.
            u64 length = 99;
            i32 code = zarvo_incoming_call(nullptr, reinterpret_cast<u8 const*>("again"), 5, nullptr, 0, nullptr, 0,
                                           &length);
            ValueList out;
            out.push(Value::integer(code));
            out.push(Value::integer(i64(length)));
            return out;
        });
        install_exports(std::move(table));
        // Turns timing on, so that a test can tell from the recorded scopes which calls really ran
        // an export.
        runtime.settings.profile_actions = true;
        install_runtime(&runtime);
        set_lifecycle(Lifecycle::Running);
    }
    // The installed runtime is a member of the fixture. It has to be uninstalled before the
    // fixture is destroyed, or the module would keep a pointer to a dead object.
    void TearDown() override {
        set_lifecycle(Lifecycle::NotStarted);
        install_runtime(nullptr);
    }
    template <typename F>
    static void add(Vector<Export>& table, char const* name, F f) {
        table.push(Export{String(StringView::from_c_string(name)), String(""), 0, ExportHandler::from(f)});
    }

    // Makes one call and records what reached the caller. The buffer has 8 bytes more than the
    // function is told, all filled with 0xAA, so a write past the capacity is noticed. The length
    // starts at 12345, so a function that does not set it is noticed too.
    static Call call(std::string const& name, std::vector<uint8_t> const& arguments, size_t capacity = 256) {
        std::vector<uint8_t> buffer(capacity + 8, 0xAA);
        u64 length = 12345;
        Call c{};
        c.code = zarvo_incoming_call(nullptr, reinterpret_cast<u8 const*>(name.data()), name.size(),
                                     arguments.data(), arguments.size(), buffer.data(), capacity, &length);
        c.length = length;
        // A length above the capacity is not used to read the buffer: nothing is kept, and all
        // bytes are checked for the fill.
        size_t kept = length <= capacity ? size_t(length) : 0;
        c.output.assign(buffer.begin(), buffer.begin() + kept);
        c.untouched = true;
        for (size_t i = kept; i < buffer.size(); ++i) c.untouched = c.untouched && buffer[i] == 0xAA;
        return c;
    }
    // Builds argument lists and expected results with the module's own encoder, whose bytes are
    // pinned by the value-list tests.
    static std::vector<uint8_t> ints(std::vector<i64> numbers) {
        ValueList values;
        for (i64 n : numbers) values.push(Value::integer(n));
        return bytes_of(encode_values({values.data(), values.size()}));
    }

    Runtime runtime;
};

TEST_F(Incoming, EveryResultCodeWithWhatReachesTheBuffer) {
    // Claims a text of 5 bytes and holds 2, so decoding fails.
    std::vector<uint8_t> truncated = {4, 5, 0, 'a', 'b'};
    std::string fail_text = "failed: twenty-two bytes long";
    std::vector<uint8_t> ten = {4, 7, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    struct Case {
        char const* what;
        std::string name;
        std::vector<uint8_t> arguments;
        size_t capacity;
        i32 code;
        std::vector<uint8_t> output;
    };
    // The cases also fix the order of the checks: the name must be UTF-8 (-1), then the arguments
    // must decode (-6), then the name is looked up (-1), and then the export runs. An unknown name
    // with bad arguments therefore gives -6, but a malformed name with the same arguments gives
    // -1.
    std::vector<Case> cases = {
        {"a call that succeeds", "add", ints({40, 2}), 256, 0, ints({42})},
        {"an empty argument list", "add", {}, 256, 0, ints({0})},
        {"an empty name", "", {}, 256, -1, {}},
        {"an unknown name", "Add", {}, 256, -1, {}},
        {"a name that is not UTF-8", std::string("ad\xFF", 3), {}, 256, -1, {}},
        {"arguments ending inside a text", "add", truncated, 256, -6, {}},
        {"arguments are decoded before the name is looked up", "nope", truncated, 256, -6, {}},
        {"a name that is not UTF-8 is refused before decoding", std::string("\xC3", 1), truncated, 256, -1, {}},
        {"a failure fits", "fail", {}, 256, -3, std::vector<uint8_t>(fail_text.begin(), fail_text.end())},
        {"a failure is cut to the buffer", "fail", {}, 8, -3, std::vector<uint8_t>(fail_text.begin(), fail_text.begin() + 8)},
        {"a failure into no buffer", "fail", {}, 0, -3, {}},
        {"a result that does not fit", "ten", {}, 8, -5, {}},
        {"a result that just fits", "ten", {}, 10, 0, ten},
        {"an export calling back into its module", "again", {}, 256, 0, ints({-2, 0})},
    };
    for (Case const& c : cases) {
        Call got = call(c.name, c.arguments, c.capacity);
        EXPECT_EQ(got.code, c.code) << c.what;
        EXPECT_EQ(got.output, c.output) << c.what;
        // Zero for each refused call, and for -3 the length of the error text that fitted. A
        // result that doesn't fit writes nothing, since part of a list could not be decoded.
        EXPECT_EQ(got.length, c.output.size()) << c.what;
        EXPECT_TRUE(got.untouched) << c.what;
    }
}

TEST_F(Incoming, BusyOrStoppedModulesAnswerWithoutRunningAnything) {
    // The busy mark is not tied to a scope, so it must be given back by hand before the next call,
    // which would otherwise be refused for the wrong reason.
    ASSERT_TRUE(try_take_busy());  // inside a frame step
    Call busy = call("add", ints({1}));
    release_busy();
    EXPECT_EQ(busy.code, -2);
    EXPECT_EQ(busy.length, 0u);
    EXPECT_TRUE(busy.untouched);

    // A reader of the runtime's state is enough to refuse the call, because an export gets a
    // context through which it may change that state.
    runtime.guard.take_shared();  // the state in use
    EXPECT_EQ(call("add", ints({1})).code, -2);
    runtime.guard.release_shared();

    set_lifecycle(Lifecycle::Stopped);
    // The single byte 9 is no known tag and would give -6 if it were decoded, so the -4 proves
    // that the lifecycle is checked first.
    Call stopped = call("add", std::vector<uint8_t>{9});  // -4 comes before anything else
    EXPECT_EQ(stopped.code, -4);
    EXPECT_TRUE(stopped.untouched);
    set_lifecycle(Lifecycle::Running);
    EXPECT_EQ(call("add", ints({1})).code, 0);
    // Only the calls that ran an export were timed.
    ASSERT_EQ(runtime.shared.profiler.scopes.size(), 1u);
    EXPECT_EQ(str(runtime.shared.profiler.scopes[0].name.view()), "command:add");
    EXPECT_EQ(runtime.shared.profiler.scopes[0].count, 1u);
}

// A null pointer with a length above 0 contradicts itself and gives -6, for the name and the
// output buffer as well. The check comes before the bytes are touched, as reading them would
// crash.
TEST_F(Incoming, ALengthWithoutItsBytesIsAnArgumentError) {
    std::vector<uint8_t> args = ints({1});
    uint8_t buffer[16];
    struct Case {
        char const* what;
        u8 const* name;
        u64 name_length;
        u8 const* arguments;
        u64 arguments_length;
        u8* output;
        u64 capacity;
    };
    auto add = reinterpret_cast<u8 const*>("add");
    Case cases[] = {
        {"no name bytes", nullptr, 5, args.data(), args.size(), buffer, sizeof buffer},
        {"no argument bytes", add, 3, nullptr, 10, buffer, sizeof buffer},
        {"no output buffer", add, 3, args.data(), args.size(), nullptr, 4096},
    };
    for (Case const& c : cases) {
        u64 length = 99;
        EXPECT_EQ(zarvo_incoming_call(nullptr, c.name, c.name_length, c.arguments, c.arguments_length, c.output,
                                      c.capacity, &length),
                  -6)
            << c.what;
        EXPECT_EQ(length, 0u) << c.what;
    }
    // Null with a length of 0 is an empty text, list or buffer.
    u64 length = 99;
    // A null name of length 0 is an empty name, which no export has, so the answer is -1 and not
    // -6.
    EXPECT_EQ(zarvo_incoming_call(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &length), -1);
    // Without arguments the sum is 0, which still encodes to 9 bytes. They don't fit a buffer of 0
    // bytes, so the export is found and its result is refused with -5.
    EXPECT_EQ(zarvo_incoming_call(nullptr, add, 3, nullptr, 0, nullptr, 0, &length), -5);
}

// The code that answering_entry returns next. An entry is a plain function with a fixed signature
// and can't capture a value, so the test passes it through this global.
i32 g_answer = 0;

i32 ZARVO_WINAPI answering_entry(void*, u8 const*, u64, u8 const*, u64, u8* out, u64 capacity, u64* length) {
    *length = 0;
    // Writes a text just for -3, the one failure code that carries a message in the output buffer.
    // The other codes leave the length at 0.
    if (g_answer == -3 && capacity >= 4) {
        std::memcpy(out, "oops", 4);
        *length = 4;
    }
    return g_answer;
}

// Checks the other direction, from result code to the error a mod sees. A missing export and a
// stopped module give the same text, because the caller can do nothing different about them. A
// code outside the known set, such as -9, becomes a general failure instead of being taken for
// success.
TEST(CallingSide, CodesBecomeTheFrameworksErrors) {
    FakeHost::install();
    struct Case {
        i32 code;
        char const* shown;
    };
    Case cases[] = {
        {-1, "no such mod or export (or the mod isn't running)"},
        {-4, "no such mod or export (or the mod isn't running)"},
        {-2, "the other mod is busy; try again"},
        {-3, "failed: oops"},
        {-5, "failed: the other mod's result list is too large"},
        {-6, "invalid argument: the argument list does not decode"},
        {-9, "failed: the other mod answered with an unknown code"},
    };
    for (Case const& c : cases) {
        g_answer = c.code;
        // Calls the entry by address, so neither a region nor a slot is needed.
        ErrorOr<ValueList> result = call_through(reinterpret_cast<uptr>(&answering_entry), "x", {});
        ASSERT_TRUE(result.is_error()) << c.code;
        EXPECT_EQ(str(result.error().to_string().view()), c.shown);
    }
}

}  // namespace
