/*
 * Runs a line through the shell with popen, gathers its standard output until end of file, then
 * turns the wait status into an exit code.
 */
#include "command_output.h"

#include <sys/wait.h>

#include <cstdio>

namespace test_support {

CommandResult run_command(const std::string& line) {
    CommandResult r;
    if (FILE* f = popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) r.output.append(buffer, n);
        const int status = pclose(f);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

}  // namespace test_support
