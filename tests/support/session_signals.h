#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

// The signals that ask the session to end, each with the application at
// rest, with a menu open and with the box up: the cases every back end's
// end-to-end tests go through.
struct SignalCase {
    const char* name;
    int signal;
    enum Open { Nothing, Menu, Box } open;
};

inline void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

inline auto session_end_signal_cases() {
    return ::testing::Values(SignalCase{"TermAtRest", SIGTERM, SignalCase::Nothing},
                             SignalCase{"HupAtRest", SIGHUP, SignalCase::Nothing},
                             SignalCase{"IntAtRest", SIGINT, SignalCase::Nothing},
                             SignalCase{"TermWithAMenuOpen", SIGTERM, SignalCase::Menu},
                             SignalCase{"HupWithAMenuOpen", SIGHUP, SignalCase::Menu},
                             SignalCase{"IntWithAMenuOpen", SIGINT, SignalCase::Menu},
                             SignalCase{"TermWithTheBoxUp", SIGTERM, SignalCase::Box},
                             SignalCase{"HupWithTheBoxUp", SIGHUP, SignalCase::Box},
                             SignalCase{"IntWithTheBoxUp", SIGINT, SignalCase::Box});
}

inline std::string signal_case_name(const ::testing::TestParamInfo<SignalCase>& info) {
    return info.param.name;
}
