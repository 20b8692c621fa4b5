/*
 * Drives a program inside a tmux server of its own, through tmux commands run by the shell. start
 * must come first, since it creates the session that keys, screen captures and cursor queries go
 * to. The wait functions repeat those queries until they match or the time runs out. The exit
 * status takes another path: the shell in the pane writes it to a file, and wait_exit reads it
 * there.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "command_output.h"

namespace display::terminal::testing_support {
namespace {

std::string run(const std::string& command) {
    return test_support::command_output(command);
}

// Closes the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

TmuxSession::TmuxSession(int columns, int rows) : m_columns(columns), m_rows(rows) {
    static int counter = 0;
    std::string id = std::to_string(::getpid()) + "-" + std::to_string(++counter);
    m_socket = "quorlin-test-" + id;
    const char* tmp = std::getenv("TMPDIR");
    m_status_file = std::string(tmp ? tmp : "/tmp") + "/quorlin-status-" + id;
    // A file left under a reused process id would make wait_exit report an old status at once.
    std::remove(m_status_file.c_str());
}

TmuxSession::~TmuxSession() {
    tmux("kill-server");
    std::remove(m_status_file.c_str());
}

std::string TmuxSession::tmux(const std::string& arguments) const {
    return run("tmux -L " + m_socket + " -f /dev/null " + arguments + " 2>/dev/null");
}

bool TmuxSession::start(const std::string& program, const std::string& env) {
    // The shell records the status once the program has ended, then waits
    // so the pane stays readable.
    std::string script =
        "env " + env + " " + quote(program) + "; echo $? > " + quote(m_status_file) + "; sleep 60";
    tmux("new-session -d -x " + std::to_string(m_columns) + " -y " + std::to_string(m_rows) + " " +
         quote(script));
    // Keys must reach the program at once, not wait for a longer sequence.
    tmux("set-option -s escape-time 0");
    // Prints nothing when no server is running, as tmux's errors are dropped; it does not tell
    // whether the program itself came up.
    return !tmux("list-sessions").empty();
}

void TmuxSession::send_keys(const std::string& keys) {
    // Left unquoted so that "Escape f" reaches tmux as two keys in one command.
    tmux("send-keys " + keys);
}

std::string TmuxSession::capture() const {
    return tmux("capture-pane -p");
}

TmuxSession::Cursor TmuxSession::cursor() const {
    std::istringstream in(tmux("display-message -p '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
    Cursor c;
    int flag = 0;
    if (in >> c.x >> c.y >> flag) c.visible = flag != 0;
    return c;
}

bool TmuxSession::wait_until(const std::function<bool()>& pred, int timeout_ms) const {
    // Counts the pauses, not the time pred takes: a timeout of 100 gives three tries, at 0, 50 and
    // 100.
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        if (pred()) return true;
        ::usleep(50000);
    }
    return false;
}

bool TmuxSession::wait_for_cursor(Cursor where, int timeout_ms) const {
    return wait_until([&] { return cursor() == where; }, timeout_ms);
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
    return wait_until([&] { return capture().find(text) != std::string::npos; }, timeout_ms);
}

bool TmuxSession::wait_for_gone(const std::string& text, int timeout_ms) const {
    return wait_until([&] { return capture().find(text) == std::string::npos; }, timeout_ms);
}

std::optional<int> TmuxSession::wait_exit(int timeout_ms) const {
    for (int waited = 0; waited <= timeout_ms; waited += 50) {
        std::ifstream in(m_status_file);
        int status;
        // The shell creates the file before echo fills it; reading it while empty fails and is
        // tried again.
        if (in >> status) return status;
        ::usleep(50000);
    }
    return std::nullopt;
}

}  // namespace display::terminal::testing_support
