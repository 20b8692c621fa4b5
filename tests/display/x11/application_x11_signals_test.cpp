// The real quorlin-example ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_x11_test.h"
#include "session_signals.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace x11_app_test {
namespace {

// Signals. What a client asks of the server is seen from another connection
// through RECORD: here the windows it destroys itself and the moment its
// connection closes. Killed, a client destroys nothing; the server does.
class RequestLog {
  public:
    ~RequestLog() { stop(); }

    // Records the client that owns resource, from now on.
    bool start(const std::string& display, XID resource) {
        m_control = XOpenDisplay(display.c_str());
        m_data = XOpenDisplay(display.c_str());
        int major = 0, minor = 0;
        if (!m_control || !m_data || !XRecordQueryVersion(m_control, &major, &minor)) return false;
        XRecordRange* range = XRecordAllocRange();
        if (!range) return false;
        range->core_requests.first = X_DestroyWindow;
        range->core_requests.last = X_DestroyWindow;
        range->client_died = True;
        XRecordClientSpec client = resource;
        m_context = XRecordCreateContext(m_control, 0, &client, 1, &range, 1);
        XFree(range);
        if (!m_context) return false;
        XSync(m_control, False);
        m_thread = std::thread([this] {
            XRecordEnableContext(m_data, m_context, &RequestLog::intercept,
                                 reinterpret_cast<XPointer>(this));
        });
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_started; });
    }

    // "destroy <window>" and "died", in the order the server saw them.
    std::vector<std::string> until_died(int timeout_ms) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            return std::find(m_seen.begin(), m_seen.end(), "died") != m_seen.end();
        });
        return m_seen;
    }

    void stop() {
        if (m_thread.joinable()) {
            XRecordDisableContext(m_control, m_context);
            XSync(m_control, False);
            m_thread.join();
        }
        if (m_context) XRecordFreeContext(m_control, m_context);
        m_context = 0;
        if (m_data) XCloseDisplay(m_data);
        if (m_control) XCloseDisplay(m_control);
        m_data = m_control = nullptr;
    }

  private:
    static void intercept(XPointer self, XRecordInterceptData* d) {
        auto* log = reinterpret_cast<RequestLog*>(self);
        {
            std::lock_guard lock(log->m_mutex);
            if (d->category == XRecordStartOfData) {
                log->m_started = true;
            } else if (d->category == XRecordFromClient && d->data_len >= 2 &&
                       d->data[0] == X_DestroyWindow) {
                std::uint32_t window = 0;
                std::memcpy(&window, d->data + 4, sizeof window);
                log->m_seen.push_back("destroy " + std::to_string(window));
            } else if (d->category == XRecordClientDied) {
                log->m_seen.push_back("died");
            }
        }
        log->m_changed.notify_all();
        XRecordFreeData(d);
    }

    Display* m_control = nullptr;
    Display* m_data = nullptr;
    XRecordContext m_context = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    std::vector<std::string> m_seen;
};

class ApplicationSignals : public ApplicationMenus,
                           public ::testing::WithParamInterface<SignalCase> {
  protected:
    // Opens what the case asks for and returns every window of ours then shown.
    std::vector<std::string> open_as_asked() {
        if (GetParam().open == SignalCase::Menu) {
            EXPECT_FALSE(open_file_menu().empty());
        } else if (GetParam().open == SignalCase::Box) {
            key("F10 Down Return");
            EXPECT_TRUE(m_app.wait_window("_NET_WM_NAME(UTF8_STRING) = \"menu demo\"")) << "no box";
        }
        return m_app.visible_windows();
    }
};

// As in a terminal: the windows hear of the session's end, the display is
// closed cleanly (our windows destroyed by us before the connection goes),
// then the process ends by the signal, silently.
TEST_P(ApplicationSignals, EndTheSessionThenEndByTheSignal) {
    const std::vector<std::string> shown = open_as_asked();
    ASSERT_EQ(shown.size(), GetParam().open == SignalCase::Nothing ? 1u : 2u);
    RequestLog log;
    ASSERT_TRUE(log.start(m_app.server().display_name(), std::stoul(m_frame)))
        << "the server records no requests";
    ASSERT_EQ(::kill(m_app.pid(), GetParam().signal), 0);
    auto status = m_app.wait_exit(5000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 128 + GetParam().signal);
    EXPECT_EQ(m_app.errors(), "");
    const std::vector<std::string> seen = log.until_died(3000);
    const auto died = std::find(seen.begin(), seen.end(), "died");
    ASSERT_NE(died, seen.end()) << "the connection never closed";
    for (const std::string& id : shown)
        EXPECT_TRUE(std::find(seen.begin(), died, "destroy " + id) != died)
            << "window " << id << " was left for the server to destroy";
    EXPECT_TRUE(m_app.visible_windows().empty());
}

INSTANTIATE_TEST_SUITE_P(X11, ApplicationSignals, session_end_signal_cases(), signal_case_name);

// Closing the display waits for the server's last answer; with the server
// stopped the session's end cannot get there, and a second signal ends the
// run at once by it.
TEST_F(Application, ASecondSignalEndsTheRunWhileTheFirstIsHandled) {
    const pid_t server = m_app.server().server_pid();
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_EQ(::kill(m_app.pid(), SIGTERM), 0);
    const std::optional<int> early = m_app.wait_exit(500);
    if (!early) ::kill(m_app.pid(), SIGTERM);
    const std::optional<int> status = early ? early : m_app.wait_exit(3000);
    ::kill(server, SIGCONT);
    EXPECT_FALSE(early) << "ended before the display was closed";
    ASSERT_TRUE(status) << "the second SIGTERM left it running";
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_EQ(m_app.errors(), "");
}

}  // namespace
}  // namespace x11_app_test
