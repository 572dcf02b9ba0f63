// Access to the host link: readiness and the lock service.
#pragma once

#include "link/host_link.h"

namespace zarvo {

// Set when the first start attempt begins; until then the link counts as
// unusable even if the host has filled it.
void mark_link_active();
bool link_ready();

// Accepts ZARVO_GAME_TABLE when it carries the right magic and version; an
// accepted table stays in use even if the variable later points elsewhere.
void refresh_game_table();
GameTable const* game_table();

// Holds one of the module's static lock words through the link's lock cells.
class LinkLock {
public:
    explicit LinkLock(u64* word) : word_(word) { ZARVO_LINK.lock.get()(word_); }
    ~LinkLock() { ZARVO_LINK.unlock.get()(word_); }
    LinkLock(LinkLock const&) = delete;
    LinkLock& operator=(LinkLock const&) = delete;

private:
    u64* word_;
};

}  // namespace zarvo
