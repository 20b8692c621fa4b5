#pragma once

// Without gtest's header, so that files including Xlib first can use the
// lookup; the macros need gtest where they are used.
#include <string>
#include <vector>

namespace test_support {

// The programs of the list that are not on the PATH, space-separated; empty
// when every one is there.
std::string missing_programs(const std::vector<std::string>& programs);

// CI=true: scripts/setup test has installed every part a test needs, so one
// missing is a fault of the machine, not a reason to run less. The accessibility
// scripts decide the same in desktop_session.py.
bool in_ci();

}  // namespace test_support

// Ends the test when what it needs is missing (a non-empty description of
// what): skipped, or failed naming it under CI=true. For SetUp and test bodies.
#define REQUIRE_INSTALLED(missing)                                                                \
    do {                                                                                          \
        const std::string quorlin_missing_ = (missing);                                           \
        if (quorlin_missing_.empty()) break;                                                      \
        if (::test_support::in_ci())                                                              \
            FAIL() << "CI=true: " << quorlin_missing_                                             \
                   << " is not installed (scripts/setup test installs it)";                       \
        GTEST_SKIP() << quorlin_missing_ << " is not installed (scripts/setup test installs it)"; \
    } while (false)

// The same for programs looked up on the PATH: REQUIRE_PROGRAMS("Xvfb", "openbox").
#define REQUIRE_PROGRAMS(...) \
    REQUIRE_INSTALLED(::test_support::missing_programs(std::vector<std::string>{__VA_ARGS__}))
