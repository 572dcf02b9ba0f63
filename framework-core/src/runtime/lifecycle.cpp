#include "runtime/lifecycle.h"

namespace zarvo {

namespace {
constinit std::atomic<u8> g_busy{0};
constinit std::atomic<Lifecycle> g_lifecycle{Lifecycle::NotStarted};
constinit Runtime* g_runtime = nullptr;
constinit std::atomic<GameTable const*> g_game_table{nullptr};
}  // namespace

bool try_take_busy() { return g_busy.exchange(1, std::memory_order_seq_cst) == 0; }
void release_busy() { g_busy.store(0, std::memory_order_release); }

Lifecycle lifecycle() { return g_lifecycle.load(std::memory_order_acquire); }
void set_lifecycle(Lifecycle state) { g_lifecycle.store(state, std::memory_order_release); }
Runtime* runtime() { return g_runtime; }
void install_runtime(Runtime* r) { g_runtime = r; }

void refresh_game_table() {
    GameTable const* offered = ZARVO_GAME_TABLE;
    if (offered == nullptr) return;
    auto const volatile* table = offered;
    if (table->magic == kGameTableMagic && table->version == kGameTableVersion)
        g_game_table.store(offered, std::memory_order_release);
}

GameTable const* game_table() { return g_game_table.load(std::memory_order_acquire); }

}  // namespace zarvo
