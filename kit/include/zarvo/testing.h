// The mod test harness: the mod under test, built natively with the
// framework, runs in the simulated game with the fake host and the game's
// movie store, one frame at a time on a clock the test moves. A test derives
// from ModTestGame (or uses TEST_F(ModTestGame, ...)) and drives the game
// between frames; every case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zarvo.h"

namespace zarvo::testing {

// XInput button bits, for pad().
inline constexpr std::uint16_t kPadUp = 0x0001, kPadDown = 0x0002, kPadLeft = 0x0004, kPadRight = 0x0008,
                               kPadStart = 0x0010, kPadBack = 0x0020, kPadA = 0x1000, kPadB = 0x2000,
                               kPadX = 0x4000, kPadY = 0x8000;

// An event another mod read from the bus.
struct HeardEvent {
    std::string publisher;
    std::string name;
    ValueList values;
};

// A second mod on the bus, played by the test: it publishes events, reads
// every event, calls the mod's exports and answers calls of its own exports.
class OtherMod {
public:
    using Handler = std::function<ErrorOr<ValueList>(ValueList const& arguments)>;

    std::string const& id() const { return id_; }
    // Into the ring, as the other mod would: the mod hears it in its next frame.
    void publish(std::string const& name, std::span<Value const> values = {});
    // Every event written since the last call (this mod's own included).
    std::vector<HeardEvent> heard();
    // Runs the mod's export through its slot's call entry, on this thread.
    ErrorOr<ValueList> call(std::string const& export_name, std::span<Value const> arguments = {});
    // The mod under test may call these through `call_export(id, name, ...)`.
    void add_export(std::string const& name, Handler handler);

    struct State;
    explicit OtherMod(std::shared_ptr<State> state);

private:
    std::string id_;
    std::shared_ptr<State> state_;
};

class ModTestGame : public ::testing::Test {
public:
    ModTestGame();
    ~ModTestGame() override;

    // --- Frames ------------------------------------------------------------
    // One call of the game's cheat-input handler, then the clock moves on by
    // `step_ms`. The first frame runs the start sequence; the mod's start
    // hooks run in the first frame with a player (there is one from the
    // start unless remove_player() took it away).
    void frame(std::uint64_t step_ms = 16);
    void frames(int count, std::uint64_t step_ms = 16);
    // Frames of `step_ms` until `ms` have passed.
    void run_for(std::uint64_t ms, std::uint64_t step_ms = 16);
    // The framework's clock, in ms: what `context.now_ms()` reads next frame.
    std::uint64_t now_ms() const;

    // --- Input -------------------------------------------------------------
    // "F8", "Ctrl+F8", "Shift+Alt+K": down for one frame, then up for one.
    void tap(std::string const& binding);
    void hold(std::string const& binding);
    void release(std::string const& binding);
    // The pad's buttons (kPad... bits) and left stick; connected while set.
    void pad(std::uint16_t buttons, std::int16_t left_x = 0, std::int16_t left_y = 0);
    void pad_released() { pad(0); }
    // zarvo_queue_action, as another program would call it; its result code.
    std::int32_t queue_action(std::string const& name);

    // --- The game ----------------------------------------------------------
    void set_wanted_level(int level);
    // Puts the player in a new vehicle, seat -1 being the driver's (the game
    // events then report seat 0 for the driver and 1.. for passengers).
    void enter_vehicle(int seat = -1);
    void leave_vehicle();
    void move_player(float x, float y, float z);
    void remove_player();
    void spawn_player();
    // Whether the game's notification feed is up (it is from the start).
    void set_feed(bool present);
    // The game's UI: without it no movie can be shown (menus, prompts, images).
    void set_ui_up(bool up);

    // --- What the mod did --------------------------------------------------
    // The log lines' texts, without time stamps, oldest first.
    std::vector<std::string> log() const;
    bool logged(std::string const& line) const;
    // Lines containing `part`.
    std::vector<std::string> log_lines_with(std::string const& part) const;
    std::vector<std::string> notifications() const;
    // Every call the framework made on a movie's root, as text:
    //   root.zarvo_set("Reminder", null, "1/3", ...)
    std::vector<std::string> movie_calls() const;
    // The last page the menu movie received: its title, and its rows text
    // one line per row, as the movie reads them. Empty while none was sent.
    std::string menu_title() const;
    std::vector<std::string> menu_rows() const;
    // The lines of the last image-layer update, one per image.
    std::vector<std::string> image_lines() const;

    // --- Files in the game folder (C:\Games\Game\) ---------------------------
    // Paths relative to the game folder, e.g. "mods\\my-mod\\settings.toml".
    std::string file(std::string const& relative) const;
    bool has_file(std::string const& relative) const;
    void write_file(std::string const& relative, std::string const& text);
    // zarvo.toml, shared by every mod, read at the start.
    void write_zarvo_toml(std::string const& text) { write_file("zarvo.toml", text); }
    std::string settings_file() const;  // mods\<id>\settings.toml
    std::string store_file() const;     // mods\<id>\store.txt

    // --- Another mod, unload, another copy ---------------------------------
    OtherMod other_mod(std::string const& id = "other-mod");
    // zarvo_unload: 0 stopped, 1 nothing to stop, -1 kept (thread check, busy).
    std::int32_t unload();
    // After an unload: the host discards this copy and loads a fresh one of
    // the same module into the same game (files and bus stay). The next
    // frame starts it.
    void load_second_copy();

    // Breaches the simulated game found in what the framework passed it.
    std::vector<std::string> game_violations() const;

    struct World;

private:
    std::unique_ptr<World> world_;
};

}  // namespace zarvo::testing
