// The kit's harness answers the mod's calls of another mod's exports.
#include "zarvo/testing.h"

using namespace zarvo;
using zarvo::testing::ModTestGame;

namespace {

using HarnessCalls = ModTestGame;

// Lambdas play the exports of a second mod, and queued actions make the mod under test call them.
// The sums in `seen` show that the arguments arrived, while the mod's log lines show what came
// back to it. An event then travels from the mod to the other side, where `heard()` collects it.
TEST_F(HarnessCalls, TheModsCallsReachTheOtherModsExports) {
    zarvo::testing::OtherMod other = other_mod("zarvo-exports");
    std::vector<i64> seen;
    other.add_export("add", [&seen](ValueList const& arguments) -> ErrorOr<ValueList> {
        i64 sum = 0;
        for (Value const& value : arguments) sum += value.as_integer();
        seen.push_back(sum);
        ValueList out;
        out.push(Value::integer(sum));
        return out;
    });
    other.add_export("fail", [](ValueList const&) -> ErrorOr<ValueList> { return Error::failed("on purpose"); });
    frames(2);
    queue_action("call_add");
    queue_action("call_fail");
    queue_action("call_missing");
    frames(2);
    EXPECT_EQ(seen, (std::vector<i64>{42}));
    EXPECT_TRUE(logged("caller: add gave [int 42]")) << ::testing::PrintToString(log_lines_with("caller"));
    EXPECT_TRUE(logged("caller: fail failed: failed: failed: on purpose")) << ::testing::PrintToString(log_lines_with("caller"));
    // No export named `nope` was added, so the call has to fail; only the prefix is matched, which
    // leaves the error text open.
    EXPECT_EQ(log_lines_with("caller: nope failed: ").size(), 1u);

    queue_action("publish_hello");
    frames(2);
    std::vector<zarvo::testing::HeardEvent> heard = other.heard();
    // Fatal on a mismatch, since `heard[0]` must not be read from an empty list.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].publisher, "zarvo-caller");
    EXPECT_EQ(heard[0].values[0].as_text(), StringView("from the caller"));
}

}  // namespace
