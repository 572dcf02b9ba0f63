// The notification feed: notification_feed and post_notification.
#include "game_state.h"

namespace zarvo::sim {

namespace {

// Nothing here fills or reads the block's bytes. Its address is what counts, as post_notification
// compares it with the feed it is handed.
constexpr std::size_t kFeedSize = 0x40;
// The limit is in bytes without the closing zero: 250 pass, 251 are recorded as a violation. The
// long text is still stored whole.
constexpr std::size_t kMaxText = 250;

// A wrong feed does not end the call, so its text can still reach notifications(). A null text
// does end it, before strlen would read it.
void SIM_WINAPI post_notification(std::uint64_t feed, char const* text) {
    GameState& s = state();
    s.count(Place::PostNotification);
    if (!s.feed_present || feed != reinterpret_cast<std::uint64_t>(s.feed))
        s.violation(Place::PostNotification, "posted to " + hex(feed) + ", which is not the game's feed");
    if (text == nullptr) {
        s.violation(Place::PostNotification, "no text");
        return;
    }
    std::size_t length = std::strlen(text);
    if (length > kMaxText) s.violation(Place::PostNotification, "a text of " + std::to_string(length) + " bytes");
    if (s.fails(Place::PostNotification)) return;
    std::lock_guard lock(s.mutex);
    s.notifications.emplace_back(text, length);
}

}  // namespace

void install_notification_places(GameState& s) {
    s.feed = s.heap.allocate(kFeedSize);
    s.image.put_stub(offsets::post_notification, reinterpret_cast<void const*>(&post_notification));
}

void publish_notification_places(GameState& s) {
    // An absent or failing feed reads as zero in the image while s.feed keeps its block, so a feed
    // that comes back has the same address.
    bool shown = s.feed_present && !s.fails(Place::NotificationFeed);
    s.image.write(offsets::notification_feed, shown ? reinterpret_cast<std::uint64_t>(s.feed) : std::uint64_t(0));
}

void SimulatedGame::set_feed(bool present) {
    state_->feed_present = present;
    state_->publish();
}

std::uint64_t SimulatedGame::feed() const { return reinterpret_cast<std::uint64_t>(state_->feed); }

std::vector<std::string> SimulatedGame::notifications() const {
    std::lock_guard lock(state_->mutex);
    return state_->notifications;
}

}  // namespace zarvo::sim
