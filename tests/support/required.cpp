#include "required.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace test_support {

namespace {

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry is the current directory, as the shell reads it.
        // Built a character at a time: GCC 12 misreads short literals put in a
        // string here as an overlapping copy (-Wrestrict, its bug 105329).
        std::string candidate = dirs.substr(start, end - start);
        if (candidate.empty()) candidate.push_back('.');
        candidate += '/';
        candidate += program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string missing_programs(const std::vector<std::string>& programs) {
    std::string missing;
    for (const std::string& p : programs)
        if (!on_path(p)) {
            if (!missing.empty()) missing += ' ';
            missing += p;
        }
    return missing;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace test_support
