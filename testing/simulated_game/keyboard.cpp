// The game's keyboard state: key_state (two 256-byte halves) and
// key_state_serial, whose lowest bit selects the half in use.
#include "game_state.h"

namespace zarvo::sim {

namespace {

constexpr std::uint8_t kDown = 0x80;

// Copies the half in use to the other one, changes the key there and then raises the serial, so
// the half in use is never edited in place. From serial 4, half 0 is copied to half 1, and serial
// 5 then selects half 1.
void change_key(GameImage& image, std::uint8_t vk, bool down) {
    std::uint32_t serial = image.read<std::uint32_t>(offsets::key_state_serial);
    std::uint8_t* halves = image.at(offsets::key_state, 512);
    std::uint8_t* in_use = halves + (serial & 1) * 256;
    std::uint8_t* next = halves + ((serial + 1) & 1) * 256;
    std::memcpy(next, in_use, 256);
    next[vk] = down ? kDown : 0;
    // Written last, since this is what switches halves. Past the largest value it wraps to 0,
    // which still flips the lowest bit.
    image.write(offsets::key_state_serial, serial + 1);
}

}  // namespace

void install_keyboard_places(GameState& s) {
    std::memset(s.image.at(offsets::key_state, 512), 0, 512);
    s.image.write(offsets::key_state_serial, std::uint32_t(0));
}

void SimulatedGame::press_key(std::uint8_t vk) { change_key(state_->image, vk, true); }
void SimulatedGame::release_key(std::uint8_t vk) { change_key(state_->image, vk, false); }

std::uint32_t SimulatedGame::key_serial() const { return state_->image.read<std::uint32_t>(offsets::key_state_serial); }
void SimulatedGame::set_key_serial(std::uint32_t serial) { state_->image.write(offsets::key_state_serial, serial); }

std::uint8_t* SimulatedGame::key_half(int half) { return state_->image.at(offsets::key_state, 512) + (half & 1) * 256; }

}  // namespace zarvo::sim
