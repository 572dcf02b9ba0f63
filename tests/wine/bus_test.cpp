// Several modules in one process under Wine, on the shared region: the
// shipped DLL and test DLLs built from the same framework. Each test runs in
// a process of its own (the region lives as long as the process), so every
// one starts from memory that no module has touched.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game_folder.h"
#include "module_fixture.h"
#include "movie_store.h"
#include "simulated_game.h"

using namespace zarvo;
using namespace zarvo::wine_tests;

namespace {

// The region's layout as the format gives it.
constexpr uint64_t kAddresses[] = {0x5A5250000000, 0x5A5260000000, 0x5A5270000000, 0x5A5280000000};
constexpr uint64_t kRegionSize = 0x40000;
constexpr size_t kSlot0 = 0x40, kSlotSize = 88, kExport0 = 0x1640, kExportSize = 176;

template <typename T>
T at(uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<void const*>(address), sizeof value);
    return value;
}
std::string text_at(uint64_t address, size_t size) {
    auto const* p = reinterpret_cast<char const*>(address);
    return std::string(p, strnlen(p, size));
}
uint64_t slot(uint64_t region, size_t index) { return region + kSlot0 + kSlotSize * index; }
uint64_t export_entry(uint64_t region, size_t index) { return region + kExport0 + kExportSize * index; }
size_t owned_exports(uint64_t region, uint16_t owner) {
    size_t n = 0;
    for (size_t k = 0; k < 512; ++k) n += at<uint16_t>(export_entry(region, k)) == owner;
    return n;
}

// Value lists, encoded by hand.
std::string le(uint64_t value, size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out += char(value >> (8 * i));
    return out;
}
std::string integer(int64_t v) { return "\x01" + le(uint64_t(v), 8); }
std::string text(std::string const& t) { return "\x04" + le(t.size(), 2) + t; }

using CallEntry = int32_t (*)(void*, uint8_t const*, uint64_t, uint8_t const*, uint64_t, uint8_t*, uint64_t,
                              uint64_t*);
struct Answer {
    int32_t code;
    std::string output;
    uint64_t length;
    bool rest_untouched;  // the buffer past the output still holds the fill
};
Answer call(uint64_t entry, std::string const& name, std::string const& arguments, size_t capacity = 4096) {
    std::string buffer(capacity + 16, '\xAA');
    uint64_t length = 777;
    Answer a{};
    a.code = reinterpret_cast<CallEntry>(entry)(
        nullptr, reinterpret_cast<uint8_t const*>(name.data()), name.size(),
        reinterpret_cast<uint8_t const*>(arguments.data()), arguments.size(),
        reinterpret_cast<uint8_t*>(buffer.data()), capacity, &length);
    a.length = length;
    size_t kept = length <= capacity ? size_t(length) : 0;
    a.output = buffer.substr(0, kept);
    a.rest_untouched = buffer.find_first_not_of('\xAA', kept) == std::string::npos;
    return a;
}

bool has_line(std::vector<std::string> const& lines, std::string const& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
size_t count_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    size_t n = 0;
    for (auto const& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// Several modules in one simulated game, as a host loads them: one game
// folder, each mod logging to "mods\<id>.log", their stepped clocks kept
// equal.
class Mods {
public:
    static constexpr uint16_t kModCount = 3;

    ModuleCopy& add(std::wstring const& dll, std::string const& embedded = "") {
        win_host::HostOptions options;
        options.embedded_config.assign(embedded.begin(), embedded.end());
        options.mod_count = kModCount;
        options.mod_index = uint16_t(added_++ % kModCount);
        auto& copy = *copies_.emplace_back(std::make_unique<ModuleCopy>(options, Route::Mapped, dll));
        game_.install(*copy.link());
        copy.host().set_ticks(now_ticks_);
        // Every copy sees the first copy's folder as the game's.
        if (owner_ == nullptr) {
            owner_ = &copy;
            folder_ = copy.game_folder();
            CreateDirectoryW((folder_ + L"mods").c_str(), nullptr);
        }
        win_host::set_game_executable(folder_ + L"game.exe");
        return copy;
    }
    // The lines of one mod's log, time stamps cut off.
    std::vector<std::string> log(char const* id) const {
        std::string name = std::string("mods\\") + id + ".log";
        return owner_->log_lines(std::wstring(name.begin(), name.end()));
    }
    // One 16 ms frame: every module's hook in the order they were added.
    void frame() {
        for (auto& copy : copies_) copy->call_hook();
        now_ticks_ += 160'000;
        for (auto& copy : copies_) copy->host().set_ticks(now_ticks_);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Drops a module from the frames (after its unload, say).
    void retire(ModuleCopy& copy) {
        for (auto& c : copies_)
            if (c.get() == &copy) retired_.push_back(std::move(c));
        std::erase(copies_, nullptr);
    }
    sim::SimulatedGame& game() { return game_; }

private:
    sim::SimulatedGame game_;
    ModuleCopy* owner_ = nullptr;  // whose folder is the game's; kept until the end
    std::wstring folder_;
    size_t added_ = 0;
    int64_t now_ticks_ = 100'000'000;  // 10 s
    std::vector<std::unique_ptr<ModuleCopy>> copies_;
    std::vector<std::unique_ptr<ModuleCopy>> retired_;  // still mapped: the region holds their call entries
};

constexpr char kExportsDll[] = "zarvo_test_exports.dll";

std::wstring wide(char const* s) { return std::wstring(s, s + std::strlen(s)); }

TEST(BusModules, TwoThenThreeModulesShareTheRegionAndAReloadTakesTheSlotBack) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.frame();
    uint64_t region = kAddresses[0];
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: at 0x5a5250000000, mod slot 0 (generation 1), 8 export(s); 0 other mod(s) running");
    EXPECT_EQ(mods.log("zarvo-caller").back(),
              "bus: at 0x5a5250000000, mod slot 1 (generation 1), 0 export(s); 1 other mod(s) running");
    ModuleCopy& shipped = mods.add(L"zarvo_velmora.dll");
    mods.frame();
    // The shipped DLL's start log ends with the bus line.
    EXPECT_EQ(mods.log("zarvo-velmora").back(),
              "bus: at 0x5a5250000000, mod slot 2 (generation 1), 0 export(s); 2 other mod(s) running");

    EXPECT_EQ(std::memcmp(reinterpret_cast<void const*>(region), "ZRVOBUS1", 8), 0);
    EXPECT_EQ(at<uint32_t>(region + 0x18), 1u);
    EXPECT_EQ(text_at(slot(region, 0), 48), "zarvo-exports");
    EXPECT_EQ(text_at(slot(region, 0) + 0x48, 16), "2.0.0");
    EXPECT_EQ(text_at(slot(region, 2), 48), "zarvo-velmora");
    EXPECT_EQ(text_at(slot(region, 2) + 0x48, 16), "0.1.2");
    EXPECT_NE(at<uint64_t>(slot(region, 0) + 0x40), at<uint64_t>(slot(region, 1) + 0x40));
    // Heartbeats: every slot holds the latest frame's time.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(at<uint64_t>(slot(region, i) + 0x38), 10016u) << i;
    EXPECT_EQ(owned_exports(region, 1), 8u);
    EXPECT_EQ(text_at(export_entry(region, 0) + 8, 48), "add");
    EXPECT_EQ(at<uint8_t>(export_entry(region, 0) + 2), 1);
    EXPECT_EQ(text_at(export_entry(region, 0) + 0x38, 120), "sums integers");
    // The 200-byte description keeps 59 whole two-byte characters.
    EXPECT_EQ(text_at(export_entry(region, 1) + 0x38, 120).size(), 118u);

    // Unloaded, its exports go; the caller no longer finds them.
    EXPECT_EQ(exports.unload(), 0);
    mods.retire(exports);
    EXPECT_EQ(owned_exports(region, 1), 0u);
    EXPECT_EQ(caller.queue("call_add"), 0);
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-caller").back(), "caller: add failed: no such mod or export (or the mod isn't running)");

    // The next copy finds its slot by name and the next generation.
    ModuleCopy& reloaded = mods.add(wide(kExportsDll));
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: at 0x5a5250000000, mod slot 0 (generation 2), 8 export(s); 2 other mod(s) running");
    EXPECT_EQ(owned_exports(region, 1), 8u);
    EXPECT_EQ(caller.queue("call_add"), 0);
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-caller").back(), "caller: add gave [int 42]");
    EXPECT_TRUE(mods.game().violations().empty());
}

TEST(BusModules, EveryResultCodeThroughTheSlotsCallEntry) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.frame();
    uint64_t entry = at<uint64_t>(slot(kAddresses[0], 0) + 0x40);
    ASSERT_NE(entry, 0u);

    std::string echoed = text("h\xC3\xA9llo") + "\x03\x01" + "\x05" + le(0x3F800000, 4) + le(0x40000000, 4) +
                         le(0x40400000, 4) + "\x02" + le(0x3FE0000000000000, 8);
    std::string failure = "failed: broken on purpose";
    struct Case {
        char const* what;
        std::string name;
        std::string arguments;
        size_t capacity;
        int32_t code;
        std::string output;
    };
    std::vector<Case> cases = {
        {"a sum", "add", integer(40) + integer(2), 4096, 0, integer(42)},
        {"every kind, echoed", "echo", echoed, 4096, 0, echoed},
        {"an empty argument list", "echo", "", 4096, 0, ""},
        {"an empty name", "", "", 4096, -1, ""},
        {"no such export", "Add", "", 4096, -1, ""},
        {"a name that is not UTF-8", "add\xFF", "", 4096, -1, ""},
        {"arguments cut inside a text", "echo", std::string("\x04\x05\x00" "ab", 5), 4096, -6, ""},
        {"a failure", "fail", "", 4096, -3, failure},
        {"a failure cut to the buffer", "fail", "", 8, -3, failure.substr(0, 8)},
        {"a result of 10 bytes into 8", "ten_bytes", "", 8, -5, ""},
        {"an export calling back into its own module", "call_self", "", 4096, -3,
         "the other mod is busy; try again"},
    };
    for (Case const& c : cases) {
        Answer a = call(entry, c.name, c.arguments, c.capacity);
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.output, c.output) << c.what;
        EXPECT_EQ(a.length, c.output.size()) << c.what;
        EXPECT_TRUE(a.rest_untouched) << c.what;
    }

    // A call while the module is inside its frame step: the "hold" action
    // keeps that step busy for about 300 ms on another thread.
    EXPECT_EQ(exports.queue("hold"), 0);
    std::atomic<bool> done{false};
    std::thread game_thread([&] {
        exports.call_hook();
        done = true;
    });
    int busy = 0, other = 0;
    while (!done) {
        Answer a = call(entry, "add", integer(1));
        if (a.code == -2 && a.length == 0 && a.rest_untouched) ++busy;
        else if (a.code != 0) ++other;
        Sleep(1);
    }
    game_thread.join();
    EXPECT_GT(busy, 0);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(has_line(mods.log("zarvo-exports"), "exports mod: held"));
    EXPECT_EQ(call(entry, "add", integer(1)).code, 0);

    // Mod to mod, from the caller's actions.
    for (char const* action : {"call_add", "call_echo", "call_fail", "call_missing", "call_self"})
        EXPECT_EQ(caller.queue(action), 0);
    mods.frame();
    auto lines = mods.log("zarvo-caller");
    std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "caller: add gave [int 42]",
                        "caller: echo gave [text \"h\xC3\xA9llo\", bool true, vector 1 2 3, bits 0x3fe0000000000000]",
                        "caller: fail failed: failed: failed: broken on purpose",
                        "caller: nope failed: no such mod or export (or the mod isn't running)",
                        "caller: call_self failed: failed: the other mod is busy; try again",
                    }));

    // Stopped: -4, whatever the arguments.
    EXPECT_EQ(exports.unload(), 0);
    Answer stopped = call(entry, "add", "\x09");
    EXPECT_EQ(stopped.code, -4);
    EXPECT_TRUE(stopped.rest_untouched);
    mods.retire(exports);
}

TEST(BusModules, EventsReachOtherModsAndALateReaderCountsWhatItLost) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.frame();
    uint64_t entry = at<uint64_t>(slot(kAddresses[0], 0) + 0x40);

    EXPECT_EQ(caller.queue("publish_hello"), 0);
    mods.frames(2);
    EXPECT_TRUE(has_line(mods.log("zarvo-exports"), "exports mod: event `hello` from zarvo-caller with 1 value(s)"));
    EXPECT_TRUE(has_line(mods.log("zarvo-caller"), "caller: hello from zarvo-caller: text \"from the caller\""));

    // Published by the exports mod (through its own export); the caller
    // subscribes to "hello" only.
    EXPECT_EQ(call(entry, "publish", text("hello") + text("x")).code, 0);
    EXPECT_EQ(call(entry, "publish", text("fail_me")).code, 0);
    EXPECT_EQ(call(entry, "publish", text("other")).code, 0);
    mods.frame();
    EXPECT_TRUE(has_line(mods.log("zarvo-caller"), "caller: hello from zarvo-exports: text \"x\""));
    EXPECT_EQ(count_prefix(mods.log("zarvo-caller"), "caller: hello from "), 2u);
    auto lines = mods.log("zarvo-exports");
    EXPECT_TRUE(has_line(lines, "event `fail_me` handler failed: failed: the handler refuses"));
    EXPECT_TRUE(has_line(lines, "exports mod: event `other` from zarvo-exports with 0 value(s)"));

    // 300 events in one frame: a reader one frame behind has lost 44.
    EXPECT_EQ(caller.queue("publish_ticks"), 0);
    mods.frames(2);
    lines = mods.log("zarvo-exports");
    EXPECT_EQ(count_prefix(lines, "events: "), 1u);
    EXPECT_TRUE(has_line(lines, "events: 44 event(s) from other mods were overwritten before this mod read them"));
    Answer seen = call(entry, "ticks_seen", "");
    EXPECT_EQ(seen.code, 0);
    EXPECT_EQ(seen.output, integer(256) + integer(299));
}

// The example mod's event, built by its own project, reaches a mod that
// hears every event; a stray event of the same name with other values is
// refused by the example's handler.
TEST(BusModules, TheExampleModsEventReachesAnotherMod) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    ModuleCopy& reminder = mods.add(L"..\\example\\zarvo_reminder.dll");
    (void)exports;
    mods.frame();
    uint64_t entry = at<uint64_t>(slot(kAddresses[0], 0) + 0x40);

    EXPECT_EQ(reminder.queue("remind_now"), 0);
    mods.frames(2);
    EXPECT_TRUE(has_line(mods.log("zarvo-exports"), "exports mod: event `break_reminder` from zarvo-reminder with 2 value(s)"));
    EXPECT_TRUE(has_line(mods.log("zarvo-reminder"),
                         "reminder: heard `break_reminder` from zarvo-reminder: reminder 1 after 30 min"));

    EXPECT_EQ(call(entry, "publish", text("break_reminder") + text("soon")).code, 0);
    mods.frame();
    auto lines = mods.log("zarvo-reminder");
    EXPECT_TRUE(has_line(lines, "event `break_reminder` handler failed: invalid argument: two whole numbers"));
    EXPECT_EQ(count_prefix(lines, "reminder: heard "), 1u);
}

TEST(BusModules, The513thExportIsNotPublished) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll), "[mod]\nextra_exports = 505\n");
    mods.frame();
    auto lines = mods.log("zarvo-exports");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "bus: only 512 of 513 exports fit");
    EXPECT_EQ(lines.back(), "bus: at 0x5a5250000000, mod slot 0 (generation 1), 512 export(s); 0 other mod(s) running");
    EXPECT_EQ(owned_exports(kAddresses[0], 1), 512u);
    EXPECT_EQ(text_at(export_entry(kAddresses[0], 511) + 8, 48), "extra_503");
    // A second mod joins and publishes nothing, but is there.
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-caller").back(),
              "bus: at 0x5a5250000000, mod slot 1 (generation 1), 0 export(s); 1 other mod(s) running");
}

TEST(BusModules, TheInputBlockOfOneModsMenuIsSeenByTheOther) {
    Mods mods;
    sim::MovieStore store(mods.game());
    ModuleCopy& shipped = mods.add(L"zarvo_velmora.dll");
    mods.add(wide(kExportsDll));
    mods.frame();
    uint64_t entry = at<uint64_t>(slot(kAddresses[0], 1) + 0x40);
    EXPECT_EQ(call(entry, "block_until", "").output, integer(0));
    EXPECT_EQ(shipped.queue("menu"), 0);
    mods.frame();  // at 10.016 s the menu opens
    uint64_t until = at<uint64_t>(kAddresses[0] + 0x28);
    EXPECT_GE(until, 10016u + 350u);
    EXPECT_EQ(call(entry, "block_until", "").output, integer(int64_t(until)));
}

TEST(BusModules, ProfilerReportsNameTheActionsAndCommandsOfEachMod) {
    Mods mods;
    std::string profiling = "[zarvo]\nprofile_actions = true\nprofile_ms = 1000\n";
    mods.add(wide(kExportsDll), profiling);
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll", profiling);
    mods.frame();  // 10.000 s: both start
    EXPECT_EQ(caller.queue("call_add"), 0);
    mods.frames(63);  // 10.016 s starts the period; 11.008 s is 992 ms into it
    EXPECT_EQ(count_prefix(mods.log("zarvo-exports"), "profile: "), 0u);
    mods.frame();  // 11.024 s
    // The stepped clock stands still inside a frame: every sample is 0 us.
    auto tail = [](std::vector<std::string> lines) { return std::vector<std::string>(lines.end() - 3, lines.end()); };
    EXPECT_EQ(tail(mods.log("zarvo-exports")),
              (std::vector<std::string>{
                  "profile: 2 scope(s) (count, total, mean, min, max; ms)",
                  "profile: command:add                       1      0.000     0.000     0.000     0.000",
                  "profile: timers                           64      0.000     0.000     0.000     0.000",
              }));
    EXPECT_EQ(tail(mods.log("zarvo-caller")),
              (std::vector<std::string>{
                  "profile: 2 scope(s) (count, total, mean, min, max; ms)",
                  "profile: action:call_add                   1      0.000     0.000     0.000     0.000",
                  "profile: timers                           64      0.000     0.000     0.000     0.000",
              }));
}

// --- A peer that writes where it should not ------------------------------------

// Runs `work` on a thread of its own and waits for it at most `seconds`: a
// frame that hangs fails the test instead of stalling the run.
void within(int seconds, char const* what, std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        work();
        done = true;
    });
    for (int waited = 0; !done && waited < seconds * 100; ++waited) Sleep(10);
    if (!done) {
        ADD_FAILURE() << what << ": still inside the frames after " << seconds << " s";
        std::fflush(nullptr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    runner.join();
}

TEST(BusHostilePeer, ALockWordLeftTakenOrOverwrittenNeverHangsAFrame) {
    Mods mods;
    mods.add(wide(kExportsDll));  // subscribes to every event
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.add(L"zarvo_velmora.dll");
    uint64_t region = kAddresses[0];
    auto* lock = reinterpret_cast<std::atomic<uint64_t>*>(region + 0x10);
    auto* next_event = reinterpret_cast<std::atomic<uint64_t>*>(region + 0x20);
    struct Case {
        char const* what;
        uint64_t word;
    };
    Case cases[] = {
        {"all ones in the low half", 0xFFFFFFFF},
        {"all ones", ~uint64_t(0)},
        {"random", 0x9E3779B97F4A7C15},
    };
    // Every frame on one game thread, watched from this one.
    within(120, "the frames", [&] {
        mods.frame();
        for (Case const& c : cases) {
            lock->store(c.word);
            // New events in the ring, so that every subscriber wants the lock.
            for (int frame = 0; frame < 250; ++frame) {
                next_event->fetch_add(1);
                mods.frame();
            }
            auto lines = mods.log("zarvo-exports");
            EXPECT_EQ(count_prefix(lines, "bus: the region's lock has stayed taken for "), size_t(&c - cases + 1))
                << c.what;
            EXPECT_EQ(caller.queue("publish_hello"), 0);
            mods.frames(2);
            EXPECT_TRUE(has_line(mods.log("zarvo-caller"), "caller: publish failed: the other mod is busy; try again"))
                << c.what;
            EXPECT_EQ(count_prefix(mods.log("zarvo-exports"), "exports mod: event `hello`"),
                      count_prefix(lines, "exports mod: event `hello`"))
                << c.what << ": nothing delivered while the lock is taken";

            lock->store(0);
            EXPECT_EQ(caller.queue("publish_hello"), 0);
            size_t heard = count_prefix(mods.log("zarvo-exports"), "exports mod: event `hello` from zarvo-caller");
            mods.frames(3);
            lines = mods.log("zarvo-exports");
            EXPECT_EQ(count_prefix(lines, "exports mod: event `hello` from zarvo-caller"), heard + 1) << c.what;
            EXPECT_EQ(count_prefix(lines, "bus: the region's lock is free again after "), size_t(&c - cases + 1))
                << c.what;
            EXPECT_EQ(lock->load(), 0u) << c.what;
        }
    });
    EXPECT_TRUE(mods.game().violations().empty());
}

TEST(BusHostilePeer, AnOverwrittenCallEntryIsAnsweredAsAModThatIsGone) {
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    ModuleCopy& caller = mods.add(L"zarvo_test_caller.dll");
    mods.frame();
    uint64_t entry_cell = slot(kAddresses[0], 0) + 0x40;
    uint64_t entry = at<uint64_t>(entry_cell);
    // Memory that is there but is no code of a loaded module.
    void* data = VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(data, nullptr);
    struct Case {
        char const* what;
        uint64_t entry;
    };
    Case cases[] = {
        {"zero", 0},
        {"a small number", 0x10},
        {"random", 0x7E3779B97F4A7C15},
        {"the region itself", kAddresses[0]},
        {"executable memory outside any module", reinterpret_cast<uint64_t>(data)},
    };
    std::string gone = "caller: add failed: no such mod or export (or the mod isn't running)";
    for (Case const& c : cases) {
        *reinterpret_cast<uint64_t*>(entry_cell) = c.entry;
        EXPECT_EQ(caller.queue("call_add"), 0);
        mods.frame();
        EXPECT_EQ(mods.log("zarvo-caller").back(), gone) << c.what;
    }
    *reinterpret_cast<uint64_t*>(entry_cell) = entry;
    EXPECT_EQ(caller.queue("call_add"), 0);
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-caller").back(), "caller: add gave [int 42]");

    // A slot that no longer counts as running is not called either.
    mods.retire(exports);
    mods.frames(320);  // 5.1 s without its heartbeat
    EXPECT_EQ(caller.queue("call_add"), 0);
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-caller").back(), gone);

    // Lengths without their bytes, straight into the entry.
    auto call_entry = reinterpret_cast<CallEntry>(entry);
    uint8_t buffer[16];
    uint64_t length = 7;
    std::string args = integer(1);
    auto bytes = reinterpret_cast<uint8_t const*>(args.data());
    EXPECT_EQ(call_entry(nullptr, nullptr, 5, bytes, args.size(), buffer, sizeof buffer, &length), -6);
    EXPECT_EQ(call_entry(nullptr, reinterpret_cast<uint8_t const*>("add"), 3, nullptr, 10, buffer, 16, &length), -6);
    EXPECT_EQ(call_entry(nullptr, reinterpret_cast<uint8_t const*>("add"), 3, bytes, args.size(), nullptr, 4096, &length),
              -6);
    EXPECT_EQ(length, 0u);
    VirtualFree(data, 0, MEM_RELEASE);
}

// --- Foreign and broken memory at the fixed addresses -------------------------

// Memory set up before any module runs; the test checks afterwards that
// nothing in it changed.
uint64_t commit(uint64_t address, size_t size, bool valid_header) {
    void* got = VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    EXPECT_EQ(reinterpret_cast<uint64_t>(got), address);
    if (valid_header && got != nullptr) {
        std::memcpy(got, "ZRVOBUS1", 8);
        *reinterpret_cast<uint32_t*>(address + 0x08) = 1;
        *reinterpret_cast<uint32_t*>(address + 0x0C) = 0x40000;
        *reinterpret_cast<uint64_t*>(address + 0x20) = 1;
        *reinterpret_cast<uint32_t*>(address + 0x18) = 1;
    }
    return address;
}

DWORD protection(uint64_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void const*>(address), &info, sizeof info);
    return info.Protect;
}

TEST(BusForeignMemory, UncommittedReadOnlyGuardedAndSmallRegionsAreNeverTouched) {
    // 1: reserved only; 2: read-only; 3: a guard page; 4: too small. Each
    // but the first with a valid header.
    ASSERT_NE(VirtualAlloc(reinterpret_cast<void*>(kAddresses[0]), kRegionSize, MEM_RESERVE, PAGE_READWRITE), nullptr);
    commit(kAddresses[1], kRegionSize, true);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(kAddresses[1]), kRegionSize, PAGE_READONLY, &old));
    commit(kAddresses[2], kRegionSize, true);
    ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(kAddresses[2]), kRegionSize, PAGE_READWRITE | PAGE_GUARD, &old));
    commit(kAddresses[3], 0x10000, true);

    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    mods.frames(2);
    EXPECT_EQ(mods.log("zarvo-exports").back(), "bus: not available (NoAddress); events and exports stay inside this mod");
    // A touch would have cleared the guard; nothing took a lock or a slot.
    EXPECT_EQ(protection(kAddresses[2]), DWORD(PAGE_READWRITE | PAGE_GUARD));
    EXPECT_EQ(at<uint64_t>(kAddresses[1] + 0x10), 0u);
    EXPECT_EQ(at<uint32_t>(slot(kAddresses[1], 0) + 0x30), 0u);
    EXPECT_EQ(at<uint64_t>(kAddresses[3] + 0x10), 0u);
    EXPECT_EQ(at<uint32_t>(slot(kAddresses[3], 0) + 0x30), 0u);
    // It runs on alone.
    EXPECT_EQ(exports.queue("hold"), 0);
    mods.frame();
    EXPECT_TRUE(has_line(mods.log("zarvo-exports"), "exports mod: held"));
}

TEST(BusForeignMemory, AnotherMagicAndCreatorsThatNeverFinishAreSkipped) {
    uint64_t foreign = commit(kAddresses[0], kRegionSize, false);
    std::memcpy(reinterpret_cast<void*>(foreign), "OTHERBUS", 8);
    commit(kAddresses[1], kRegionSize, false);  // magic still zero
    uint64_t unready = commit(kAddresses[2], kRegionSize, false);
    std::memcpy(reinterpret_cast<void*>(unready), "ZRVOBUS1", 8);  // ready still 0

    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: at 0x5a5280000000, mod slot 0 (generation 1), 8 export(s); 0 other mod(s) running");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at<uint64_t>(kAddresses[i] + 0x10), 0u) << i;
        EXPECT_EQ(at<uint32_t>(slot(kAddresses[i], 0) + 0x30), 0u) << i;
        EXPECT_EQ(at<uint16_t>(export_entry(kAddresses[i], 0)), 0u) << i;
    }
    EXPECT_EQ(std::memcmp(reinterpret_cast<void const*>(foreign), "OTHERBUS", 8), 0);
    EXPECT_EQ(at<uint32_t>(unready + 0x18), 0u);
}

TEST(BusForeignMemory, ACreatorThatFinishesWhileWaitedForIsJoined) {
    uint64_t region = commit(kAddresses[0], kRegionSize, false);
    std::memcpy(reinterpret_cast<void*>(region), "ZRVOBUS1", 8);
    *reinterpret_cast<uint32_t*>(region + 0x08) = 1;
    *reinterpret_cast<uint64_t*>(region + 0x20) = 1;
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    std::thread creator([&] {
        Sleep(15);
        reinterpret_cast<std::atomic<uint32_t>*>(region + 0x18)->store(1);
    });
    mods.frame();
    creator.join();
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: at 0x5a5250000000, mod slot 0 (generation 1), 8 export(s); 0 other mod(s) running");
}

TEST(BusForeignMemory, ARegionLeftByAnEarlierCopyIsJoinedByNameWithTheNextGeneration) {
    uint64_t region = commit(kAddresses[0], kRegionSize, true);
    // Slots 0 to 2 taken by others long gone, slot 3 by an earlier copy.
    auto fill_slot = [&](size_t index, char const* name, uint32_t generation) {
        std::strcpy(reinterpret_cast<char*>(slot(region, index)), name);
        *reinterpret_cast<uint32_t*>(slot(region, index) + 0x30) = generation;
    };
    fill_slot(0, "someone", 1);
    fill_slot(1, "someone-else", 4);
    fill_slot(2, "zarvo-exports-old", 2);
    fill_slot(3, "zarvo-exports", 7);
    // Its stale exports: entries 5 and 9, owner 4.
    *reinterpret_cast<uint16_t*>(export_entry(region, 5)) = 4;
    *reinterpret_cast<uint16_t*>(export_entry(region, 9)) = 4;
    *reinterpret_cast<uint64_t*>(region + 0x20) = 1000;  // events written before this copy came

    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    mods.frame();
    // The others were last seen at 0 ms, 10 s ago.
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: at 0x5a5250000000, mod slot 3 (generation 8), 8 export(s); 0 other mod(s) running");
    EXPECT_EQ(owned_exports(region, 4), 8u);
    EXPECT_EQ(at<uint16_t>(export_entry(region, 0)), 4u);  // the first free entries, from the start
    EXPECT_EQ(at<uint16_t>(export_entry(region, 9)), 0u);
    EXPECT_EQ(at<uint64_t>(region + 0x20), 1000u);
}

TEST(BusForeignMemory, WithoutVirtualQueryExNothingElseIsTried) {
    // The first address taken, so that creating there fails; a game table
    // that lists every import cell but VirtualQueryEx's.
    ASSERT_NE(VirtualAlloc(reinterpret_cast<void*>(kAddresses[0]), kRegionSize, MEM_RESERVE, PAGE_READWRITE), nullptr);
    GameTable table{};
    table.magic = kGameTableMagic;
    table.version = 1;
    for (size_t i = 0; i < 12; ++i) table.import_offsets[i] = sim::kImportCells[i].offset;
    table.import_offsets[8] = 0;
    Mods mods;
    ModuleCopy& exports = mods.add(wide(kExportsDll));
    exports.set_game_table(&table);
    mods.frame();
    EXPECT_EQ(mods.log("zarvo-exports").back(),
              "bus: not available (NoImports); events and exports stay inside this mod");
    // The next address would have been free to create.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void const*>(kAddresses[1]), &info, sizeof info);
    EXPECT_EQ(info.State, DWORD(MEM_FREE));
}

}  // namespace
