// The built zarvo_reminder.dll under Wine: mapped as a host loader maps it,
// driven through its hook in the simulated game.
#include "zarvo/wine_testing.h"

namespace {

using zarvo::testing::ModuleCopy;
using zarvo::testing::Route;

bool has_line(std::vector<std::string> const& lines, std::string const& line) {
    for (std::string const& l : lines)
        if (l == line) return true;
    return false;
}

TEST(ReminderDll, StartsWithThePlayerAndRemindsWhenQueued) {
    ModuleCopy copy({}, Route::Mapped, ZARVO_TEST_MODULE);
    zarvo::sim::SimulatedGame game;
    game.install(*copy.link());
    game.spawn_player();
    copy.frames(3);
    EXPECT_TRUE(has_line(copy.log_lines(), "reminder: every 30 min, on"));
    EXPECT_EQ(copy.queue("remind_now"), 0);
    copy.frames(2);
    ASSERT_EQ(game.notifications().size(), 1u);
    EXPECT_EQ(game.notifications()[0], "Reminder: time for a break");
    EXPECT_EQ(copy.unload(), 0);
    EXPECT_TRUE(has_line(copy.log_lines(), "reminder: 1 reminder(s) shown"));
    EXPECT_TRUE(game.violations().empty());
}

}  // namespace
