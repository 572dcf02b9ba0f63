// What the menu sent to the simulated movie store, taken call by call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie_store.h"

namespace zarvo::wine_tests {

// A value the movie received, as the text it should be.
inline std::string text_of(sim::MovieValue const& value) {
    auto const* s = std::get_if<std::string>(&value);
    return s ? *s : "(not a string: " + sim::describe(value) + ")";
}

// The root calls since the last take.
inline std::vector<sim::RootCall> take_root_calls(sim::MovieStore& store) {
    auto calls = store.root_calls();
    store.clear_root_calls();
    return calls;
}

// The arguments of the one zarvo_set since the last take, as sent; a test
// failure (and no arguments) when anything else came.
inline std::vector<sim::MovieValue> take_one_set(sim::MovieStore& store) {
    auto calls = take_root_calls(store);
    if (calls.size() != 1 || calls[0].path != "root.zarvo_set") {
        std::string all;
        for (auto const& call : calls) all += sim::describe(call) + "\n";
        ADD_FAILURE() << "expected one zarvo_set, got:\n" << all;
        return {};
    }
    return calls[0].args;
}

}  // namespace zarvo::wine_tests
