#pragma once

#include <functional>
#include <optional>
#include <string>

namespace display::terminal::testing_support {

// A program in its own tmux server, driven by send-keys and read back with
// capture-pane, the way a person at a terminal would see it.
class TmuxSession {
  public:
    TmuxSession(int columns, int rows);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // env: "NAME=value ..." placed before the program.
    bool start(const std::string& program, const std::string& env = {});
    void send_keys(const std::string& keys);  // tmux key names, space separated
    std::string capture() const;
    // The program's cursor: column, row and whether it is shown.
    struct Cursor {
        int x = -1, y = -1;
        bool visible = false;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    Cursor cursor() const;
    bool wait_for_cursor(Cursor where, int timeout_ms = 10000) const;
    bool wait_until(const std::function<bool()>& pred, int timeout_ms = 10000) const;
    bool wait_for_text(const std::string& text, int timeout_ms = 10000) const;
    bool wait_for_gone(const std::string& text, int timeout_ms = 10000) const;
    // The program's exit status once it ended, nullopt on timeout.
    std::optional<int> wait_exit(int timeout_ms = 10000) const;

  private:
    std::string tmux(const std::string& arguments) const;

    int m_columns, m_rows;
    std::string m_socket;
    std::string m_status_file;
};

}  // namespace display::terminal::testing_support
