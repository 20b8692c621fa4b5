#include "job_control.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace display::terminal {
namespace {

// The parent of pid, as /proc has it; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    if (pid == getpid()) return getppid();
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold anything; the fields after it are plain.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

}  // namespace

bool stop_can_be_resumed() {
    const pid_t group = getpgrp();
    const pid_t session = getsid(0);
    pid_t member = getpid();
    // Deep chains of one group are shells running shells; a bound keeps a
    // /proc that lies from looping.
    for (int depth = 0; depth < 64; ++depth) {
        pid_t parent = parent_of(member);
        if (parent <= 0) return false;
        pid_t parent_group = getpgid(parent);
        if (parent_group < 0) return false;
        if (parent_group != group) return getsid(parent) == session;
        member = parent;
    }
    return false;
}

}  // namespace display::terminal
