// The kit's harness as the other mod on the bus: it calls the mod's exports
// and publishes events the mod's subscriptions hear.
#include "zarvo/testing.h"

using namespace zarvo;
using zarvo::testing::ModTestGame;

namespace {

using HarnessBus = ModTestGame;

// The harness calls the mod's exports from outside and gets a value list or an error back
// directly, with no frames run in between. A published event returns nothing, so its arrival is
// read from the mod's log after further frames. The second test follows the exports through an
// unload and a fresh load.
TEST_F(HarnessBus, AnotherModCallsTheExportsAndItsEventsAreHeard) {
    zarvo::testing::OtherMod other = other_mod("zarvo-caller");
    frames(2);
    Value arguments[] = {Value::integer(40), Value::integer(2)};
    ErrorOr<ValueList> sum = other.call("add", arguments);
    // Stops the test on an error, because `value()` is read right after.
    ASSERT_FALSE(sum.is_error()) << format("{}", sum.error()).view().data();
    ASSERT_EQ(sum.value().size(), 1u);
    EXPECT_EQ(sum.value()[0].as_integer(), 42);

    ErrorOr<ValueList> failed = other.call("fail");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(format("{}", failed.error()).view(), StringView("failed: failed: broken on purpose"));
    EXPECT_TRUE(other.call("nope").is_error());

    Value hello[] = {Value::text("hi")};
    other.publish("hello", hello);
    frames(2);
    EXPECT_TRUE(logged("exports mod: event `hello` from zarvo-caller with 1 value(s)"))
        << ::testing::PrintToString(log_lines_with("exports mod"));
}

// The same `ten_bytes` call serves as a probe: it succeeds, fails once `unload()` has returned 0,
// and succeeds again after the second copy has run frames. `other` is kept throughout, so an
// existing caller reaches the new copy.
TEST_F(HarnessBus, AfterAnUnloadTheExportsAreGoneAndASecondCopyPublishesThemAgain) {
    zarvo::testing::OtherMod other = other_mod();
    frames(2);
    EXPECT_FALSE(other.call("ten_bytes").is_error());
    EXPECT_EQ(unload(), 0);
    EXPECT_TRUE(other.call("ten_bytes").is_error());
    load_second_copy();
    frames(2);
    EXPECT_FALSE(other.call("ten_bytes").is_error());
    EXPECT_EQ(log_lines_with("bus: at ").size(), 3u);  // the other mod, then both copies
}

}  // namespace
