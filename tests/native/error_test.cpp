/*
 * Pins down the text that errors show to users and the numeric order of their kinds. One test
 * walks a table holding an error, its kind and its text per row; the other two check that a detail
 * passes through cloning and display untouched, and that EngineError values print by name through
 * format. Each test installs the fake host before it builds an error or a text.
 */
#include <gtest/gtest.h>

#include <string>

#include "error/error.h"
#include "testing/native_host/fake_host.h"

using namespace zarvo;

namespace {

TEST(ErrorKinds, DisplayTheirFixedTextsInDeclaredOrder) {
    zarvo::testing::FakeHost::install();
    struct Case {
        Error error;
        Error::Kind kind;
        std::string text;
    };
    Case cases[] = {
        {Error::not_in_game(), Error::Kind::NotInGame, "not in game (no player yet)"},
        {Error::entity_gone(), Error::Kind::EntityGone, "the entity no longer exists"},
        {Error::no_such_model(), Error::Kind::NoSuchModel, "the game has no such model"},
        {Error::wrong_model_kind(), Error::Kind::WrongModelKind, "wrong kind of model"},
        {Error::model_streaming(), Error::Kind::ModelStreaming, "the model is still streaming in"},
        {Error::model_timeout(), Error::Kind::ModelTimeout, "the model did not stream in in time"},
        {Error::no_such_weapon(), Error::Kind::NoSuchWeapon, "the game has no such weapon"},
        {Error::no_inventory(), Error::Kind::NoInventory, "the ped has no inventory"},
        {Error::nothing_found(), Error::Kind::NothingFound, "nothing found"},
        {Error::invalid_argument("speed above 10"), Error::Kind::InvalidArgument, "invalid argument: speed above 10"},
        {Error::game_refused("buildings have no script handle"), Error::Kind::GameRefused,
         "the game refused: buildings have no script handle"},
        {Error::unsupported("teleport"), Error::Kind::Unsupported, "not supported in this build yet: teleport"},
        {Error::file_error("can't write the file"), Error::Kind::FileError, "file error: can't write the file"},
        {Error::no_such_export(), Error::Kind::NoSuchExport, "no such mod or export (or the mod isn't running)"},
        {Error::busy(), Error::Kind::Busy, "the other mod is busy; try again"},
        {Error::failed(""), Error::Kind::Failed, "failed: "},
        {Error::not_ready(), Error::Kind::NotReady, "not ready yet"},
    };
    // The row index doubles as the expected numeric value of the kind, so the rows have to follow
    // the declared order: NotInGame is row 0 and NotReady row 16. A kind inserted in the middle of
    // the enum shifts each later row and needs its own row here.
    for (usize i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(usize(cases[i].error.kind()), i) << cases[i].text;
        EXPECT_EQ(cases[i].error.kind(), cases[i].kind);
        String shown = cases[i].error.to_string();
        EXPECT_EQ(std::string(shown.c_str()), cases[i].text);
    }
}

TEST(ErrorKinds, DetailsSurviveAClone) {
    zarvo::testing::FakeHost::install();
    // The braces are there on purpose: a detail is data, so displaying it must not treat it as a
    // format pattern with a missing argument.
    Error original = Error::failed("{} stays literal");
    Error copy = original.clone();
    EXPECT_EQ(std::string(copy.to_string().c_str()), "failed: {} stays literal");
}

TEST(ErrorKinds, EngineErrorsShowTheirNames) {
    zarvo::testing::FakeHost::install();
    // The value is tried inside a sentence and alone, because the name has to replace just the
    // placeholder and leave the text around it intact.
    EXPECT_EQ(std::string(format("bus: not available ({}); events and exports stay inside this mod",
                                 EngineError::NoImports)
                              .c_str()),
              "bus: not available (NoImports); events and exports stay inside this mod");
    EXPECT_EQ(std::string(format("{}", EngineError::NoAddress).c_str()), "NoAddress");
}

}  // namespace
