// The mod's built DLL under Wine, for tests that want the real loader path:
// each ModuleCopy maps a fresh copy of the module (ZARVO_TEST_MODULE, set by
// zarvo_add_mod_wine_test in the cross build), fills its link with real Windows
// services and gives it a game folder of its own, in the simulated game.
#pragma once

#include "module_fixture.h"
#include "simulated_game.h"

#ifndef ZARVO_TEST_MODULE
#error "ZARVO_TEST_MODULE names the module under test; zarvo_add_mod_wine_test sets it"
#endif

namespace zarvo::testing {

using wine_tests::ModuleCopy;
using wine_tests::Route;
using wine_tests::run_frames_until;

}  // namespace zarvo::testing
