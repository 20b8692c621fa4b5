#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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
};

// Runs the program with the given arguments and extra environment, in cwd.
ProcessResult run(const fs::path& program, std::vector<std::string> args, std::vector<std::string> env,
        const fs::path& cwd) {
    int pipefd[2];
    EXPECT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        unsetenv("QUORLIN_SHOW_WINDOW");
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        std::string p = program.string();
        argv.push_back(p.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(p.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    ProcessResult r;
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) r.out.append(buf.data(), n);
    close(pipefd[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

class Process : public ::testing::Test {
protected:
    void SetUp() override {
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
    ASSERT_NE(returned, std::string::npos) << r.out;
    ASSERT_NE(teardown, std::string::npos) << r.out;
    EXPECT_LT(returned, teardown);
}

TEST_F(Process, NameAndFolderAndArgumentsChangeNothingVisible) {
    fs::path renamed = dir / "elsewhere" / "Other.Name.bin";
    fs::create_directories(renamed.parent_path());
    fs::copy_file(APP_RUNNER_PATH, renamed);
    fs::permissions(renamed, fs::perms::owner_all);
    ProcessResult r = run(renamed, {"--flag", "two words", "/no/such/file"}, {"HOME=" + (dir / "home").string()},
                dir / "cwd");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r.out, "title Quorlin Example")) << r.out;
    EXPECT_TRUE(has_line(r.out, "appname Other.Name")) << r.out;
    EXPECT_TRUE(has_line(r.out, "cmdline --flag \"two words\" /no/such/file")) << r.out;
    // Nothing was written anywhere it could have gone.
    EXPECT_TRUE(fs::is_empty(dir / "home"));
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
}

TEST_F(Process, RealExecutableWithoutADisplayFailsAtOnceWithOneLine) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("QUORLIN_BACKEND", "", 1);
        execl(APP_PATH, APP_PATH, nullptr);
        _exit(127);
    }
    close(err[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, n);
    close(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_NE(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(text.starts_with("quorlin-example: ")) << text;
}
