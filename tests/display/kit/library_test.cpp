// Opening a back end's libraries: the calls filled, or the one line that
// names what is missing and nothing left filled.
#include "display/kit/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using display::kit::Call;
using display::kit::Library;

// load() fills these through their addresses in the Call tables, so the test can look at them
// after a failed load too.
double (*cosine)(double) = nullptr;
double (*sine)(double) = nullptr;
void* missing_call = nullptr;

// A file where a library should be that is none.
std::string decoy_file() {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps runs side by side from sharing a file. An empty TMPDIR counts as unset.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorlin-kit-decoy-" +
                       std::to_string(::getpid()) + ".so";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        // These 69 bytes exceed the 64 of a 64-bit ELF header. For a shorter file the loader would
        // complain of the length, not of an invalid header, and the expected message would not
        // match.
        std::fputs("this is not a shared object, only text long enough for an ELF header\n", f);
        std::fclose(f);
    }
    return path;
}

TEST(KitLibrary, FillsEveryCallOrNamesTheLibraryAndClearsThemAll) {
    const std::string decoy = decoy_file();
    const Call math[] = {{"cos", reinterpret_cast<void**>(&cosine)},
                         {"sin", reinterpret_cast<void**>(&sine)}};
    const Call math_and_missing[] = {{"quorlin_no_such_call", &missing_call}};
    struct Case {
        const char* name;
        std::vector<Library> set;
        std::string says;  // empty: loads
    };
    // Each failing set puts libm, with cos and sin, ahead of the library that fails, so there are
    // filled calls to clear. In the messages, "test" is the first argument of load() and the
    // package is the library's second field.
    const Case cases[] = {
        {"present", {{"libm.so.6", "libc6", math}}, ""},
        {"not_installed",
         {{"libm.so.6", "libc6", math}, {"libquorlin-absent.so.0", "quorlin-absent", {}}},
         "test: libquorlin-absent.so.0 not found (Debian package quorlin-absent)"},
        {"lacks_a_call",
         {{"libm.so.6", "libc6", math}, {"libc.so.6", "libc6", math_and_missing}},
         "test: libc.so.6 lacks quorlin_no_such_call (Debian package libc6)"},
        {"not_a_library",
         {{"libm.so.6", "libc6", math}, {decoy.c_str(), "quorlin-decoy", {}}},
         "test: " + decoy + " cannot be loaded: invalid ELF header (Debian package quorlin-decoy)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "present" case leaves both pointers filled; they start from null again so that no
        // case sees another's result.
        cosine = sine = nullptr;
        std::string error;
        const bool loaded = display::kit::load("test", c.set, error);
        if (c.says.empty()) {
            ASSERT_TRUE(loaded) << error;
            ASSERT_TRUE(cosine && sine);
            // Calling through the pointers shows that each got its own function: swapped, they
            // would give 0 and 1.
            EXPECT_EQ(cosine(0.0), 1.0);
            EXPECT_EQ(sine(0.0), 0.0);
            continue;
        }
        EXPECT_FALSE(loaded);
        // What an earlier library of the set filled is cleared with it.
        EXPECT_EQ(cosine, nullptr);
        EXPECT_EQ(sine, nullptr);
        EXPECT_EQ(missing_call, nullptr);
        EXPECT_EQ(error, c.says);
    }
    std::remove(decoy.c_str());
}

}  // namespace
