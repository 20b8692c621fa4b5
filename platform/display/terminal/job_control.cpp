#include "job_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace display::terminal {
namespace {

// The parent of pid, as /proc has it; 0 when it cannot be read.
pid_t parent_of(pid_t pid) {
    if (pid == getpid()) return getppid();
    // Plain reads: streams would bring the whole locale machinery into a
    // program that links its C++ runtime in.
    std::string stat;
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        stat.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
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
