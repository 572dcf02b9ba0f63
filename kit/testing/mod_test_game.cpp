// The mod test harness over the project's own test layer: the fake host
// (testing/native_host), the simulated game and its movie store
// (testing/simulated_game), and fake system modules for a focused game
// window with a pad.
#include "zarvo/testing.h"

#include <array>
#include <map>
#include <optional>

#include "bus/bus.h"
#include "bus/commands.h"
#include "link/link.h"
#include "log/clock.h"
#include "runtime/entry_points.h"
#include "runtime/lifecycle.h"
#include "runtime/unload.h"
#include "simulated_game.h"
#include "movie_store.h"
#include "testing/native_host/fake_host.h"
#include "testing/native_host/fake_loader.h"
#include "testing/native_host/fake_module.h"

namespace zarvo::testing {

namespace {

// The trailing backslash lets relative paths be appended as they are, so "zarvo.toml" becomes
// C:\Games\Game\zarvo.toml. Relative paths must not begin with a backslash of their own.
constexpr char const* kGameFolder = "C:\\Games\\Game\\";

// What the fake Windows answers: the game's window has the focus.
struct Desk {
    // Indexed by virtual key code. A key stays down over any number of frames until release()
    // clears it.
    std::array<bool, 256> down{};
    std::uint16_t buttons = 0;
    std::int16_t left_x = 0, left_y = 0;
    bool pad_connected = false;
};
// The fake system functions are plain function pointers with no context argument, so they reach
// the desk through this global. World sets it before the loader knows any module and clears it
// when it goes.
Desk* g_desk = nullptr;

// The same 100 that window_process() writes, so comparing the two ids finds that the foreground
// window belongs to this process. Change both together.
u32 ZARVO_WINAPI process_id() { return 100; }
Handle ZARVO_WINAPI foreground_window() { return reinterpret_cast<Handle>(0x1234); }
u32 ZARVO_WINAPI window_process(Handle, u32* process) {
    *process = 100;
    return 1;
}
// GetAsyncKeyState reports a held key in the top bit, hence -32768 (0x8000). The "pressed since
// the last call" low bit is not simulated. The mask keeps every code inside the 256 entries.
i16 ZARVO_WINAPI async_key_state(i32 code) { return g_desk->down[code & 0xFF] ? i16(-32768) : i16(0); }
u32 ZARVO_WINAPI xinput_state(u32 index, u8* state) {
    if (index != 0 || !g_desk->pad_connected) return 1167;  // ERROR_DEVICE_NOT_CONNECTED
    // Fills a 16-byte XINPUT_STATE by offset: the buttons at 4, the left stick's x at 8 and y at
    // 10. The packet number at 0, the triggers and the right stick stay zero, so a changed input
    // does not show in the packet number.
    __builtin_memset(state, 0, 16);
    __builtin_memcpy(state + 4, &g_desk->buttons, 2);
    __builtin_memcpy(state + 8, &g_desk->left_x, 2);
    __builtin_memcpy(state + 10, &g_desk->left_y, 2);
    return 0;
}
void* ZARVO_WINAPI nothing() { return nullptr; }

void const* f(auto function) { return reinterpret_cast<void const*>(function); }

std::string text_of(StringView view) { return std::string(view.data(), view.size()); }
StringView view_of(std::string const& text) { return StringView(text.data(), text.size()); }

// The modifier keys' codes and the key's, from a binding text.
std::vector<u8> codes_of(std::string const& binding) {
    // Text that does not parse fails the test and yields no codes: hold() and release() then touch
    // no key, while tap() still runs its two frames.
    ErrorOr<KeyBinding, BindingError> parsed = parse_binding(view_of(binding));
    if (parsed.is_error()) {
        ADD_FAILURE() << "not a key binding: " << binding;
        return {};
    }
    KeyBinding b = parsed.value();
    std::vector<u8> codes;
    // 0x11, 0x10 and 0x12 are the Windows codes for Ctrl, Shift and Alt on either side of the
    // keyboard. "Ctrl+F8" gives 0x11 followed by the code of F8.
    if (b.ctrl) codes.push_back(0x11);
    if (b.shift) codes.push_back(0x10);
    if (b.alt) codes.push_back(0x12);
    codes.push_back(key_code(b.key));
    return codes;
}

}  // namespace

// --- Another mod ---------------------------------------------------------

struct OtherMod::State {
    std::string id;
    BusAttachment bus;
    // The read position: bus_join() receives it, then every heard() passes it on, so it has to
    // live as long as the attachment.
    u64 read_sequence = 0;
    std::map<std::string, Handler> exports;
};

namespace {

OtherMod::State* g_other = nullptr;  // the one other mod whose exports answer

// The address given to bus_join() for every other mod. The context argument is unused, so the
// exports are looked up in g_other. The name comes with a length and is copied by it, not read up
// to a terminator. The handler runs inside the call, before the output is delivered.
i32 ZARVO_WINAPI other_call_entry(void*, u8 const* name, u64 name_length, u8 const* arguments, u64 arguments_length,
                                  u8* output, u64 capacity, u64* output_length) {
    if (g_other == nullptr) return call_result::kNotRunning;
    auto found = g_other->exports.find(std::string(reinterpret_cast<char const*>(name), name_length));
    if (found == g_other->exports.end()) return call_result::kNoSuchExport;
    Optional<ValueList> decoded = decode_values({arguments, arguments_length});
    if (!decoded) return call_result::kBadArguments;
    ErrorOr<ValueList> result = found->second(*decoded);
    if (result.is_error()) {
        // A handler's error travels as its formatted text, in the same output buffer that encoded
        // values would use; the result code tells the caller which of the two it holds.
        String text = format("{}", result.error());
        return deliver_output(call_result::kFailed, {reinterpret_cast<u8 const*>(text.data()), text.size()}, output,
                              capacity, output_length);
    }
    Vector<u8> encoded = encode_values(result.value());
    return deliver_output(call_result::kDone, {encoded.data(), encoded.size()}, output, capacity, output_length);
}

}  // namespace

// id_ is declared before state_, so it is initialised first and copies the id while `state` still
// holds its pointer. Swapping the declarations would read through a moved-from pointer.
OtherMod::OtherMod(std::shared_ptr<State> state) : id_(state->id), state_(std::move(state)) {}

void OtherMod::publish(std::string const& name, std::span<Value const> values) {
    // A failed ASSERT returns from the function, so nothing is written without a bus region or
    // with a payload that is too large.
    ASSERT_NE(state_->bus.region, nullptr) << "the other mod is not on the bus";
    Vector<u8> payload = encode_values(values);
    ASSERT_LE(payload.size(), kMaxEventPayload) << "an event's values fit 448 bytes encoded";
    write_bus_event(state_->bus, view_of(name), {payload.data(), payload.size()});
}

std::vector<HeardEvent> OtherMod::heard() {
    if (state_->bus.region == nullptr) return {};
    EventBatch raw;
    (void)read_bus_events(state_->bus, state_->read_sequence, raw);
    std::vector<HeardEvent> heard;
    for (RawBusEvent& event : raw) {
        Optional<ValueList> values = decode_values({event.payload.data(), event.payload.size()});
        // An event whose payload does not decode is still reported, with an empty value list, so a
        // test sees that it arrived.
        heard.push_back(HeardEvent{text_of(event.publisher.view()), text_of(event.name.view()),
                                   values ? std::move(*values) : ValueList()});
    }
    return heard;
}

ErrorOr<ValueList> OtherMod::call(std::string const& export_name, std::span<Value const> arguments) {
    if (state_->bus.region == nullptr) return Error::no_such_export();
    // The target is always the mod under test, by its linked package id. A failed lookup returns
    // its error through TRY before any call is made.
    StringView id = linked_mod_package().id;
    uptr entry = TRY(find_callable_entry(state_->bus, id, view_of(export_name), zarvo::now_ms()));
    return call_through(entry, view_of(export_name), arguments);
}

void OtherMod::add_export(std::string const& name, Handler handler) {
    ASSERT_NE(state_->bus.region, nullptr) << "the other mod is not on the bus";
    // The handler is stored before the list is published, so an export is never announced without
    // one. Adding a name again replaces its handler, and each call publishes the full list, in
    // name order.
    state_->exports[name] = std::move(handler);
    Vector<ExportDescription> list;
    for (auto const& [export_name, _] : state_->exports)
        list.push(ExportDescription{String(view_of(export_name)), 0, String()});
    publish_exports(state_->bus, {list.data(), list.size()});
}

// --- The game ------------------------------------------------------------

struct ModTestGame::World {
    // The host first: the game takes its import cells from it as it is built.
    FakeHost& host = FakeHost::install();
    sim::SimulatedGame game;
    // Built on a reference to `game`, so it must be declared after it; members are destroyed in
    // reverse order, which ends the store first.
    std::optional<sim::MovieStore> store{std::in_place, game};
    Desk desk;
    // The framework takes its system functions all or none; it calls none
    // of those that answer nothing here.
    FakeModule kernel32{{{"VirtualAlloc", f(nothing)},
                         {"VirtualFree", f(nothing)},
                         {"VirtualProtect", f(nothing)},
                         {"FlushInstructionCache", f(nothing)},
                         {"GetCurrentProcess", f(nothing)},
                         {"GetCurrentProcessId", f(process_id)},
                         {"GetEnvironmentVariableW", f(nothing)}}};
    FakeModule user32{{{"GetAsyncKeyState", f(async_key_state)},
                       {"GetForegroundWindow", f(foreground_window)},
                       {"GetWindowThreadProcessId", f(window_process)},
                       {"GetWindowLongPtrW", f(nothing)},
                       {"SetWindowLongPtrW", f(nothing)},
                       {"CallWindowProcW", f(nothing)}}};
    FakeModule xinput{{{"XInputGetState", f(xinput_state)}}};
    FakeLoader loader;
    std::optional<sim::Entity> vehicle;
    // Keeps every state alive until the world ends, even when the test drops its OtherMod, because
    // g_other is only a raw pointer into one of them.
    std::vector<std::shared_ptr<OtherMod::State>> others;

    World() {
        g_desk = &desk;
        loader.add(u"kernel32.dll", kernel32.base());
        loader.add(u"user32.dll", user32.base());
        loader.add(u"XInput1_4.dll", xinput.base());
        game.install(ZARVO_LINK);
        // As the module's first entry does: the other mod may join the bus
        // before the mod's first frame.
        mark_link_active();
        host.add_folder("C:\\Games\\Game");
        host.add_folder("C:\\Games\\Game\\mods");
        game.spawn_player();
    }
    ~World() {
        // This body runs before the members are destroyed, so neither global ever points at a dead
        // desk or state.
        g_desk = nullptr;
        g_other = nullptr;
    }
};

ModTestGame::ModTestGame() : world_(std::make_unique<World>()) {}

ModTestGame::~ModTestGame() {
    std::vector<std::string> breaches = world_->game.violations();
    // front() is evaluated only when the expectation fails, that is, when there is at least one
    // breach to show.
    EXPECT_TRUE(breaches.empty()) << "the framework misused the game: " << breaches.front();
}

void ModTestGame::frame(std::uint64_t step_ms) {
    // The game loads a movie at once.
    if (world_->store)
        for (sim::SceneInfo const& scene : world_->store->scenes())
            if (!scene.loaded && scene.in_store) world_->store->set_loaded(scene.id);
    // Movies were marked loaded just above, so one requested during this step counts as loaded
    // from the next frame on. The clock moves only after the step, so the step sees the time that
    // now_ms() gave before the call.
    zarvo_hook_step();
    world_->host.advance_ms(step_ms);
}

void ModTestGame::frames(int count, std::uint64_t step_ms) {
    for (int i = 0; i < count; ++i) frame(step_ms);
}

void ModTestGame::run_for(std::uint64_t ms, std::uint64_t step_ms) {
    // The end is fixed once and whole frames are run, so the clock can pass it: 100 ms in steps of
    // 16 takes 7 frames and ends at 112. The step must be above zero, as the loop relies on
    // frame() to move the clock.
    std::uint64_t const until = now_ms() + ms;
    while (now_ms() < until) frame(step_ms);
}

std::uint64_t ModTestGame::now_ms() const {
    // Multiplying first keeps the milliseconds: at 10,000,000 ticks a second, 160,000 ticks give
    // 16, while dividing first would give 0.
    return static_cast<std::uint64_t>(world_->host.ticks.load() * 1000 / world_->host.frequency.load());
}

void ModTestGame::hold(std::string const& binding) {
    for (u8 code : codes_of(binding)) world_->desk.down[code] = true;
}

void ModTestGame::release(std::string const& binding) {
    // Lifts the modifiers as well as the key, even if another held binding shares them: after
    // hold("Ctrl+F8") and hold("Ctrl+K"), releasing the first leaves K down without Ctrl.
    for (u8 code : codes_of(binding)) world_->desk.down[code] = false;
}

void ModTestGame::tap(std::string const& binding) {
    hold(binding);
    frame();
    release(binding);
    // The frame with the keys up lets a following tap of the same binding show as a new press.
    // With the default step a tap takes 32 ms.
    frame();
}

void ModTestGame::pad(std::uint16_t buttons, std::int16_t left_x, std::int16_t left_y) {
    // All zeros means unplugged, not idle: xinput_state() then answers "not connected" instead of
    // a state with nothing pressed.
    world_->desk.pad_connected = buttons != 0 || left_x != 0 || left_y != 0;
    world_->desk.buttons = buttons;
    world_->desk.left_x = left_x;
    world_->desk.left_y = left_y;
}

std::int32_t ModTestGame::queue_action(std::string const& name) { return zarvo_queue_action(name.data(), name.size()); }

void ModTestGame::set_wanted_level(int level) { world_->game.set_wanted_level(level); }

void ModTestGame::enter_vehicle(int seat) {
    std::optional<sim::Entity> player = world_->game.player();
    ASSERT_TRUE(player) << "no player character to seat";
    // Spawned on the first call and kept, so later calls seat the player in the same vehicle.
    if (!world_->vehicle) world_->vehicle = world_->game.spawn(1);
    world_->game.put_in_vehicle(*player, *world_->vehicle, seat);
}

void ModTestGame::leave_vehicle() {
    // Does nothing without a player, whereas enter_vehicle() and move_player() fail the test.
    if (std::optional<sim::Entity> player = world_->game.player()) world_->game.leave_vehicle(*player);
}

void ModTestGame::move_player(float x, float y, float z) {
    std::optional<sim::Entity> player = world_->game.player();
    ASSERT_TRUE(player) << "no player character to move";
    world_->game.set_position(*player, x, y, z);
}

void ModTestGame::remove_player() { world_->game.remove_player(); }
void ModTestGame::spawn_player() { world_->game.spawn_player(); }
void ModTestGame::set_feed(bool present) { world_->game.set_feed(present); }
void ModTestGame::set_ui_up(bool up) { world_->store->set_root_present(up); }

std::vector<std::string> ModTestGame::log() const { return world_->host.log_texts(); }

bool ModTestGame::logged(std::string const& line) const {
    // The whole line must match; log_lines_with() finds a part of one.
    for (std::string const& text : log())
        if (text == line) return true;
    return false;
}

std::vector<std::string> ModTestGame::log_lines_with(std::string const& part) const {
    std::vector<std::string> lines;
    for (std::string const& text : log())
        if (text.find(part) != std::string::npos) lines.push_back(text);
    return lines;
}

std::vector<std::string> ModTestGame::notifications() const { return world_->game.notifications(); }

std::vector<std::string> ModTestGame::movie_calls() const {
    std::vector<std::string> calls;
    for (sim::RootCall const& call : world_->store->root_calls()) calls.push_back(sim::describe(call));
    return calls;
}

namespace {

std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines, but a final line feed gives an empty last one: "a\nb" makes two
    // lines, and "a\n" makes "a" and "".
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The last call of `path` with at least `argument` + 1 string arguments.
std::optional<sim::RootCall> last_call(sim::MovieStore const& store, std::string const& path) {
    // Each match replaces the one before, so the newest call wins whatever arguments it has;
    // string_argument() deals with those that are absent.
    std::optional<sim::RootCall> last;
    for (sim::RootCall& call : store.root_calls())
        if (call.path == path) last = std::move(call);
    return last;
}

std::string string_argument(std::optional<sim::RootCall> const& call, size_t index) {
    // No call, too few arguments and an argument of another type all give empty text, so the menu
    // and image readers need no checks of their own.
    if (!call || call->args.size() <= index) return "";
    if (auto const* text = std::get_if<std::string>(&call->args[index])) return *text;
    return "";
}

}  // namespace

std::string ModTestGame::menu_title() const {
    return string_argument(last_call(*world_->store, "root.zarvo_set"), 0);
}

std::vector<std::string> ModTestGame::menu_rows() const {
    return lines_of(string_argument(last_call(*world_->store, "root.zarvo_set"), 3));
}

std::vector<std::string> ModTestGame::image_lines() const {
    return lines_of(string_argument(last_call(*world_->store, "root.zarvo_images"), 0));
}

std::string ModTestGame::file(std::string const& relative) const {
    std::string path = kGameFolder + relative;
    // A file that does not exist reads like an empty one; has_file() tells them apart.
    return world_->host.has_file(path) ? world_->host.file(path) : "";
}

bool ModTestGame::has_file(std::string const& relative) const { return world_->host.has_file(kGameFolder + relative); }

void ModTestGame::write_file(std::string const& relative, std::string const& text) {
    // The file table is changed directly here, so the host's mutex is taken by hand. An existing
    // file is replaced whole.
    std::lock_guard lock(world_->host.mutex);
    world_->host.files[kGameFolder + relative] = FakeFile{text, false};
}

std::string ModTestGame::settings_file() const {
    return file("mods\\" + text_of(linked_mod_package().id) + "\\settings.toml");
}

std::string ModTestGame::store_file() const { return file("mods\\" + text_of(linked_mod_package().id) + "\\store.txt"); }

OtherMod ModTestGame::other_mod(std::string const& id) {
    auto state = std::make_shared<OtherMod::State>();
    state->id = id;
    Optional<BusAttachment> joined =
        bus_join(view_of(id), "1.0", {}, now_ms(), reinterpret_cast<uptr>(&other_call_entry), state->read_sequence);
    if (!joined) {
        std::string why;
        // The log's bus lines go into the failure message, since the empty result itself carries
        // no reason.
        for (std::string const& line : log_lines_with("bus: ")) why += "\n  " + line;
        ADD_FAILURE() << "the other mod could not join the bus" << why;
    }
    if (joined) state->bus = *joined;
    world_->others.push_back(state);
    // The latest mod to be made takes over: calls arriving at other_call_entry() now find its
    // exports and no longer those of an earlier one.
    g_other = state.get();
    return OtherMod(state);
}

std::int32_t ModTestGame::unload() { return zarvo_unload(); }

void ModTestGame::load_second_copy() {
    // The copy is the same native code in the same process, so a fresh load is played by releasing
    // what the stopped one left and setting the lifecycle back to NotStarted. If it is not
    // Stopped, the ASSERT returns before either step.
    ASSERT_EQ(lifecycle(), Lifecycle::Stopped) << "unload the first copy before loading another";
    release_unloaded_copy();
    set_lifecycle(Lifecycle::NotStarted);
}

std::vector<std::string> ModTestGame::game_violations() const { return world_->game.violations(); }

}  // namespace zarvo::testing
