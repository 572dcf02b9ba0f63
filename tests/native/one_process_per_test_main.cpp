// The native tests' main. The module keeps process-wide state that is built
// once and never reset (function tables, the lifecycle, the log), so every
// test needs a process that has run no other test. ctest runs one test per
// process; run by hand over many tests, this main gives each selected test a
// fork of a process that has run none, and sums up. One named test, a list
// request or ZARVO_TESTS_IN_ONE_PROCESS=1 runs in this process as usual.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// gtest's '*' and '?' patterns.
bool matches(char const* pattern, char const* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') return matches(pattern + 1, name) || (*name != '\0' && matches(pattern, name + 1));
    if (*name == '\0') return false;
    return (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

bool matches_any(std::string const& patterns, std::string const& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(':', start);
        if (end == std::string::npos) end = patterns.size();
        if (matches(patterns.substr(start, end - start).c_str(), name.c_str())) return true;
        start = end + 1;
    }
    return false;
}

// A gtest filter: positive patterns, then optionally '-' and negative ones.
bool selected(std::string const& filter, std::string const& name) {
    size_t dash = filter.find('-');
    std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    if (positive.empty()) positive = "*";
    if (!matches_any(positive, name)) return false;
    return dash == std::string::npos || !matches_any(filter.substr(dash + 1), name);
}

// What a child prints: the failed checks of its one test, nothing else.
class FailuresOnly : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(::testing::TestPartResult const& result) override {
        if (!result.failed()) return;
        std::printf("%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                    result.message());
    }
};

bool names_one_test(std::string const& filter) {
    return filter.find_first_of("*?:-") == std::string::npos && !filter.empty();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string const filter = GTEST_FLAG_GET(filter);
    char const* in_one = std::getenv("ZARVO_TESTS_IN_ONE_PROCESS");
    if (GTEST_FLAG_GET(list_tests) || names_one_test(filter) || (in_one != nullptr && std::string(in_one) == "1"))
        return RUN_ALL_TESTS();

    std::vector<std::string> names;
    auto const& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        auto const& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            bool disabled = name.find("DISABLED_") != std::string::npos;
            if (selected(filter, name) && (!disabled || GTEST_FLAG_GET(also_run_disabled_tests))) names.push_back(name);
        }
    }

    std::vector<std::string> failed;
    for (auto const& name : names) {
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            GTEST_FLAG_SET(filter, name);
            auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
            delete listeners.Release(listeners.default_result_printer());
            listeners.Append(new FailuresOnly);
            int const result = RUN_ALL_TESTS();
            std::fflush(stdout);
            std::_Exit(result);  // no exit handlers: they belong to the parent
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (WIFSIGNALED(status)) std::printf("[  CRASHED ] %s (signal %d)\n", name.c_str(), WTERMSIG(status));
            failed.push_back(name);
        }
    }
    std::printf("[==========] %zu tests, each in a process of its own: %zu passed, %zu failed\n", names.size(),
                names.size() - failed.size(), failed.size());
    for (auto const& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
