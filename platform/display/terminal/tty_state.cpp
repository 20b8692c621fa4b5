/*
 * Switches a terminal to raw input and gives it back, from ordinary code or from a signal handler.
 * enter() copies the old modes, the descriptors and the closing texts into the fixed-size
 * g_emergency before it touches the terminal, so the way back needs neither the heap nor a
 * TtyState. give_back() does the restoring for suspend(), leave() and restore_now(), and g_active
 * tells it whether there is something to restore.
 */
#include "tty_state.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_io.h"

namespace display::terminal {
namespace {

// What restore_now() needs, prepared before anything can go wrong.
struct Emergency {
    termios saved{};
    int in_fd = -1;
    int out_fd = -1;
    char restore[512] = {};
    std::size_t restore_length = 0;
    char note[512] = {};
    std::size_t note_length = 0;
};
Emergency g_emergency;
volatile sig_atomic_t g_active = 0;

}  // namespace

TtyState::~TtyState() {
    leave();
}

bool TtyState::apply_raw() {
    termios raw = g_emergency.saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    // A read waits for at least one byte and has no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (tcsetattr(m_in, TCSANOW, &raw) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool TtyState::enter(int in_fd, int out_fd, std::string setup, std::string restore,
                     std::string parting_note, std::string& error) {
    if (m_entered) return true;
    // Longer texts are cut to the 512 bytes of the fixed arrays, or the memcpy calls below would
    // overrun them.
    if (restore.size() > sizeof g_emergency.restore) restore.resize(sizeof g_emergency.restore);
    if (parting_note.size() > sizeof g_emergency.note) parting_note.resize(sizeof g_emergency.note);
    m_in = in_fd;
    m_out = out_fd;
    m_setup = std::move(setup);
    termios saved{};
    if (tcgetattr(in_fd, &saved) != 0) {
        error = std::string("terminal: cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    // Cleared while the record is rewritten, so a handler that runs in between does not restore
    // from half-filled fields.
    g_active = 0;
    g_emergency.saved = saved;
    g_emergency.in_fd = in_fd;
    g_emergency.out_fd = out_fd;
    std::memcpy(g_emergency.restore, restore.data(), restore.size());
    g_emergency.restore_length = restore.size();
    std::memcpy(g_emergency.note, parting_note.data(), parting_note.size());
    g_emergency.note_length = parting_note.size();
    if (!apply_raw()) {
        error = std::string("terminal: cannot set raw mode: ") + std::strerror(errno);
        return false;
    }
    // Set before setup is written, so a signal during that write still finds the terminal marked
    // for restoring.
    g_active = 1;
    m_entered = true;
    write_all(out_fd, m_setup.data(), m_setup.size());
    return true;
}

// Setup is written again because suspend() has undone it with restore.
bool TtyState::reenter() {
    if (!m_entered) return false;
    if (!apply_raw()) return false;
    g_active = 1;
    write_all(m_out, m_setup.data(), m_setup.size());
    return true;
}

void TtyState::suspend() {
    if (m_entered) give_back(false);
}

void TtyState::leave() {
    if (!m_entered) return;
    give_back(true);
    m_entered = false;
}

void TtyState::restore_now() noexcept {
    give_back(true);
}

void TtyState::give_back(bool for_good) noexcept {
    // A handler must not change errno under the code it interrupted.
    int saved_errno = errno;
    // Given back already when a suspend was never followed by taking it
    // again; the note is still due then.
    if (g_active) {
        g_active = 0;
        write_all(g_emergency.out_fd, g_emergency.restore, g_emergency.restore_length);
        while (tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.saved) != 0 && errno == EINTR) {
        }
    }
    if (for_good && g_emergency.note_length > 0) {
        write_all(STDERR_FILENO, g_emergency.note, g_emergency.note_length);
        // Zeroed so the note is printed once, even when the destructor's leave() follows
        // restore_now().
        g_emergency.note_length = 0;
    }
    errno = saved_errno;
}

}  // namespace display::terminal
