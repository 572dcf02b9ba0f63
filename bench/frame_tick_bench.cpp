// The idle frame tick: a running copy in the simulated game with its player
// present, no key down, nothing queued. By default it has the shipped mod's
// shape: six actions (only `menu` bound, to F10), the chase's 100 ms timer,
// one closed menu and a slot in a bus region. Prints the heap blocks the
// module holds before and after and the allocator calls of the measured
// ticks, and runs the ticks that callgrind counts (`make bench` runs it
// under callgrind and prints instructions per tick).
//
//   frame_tick_bench [ticks] [name=value ...]
//     focus=none   no window functions: the focus test is never made (the
//                  game's own key state is read)
//     focus=back   another program's window in front: the focus test, then
//                  the game's own key state
//     focus=front  the game's window in front: the keys come from
//                  GetAsyncKeyState (its calls are counted and printed)
//     actions=N    N actions; past the shipped six each is bound to Ctrl+F5
//     timers=N     N timers besides the chase's, every 1000 ms, due together
//     menus=N      N closed menus
//     subscriptions=N  N bus-event subscriptions (no events arrive)
//     bus=0|1      a slot in a bus region
//     snapshot=1   the ticks call only the key snapshot, as the frame reads
//                  it (`make bench` counts it as the floor)
//     threads=1    thread functions handed in, as the DLL finds them: the
//                  focus watcher runs and the frame reads its last answer
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bus/region.h"
#include "keys/key_names.h"
#include "lib/menu_pages.h"
#include "link/link.h"
#include "runtime/frame_tick.h"
#include "shared/frame_input.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "win32/focus_watch.h"
#include "win32/system_functions.h"
#include "win32/thread_functions.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_system_modules.h"

using namespace zarvo;
using zarvo::testing::FakeLoader;

namespace {

enum class Focus { None, Back, Front };

struct Shape {
    long ticks = 10000;
    Focus focus = Focus::Back;
    long actions = 6;
    long timers = 0;
    long menus = 1;
    long subscriptions = 0;
    bool bus = true;
    bool snapshot_only = false;
    bool threads = false;
};

bool parse(int argc, char** argv, Shape& shape) {
    if (argc > 1) shape.ticks = std::atol(argv[1]);
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos) return false;
        std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
        long n = std::atol(value.c_str());
        if (name == "focus") {
            if (value == "none") shape.focus = Focus::None;
            else if (value == "back") shape.focus = Focus::Back;
            else if (value == "front") shape.focus = Focus::Front;
            else return false;
        } else if (name == "actions") shape.actions = n;
        else if (name == "timers") shape.timers = n;
        else if (name == "menus") shape.menus = n;
        else if (name == "subscriptions") shape.subscriptions = n;
        else if (name == "bus") shape.bus = n != 0;
        else if (name == "snapshot") shape.snapshot_only = n != 0;
        else if (name == "threads") shape.threads = n != 0;
        else return false;
    }
    return true;
}

// The window functions the focus test and the keyboard ask.
bool g_front = false;
long g_key_calls = 0;
std::thread::id g_main_thread;
// The focus questions asked off the main thread: the watcher's.
std::atomic<long> g_watcher_looks{0};
u32 ZARVO_WINAPI fake_process_id() { return 100; }
Handle ZARVO_WINAPI fake_foreground() { return reinterpret_cast<Handle>(0x1234); }
u32 ZARVO_WINAPI fake_window_process(Handle, u32* process) {
    if (std::this_thread::get_id() != g_main_thread) g_watcher_looks.fetch_add(1, std::memory_order_relaxed);
    *process = g_front ? 100 : 200;
    return 1;
}
i16 ZARVO_WINAPI fake_async_key_state(i32) {
    ++g_key_calls;
    return 0;
}
void const* f(auto fn) { return reinterpret_cast<void const*>(fn); }

struct Windows {
    FakeLoader loader;
    zarvo::testing::FakeSystemModules system{
        loader, {f(fake_process_id), f(fake_async_key_state), f(fake_foreground), f(fake_window_process)}};
};

// Real threads and events, as the native tests hand them in.
struct Threads {
    zarvo::testing::FakeAudioWindows world;
    ThreadFunctions functions = zarvo::testing::FakeAudioWindows::thread_functions();
    Threads() {
        use_thread_functions(&functions);
    }
    ~Threads() {
        end_focus_watch();
        use_thread_functions(nullptr);
        world.end();
    }
};

// Outside the tick, so that callgrind counts it alone when asked to.
[[gnu::noinline]] u8 snapshot_tick(Runtime&, u64 now_ms) {
    // What the shipped mod's frame reads while nothing is down: F10.
    FrameInput input = FrameInput::read(now_ms);
    return input.down(0x79) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Shape shape;
    if (!parse(argc, argv, shape)) {
        std::fprintf(stderr, "usage: frame_tick_bench [ticks] [focus=none|back|front] [actions=N] [timers=N] "
                             "[menus=N] [subscriptions=N] [bus=0|1] [snapshot=1] [threads=1]\n");
        return 2;
    }
    auto& host = zarvo::testing::FakeHost::install();
    mark_link_active();
    std::unique_ptr<Windows> windows;
    if (shape.focus != Focus::None) windows = std::make_unique<Windows>();
    g_front = shape.focus == Focus::Front;
    g_main_thread = std::this_thread::get_id();
    std::unique_ptr<Threads> threads;
    if (shape.threads) {
        // The window functions are taken from this loader before the
        // threads' world brings its own.
        if (shape.focus != Focus::None && system_functions() == nullptr) return 1;
        threads = std::make_unique<Threads>();
    }
    sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    game.spawn_player();

    auto* runtime = make<Runtime>();
    runtime->home_thread = host.thread_id;
    Vector<String> warnings;
    char const* names[] = {"menu", "toggle_chase_ost", "next_track", "volume_up", "volume_down", "reload_folder"};
    for (long i = 0; i < shape.actions; ++i) {
        String name = i < 6 ? String(StringView::from_c_string(names[i])) : format("action_{}", i);
        runtime->actions.register_action(name.view(), {},
                                         ActionHandler::from([](ModContext&) -> ErrorOr<void> { return {}; }),
                                         warnings);
        HotkeyState state;
        if (i == 0) state.bindings.push(KeyBinding{false, false, false, find_key("F10").value()});
        if (i >= 6) state.bindings.push(KeyBinding{true, false, false, find_key("F5").value()});
        runtime->hotkeys.push(std::move(state));
    }
    auto mod_state = make_ref<soundtrack::ModState>();
    for (long i = 0; i < shape.menus; ++i) {
        Menu& menu = runtime->menus.emplace();
        menu.menu_index = static_cast<u16>(i);
        if (i == 0 && shape.actions > 0) menu.open_action = 0;
        menu.provider = soundtrack::make_menu_provider(mod_state);
    }
    std::unique_ptr<u8[]> region;
    if (shape.bus) {
        region.reset(new u8[kBusSize]());
        std::memcpy(region.get() + bus_layout::kMagic, "ZRVOBUS1", 8);
        u64 first = 1;
        std::memcpy(region.get() + bus_layout::kNextEvent, &first, 8);
        std::memcpy(region.get() + bus_layout::slot(0), "zarvo-velmora", 13);
        runtime->shared.mod_id = String("zarvo-velmora");
        runtime->shared.bus.attachment = BusAttachment{region.get(), 0};
        runtime->shared.bus.read_sequence = 1;
    }
    // Through the definition, as a mod subscribes: it brings in the step.
    ModDefinition definition{Config{}};
    for (long i = 0; i < shape.subscriptions; ++i)
        definition.subscribe(format("event_{}", i).view(),
                             EventHandler::from([](ModContext&, BusEvent const&) -> ErrorOr<void> { return {}; }));
    runtime->bus_subscriptions = std::move(definition.bus_subscriptions);
    runtime->shared.steps = definition.steps;
    ModContext context = runtime->context(0);
    context.schedule_timer(100, TimerCallback::from([](ModContext&, u64 now) { return TimerOutcome{true, now + 100}; }));
    for (long i = 0; i < shape.timers; ++i)
        context.schedule_timer(1000,
                               TimerCallback::from([](ModContext&, u64 now) { return TimerOutcome{true, now + 1000}; }));

    // Warm-up ticks, past the timers' first runs, so that every list has its
    // working size; growth after this would be a leak.
    u64 now = 0;
    for (int i = 0; i < 70; ++i) frame_tick(*runtime, now += 16);
    // The first tick started the watcher with the frame's own answer; the
    // counted ticks read the watcher's, so its first look must be in. Its
    // own work (a focus question every 10 ms, about 100 a second) runs on
    // its thread, outside frame_tick, and callgrind leaves it out.
    bool watching = false;
    if (threads && shape.focus != Focus::None) {
        for (int i = 0; i < 5000 && g_watcher_looks.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        watching = g_watcher_looks.load() > 0;
        if (!watching) std::fprintf(stderr, "frame_tick_bench: the focus watcher never looked\n");
        for (int i = 0; i < 5; ++i) frame_tick(*runtime, now += 16);
    }
    long looks_before = g_watcher_looks.load();
    auto started = std::chrono::steady_clock::now();
    long blocks_before = host.live_blocks.load();
    long bytes_before = host.live_bytes.load();
    long calls_before = host.allocator_calls.load();
    g_key_calls = 0;
    u8 seen = 0;
    for (long i = 0; i < shape.ticks; ++i) {
        now += 16;
        if (shape.snapshot_only) seen |= snapshot_tick(*runtime, now);
        else frame_tick(*runtime, now);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    long looks = g_watcher_looks.load() - looks_before;
    long calls = host.allocator_calls.load() - calls_before;
    long blocks_after = host.live_blocks.load();
    long bytes_after = host.live_bytes.load();
    bool clean = game.violations().empty() && game.player().has_value() && seen == 0 &&
                 (!threads || shape.focus == Focus::None || watching);
    char const* focus = shape.focus == Focus::None ? "no focus test" : shape.focus == Focus::Back ? "game behind"
                                                                                                   : "game in front";
    std::printf("frame_tick_bench: %ld idle ticks%s, %s%s, %ld action(s), %ld extra timer(s), %ld closed menu(s), "
                "%ld subscription(s), %s, game and player present%s; allocator calls %ld (%.3f per tick); "
                "GetAsyncKeyState calls %.1f per tick; live heap %ld blocks / %ld bytes before, %ld / %ld after\n",
                shape.ticks, shape.snapshot_only ? " (key snapshot only)" : "", focus,
                threads ? " (focus from the watcher thread)" : "", shape.actions, shape.timers,
                shape.menus, shape.subscriptions, shape.bus ? "a bus slot" : "no bus", clean ? "" : " (GAME VIOLATIONS)",
                calls, shape.ticks > 0 ? double(calls) / shape.ticks : 0.0,
                shape.ticks > 0 ? double(g_key_calls) / shape.ticks : 0.0, blocks_before, bytes_before, blocks_after,
                bytes_after);
    if (threads)
        std::printf("frame_tick_bench: the watcher asked for the focus %ld times in %.3f s of the counted ticks "
                    "(%.0f a second)\n",
                    looks, seconds, seconds > 0 ? looks / seconds : 0.0);
    return clean && blocks_after == blocks_before && bytes_after == bytes_before ? 0 : 1;
}
