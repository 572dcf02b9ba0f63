// Movie scenes under Windows: the movie store's stubs and function tables
// jump into fakes of the default Windows convention, and the framework's
// calls, value records and teardown reach them as they do natively.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "movie_store.h"
#include "simulated_game.h"
#include "sys/embedded_movie.h"
#include "sys/movie_scene.h"
#include "windows_host.h"

using zarvo::CallResult;
using zarvo::MovieArg;
using zarvo::sim::MovieStore;
using zarvo::sim::MovieValue;
using zarvo::sim::RootBreak;
using zarvo::sim::SimulatedGame;
using zarvo::sim::StorePlace;

namespace {

// Text to compare with the expected message. A success gives "(no error)", so a comparison fails
// with a readable text instead of reading an absent error. The copy takes the length from the view
// and needs no terminator.
std::string error_of(zarvo::ErrorOr<zarvo::MovieScene, zarvo::StringView> const& result) {
    return result.is_error() ? std::string(result.error().data(), result.error().size()) : "(no error)";
}

class MovieScene : public ::testing::Test {
protected:
    // The order matters: windows_host() fills ZARVO_LINK, the game then installs itself into that
    // link, and the store is built on the installed game.
    void SetUp() override {
        zarvo::winunit::windows_host();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        store = std::make_unique<MovieStore>(*game);
    }
    // Violations are joined into one string, so a failing test prints them together. The base is
    // set back to 0 because ZARVO_LINK outlives the test while its game does not.
    void TearDown() override {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "");
        store.reset();
        ZARVO_LINK.game_base = 0;
    }
    std::unique_ptr<SimulatedGame> game;
    std::unique_ptr<MovieStore> store;
};

TEST_F(MovieScene, ASceneIsCreatedShownCalledAndRetired) {
    auto created = zarvo::create_scene("zarvo_menu", 2);
    ASSERT_FALSE(created.is_error()) << error_of(created);
    zarvo::MovieScene scene = created.release_value();
    // The scene's id is a fixed base plus the second argument of create_scene, here 0x5A525651.
    EXPECT_EQ(scene.scene_id, 0x5A52564Fu + 2);
    // A comparison of addresses: the scene refers to the embedded bytes themselves, not to a copy.
    EXPECT_EQ(scene.movie_bytes, zarvo::embedded_movie().data());
    EXPECT_EQ(store->calls(StorePlace::AddScene), 1u);
    EXPECT_EQ(store->scenes().back().width, 1920.0f);

    // Before the movie has loaded a call answers Busy, which is distinct from the Refused expected
    // further down.
    EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_hide", {}), CallResult::Busy);
    store->set_loaded(scene.scene_id);
    ASSERT_TRUE(zarvo::is_loaded(scene));
    ASSERT_FALSE(zarvo::put_on_screen(scene).is_error());
    EXPECT_TRUE(store->scenes().back().on_screen);

    store->set_result_type(0x46);
    // Drops the entries left by creating and showing the scene, so the log below holds this one
    // call.
    store->clear_call_log();
    // Five bytes are passed, with a NUL after the r. The movie must receive "rows": the NUL is
    // dropped and does not end the string.
    char const with_nuls[] = "r\0ows";
    MovieArg const args[] = {MovieArg::string("Menu"), MovieArg::null(),
                             MovieArg::string(zarvo::StringView(with_nuls, sizeof with_nuls - 1)),
                             MovieArg::integer(-7), MovieArg::unsigned_int(0xFFFFFFFFu), MovieArg::real(0.25),
                             MovieArg::boolean(true)};
    EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_set", args), CallResult::Done);
    // The result is released only after the unlock.
    EXPECT_EQ(store->call_log(),
              (std::vector{StorePlace::Lock, StorePlace::RootCall, StorePlace::Unlock, StorePlace::Release}));
    auto calls = store->root_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The casts pick the value's type as well as its number: 0xFFFFFFFF has to arrive as unsigned,
    // not as -1.
    std::vector<MovieValue> const expected = {std::string("Menu"), std::monostate{}, std::string("rows"),
                                              std::int32_t(-7), std::uint32_t(0xFFFFFFFFu), 0.25, true};
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(calls[0].path, "root.zarvo_set");

    store->break_root(scene.scene_id, RootBreak::WrongRootType);
    EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_hide", {}), CallResult::Refused);

    // Retiring takes two calls. The first takes the scene out of the store and returns false, the
    // second returns true, and after it no instance, slot or result may remain.
    EXPECT_FALSE(zarvo::retire_step(scene));
    EXPECT_FALSE(store->scenes().back().in_store);
    EXPECT_TRUE(zarvo::retire_step(scene));
    EXPECT_EQ(store->live_instances(), 0u);
    EXPECT_EQ(store->reserved_slots(), 0u);
    EXPECT_EQ(store->unreleased_results(), 0u);
}

TEST_F(MovieScene, FailuresComeBackAsTheirTextsAndLeaveNothingBehind) {
    struct Case {
        std::function<void(MovieStore&)> fault;
        char const* text;
    };
    // Each fault has its own text. In the third, a view 1920 wide and 0 high doesn't count as a
    // size.
    Case const cases[] = {
        {[](MovieStore& s) { s.set_root_present(false); }, "the game's UI isn't up yet"},
        {[](MovieStore& s) { s.set_full_flag(-2); }, "the game's movie store is full"},
        {[](MovieStore& s) { s.set_views({{1920, 0}}); }, "the game has no movie view to take the UI size from yet"},
        {[](MovieStore& s) { s.fail_load(); }, "the game couldn't load the movie"},
        {[](MovieStore& s) { s.fail_allocation(4352); }, "out of memory"},
        {[](MovieStore& s) { s.refuse_scenes(); }, "the game refused the scene"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // The old store goes before the new one is built; a plain assignment would have both alive
        // at once. A fresh store also keeps one case's fault out of the next.
        store.reset();
        store = std::make_unique<MovieStore>(*game);
        c.fault(*store);
        EXPECT_EQ(error_of(zarvo::create_scene("zarvo_menu", 0)), c.text);
        EXPECT_EQ(store->reserved_slots(), 0u);
        EXPECT_EQ(store->live_instances(), 0u);
    }
}

}  // namespace
