#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace display::terminal::testing_support {

// Runs a program on a pseudo-terminal and keeps what it shows in a real
// terminal emulator (libvterm), so tests can read cells back.
class PtyScreen {
  public:
    PtyScreen(int columns, int rows);
    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // env: NAME=value settings added to the program's environment (a name
    // alone removes it); ignored: signals the program starts with ignored.
    bool start(const std::string& program, const std::vector<std::string>& env = {},
               const std::vector<int>& ignored = {});
    void send(std::string_view bytes);
    // The terminal changes size; the kernel tells the program with SIGWINCH.
    void resize(int columns, int rows);
    void close_terminal();

    // Reads output until pred holds or timeout_ms passes.
    bool wait_for(const std::function<bool()>& pred, int timeout_ms = 5000);
    bool wait_for_text(std::string_view text, int timeout_ms = 5000);

    std::string row(int y) const;
    std::string cell_text(int x, int y) const;
    // The characters of count cells from x.
    std::string text_at(int x, int y, int count) const;
    VTermScreenCell cell(int x, int y) const;
    bool contains(std::string_view text) const;
    std::string dump() const;
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    VTermPos cursor() const;
    unsigned background_rgb(int x, int y) const;
    unsigned foreground_rgb(int x, int y) const;

    bool alt_screen() const { return m_alt_screen; }
    bool cursor_visible() const { return m_cursor_visible; }
    int mouse_mode() const { return m_mouse; }
    termios modes() const;

    // waitpid status once the program ended (or stopped, when asked), nullopt on timeout.
    std::optional<int> wait_exit(int timeout_ms = 5000, bool stopped_too = false);
    pid_t pid() const { return m_pid; }

  private:
    bool pump(int timeout_ms);
    static int on_termprop(VTermProp prop, VTermValue* value, void* user);

    int m_columns, m_rows;
    int m_master = -1;
    pid_t m_pid = -1;
    bool m_exited = false;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    VTermScreenCallbacks m_callbacks{};
    bool m_alt_screen = false;
    bool m_cursor_visible = true;
    int m_mouse = 0;
};

}  // namespace display::terminal::testing_support
