#include "link/link.h"

#include <atomic>

namespace zarvo {

namespace {
constinit std::atomic<HostLink*> g_link_active{nullptr};
}

void mark_link_active() { g_link_active.store(&ZARVO_LINK, std::memory_order_release); }

bool link_ready() {
    if (g_link_active.load(std::memory_order_acquire) == nullptr) return false;
    auto const volatile& link = ZARVO_LINK;
    return link.magic == kLinkMagic && link.ready != 0;
}

}  // namespace zarvo
