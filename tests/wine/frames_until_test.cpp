// The fixture's real-time frames on a copy with the stepped clock: what the
// module schedules on its clock comes due while the test waits (mods' own
// Wine tests use the same helper).
#include <gtest/gtest.h>

#include "module_fixture.h"
#include "simulated_game.h"

using zarvo::wine_tests::ModuleCopy;
using zarvo::wine_tests::run_frames_until;

namespace {

TEST(RunFramesUntil, MovesASteppedClockSoTheModulesTimersComeDue) {
    ModuleCopy copy;
    zarvo::sim::SimulatedGame game;
    game.install(*copy.link());
    copy.frames(3);
    game.spawn_player();
    copy.frames(3);
    // The chase timer, every 100 ms of the module's clock, finds no tracks
    // in the new game folder and says so.
    game.set_wanted_level(2);
    EXPECT_TRUE(run_frames_until(copy, [&] { return !game.notifications().empty(); }, 3000));
    ASSERT_FALSE(game.notifications().empty());
    EXPECT_EQ(game.notifications().front().rfind("Velmora: No MP3/WAV tracks in ", 0), 0u)
        << game.notifications().front();
    EXPECT_EQ(copy.unload(), 0);
}

}  // namespace
