/*
 * Runs built programs as child processes and judges them by exit status and captured output. run()
 * prepares the child's streams, environment and folder, then collects both pipes before it waits
 * for the end. The fixture gives each test an empty home and working folder, so a stray file can
 * be noticed. Most tests start the scripted runner and look for the lines it prints, with
 * has_line() or by position; the last starts the real executable with no display to connect to.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads to the end of the stream and closes the descriptor, which the caller must not use again.
std::string read_all(int fd) {
    std::string text;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0)
        text.append(buf.data(), static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Runs the program in cwd with standard input from /dev/null. An environment
// entry without '=' removes that variable.
ProcessResult run(const fs::path& program, std::vector<std::string> args,
                  std::vector<std::string> env, const fs::path& cwd) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals go once they are duplicated onto 1 and 2, so no spare write end keeps a
        // pipe open after the program closes its output.
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // Cleared before the caller's entries are applied, so a value from the developer's shell
        // cannot leak in but a test can still set its own.
        unsetenv("QUORLIN_SHOW_WINDOW");
        for (std::string& e : env) {
            // putenv keeps the pointer and makes no copy. The strings live in env, which stays
            // alive until execv replaces the process.
            if (e.find('=') == std::string::npos)
                unsetenv(e.c_str());
            else
                putenv(e.data());
        }
        std::vector<char*> argv;
        std::string p = program.string();
        argv.push_back(p.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(p.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read_all() would wait for an end of file that never
    // comes.
    close(out[1]);
    close(err[1]);
    ProcessResult r;
    r.out = read_all(out[0]);
    r.err = read_all(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A death by signal is reported the way a shell does, so SIGKILL gives 137. 126 means the
    // folder could not be entered and 127 that the program could not be run.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

// Newlines on both sides force a whole-line match, so "cmdshow 1" is not found in "cmdshow 10".
// The added first one lets the opening line match too.
bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

class Process : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart; leftovers from an
        // earlier process with the same id are removed first.
        dir = fs::temp_directory_path() / ("quorlin-process-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "cwd");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(Process, StartupInformationDecidesTheFirstShowing) {
    struct Case {
        std::vector<std::string> env;
        const char* cmdshow;
        const char* state;
    };
    // Names and numbers are both accepted. Without a usable value the program sees 10 and shows
    // its window normally.
    std::vector<Case> cases = {
        {{}, "cmdshow 10", "state normal"},
        {{"QUORLIN_SHOW_WINDOW=minimized"}, "cmdshow 2", "state minimized"},
        {{"QUORLIN_SHOW_WINDOW=3"}, "cmdshow 3", "state maximized"},
        {{"QUORLIN_SHOW_WINDOW=hide"}, "cmdshow 0", "state hidden"},
        {{"QUORLIN_SHOW_WINDOW=nonsense"}, "cmdshow 10", "state normal"},  // ignored
    };
    for (const Case& c : cases) {
        ProcessResult r = run(APP_RUNNER_PATH, {}, c.env, dir / "cwd");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r.out, c.cmdshow)) << r.out;
        EXPECT_TRUE(has_line(r.out, c.state)) << r.out;
        EXPECT_TRUE(has_line(r.out, "title Quorlin Example")) << r.out;
    }
}

TEST_F(Process, TheApplicationObjectEndsAfterWinMainAndBeforeTheFrameworkState) {
    ProcessResult r = run(APP_RUNNER_PATH, {}, {}, dir / "cwd");
    EXPECT_EQ(r.status, 0);
    auto returned = r.out.find("winmain-returned 0 app-alive");
    auto teardown = r.out.find("state-teardown app-gone");
    // Both must be found before they are compared: a missing teardown line would be npos, the
    // largest value, and pass the order check.
    ASSERT_NE(returned, std::string::npos) << r.out;
    ASSERT_NE(teardown, std::string::npos) << r.out;
    EXPECT_LT(returned, teardown);
}

TEST_F(Process, NameAndFolderAndArgumentsChangeNothingVisible) {
    fs::path renamed = dir / "elsewhere" / "Other.Name.bin";
    fs::create_directories(renamed.parent_path());
    fs::copy_file(APP_RUNNER_PATH, renamed);
    fs::permissions(renamed, fs::perms::owner_all);
    ProcessResult r = run(renamed, {"--flag", "two words", "/no/such/file"},
                          {"HOME=" + (dir / "home").string()}, dir / "cwd");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "title Quorlin Example")) << r.out;
    // Only the last extension is dropped from the file name, so "Other.Name.bin" keeps its inner
    // dot.
    EXPECT_TRUE(has_line(r.out, "appname Other.Name")) << r.out;
    // The program's own name is left out, and only the argument with a space gains quotes.
    EXPECT_TRUE(has_line(r.out, "cmdline --flag \"two words\" /no/such/file")) << r.out;
    // Nothing was written anywhere it could have gone.
    EXPECT_TRUE(fs::is_empty(dir / "home"));
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
}

TEST_F(Process, RealExecutableWithoutADisplayFailsAtOnceWithOneLine) {
    // No display and no terminal (standard input is /dev/null, output a pipe).
    ProcessResult r =
        run(APP_PATH, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QUORLIN_BACKEND"}, dir / "cwd");
    EXPECT_NE(r.status, 0);
    // Exactly one newline means a single, finished line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("quorlin-example: ")) << r.err;
    EXPECT_TRUE(r.out.empty());
}
