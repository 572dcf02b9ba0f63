// The kit's harness drives the game: wanted level, vehicles, position and
// the pad reach a mod's game-event handlers and menu as they would in play.
#include "zarvo/testing.h"

using namespace zarvo;
using zarvo::testing::ModTestGame;

namespace {

using HarnessGame = ModTestGame;

TEST_F(HarnessGame, WantedLevelVehicleAndPositionBecomeGameEvents) {
    frames(10, 50);  // the first sample gives no events
    set_wanted_level(2);
    frames(3, 50);
    EXPECT_TRUE(logged("test mod: wanted_level_changed 0 -> 2"));
    EXPECT_TRUE(logged("game event `wanted_level_changed` handler failed: failed: the second handler"));

    enter_vehicle(-1);  // the driver's seat when seating is seat 0 in the events
    frames(3, 50);
    EXPECT_TRUE(logged("test mod: entered_vehicle 2,0 -> 0,0")) << ::testing::PrintToString(log_lines_with("vehicle"));
    leave_vehicle();
    frames(3, 50);
    EXPECT_EQ(log_lines_with("test mod: left_vehicle").size(), 1u);

    move_player(300, 300, 0);
    frames(3, 50);
    move_player(1, 1, 0);  // inside the mod's zone "plaza", 10 m around the origin
    frames(3, 50);
    EXPECT_TRUE(logged("test mod: zone_entered plaza"));
}

TEST_F(HarnessGame, QueuedActionsRunAndTheirErrorsAreLogged) {
    frames(2);
    remove_player();
    EXPECT_EQ(queue_action("teleport"), 0);
    frames(2);
    EXPECT_TRUE(logged("action `teleport` failed: not in game (no player yet)")) << ::testing::PrintToString(log_lines_with("teleport"));
}

}  // namespace
