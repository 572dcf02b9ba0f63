// The places of the player services in the simulated game: what each row
// says it takes and gives, written from the rows and not from the
// framework's table. The places are there in every game; this handle
// changes the game between frames and reads what the framework did. What
// the framework passes wrongly goes to the game's violations().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulated_game.h"


namespace zarvo::sim {

struct Follow {
    float x, y, z;
    std::uint32_t tail;
};

struct OptionAState {
    int first_calls;
    int second_calls;
    bool flag_bit;
};

class PlayerServiceGame {
public:
    explicit PlayerServiceGame(SimulatedGame& game);

    // Invincibility: 19 protection values per character, 1.0 until changed.
    float protection(Entity const& character, int index) const;
    void set_protection(Entity const& character, int index, float value);
    // The damage record lookup answers null.
    void fail_protection_read(bool failing = true);
    int protection_writes() const;

    // The character_record_of record and what the options leave in it.
    void drop_character_record(Entity const& character, bool dropped = true);
    std::uint32_t slot_word(Entity const& character, std::uint32_t offset) const;
    void set_slot_word(Entity const& character, std::uint32_t offset, std::uint32_t value);
    OptionAState option_a(Entity const& character) const;
    bool option_b_flag(Entity const& character) const;
    int option_b_sets() const;
    float option_c_value(Entity const& character) const;
    std::array<std::uint8_t, 0x20> option_e_bytes(Entity const& character) const;  // 0x5A8 to 0x5C8
    std::uint8_t option_e_flags(Entity const& character) const;                   // the byte at 0x648
    void set_option_e_flags(Entity const& character, std::uint8_t value);
    void set_option_e_bytes(Entity const& character, std::uint8_t value);  // every byte 0x5A8 to 0x5C8

    // World options.
    std::uint8_t option_f_byte() const;
    void set_option_f_byte(std::uint8_t value);
    // The game's list: identifiers in index order; `count` is what the game
    // reports (may be more than the list holds).
    void set_option_g_list(std::vector<std::uint32_t> const& ids, std::uint32_t count);
    void set_option_g_current(std::int32_t index);
    std::int32_t option_g_current() const;
    int option_g_applies() const;
    void set_paused(bool paused);
    std::vector<float> option_h_calls() const;

    // Teleport: the ground height the probe finds; none until it loads.
    void set_ground(std::optional<float> height);
    int area_loads() const;
    int ground_probes() const;
    int position_sets() const;

    // The 48-byte streaming focus record in place.
    std::array<std::uint8_t, 48> focus() const;
    void set_focus(std::array<std::uint8_t, 48> const& record);

    // Model requests the game handed out; release answers for them.
    void hand_out_model_request(std::uint16_t id);
    std::vector<std::uint16_t> released_models() const;

    // Follower objects; a wrong type gives the target another type word.
    void add_follower_object(std::uint32_t id, bool right_type = true);
    Follow follower(std::uint32_t id) const;

    // Vehicles finish their setup when told.
    void set_vehicle_ready(Entity const& vehicle, bool ready);
    int aids_finished() const;
    // Aids whose teardown ran to the end, with every part released.
    int aids_torn_down() const;
    // Characters with a seating task of the game's own going.
    void set_seat_task(Entity const& character, std::int32_t task);
    void set_first_seat_way(Entity const& character, bool available);
    void refuse_seating(bool refusing = true);
    int seatings() const;

    // Weapons: granted ones are found in the inventory.
    void grant_weapon(Entity const& character, std::uint32_t weapon);
    void set_weapon_busy(Entity const& character, bool busy);
    void accept_equip(bool accepting);
    int draw_prepares() const;
    std::vector<std::uint32_t> equipped() const;           // through equip requests
    std::vector<std::uint32_t> set_current_weapons() const;  // set directly

    // Delayed calls.
    void set_condition(std::uint64_t a, std::uint64_t b, bool holds);
    int condition_asks() const;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> follow_ups() const;

private:
    SimulatedGame& game_;
};

}  // namespace zarvo::sim
