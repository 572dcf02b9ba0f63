// The Reminder mod in the simulated game, through the kit's test harness.
#include "zarvo/testing.h"

using namespace zarvo;
using zarvo::testing::ModTestGame;

namespace {

using Reminder = ModTestGame;

// The log line after three frames is the sign that the mod has started; the hotkey is tapped only
// after that.
TEST_F(Reminder, StartsInTheFirstFrameWithAPlayerAndRemindsOnItsHotkey) {
    frames(3);
    EXPECT_TRUE(logged("reminder: every 30 min, on"));
    tap("Ctrl+F8");
    EXPECT_EQ(notifications(), (std::vector<std::string>{"Reminder: time for a break"}));
    EXPECT_TRUE(logged("reminder: break reminder 1 after 30 min"));
    tap("F8");  // without its modifier the hotkey does nothing
    EXPECT_EQ(notifications().size(), 1u);
}

TEST_F(Reminder, TheTimerRemindsOnceTheIntervalHasPassed) {
    // Written before the first frame runs, so that the start line already reports 5 min and not
    // the 30 min the other tests see.
    write_file("mods\\zarvo-reminder\\settings.toml", "[mod]\ninterval_min = \"5\"\n");
    frames(2);
    ASSERT_TRUE(logged("reminder: every 5 min, on"));
    // 240,000 ms in steps of 1,000 stay short of the 300,000 ms that five minutes take; the 61,000
    // ms below bring the total to 301,000, just past it.
    run_for(4 * 60'000, 1000);
    EXPECT_TRUE(notifications().empty());
    run_for(61'000, 1000);
    EXPECT_EQ(notifications(), (std::vector<std::string>{"Reminder: time for a break"}));
}

TEST_F(Reminder, TheMenuPageShowsTheSettingsAndSavesAChange) {
    frames(2);
    tap("F10");
    EXPECT_EQ(menu_title(), "Reminder");
    ASSERT_EQ(menu_rows().size(), 3u);
    EXPECT_NE(menu_rows()[1].find("30 min"), std::string::npos) << menu_rows()[1];
    tap("Down");
    tap("Enter");  // Interval: the next step
    EXPECT_EQ(notifications(), (std::vector<std::string>{"Reminder: every 45 min"}));
    EXPECT_NE(menu_rows()[1].find("45 min"), std::string::npos) << menu_rows()[1];
    // The row and the notification are checked at once, the file only after another 100 ms, which
    // leaves the save time to happen.
    run_for(100);
    EXPECT_NE(settings_file().find("interval_min = \"45\""), std::string::npos) << settings_file();
}

TEST_F(Reminder, ThePadMovesThroughTheMenuAndAccepts) {
    frames(2);
    tap("F10");
    // Each button is down for one frame and up for the next. Down and A make the same step from 30
    // to 45 min that the keyboard test makes with Down and Enter.
    for (u16 button : {zarvo::testing::kPadDown, zarvo::testing::kPadA}) {
        pad(button);
        frame();
        pad_released();
        frame();
    }
    EXPECT_EQ(notifications(), (std::vector<std::string>{"Reminder: every 45 min"}));
}

TEST_F(Reminder, AnotherModHearsTheEventAndAWrongOneIsRefusedByTheHandler) {
    zarvo::testing::OtherMod other = other_mod();
    frames(2);
    ASSERT_TRUE(queue_action("remind_now") == 0);
    frames(2);
    std::vector<zarvo::testing::HeardEvent> heard = other.heard();
    // An ASSERT, because the lines below index into the vector and an EXPECT would go on to read
    // past its end.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].publisher, "zarvo-reminder");
    EXPECT_EQ(heard[0].name, "break_reminder");
    ASSERT_EQ(heard[0].values.size(), 2u);
    EXPECT_EQ(heard[0].values[1].as_integer(), 30);
    EXPECT_TRUE(logged("reminder: heard `break_reminder` from zarvo-reminder: reminder 1 after 30 min"));

    // Wrong in both count and type: one text where the handler wants two whole numbers.
    Value wrong[] = {Value::text("soon")};
    other.publish("break_reminder", wrong);
    frames(2);
    EXPECT_TRUE(logged("event `break_reminder` handler failed: invalid argument: two whole numbers"));
}

TEST_F(Reminder, AnUnloadLogsTheCountAndASecondCopyStartsAgain) {
    frames(2);
    tap("Ctrl+F8");
    EXPECT_EQ(unload(), 0);
    EXPECT_TRUE(logged("reminder: 1 reminder(s) shown"));
    load_second_copy();
    frames(2);
    // The log outlives the unload, so one start line comes from each copy.
    EXPECT_EQ(log_lines_with("reminder: every 30 min, on").size(), 2u);
    tap("Ctrl+F8");
    EXPECT_TRUE(logged("reminder: break reminder 1 after 30 min"));
    EXPECT_EQ(notifications().size(), 2u);
}

}  // namespace
