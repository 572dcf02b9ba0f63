// The host's allocator answering null at every allocation point of a start
// and of a chase, one point per child process: each ends on the fatal path,
// with one "zarvo: FATAL:" line and the host's abort, and never goes on as
// if it had the memory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "runtime/entry_points.h"
#include "simulated_game.h"
#include "testing/native_host/fake_audio_windows.h"
#include "testing/native_host/fake_host.h"

using zarvo::testing::FakeHost;

namespace {

struct ChildEnd {
    int exit_code;  // -1 when a signal ended it
    std::string output;
};

// Runs `work` in a forked child and collects what it wrote to stderr.
ChildEnd in_child(std::function<void()> const& work) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {-2, "no pipe"};
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], 2);
        work();
        std::_Exit(0);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

size_t count_of(std::string const& text, std::string const& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A start, the start hook's scan of one track, then a chase that plays it
// and a fade after it: about three seconds of frames. `fail_at` counts the
// host's allocations from the first frame on; -1 fails none.
void start_and_chase(int64_t fail_at) {
    FakeHost& host = FakeHost::install();
    zarvo::sim::SimulatedGame game;
    game.install(ZARVO_LINK);
    game.spawn_player();
    zarvo::testing::FakeAudioWindows world;
    world.install();
    for (char const* folder : {"C:\\Games\\Game", "C:\\Games\\Game\\mods", "C:\\Games\\Game\\mods\\zarvo-velmora",
                               "C:\\Games\\Game\\mods\\zarvo-velmora\\tracks"})
        host.add_folder(folder);
    host.files["C:\\Games\\Game\\mods\\zarvo-velmora\\tracks\\a.mp3"] = {"", false};
    host.allocation_calls = 0;
    host.fail_allocation_in = fail_at;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame == 20) game.set_wanted_level(2);
        if (frame == 60) game.set_wanted_level(0);
        zarvo_hook_step();
        host.advance_ms(16);
    }
    std::fprintf(stderr, "allocations: %lld\n", static_cast<long long>(host.allocation_calls.load()));
    world.end();
}

TEST(AllocationFaults, EveryAllocationOfAStartAndAChaseEndsOnTheFatalPath) {
    ChildEnd clean = in_child([] { start_and_chase(-1); });
    ASSERT_EQ(clean.exit_code, 0) << clean.output;
    size_t at = clean.output.find("allocations: ");
    ASSERT_NE(at, std::string::npos);
    long long const allocations = std::stoll(clean.output.substr(at + 13));
    ASSERT_GT(allocations, 100);  // the start, the scan and the chase all allocate
    EXPECT_EQ(count_of(clean.output, "zarvo: FATAL: "), 0u);
    std::printf("failing each of %lld allocations in turn\n", allocations);

    // The audio worker allocates on its own thread, so a run's count can
    // differ by a few from the clean one: a run that ends before reaching
    // allocation n had nothing to fail, and only that may end normally.
    long long not_reached = 0;
    for (long long n = 0; n < allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
        ChildEnd failed = in_child([n] { start_and_chase(n); });
        size_t ended = failed.output.find("allocations: ");
        if (failed.exit_code == 0 && ended != std::string::npos &&
            std::stoll(failed.output.substr(ended + 13)) <= n) {
            ++not_reached;
            continue;
        }
        // An allocation the audio worker fails ends the process from that
        // thread, while the frames may still finish theirs: the abort's exit
        // code and the one fatal line are what shows the fatal path.
        EXPECT_EQ(failed.exit_code, 3) << "went on without the memory\n" << failed.output;  // the fake host's abort
        EXPECT_EQ(count_of(failed.output, "zarvo: FATAL: "), 1u) << failed.output;
        if (HasFailure()) break;
    }
    std::printf("%lld allocation point(s) not reached in their run\n", not_reached);
    EXPECT_LT(not_reached * 10, allocations) << "most runs must reach the allocation they fail";
}

}  // namespace
