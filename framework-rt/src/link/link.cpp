/*
 * Defines the two exported variables the host fills and decides when the module may use them. The
 * link counts as ready after mark_link_active() has run, with the magic intact and ready set. A
 * table offered by the host passes through refresh_game_table(), and game_table() returns the last
 * one accepted, or null before that.
 */
#include "link/link.h"

#include <atomic>

using zarvo::GameTable;
using zarvo::HostLink;

namespace {
// The image carries the magic and the layout version; every other byte is
// zero until the host fills it.
constexpr HostLink image_link() {
    HostLink link{};
    link.magic = zarvo::kLinkMagic;
    link.version = zarvo::kLinkVersion;
    return link;
}
}  // namespace

extern "C" {
__attribute__((used)) constinit HostLink ZARVO_LINK = image_link();
__attribute__((used)) constinit GameTable const* volatile ZARVO_GAME_TABLE = nullptr;
}

namespace zarvo {

namespace {
constinit std::atomic<HostLink*> g_link_active{nullptr};
constinit std::atomic<GameTable const*> g_game_table{nullptr};
}  // namespace

void mark_link_active() { g_link_active.store(&ZARVO_LINK, std::memory_order_release); }

bool link_ready() {
    if (g_link_active.load(std::memory_order_acquire) == nullptr) return false;
    auto const volatile& link = ZARVO_LINK;
    return link.magic == kLinkMagic && link.ready != 0;
}

void refresh_game_table() {
    // Read once into a local, so the pointer that gets checked is the one that gets stored even if
    // the host changes the variable meanwhile.
    GameTable const* offered = ZARVO_GAME_TABLE;
    if (offered == nullptr) return;
    auto const volatile* table = offered;
    if (table->magic == kGameTableMagic && table->version == kGameTableVersion)
        g_game_table.store(offered, std::memory_order_release);
}

GameTable const* game_table() { return g_game_table.load(std::memory_order_acquire); }

}  // namespace zarvo
