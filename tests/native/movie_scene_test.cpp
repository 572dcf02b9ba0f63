// Movie scenes against the simulated game's movie store: the creation
// checks in their order, identifiers and renames, the UI size, putting on
// screen, root calls with their value records, the lock and the result
// release, and retiring in two steps. Every test ends by asking the game
// what the framework passed it wrongly; that list must be empty.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/game_memory.h"
#include "link/link.h"
#include "movie_store.h"
#include "simulated_game.h"
#include "sys/embedded_movie.h"
#include "sys/movie_scene.h"
#include "testing/native_host/fake_host.h"

using zarvo::CallResult;
using zarvo::MovieArg;
using zarvo::sim::MovieStore;
using zarvo::sim::MovieValue;
using zarvo::sim::MovieView;
using zarvo::sim::RootBreak;
using zarvo::sim::SimulatedGame;
using zarvo::sim::StorePlace;
using zarvo::testing::FakeHost;

namespace {

// Every identifier is built from this base: the low 16 bits of the ordering are added to it, plus
// 0x10000 for each identifier found taken.
constexpr std::uint32_t kFirstId = 0x5A52564F;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Copies by the view's size, not up to a terminator, so a NUL inside the text stays visible in
// comparisons.
std::string text_of(zarvo::StringView text) { return std::string(text.data(), text.size()); }

// Turns either outcome into text, so one EXPECT_EQ covers success and failure, and a mismatch
// prints the error that came instead.
template <typename T>
std::string error_of(zarvo::ErrorOr<T, zarvo::StringView> const& result) {
    return result.is_error() ? text_of(result.error()) : "(no error)";
}

// The fixture shares its name with the scene type. Inside the tests the plain name means this
// class, which is why the scene type is written as zarvo::MovieScene throughout.
class MovieScene : public ::testing::Test {
protected:
    // The order matters: the store is built on the game, and the link must be filled in before a
    // test calls the framework. Each test gets a fresh set.
    void SetUp() override {
        host = &FakeHost::install();
        game = std::make_unique<SimulatedGame>();
        game->install(ZARVO_LINK);
        store = std::make_unique<MovieStore>(*game);
    }
    void TearDown() override { expect_no_violations(); }
    // Joins the violations into one string so that a failure shows them all, then clears the list
    // so that a later check reports only what came after this one.
    void expect_no_violations() {
        std::string all;
        for (auto const& v : game->violations()) all += v + "\n";
        EXPECT_EQ(all, "") << "the framework passed the game what it does not take";
        game->clear_violations();
    }

    // Uses EXPECT because ASSERT can't return from a function with a result. On failure the test
    // goes on with a default scene, which is not alive.
    zarvo::MovieScene create(char const* name = "zarvo_menu", std::uint32_t ordering = 0) {
        auto created = zarvo::create_scene(zarvo::StringView::from_c_string(name), ordering);
        EXPECT_FALSE(created.is_error()) << error_of(created);
        return created.is_error() ? zarvo::MovieScene{} : created.release_value();
    }
    // Creation leaves a scene not loaded, and root calls answer Busy in that state, so the store
    // has to be told by identifier that the movie has arrived.
    zarvo::MovieScene loaded_scene() {
        zarvo::MovieScene scene = create();
        store->set_loaded(scene.scene_id);
        return scene;
    }
    // Returns a snapshot of the newest scene, so call it again after each step whose effect is to
    // be seen. A retired scene is still listed, with in_store false.
    zarvo::sim::SceneInfo last_scene() const {
        auto scenes = store->scenes();
        EXPECT_FALSE(scenes.empty());
        return scenes.empty() ? zarvo::sim::SceneInfo{} : scenes.back();
    }

    FakeHost* host = nullptr;
    std::unique_ptr<SimulatedGame> game;
    // Declared after the game so that it is destroyed first; it was constructed with a reference
    // to that game.
    std::unique_ptr<MovieStore> store;
};

TEST_F(MovieScene, CreationMakesTheGameCallsInOrderWithTheEmbeddedMovie) {
    // Only the low half of the ordering counts: 0x00070003 gives 3, hence kFirstId + 3 below.
    zarvo::MovieScene scene = create("zarvo_menu", 0x0007'0003);
    EXPECT_TRUE(scene.alive);
    EXPECT_FALSE(scene.on_screen);
    EXPECT_EQ(scene.scene_id, kFirstId + 3);
    EXPECT_EQ(text_of(scene.name), "zarvo_menu");
    EXPECT_EQ(scene.store_root, store->root());

    // The movie is the embedded file itself, not a copy.
    std::span<std::uint8_t const> movie = zarvo::embedded_movie();
    EXPECT_EQ(scene.movie_bytes, movie.data());
    EXPECT_EQ(scene.movie_size, movie.size());
    // Stops the test before the two header reads, which together cover bytes 0 to 7.
    ASSERT_GE(movie.size(), 8u);
    EXPECT_EQ(std::memcmp(movie.data(), "GFX\x0a", 4), 0);
    std::uint32_t length;
    // Bytes 4 to 7 hold the length of the whole file. Copying them out avoids a read through a
    // pointer that may not be aligned.
    std::memcpy(&length, movie.data() + 4, 4);
    EXPECT_EQ(length, movie.size());

    ASSERT_NE(scene.handle_record, nullptr);
    EXPECT_EQ(scene.handle_record[2], 6u);
    // Only the top four bits of this word are fixed; the lower 28 may be anything.
    EXPECT_EQ(scene.handle_record[1] & 0xF0000000u, 0x50000000u);

    using P = StorePlace;
    // The identifier is looked up three times: when it is picked, again before the store is
    // described, and once more after the instance is built. The first Allocate is for the instance
    // and the second for the scene, and AddScene comes last, when everything it needs exists.
    std::vector<P> expected = {P::Lookup,     P::Lookup,    P::Describe,          P::Load,   P::NameKey,
                               P::ReserveSlot, P::SlotEntry, P::Allocate,          P::ConstructInstance,
                               P::Lookup,     P::Allocate,  P::SceneInit,         P::Attach, P::AddScene};
    EXPECT_EQ(store->call_log(), expected);

    zarvo::sim::SceneInfo info = last_scene();
    EXPECT_EQ(info.id, scene.scene_id);
    EXPECT_EQ(info.movie, "zarvo_menu");
    EXPECT_EQ(info.instance, scene.instance);
    EXPECT_EQ(info.slot, scene.slot);
    EXPECT_TRUE(info.in_store);
    EXPECT_FALSE(info.loaded);
    EXPECT_EQ(store->reserved_slots(), 1u);
    EXPECT_EQ(store->live_instances(), 1u);
}

// Each case also carries the faults of every later case: its text coming
// out shows that its check runs before theirs. A failed creation leaves
// nothing behind in the game or on the module's heap.
TEST_F(MovieScene, CreationChecksRunInOrderAndEachHasItsText) {
    // nul_name is the fault that sits in the argument, not in the store. It is set up to and
    // including the NUL case and off afterwards, since the later checks are reached only with a
    // good name.
    struct Case {
        char const* what;
        std::function<void(MovieStore&)> fault;
        std::string text;
        bool nul_name = false;
    };
    // 64 is the smallest number that uses up every try: with 63 taken, the rename test below still
    // gets a scene.
    auto take_all = [](MovieStore& s) {
        for (std::uint32_t k = 0; k < 64; ++k) s.take_identifier(kFirstId + k * 0x10000);
    };
    // The rows stand in the order in which creation meets the checks, so a new check belongs at
    // its place in that order. Two texts appear twice because the root and the identifier are
    // checked again after the first lookup, and either may have changed by then.
    std::vector<Case> const cases = {
        {"no store root", [](MovieStore& s) { s.set_root_present(false); }, "the game's UI isn't up yet", true},
        {"all identifiers taken", take_all, "the menu scene already exists", true},
        {"unexpected store type", [](MovieStore& s) { s.set_wrong_store_type(true); },
         "the movie store isn't where this build keeps it", true},
        {"root gone at the second read", [](MovieStore& s) { s.drop_root_after_lookups(1); },
         "the game's UI isn't up yet", true},
        {"identifier taken at the second lookup", [](MovieStore& s) { s.take_identifier(kFirstId, 1); },
         "the movie's scene already exists", true},
        {"store full", [](MovieStore& s) { s.set_full_flag(-2); }, "the game's movie store is full", true},
        {"no usable view", [](MovieStore& s) { s.set_views({{0.0f, 1080.0f}}); },
         "the game has no movie view to take the UI size from yet", true},
        {"no loader", [](MovieStore& s) { s.set_loader_present(false); }, "the game's movie loader isn't up yet", true},
        {"NUL in the name", [](MovieStore&) {}, "bad movie name", true},
        {"load fails", [](MovieStore& s) { s.fail_load(); }, "the game couldn't load the movie"},
        {"no slot", [](MovieStore& s) { s.fail_slots(); }, "the movie store had no free slot"},
        {"no instance memory", [](MovieStore& s) { s.fail_allocation(4352); }, "out of memory"},
        {"identifier taken at the third lookup", [](MovieStore& s) { s.take_identifier(kFirstId, 2); },
         "the movie's scene already exists"},
        {"no scene memory", [](MovieStore& s) { s.fail_allocation(4944); }, "out of memory"},
        {"scene refused", [](MovieStore& s) { s.refuse_scenes(); }, "the game refused the scene"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Runs before the store is replaced, so it covers the round before; TearDown covers the
        // last one.
        expect_no_violations();
        // Without the reset, the new store would be constructed while the old one still existed,
        // and both would sit on the same game for a moment.
        store.reset();
        store = std::make_unique<MovieStore>(*game);
        // Goes from the last case down to i, so the current fault is applied last. That matters
        // where two rows touch the same identifier: for the second-lookup row, the third-lookup
        // setting goes in first and its own follows. With 15 cases and i = 13, the body sees 14
        // and then 13.
        for (std::size_t later = cases.size(); later-- > i;) cases[later].fault(*store);
        // Taken after the store and its faults are set up, so the comparison below measures
        // creation alone.
        std::int64_t blocks = host->live_blocks;
        {
            // The size is passed explicitly: 10 characters with the NUL in the middle, where a
            // terminator-based view would end at "zarvo". The enclosing block also destroys the
            // result before the heap is counted.
            char const name[] = "zarvo\0menu";
            auto created = zarvo::create_scene(
                cases[i].nul_name ? zarvo::StringView(name, sizeof name - 1) : zarvo::StringView("zarvo_menu"), 0);
            EXPECT_EQ(error_of(created), cases[i].text);
        }
        EXPECT_EQ(host->live_blocks, blocks);
        EXPECT_EQ(store->reserved_slots(), 0u);
        EXPECT_EQ(store->live_instances(), 0u);
        // Only the last fault lies in adding the scene itself; every earlier one must stop
        // creation before that call.
        EXPECT_EQ(store->calls(StorePlace::AddScene), i + 1 == cases.size() ? 1u : 0u);
    }
}

TEST_F(MovieScene, OnlyMinusTwoMeansTheStoreIsFull) {
    // A negative flag by itself is not enough: the table above uses -2 for a full store, and -1
    // still lets a scene in.
    store->set_full_flag(-1);
    EXPECT_TRUE(create().alive);
}

TEST_F(MovieScene, IdentifiersMoveOnByTheTriesTakenAndTheMovieIsRenamed) {
    // taken is how many identifiers, counted from the first one tried, are already in use. It sets
    // both the distance to the resulting identifier and the number in the _r suffix; with 0 the
    // name stays as given.
    struct Case {
        std::uint32_t ordering;
        std::uint32_t taken;
        std::uint32_t id;
        char const* name;
    };
    // For ordering 5 with 12 taken, the identifier is kFirstId + 5 + 0xC0000 and the name ends in
    // _r12. The last row has the highest ordering and the last try that can succeed. The step of
    // 0x10000 keeps orderings apart: 0xFFFF on its first try is still one below ordering 0 on its
    // second.
    Case const cases[] = {
        {0, 0, kFirstId, "zarvo_menu"},
        {0xABCD'1234, 0, kFirstId + 0x1234, "zarvo_menu"},  // only the low 16 bits count
        {5, 1, kFirstId + 5 + 0x10000, "zarvo_menu_r1"},
        {5, 12, kFirstId + 5 + 12 * 0x10000, "zarvo_menu_r12"},
        {0xFFFF, 63, kFirstId + 0xFFFF + 63 * 0x10000, "zarvo_menu_r63"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        store = std::make_unique<MovieStore>(*game);
        std::uint32_t first = kFirstId + (c.ordering & 0xFFFF);
        for (std::uint32_t k = 0; k < c.taken; ++k) store->take_identifier(first + k * 0x10000);
        zarvo::MovieScene scene = create("zarvo_menu", c.ordering);
        EXPECT_EQ(scene.scene_id, c.id);
        EXPECT_EQ(text_of(scene.name), c.name);
        EXPECT_EQ(last_scene().movie, c.name);
        std::vector<std::uint32_t> lookups = store->lookups();
        // The range below is taken + 1 entries long and would run past the end of a shorter list.
        ASSERT_GT(lookups.size(), c.taken);
        // Only the search for a free identifier is compared; the lookups after it are the repeated
        // checks of the one chosen.
        std::vector<std::uint32_t> probed(lookups.begin(), lookups.begin() + c.taken + 1);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t k = 0; k <= c.taken; ++k) expected.push_back(first + k * 0x10000);
        EXPECT_EQ(probed, expected);
    }
}

TEST_F(MovieScene, ASecondSceneWithTheSameOrderingGetsTheNextIdentifier) {
    // Here the identifier is in use because a real scene was added under it, not because the store
    // was told to report it as taken.
    zarvo::MovieScene first = create("zarvo_menu", 9);
    zarvo::MovieScene second = create("zarvo_menu", 9);
    EXPECT_EQ(second.scene_id, first.scene_id + 0x10000);
    EXPECT_EQ(text_of(second.name), "zarvo_menu_r1");
    EXPECT_NE(second.slot, first.slot);
    EXPECT_EQ(store->scenes().size(), 2u);
}

TEST_F(MovieScene, TheUiSizeIsTheFirstUsableViewOrALaterLargerOne) {
    struct Case {
        char const* what;
        std::vector<MovieView> views;
        float width;  // 0: no usable view
        float height;
    };
    // The third field says whether the view exists, and the fourth whether its record does. Either
    // one missing makes the view unusable even though its size is good.
    MovieView const missing{1920, 1080, false};
    MovieView const no_record{1920, 1080, true, false};
    // 256 small views followed by a much larger one at position 257. If that one were counted, the
    // result would be 4000 by 4000.
    std::vector<MovieView> capped(256, MovieView{100, 100});
    capped.push_back({4000, 4000});
    // A view is usable when both sides are finite and from 1 to 16384. Among usable views a later
    // one wins only with a strictly larger area: 2000 x 1000 and 1000 x 2000 are both 2,000,000,
    // so the first stays. In the row of unusable sides each view but the last has one bad side,
    // which leaves 2560 x 1440.
    std::vector<Case> const cases = {
        {"one view", {{1920, 1080}}, 1920, 1080},
        {"a larger one later", {{1920, 1080}, {3840, 2160}}, 3840, 2160},
        {"a smaller one later", {{1280, 720}, {3840, 2160}, {1920, 1080}}, 3840, 2160},
        {"equal area keeps the first", {{2000, 1000}, {1000, 2000}}, 2000, 1000},
        {"null views and records skipped", {missing, no_record, {1280, 720}}, 1280, 720},
        {"bounds inclusive", {{1, 1}, {16384, 16384}}, 16384, 16384},
        {"unusable sides skipped",
         {{kNaN, 1080}, {1920, kInf}, {16385, 100}, {0.5f, 100}, {-1920, 1080}, {2560, 1440}},
         2560, 1440},
        {"only the first 256 count", capped, 100, 100},
        {"width 0 only", {{0, 1080}}, 0, 0},
        {"no views", {}, 0, 0},
        {"all unusable", {missing, no_record, {kNaN, kNaN}}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is kept between rounds, so scenes of earlier rows may still hold identifiers;
        // the checks therefore look at the newest scene and not at its name or identifier.
        store->set_views(c.views);
        auto created = zarvo::create_scene("zarvo_menu", 0);
        if (c.width == 0) {
            EXPECT_EQ(error_of(created), "the game has no movie view to take the UI size from yet");
            continue;
        }
        // Has to end the test: after a failed creation, last_scene() would give the scene of an
        // earlier row.
        ASSERT_FALSE(created.is_error()) << error_of(created);
        EXPECT_EQ(last_scene().width, c.width);
        EXPECT_EQ(last_scene().height, c.height);
    }
}

TEST_F(MovieScene, PutOnScreenOnceTheMovieIsLoaded) {
    zarvo::MovieScene scene = create();
    EXPECT_FALSE(zarvo::is_loaded(scene));
    EXPECT_EQ(error_of(zarvo::put_on_screen(scene)), "the movie isn't ready yet");
    EXPECT_EQ(store->calls(StorePlace::OnScreenInit), 0u);

    store->set_loaded(scene.scene_id);
    EXPECT_TRUE(zarvo::is_loaded(scene));
    // 208 is the size asked for when putting on screen. The failure must leave the scene as it
    // was, so that the same scene can be shown once memory is available again.
    store->fail_allocation(208);
    EXPECT_EQ(error_of(zarvo::put_on_screen(scene)), "out of memory");
    EXPECT_FALSE(scene.on_screen);
    store->fail_allocation(208, false);

    // Drops the failed attempt from the log, so that the list and the Show count below start from
    // the successful one.
    store->clear_call_log();
    EXPECT_EQ(error_of(zarvo::put_on_screen(scene)), "(no error)");
    EXPECT_TRUE(scene.on_screen);
    EXPECT_NE(scene.on_screen_object, 0u);
    EXPECT_EQ(store->call_log(), (std::vector{StorePlace::Allocate, StorePlace::OnScreenInit, StorePlace::Show}));
    EXPECT_TRUE(last_scene().on_screen);

    // Asking again for a scene already on screen succeeds without touching the game: Show stays at
    // one call.
    EXPECT_EQ(error_of(zarvo::put_on_screen(scene)), "(no error)");
    EXPECT_EQ(store->calls(StorePlace::Show), 1u);

    // The loaded state is read from the game at each question, not remembered from the earlier
    // yes.
    store->set_loaded(scene.scene_id, false);
    EXPECT_FALSE(zarvo::is_loaded(scene));
}

TEST_F(MovieScene, RootCallsPassEveryValueTypeAndDropNulBytes) {
    zarvo::MovieScene scene = loaded_scene();
    // Six bytes without the terminator, three of them NUL; the root must receive "abc".
    char const with_nuls[] = "a\0b\0\0c";
    MovieArg const args[] = {
        MovieArg::string("Menu"),
        MovieArg::null(),
        MovieArg::string(""),
        MovieArg::string(zarvo::StringView(with_nuls, sizeof with_nuls - 1)),
        MovieArg::integer(-1),
        MovieArg::integer(2147483647),
        MovieArg::unsigned_int(4000000000u),
        MovieArg::real(-2.5),
        MovieArg::boolean(true),
        MovieArg::boolean(false),
        MovieArg::string("0\tOn\t\n1\tOff\t"),
    };
    std::int64_t blocks = host->live_blocks;
    EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_set", args), CallResult::Done);
    EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_hide", {}), CallResult::Done);
    EXPECT_EQ(host->live_blocks, blocks) << "the text copies are freed";

    auto calls = store->root_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].movie, "zarvo_menu");
    EXPECT_EQ(calls[0].scene_id, scene.scene_id);
    EXPECT_EQ(calls[0].path, "root.zarvo_set");
    // The comparison covers the type as well as the value. Null and the empty string must stay
    // distinct, and 4000000000, which is above the signed limit of 2147483647, must arrive as
    // unsigned.
    std::vector<MovieValue> const expected = {
        std::string("Menu"), std::monostate{}, std::string(""), std::string("abc"), std::int32_t(-1),
        std::int32_t(2147483647), std::uint32_t(4000000000u), -2.5, true, false, std::string("0\tOn\t\n1\tOff\t"),
    };
    EXPECT_EQ(calls[0].args, expected);
    EXPECT_EQ(zarvo::sim::describe(calls[1]), "root.zarvo_hide()");
}

TEST_F(MovieScene, RootCallsAreBusyUntilTheRootIsReachableAndRefusedWhenItCannotTakeThem) {
    // Busy stands for a root that can't be reached yet, Refused for a call that is turned down.
    // reaches_root is separate from the result because a root that answers false was called and
    // still gives Refused.
    struct Case {
        char const* what;
        std::function<void(MovieStore&, zarvo::MovieScene&)> setup;
        zarvo::StringView path;
        CallResult result;
        bool reaches_root;
    };
    // A NUL is treated differently here than in an argument: the path is refused whole, while in
    // argument text the NUL bytes are dropped and the call goes ahead.
    char const nul_path[] = "root.zarvo\0set";
    std::vector<Case> const cases = {
        {"loaded", [](MovieStore&, zarvo::MovieScene&) {}, "root.zarvo_set", CallResult::Done, true},
        {"not loaded", [](MovieStore& s, zarvo::MovieScene& m) { s.set_loaded(m.scene_id, false); }, "root.zarvo_set",
         CallResult::Busy, false},
        {"no movie view", [](MovieStore& s, zarvo::MovieScene& m) { s.break_root(m.scene_id, RootBreak::NoMovieView); },
         "root.zarvo_set", CallResult::Busy, false},
        {"no root object",
         [](MovieStore& s, zarvo::MovieScene& m) { s.break_root(m.scene_id, RootBreak::NoRootObject); },
         "root.zarvo_set", CallResult::Busy, false},
        {"root of another type",
         [](MovieStore& s, zarvo::MovieScene& m) { s.break_root(m.scene_id, RootBreak::WrongRootType); },
         "root.zarvo_set", CallResult::Refused, false},
        {"NUL in the path", [](MovieStore&, zarvo::MovieScene&) {}, zarvo::StringView(nul_path, sizeof nul_path - 1),
         CallResult::Refused, false},
        {"the root answers false", [](MovieStore& s, zarvo::MovieScene&) { s.set_root_answer(false); },
         "root.zarvo_set", CallResult::Refused, true},
        {"retiring", [](MovieStore&, zarvo::MovieScene& m) { zarvo::retire_step(m); }, "root.zarvo_set",
         CallResult::Refused, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        store = std::make_unique<MovieStore>(*game);
        zarvo::MovieScene scene = loaded_scene();
        // Runs on a scene that is already loaded, so each row breaks exactly one thing in a state
        // that otherwise gives Done.
        c.setup(*store, scene);
        store->clear_call_log();
        MovieArg const arg = MovieArg::string("x");
        EXPECT_EQ(zarvo::call_root(scene, c.path, {&arg, 1}), c.result);
        EXPECT_EQ(store->root_calls().size(), c.reaches_root ? 1u : 0u);
        // The lock is taken only for calls that go through to the root; the other rows must be
        // decided before it.
        EXPECT_EQ(store->calls(StorePlace::Lock), c.reaches_root ? 1u : 0u);
        EXPECT_EQ(store->lock_depth(), 0);
    }
}

TEST_F(MovieScene, TheLockIsHeldAroundTheCallAndAManagedResultIsReleased) {
    struct Case {
        std::uint32_t result_type;
        bool released;
    };
    // In these rows the release follows bit 0x40: 0x3F has all six lower bits set and is not
    // released, while 0x40 alone is.
    for (Case c : {Case{0x02, false}, Case{0x46, true}, Case{0x40, true}, Case{0x3F, false}, Case{0x41, true}}) {
        SCOPED_TRACE(c.result_type);
        store->set_result_type(c.result_type);
        zarvo::MovieScene scene = loaded_scene();
        store->clear_call_log();
        EXPECT_EQ(zarvo::call_root(scene, "root.zarvo_images", {}), CallResult::Done);
        std::vector<StorePlace> expected = {StorePlace::Lock, StorePlace::RootCall, StorePlace::Unlock};
        // The release comes after Unlock, so it is made without holding the lock.
        if (c.released) expected.push_back(StorePlace::Release);
        EXPECT_EQ(store->call_log(), expected);
        EXPECT_EQ(store->unreleased_results(), 0u);
        EXPECT_EQ(store->lock_depth(), 0);
    }
}

TEST_F(MovieScene, RetiringTakesTwoStepsAndGivesEverythingBack) {
    // Counted before the scene exists and compared after its block ends, so that whatever the
    // scene object itself frees is included.
    std::int64_t blocks = host->live_blocks;
    {
        zarvo::MovieScene scene = loaded_scene();
        ASSERT_FALSE(zarvo::put_on_screen(scene).is_error());

        store->clear_call_log();
        // False means that another step is needed. The first step takes the scene out of the store
        // and destroys its on-screen object, but the instance and the slot must survive until the
        // second.
        EXPECT_FALSE(zarvo::retire_step(scene));
        EXPECT_EQ(store->call_log(), (std::vector{StorePlace::RemoveScene, StorePlace::OnScreenDestroy}));
        EXPECT_TRUE(scene.alive);
        EXPECT_TRUE(scene.retire_step_done);
        EXPECT_EQ(scene.on_screen_object, 0u);
        EXPECT_FALSE(last_scene().in_store);
        EXPECT_FALSE(last_scene().on_screen);
        EXPECT_EQ(store->live_instances(), 1u);
        EXPECT_EQ(store->reserved_slots(), 1u);
        EXPECT_FALSE(zarvo::is_loaded(scene));

        store->clear_call_log();
        // True means finished: the instance is destroyed first, then its slot is given back.
        EXPECT_TRUE(zarvo::retire_step(scene));
        EXPECT_EQ(store->call_log(), (std::vector{StorePlace::DestroyInstance, StorePlace::GiveBackSlot}));
        EXPECT_FALSE(scene.alive);
        EXPECT_EQ(store->live_instances(), 0u);
        EXPECT_EQ(store->reserved_slots(), 0u);

        store->clear_call_log();
        // A further step on a finished scene answers true and makes no calls, so a caller may
        // repeat it without giving anything back twice.
        EXPECT_TRUE(zarvo::retire_step(scene));
        EXPECT_TRUE(store->call_log().empty());
    }
    EXPECT_EQ(host->live_blocks, blocks);
}

TEST_F(MovieScene, ASceneNeverShownOrNeverCreatedRetiresWithoutOnScreenCalls) {
    // A default scene owns nothing in the game, so it is finished at the first step.
    zarvo::MovieScene never_created;
    EXPECT_TRUE(zarvo::retire_step(never_created));
    EXPECT_TRUE(store->call_log().empty());

    zarvo::MovieScene scene = create();
    store->clear_call_log();
    EXPECT_FALSE(zarvo::retire_step(scene));
    EXPECT_TRUE(zarvo::retire_step(scene));
    // The log spans both steps. OnScreenDestroy is absent because put_on_screen never made an
    // object for this scene.
    EXPECT_EQ(store->call_log(),
              (std::vector{StorePlace::RemoveScene, StorePlace::DestroyInstance, StorePlace::GiveBackSlot}));
}

TEST_F(MovieScene, NoSceneWithoutTheGamesPlaces) {
    // A game timestamp that doesn't match turns creation away before any store call. This changes
    // the shared link, which SetUp installs again for the next test.
    ZARVO_LINK.game_timestamp = 0x12345678;
    EXPECT_EQ(error_of(zarvo::create_scene("zarvo_menu", 0)), "not supported in this build yet: game access");
    EXPECT_TRUE(store->call_log().empty());
}

// The stand-in's own checks are live: wrong arguments are reported.
TEST_F(MovieScene, TheStoreReportsWhatItDoesNotTake) {
    using LockFn = void(ZARVO_WINAPI*)(std::uint64_t);
    using LookupFn = std::uint64_t(ZARVO_WINAPI*)(std::uint64_t, std::uint32_t);
    // These call the simulated game's functions directly at their offsets from its base, past the
    // framework, so that wrong arguments can reach them.
    auto lock = reinterpret_cast<LockFn>(game->base() + 0x4B40);
    auto unlock = reinterpret_cast<LockFn>(game->base() + 0x4D9DAB0);
    auto lookup = reinterpret_cast<LookupFn>(game->base() + 0x5A35620);
    // The wrong address is reported, but the lock still counts as held. The first unlock therefore
    // passes without a report and only the second is one too many, which gives three violations
    // from five calls.
    lock(store->root() + 0x1418);
    unlock(store->root() + 0x1420);
    unlock(store->root() + 0x1420);
    // A correct lookup with no scene in the store returns this address inside the root and reports
    // nothing.
    EXPECT_EQ(lookup(store->root(), kFirstId), store->root() + 0xA8);
    lookup(store->root() + 8, kFirstId);
    std::vector<std::string> found = game->violations();
    ASSERT_EQ(found.size(), 3u);
    // rfind with position 0 tests for a prefix, so the wording after the function's name is left
    // open.
    EXPECT_EQ(found[0].rfind("store_lock: ", 0), 0u) << found[0];
    EXPECT_EQ(found[1], "store_unlock: released while not held");
    EXPECT_EQ(found[2].rfind("scene_lookup: ", 0), 0u) << found[2];
    // These violations were provoked on purpose; left in the list, they would fail the test in
    // TearDown.
    game->clear_violations();
}

}  // namespace
