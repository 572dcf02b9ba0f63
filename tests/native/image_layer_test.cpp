// The image layer over the simulated game's movie store: the text built
// from the list, sent once per change to a scene of its own, and the
// failures that silence it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "menu/image_layer.h"
#include "movie_store.h"
#include "runtime/lifecycle.h"
#include "runtime/unload.h"
#include "scene_cleanup.h"
#include "shared/runtime.h"
#include "simulated_game.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;
using zarvo::testing::FakeHost;
using Strings = std::vector<std::string>;

namespace {

// Copies by length, since a StringView carries its size and need not end in a zero.
std::string str(StringView text) { return std::string(text.data(), text.size()); }

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        mark_link_active();
        game.install(ZARVO_LINK);
    }
    void TearDown() override {
        // gtest evaluates the streamed message only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(game.violations().empty()) << game.violations().front();
        zarvo::testing::retire_scenes_of(runtime);
    }

    void add(char const* source, float x, float y, float w, float h, char const* name = "") {
        ASSERT_FALSE(runtime.context(0)
                         .add_image(StringView::from_c_string(source), StringView::from_c_string(name), x, y, w, h)
                         .is_error());
    }
    // What the frame does for the image layer after the menus.
    void update() { images_update(runtime.image_layer, runtime.shared.images); }
    void load_scenes() {
        for (auto const& scene : store.scenes())
            if (scene.in_store) store.set_loaded(scene.id);
    }
    // The texts zarvo_images received since the last take.
    Strings take_sent() {
        Strings out;
        for (auto const& call : store.root_calls()) {
            EXPECT_EQ(call.path, "root.zarvo_images");
            EXPECT_EQ(call.args.size(), 1u);
            if (auto const* text = std::get_if<std::string>(&call.args[0])) out.push_back(*text);
        }
        store.clear_root_calls();
        return out;
    }
    Strings log() const {
        Strings out;
        for (auto const& line : host->debug_lines()) out.push_back(line.substr(20, line.size() - 22));
        return out;
    }

    // Installed first, at construction: the simulated game takes its import
    // cells from the host as it is built.
    FakeHost* host = &FakeHost::install();
    sim::SimulatedGame game;
    // Members are built in the order written: host, game, the store that refers to the game, then
    // the runtime. They are destroyed in reverse.
    sim::MovieStore store{game};
    Runtime runtime;
};

TEST_F(Images, TheTextHasOneLineOfFiveFieldsPerImageInListOrder) {
    EXPECT_EQ(str(images_text(runtime.shared.images.items).view()), "");
    add("badge.png", 1, 0.25f, 1920, 64.5f);
    add("http://x/y.png", -3.5f, 0.1f, 1.0f / 3.0f, 1e-6f);
    EXPECT_EQ(str(images_text(runtime.shared.images.items).view()),
              "badge.png\t1\t0.25\t1920\t64.5\nhttp://x/y.png\t-3.5\t0.1\t0.33333334\t0.000001");
}

// A source is one field of one line: what would split it is refused, and
// the list keeps what it had.
TEST_F(Images, ASourceThatWouldSplitItsLineIsRefused) {
    add("ok.png", 1, 2, 3, 4);
    for (char const* source : {"a\tb.png", "a.png\nb.png\t0\t0\t1\t1", "a.png\r", "\n"}) {
        ErrorOr<void> added = runtime.context(0).add_image(StringView::from_c_string(source), "", 0, 0, 1, 1);
        ASSERT_TRUE(added.is_error()) << source;
        EXPECT_EQ(added.error().kind(), Error::Kind::InvalidArgument);
    }
    EXPECT_EQ(str(images_text(runtime.shared.images.items).view()), "ok.png\t1\t2\t3\t4");
}

// With a list that does not change a frame builds nothing: no allocator
// call, whatever the list holds.
TEST_F(Images, AnUnchangedListCostsTheFrameNoText) {
    for (int i = 0; i < 1000; ++i) add("picture.png", float(i), 2, 3, 4);
    update();
    load_scenes();
    update();
    ASSERT_EQ(take_sent().size(), 1u);
    int64_t const calls = host->allocator_calls;
    for (int i = 0; i < 10; ++i) update();
    EXPECT_EQ(host->allocator_calls - calls, 0);
    EXPECT_TRUE(take_sent().empty());
    runtime.context(0).remove_images("nothing");  // no such name: nothing changed
    update();
    EXPECT_EQ(host->allocator_calls - calls, 0);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(Images, NoImagesNoScene) {
    for (int i = 0; i < 5; ++i) update();
    EXPECT_TRUE(store.scenes().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(Images, EachChangeIsSentOnceTheSceneIsOnScreen) {
    add("a.png", 10, 20, 30, 40, "badge");
    update();
    auto scenes = store.scenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0].movie, "zarvo_images_0");
    EXPECT_EQ(scenes[0].id, 0x5A52564Fu + 256);
    update();  // still loading: nothing sent
    EXPECT_TRUE(take_sent().empty());
    load_scenes();
    update();
    EXPECT_TRUE(store.scenes()[0].on_screen);
    EXPECT_EQ(take_sent(), Strings{"a.png\t10\t20\t30\t40"});
    update();
    update();
    EXPECT_TRUE(take_sent().empty());  // unchanged

    add("b.png", 0, 0, 1, 1, "bar");
    update();
    EXPECT_EQ(take_sent(), Strings{"a.png\t10\t20\t30\t40\nb.png\t0\t0\t1\t1"});
    EXPECT_EQ(runtime.context(0).remove_images("badge"), 1u);
    update();
    EXPECT_EQ(take_sent(), Strings{"b.png\t0\t0\t1\t1"});
    runtime.context(0).clear_images();
    update();
    update();
    EXPECT_EQ(take_sent(), Strings{""});  // the empty text, once
    EXPECT_EQ(store.scenes().size(), 1u);  // kept
    EXPECT_TRUE(log().empty());
}

TEST_F(Images, ABusyMovieGetsTheTextAgainARefusalCountsAsSent) {
    add("a.png", 1, 2, 3, 4);
    update();
    load_scenes();
    update();
    // Discards the first text, so that the counts below cover only the later changes.
    take_sent();
    u32 id = store.scenes()[0].id;

    add("b.png", 1, 2, 3, 4);
    store.set_loaded(id, false);  // busy: the instance is not ready
    update();
    // Nothing was sent, and the change stays pending: the update after the movie is ready again
    // delivers it without another edit.
    EXPECT_TRUE(take_sent().empty());
    store.set_loaded(id, true);
    update();
    EXPECT_EQ(take_sent().size(), 1u);

    add("c.png", 1, 2, 3, 4);
    // The call still reaches the store but is answered with false. Two updates then give one call
    // and one log line, so a refused text is not retried until the list changes again.
    store.set_root_answer(false);
    update();
    update();
    EXPECT_EQ(take_sent().size(), 1u);
    EXPECT_EQ(log(), Strings{"images: the movie didn't take the update"});
}

// A UI still coming up holds the text back until the list changes again
// (with one line however often it is tried); a scene the UI that is up
// cannot make silences the layer for the run.
TEST_F(Images, AUiComingUpIsTriedAtTheNextChangeARealFailureNever) {
    struct Case {
        char const* what;
        void (sim::MovieStore::*break_store)(bool);
        bool broken_value;
        char const* line;
        bool shown_later;
    } const cases[] = {
        {"no store root yet", &sim::MovieStore::set_root_present, false,
         "images: can't be shown: the game's UI isn't up yet", true},
        {"no loader yet", &sim::MovieStore::set_loader_present, false,
         "images: can't be shown: the game's movie loader isn't up yet", true},
        {"a store of another type", &sim::MovieStore::set_wrong_store_type, true,
         "images: can't be shown: the movie store isn't where this build keeps it", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        zarvo::testing::retire_scenes_of(runtime);
        runtime.image_layer = ImageLayer();
        runtime.context(0).clear_images();
        host->clear_debug_lines();
        (store.*c.break_store)(c.broken_value);
        add("a.png", 1, 2, 3, 4);
        update();
        add("b.png", 1, 2, 3, 4);
        update();
        (store.*c.break_store)(!c.broken_value);
        update();  // unchanged: not tried again
        for (auto const& scene : store.scenes()) EXPECT_FALSE(scene.in_store);
        EXPECT_EQ(runtime.image_layer.cannot_show, !c.shown_later);
        add("c.png", 1, 2, 3, 4);
        update();
        load_scenes();
        update();
        Strings sent = take_sent();
        if (c.shown_later)
            EXPECT_EQ(sent, Strings{"a.png\t1\t2\t3\t4\nb.png\t1\t2\t3\t4\nc.png\t1\t2\t3\t4"});
        else
            EXPECT_TRUE(sent.empty());
        EXPECT_EQ(log(), Strings{c.line});
    }
}

TEST_F(Images, UnloadingEmptiesTheListAndTheMovie) {
    add("a.png", 1, 2, 3, 4);
    update();
    load_scenes();
    update();
    take_sent();
    install_runtime(&runtime);
    set_lifecycle(Lifecycle::Running);
    EXPECT_EQ(unload(), 0);
    install_runtime(nullptr);
    EXPECT_EQ(take_sent(), Strings{""});
    EXPECT_TRUE(runtime.shared.images.items.is_empty());
}

}  // namespace
