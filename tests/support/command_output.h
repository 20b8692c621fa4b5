#pragma once

#include <string>

namespace test_support {

struct CommandResult {
    int status = -1;     // the exit status; -1 when it did not exit or never ran
    std::string output;  // what it wrote to standard output
};

// Runs a shell command line and reads everything it prints.
CommandResult run_command(const std::string& line);

inline std::string command_output(const std::string& line) {
    return run_command(line).output;
}

}  // namespace test_support
