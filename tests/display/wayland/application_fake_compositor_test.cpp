// The real quorlin-example against no compositor, and against compositors of
// the test's own that misbehave or pace it frame by frame.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application_wayland_test.h"
#include "compositor.h"
#include "xdg-activation-v1-client-protocol.h"

namespace wayland_test {
namespace {

TEST(WaylandFaults, NoCompositorThereEndsAtOnceNamingWaylandDisplay) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorlin-nowhere-XXXXXX").string();
    char* dir = mkdtemp(pattern.data());
    ASSERT_TRUE(dir);
    App app;
    ASSERT_TRUE(app.launch(dir, "nowhere-0", "wayland"));
    std::optional<int> status = app.wait_exit(5000);
    rmdir(dir);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    EXPECT_EQ(std::count(app.errors().begin(), app.errors().end(), '\n'), 1) << app.errors();
    EXPECT_NE(app.errors().find("'nowhere-0'"), std::string::npos) << app.errors();
    EXPECT_NE(app.errors().find("WAYLAND_DISPLAY"), std::string::npos) << app.errors();
}

// A compositor of the test's own on a Unix socket: it accepts one client,
// says `words` (native byte order, as the wire is) and then nothing more,
// keeping the connection open until it is killed; or it serves the client
// as `serve` does.
class FakeCompositor {
  public:
    explicit FakeCompositor(std::vector<std::uint32_t> words)
        : FakeCompositor([words](int client) {
              if (!words.empty()) [[maybe_unused]]
                  auto n = write(client, words.data(), words.size() * 4);
          }) {}
    explicit FakeCompositor(const std::function<void(int client)>& serve) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-fake-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        m_dir = pattern;
        const std::string path = m_dir + "/" + socket_name();
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 4) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) serve(client);
            for (;;) pause();
        }
        ::close(listener);
    }
    ~FakeCompositor() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    bool running() const { return m_pid > 0; }
    const std::string& runtime_dir() const { return m_dir; }
    static std::string socket_name() { return "wayland-fake"; }

  private:
    std::string m_dir;
    pid_t m_pid = -1;
};

// A message header: the object, then the size in bytes and the opcode.
std::vector<std::uint32_t> header(std::uint32_t object, std::uint32_t size, std::uint32_t opcode) {
    return {object, size << 16 | opcode};
}

// A string argument: its length with the NUL, then its bytes padded to words.
std::vector<std::uint32_t> string_argument(const std::string& text, bool terminated = true) {
    const std::size_t length = text.size() + (terminated ? 1 : 0);
    std::vector<std::uint32_t> words(1 + (length + 3) / 4, 0);
    words[0] = static_cast<std::uint32_t>(length);
    std::memcpy(&words[1], text.data(), text.size());
    return words;
}

std::vector<std::uint32_t> message(std::uint32_t object, std::uint32_t opcode,
                                   const std::vector<std::vector<std::uint32_t>>& arguments) {
    std::vector<std::uint32_t> body;
    for (const auto& a : arguments) body.insert(body.end(), a.begin(), a.end());
    std::vector<std::uint32_t> words =
        header(object, static_cast<std::uint32_t>(8 + 4 * body.size()), opcode);
    words.insert(words.end(), body.begin(), body.end());
    return words;
}

struct FakeCase {
    const char* name;
    std::vector<std::uint32_t> says;
    const char* backend;   // QUORLIN_BACKEND, or left to choose
    const char* line_has;  // in our one line
    int within_ms;         // the run ends by then
};

void PrintTo(const FakeCase& c, std::ostream* os) {
    *os << c.name;
}

// The client's first request makes the registry, which is then object 2.
const FakeCase fake_cases[] = {
    {"Silent", {}, "wayland", "no answer to the first round trip within 5 s", 9000},
    {"SilentWithTheBackEndLeftToChoose",
     {},
     nullptr,
     "no answer to the first round trip within 5 s",
     9000},
    {"AHeaderAndNothingMore", header(1, 65532, 0), "wayland",
     "no answer to the first round trip within 5 s", 9000},
    {"ADisplayError", message(1, 0, {{1}, {1}, string_argument("quorlin test: invalid object 7")}),
     "wayland", "error 1: quorlin test: invalid object 7", 4000},
    {"AStringWithoutItsNul", message(2, 0, {{1}, string_argument("wl_compositor", false), {4}}),
     "wayland", "string not nul-terminated", 4000},
};

class WaylandFakeCompositor : public ::testing::TestWithParam<FakeCase> {};

// However the compositor fails us while we start, the run ends in bounded
// time with one line naming the display, and not by a signal.
TEST_P(WaylandFakeCompositor, EndsInBoundedTimeWithOneLineNamingTheDisplay) {
    const FakeCase& c = GetParam();
    FakeCompositor fake(c.says);
    ASSERT_TRUE(fake.running());
    App app;
    ASSERT_TRUE(app.launch(fake.runtime_dir(), FakeCompositor::socket_name(), c.backend));
    std::optional<int> status = app.wait_exit(c.within_ms);
    ASSERT_TRUE(status) << "still waiting after " << c.within_ms << " ms";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    const std::string& said = app.errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("quorlin-example: "), std::string::npos) << said;
    EXPECT_NE(said.find(FakeCompositor::socket_name()), std::string::npos) << said;
    EXPECT_NE(said.find(c.line_has), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Cases, WaylandFakeCompositor, ::testing::ValuesIn(fake_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers every round trip and offers the globals a window needs, and never
// configures a window: what the client asks after that goes unheard.
void serve_without_configure(int client) {
    auto send = [&](const std::vector<std::uint32_t>& words) {
        return write(client, words.data(), words.size() * 4) == ssize_t(words.size() * 4);
    };
    std::vector<std::uint32_t> in;
    std::uint32_t serial = 1;
    for (;;) {
        std::uint32_t buffer[1024];
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) return;
        in.insert(in.end(), buffer, buffer + n / 4);
        while (in.size() >= 2 && (in[1] >> 16) / 4 <= in.size()) {
            const std::uint32_t object = in[0], opcode = in[1] & 0xFFFF, words = (in[1] >> 16) / 4;
            if (words < 2) return;
            if (object == 1 && opcode == 0 && words >= 3) {  // sync: done, and its id is free
                if (!send(message(in[2], 0, {{serial++}})) || !send(message(1, 1, {{in[2]}})))
                    return;
            } else if (object == 1 && opcode == 1 && words >= 3) {  // the registry
                const std::pair<const char*, std::uint32_t> globals[] = {
                    {"wl_compositor", 4}, {"wl_shm", 1}, {"xdg_wm_base", 2}};
                std::uint32_t name = 1;
                for (const auto& [interface, version] : globals)
                    if (!send(message(in[2], 0, {{name++}, string_argument(interface), {version}})))
                        return;
            }
            in.erase(in.begin(), in.begin() + words);
        }
    }
}

TEST(WaylandFaults, ACompositorThatNeverConfiguresTheFirstWindowEndsInBoundedTime) {
    FakeCompositor fake(serve_without_configure);
    ASSERT_TRUE(fake.running());
    App app;
    ASSERT_TRUE(app.launch(fake.runtime_dir(), FakeCompositor::socket_name(), "wayland"));
    std::optional<int> status = app.wait_exit(9000);
    ASSERT_TRUE(status) << "still waiting for the first configure after 9 s";
    EXPECT_NE(*status, 0);
    EXPECT_LT(*status, 128) << "ended by a signal: " << app.errors();
    const std::string& said = app.errors();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("'" + FakeCompositor::socket_name() +
                        "': no configure of the first window within 5 s"),
              std::string::npos)
        << said;
}

// A compositor that serves one window far enough to see how the client keeps
// its pace and sets the pointer's shape: the globals a frame needs, a seat
// with a pointer and one output; the toplevel configured at its first commit,
// the pointer entered at its first painted commit. Each request of note is a
// line in `log`, as it comes.
struct PacedServe {
    std::string log;
    bool cursor_shape = false;  // offers cursor-shape-v1
    bool hold_frames = false;   // withholds frame done until the scale has changed twice
    // Where the pointer enters, in 1/256 of a pixel from the frame's left or
    // top edge (x_from_right: from its right edge, -1 the last pixel), and is
    // then pressed if `press`.
    int x = 20 << 8, y = 20 << 8;
    bool x_from_right = false, y_from_bottom = false, press = false;
    std::uint32_t scale = 1;  // the output's
};

// One client served as PacedServe says, a message at a time: what it asked
// of the compositor goes to the log, line by line.
struct PacedSession {
    PacedSession(int client, const PacedServe& how, FILE* log)
        : client(client), how(how), log(log) {}

    int client;
    const PacedServe& how;
    FILE* log;
    std::map<std::uint32_t, std::string> objects;  // id: interface
    std::map<std::uint32_t, std::uint32_t> xdg_surface_of_toplevel, surface_of_xdg;
    std::set<std::uint32_t> configured, attached;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // callback, surface
    std::uint32_t serial = 100, output = 0;
    int buffer_width = 0, buffer_height = 0;
    int painted_commits = 0;
    enum class Phase { Starting, Held, ScaledUp, ScaledDown, Released } phase = Phase::Starting;
    std::int64_t phase_at = 0;
    std::vector<std::uint32_t> in;

    void note(const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    }
    bool send(const std::vector<std::uint32_t>& words) {
        return write(client, words.data(), words.size() * 4) == ssize_t(words.size() * 4);
    }
    static std::int64_t now() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    }
    bool release_frames() {
        for (const auto& [callback, surface] : frames)
            if (!send(message(callback, 0, {{serial++}})) || !send(message(1, 1, {{callback}})))
                return false;
        frames.clear();
        return true;
    }
    bool scale(std::uint32_t factor) {
        return output && send(message(output, 3, {{factor}})) && send(message(output, 2, {}));
    }
    // A string argument's text, and how many words it takes.
    static std::string string_at(const std::uint32_t* words, std::size_t& taken) {
        const std::uint32_t length = words[0];
        taken = 1 + (length + 3) / 4;
        return length ? std::string(reinterpret_cast<const char*>(words + 1), length - 1)
                      : std::string();
    }

    // Each false: the client is gone, or could not be written to.
    bool serve();
    bool next_phase();
    bool read_more();
    bool answer(std::uint32_t object, std::uint32_t opcode, const std::uint32_t* a);
    bool bind(const std::uint32_t* a);
    bool commit(std::uint32_t object);
    bool enter_pointer(std::uint32_t surface);
};

bool PacedSession::serve() {
    for (;;) {
        if (!next_phase() || !read_more()) return false;
        while (in.size() >= 2 && (in[1] >> 16) / 4 <= in.size()) {
            const std::uint32_t object = in[0], opcode = in[1] & 0xFFFF, words = (in[1] >> 16) / 4;
            if (words < 2) return false;
            if (!answer(object, opcode, in.data() + 2)) return false;
            in.erase(in.begin(), in.begin() + words);
        }
    }
}

// Under test control: the scale changes while frames are held, then the
// done comes.
bool PacedSession::next_phase() {
    if (how.hold_frames && phase != Phase::Starting && phase != Phase::Released &&
        now() - phase_at > 300) {
        phase_at = now();
        if (phase == Phase::Held) {
            if (!scale(2)) return false;
            phase = Phase::ScaledUp;
        } else if (phase == Phase::ScaledUp) {
            if (!scale(1)) return false;
            phase = Phase::ScaledDown;
        } else {
            note("released");
            if (!release_frames()) return false;
            phase = Phase::Released;
        }
    }
    return true;
}

bool PacedSession::read_more() {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 50) < 0) return false;
    if (p.revents & POLLIN) {
        std::uint32_t buffer[1024];
        ssize_t n = read(client, buffer, sizeof buffer);  // passed descriptors are dropped
        if (n <= 0) return false;
        in.insert(in.end(), buffer, buffer + n / 4);
    }
    return true;
}

bool PacedSession::answer(std::uint32_t object, std::uint32_t opcode, const std::uint32_t* a) {
    const std::string is = object == 1 ? "wl_display" : objects[object];
    if (is == "wl_display" && opcode == 0) {  // sync
        if (!send(message(a[0], 0, {{serial++}})) || !send(message(1, 1, {{a[0]}}))) return false;
    } else if (is == "wl_display" && opcode == 1) {  // the registry
        objects[a[0]] = "wl_registry";
        std::vector<std::pair<const char*, std::uint32_t>> globals = {
            {"wl_compositor", 4}, {"wl_shm", 1},    {"xdg_wm_base", 2},
            {"wl_seat", 5},       {"wl_output", 2}, {"xdg_activation_v1", 1}};
        if (how.cursor_shape) globals.push_back({"wp_cursor_shape_manager_v1", 1});
        std::uint32_t name = 1;
        for (const auto& [interface, version] : globals)
            if (!send(message(a[0], 0, {{name++}, string_argument(interface), {version}})))
                return false;
    } else if (is == "wl_registry" && opcode == 0) {
        return bind(a);
    } else if (is == "wl_compositor" && opcode == 0) {
        objects[a[0]] = "wl_surface";
    } else if (is == "xdg_wm_base" && opcode == 2) {
        objects[a[0]] = "xdg_surface";
        surface_of_xdg[a[0]] = a[1];
    } else if (is == "xdg_surface" && opcode == 1) {
        objects[a[0]] = "xdg_toplevel";
        xdg_surface_of_toplevel[a[0]] = object;
    } else if (is == "xdg_surface" && opcode == 4) {
        note("ack_configure " + std::to_string(a[0]));
    } else if (is == "wl_surface" && opcode == 1) {
        if (a[0]) attached.insert(object);
    } else if (is == "wl_surface" && opcode == 3) {
        objects[a[0]] = "wl_callback";
        frames.emplace_back(a[0], object);
        note("frame");
    } else if (is == "wl_surface" && opcode == 6) {
        return commit(object);
    } else if (is == "wl_seat" && opcode == 0) {
        objects[a[0]] = "wl_pointer";
    } else if (is == "wl_pointer" && opcode == 0) {
        note("set_cursor " + std::to_string(a[0]));
    } else if (is == "wp_cursor_shape_manager_v1" && opcode == 1) {
        objects[a[0]] = "wp_cursor_shape_device_v1";
    } else if (is == "wp_cursor_shape_device_v1" && opcode == 1) {
        note("set_shape " + std::to_string(a[0]) + " " + std::to_string(a[1]));
    } else if (is == "xdg_activation_v1" && opcode == 1) {
        objects[a[0]] = "xdg_activation_token_v1";
    } else if (is == "xdg_activation_token_v1" && opcode == 3) {  // commit
        if (!send(message(object, 0, {string_argument("granted")}))) return false;
    } else if (is == "xdg_activation_v1" && opcode == 2) {
        std::size_t taken = 0;
        const std::string token = string_at(a, taken);
        note("activate " + token + " " + (painted_commits > 0 ? "after" : "before") +
             " the first painted commit");
    } else if (is == "wl_shm" && opcode == 0) {
        objects[a[0]] = "wl_shm_pool";
    } else if (is == "wl_shm_pool" && opcode == 0) {
        objects[a[0]] = "wl_buffer";
        buffer_width = int(a[2]);
        buffer_height = int(a[3]);
    } else if (is == "xdg_toplevel" && opcode == 6) {
        note("resize " + std::to_string(a[2]));
    }
    return true;
}

bool PacedSession::bind(const std::uint32_t* a) {
    std::size_t taken = 0;
    const std::string interface = string_at(a + 1, taken);
    const std::uint32_t id = a[1 + taken + 1];
    objects[id] = interface;
    if (interface == "wl_seat" && !send(message(id, 0, {{1}}))) return false;  // a pointer
    if (interface == "wl_output") {
        output = id;
        if (!send(message(id, 1, {{1}, {1280}, {1024}, {60000}})) || !scale(how.scale))
            return false;
    }
    return true;
}

bool PacedSession::commit(std::uint32_t object) {
    std::uint32_t toplevel = 0;
    for (const auto& [t, x] : xdg_surface_of_toplevel)
        if (surface_of_xdg[x] == object) toplevel = t;
    if (toplevel && !configured.count(object)) {
        configured.insert(object);
        const std::uint32_t x = xdg_surface_of_toplevel[toplevel];
        if (!send(message(toplevel, 0, {{0}, {0}, {0}})) || !send(message(x, 0, {{serial++}})))
            return false;
    } else if (toplevel && attached.erase(object)) {
        note("painted commit");
        if (++painted_commits == 1) {
            if (!enter_pointer(object)) return false;
            if (how.hold_frames) {
                phase = Phase::Held;
                phase_at = now();
            }
        }
    }
    if (!how.hold_frames || phase == Phase::Released)
        if (!release_frames()) return false;
    return true;
}

// At the first painted commit: the pointer enters the frame where `how`
// says, and presses there if it says so.
bool PacedSession::enter_pointer(std::uint32_t surface) {
    const std::uint32_t enter = serial++;
    note("enter " + std::to_string(enter));
    const int scale = int(how.scale);
    const int x = how.x + (how.x_from_right ? (buffer_width << 8) / scale : 0);
    const int y = how.y + (how.y_from_bottom ? (buffer_height << 8) / scale : 0);
    for (const auto& [id, interface] : objects) {
        if (interface != "wl_pointer") continue;
        if (!send(message(id, 0, {{enter}, {surface}, {std::uint32_t(x)}, {std::uint32_t(y)}})) ||
            !send(message(id, 5, {})))
            return false;
        if (how.press && (!send(message(id, 3, {{serial++}, {1}, {BTN_LEFT}, {1}})) ||
                          !send(message(id, 5, {}))))
            return false;
    }
    return true;
}

void serve_paced(int client, const PacedServe& how) {
    FILE* log = std::fopen(how.log.c_str(), "w");
    if (!log) return;
    PacedSession session(client, how, log);
    session.serve();
}

class PacedCompositor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorlin-paced-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_how.log = m_dir + "/requests";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::vector<std::string> requests() const {
        std::ifstream in(m_how.log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    template <class F>
    bool wait_for(F done, int timeout_ms = 8000) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            if (done(requests())) return true;
            pause_ms(20);
        }
        return false;
    }
    static std::size_t find(const std::vector<std::string>& lines, const std::string& prefix,
                            std::size_t from = 0) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return i;
        return lines.size();
    }
    // The compositor serving as m_how says, and the application on it.
    void launch() {
        const PacedServe how = m_how;
        m_fake = std::make_unique<FakeCompositor>([how](int client) { serve_paced(client, how); });
        ASSERT_TRUE(m_fake->running());
        ASSERT_TRUE(m_app.launch(m_fake->runtime_dir(), FakeCompositor::socket_name(), "wayland"));
    }
    std::string m_dir;
    PacedServe m_how;
    std::unique_ptr<FakeCompositor> m_fake;
    App m_app;  // goes before the compositor
};

// Two repaints while the compositor holds back the last frame's done: nothing
// is committed until the done, and then what was painted goes out.
TEST_F(PacedCompositor, NoCommitBetweenAFrameRequestAndItsDone) {
    m_how.hold_frames = true;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) {
        const std::size_t released = find(lines, "released");
        return find(lines, "painted commit", released) < lines.size();
    })) << "nothing painted was committed after the done: "
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    const std::size_t first = find(lines, "painted commit");
    const std::size_t released = find(lines, "released");
    EXPECT_LT(find(lines, "frame"), first) << "the first painted commit asked for no frame";
    EXPECT_EQ(find(lines, "painted commit", first + 1), find(lines, "painted commit", released))
        << "committed while the frame's done was held: " << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

struct ShapeCase {
    const char* name;
    bool offered;
    const char* request;  // how the shape is set at the pointer's enter
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class PointerShape : public PacedCompositor, public ::testing::WithParamInterface<ShapeCase> {};

// Offered cursor-shape-v1, the arrow is named (1, default) with the enter's
// serial and no theme is drawn; otherwise the theme's image is set.
TEST_P(PointerShape, IsSetTheWayTheCompositorOffers) {
    m_how.cursor_shape = GetParam().offered;
    ASSERT_NO_FATAL_FAILURE(launch());
    std::string enter;
    ASSERT_TRUE(wait_for([&](const auto& lines) {
        const std::size_t at = find(lines, "enter ");
        if (at == lines.size()) return false;
        enter = lines[at].substr(6);
        return find(lines, "set_", at) < lines.size();
    })) << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    const std::string want = std::string(GetParam().request) + " " + enter;
    EXPECT_LT(find(lines, want), lines.size()) << ::testing::PrintToString(lines);
    if (GetParam().offered) {
        EXPECT_EQ(find(lines, want + " 1"), find(lines, want)) << "not the default arrow";
    }
    const char* other = GetParam().offered ? "set_cursor" : "set_shape";
    EXPECT_EQ(find(lines, other), lines.size()) << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerShape,
                         ::testing::Values(ShapeCase{"Offered", true, "set_shape"},
                                           ShapeCase{"NotOffered", false, "set_cursor"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The launcher's token activates the frame once it is mapped, and only then.
TEST_F(PacedCompositor, TheLaunchersTokenActivatesTheFrameWhenItFirstShows) {
    m_app.set_environment("XDG_ACTIVATION_TOKEN", "from-the-launcher");
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) { return find(lines, "activate ") < lines.size(); }))
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    EXPECT_EQ(lines[find(lines, "activate ")],
              "activate from-the-launcher after the first painted commit");
    EXPECT_EQ(find(lines, "activate ", find(lines, "activate ") + 1), lines.size())
        << "activated more than once: " << ::testing::PrintToString(lines);
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

struct EdgePress {
    const char* name;
    int x, y;             // in 1/256 pixel; negative: from the right or bottom edge
    std::uint32_t edges;  // xdg_toplevel's resize_edge asked for
};

class OurBorders : public PacedCompositor,
                   public ::testing::WithParamInterface<std::tuple<EdgePress, std::uint32_t>> {};

// A press on the borders we draw asks the compositor to resize from that
// edge or corner: the corners' first and last pixels, at either end of the
// pixel, at the output's scale 1 and 2.
TEST_P(OurBorders, APressAsksForTheResizeOfItsEdge) {
    const auto& [c, scale] = GetParam();
    m_how.x = c.x;
    m_how.y = c.y;
    m_how.x_from_right = c.x < 0;
    m_how.y_from_bottom = c.y < 0;
    m_how.press = true;
    m_how.scale = scale;
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(wait_for([](const auto& lines) { return find(lines, "resize ") < lines.size(); }))
        << ::testing::PrintToString(requests());
    const std::vector<std::string> lines = requests();
    EXPECT_EQ(lines[find(lines, "resize ")], "resize " + std::to_string(c.edges));
}

constexpr int last = -256, last_end = -1;  // the last pixel's start, and just before its end
const EdgePress edge_presses[] = {
    {"TopLeftFirstPixel", 0, 0, 5},
    {"TopLeftFirstPixelsEnd", 255, 255, 5},
    {"TopRightLastPixel", last, 0, 9},
    {"TopRightLastPixelsEnd", last_end, 255, 9},
    {"BottomLeftLastPixel", 0, last, 6},
    {"BottomLeftLastPixelsEnd", 255, last_end, 6},
    {"BottomRightLastPixel", last, last, 10},
    {"BottomRightLastPixelsEnd", last_end, last_end, 10},
    {"BottomEdgeLastRow", 300 << 8, last_end, 2},
    {"RightEdgeLastColumn", last_end, 300 << 8, 8},
};

INSTANTIATE_TEST_SUITE_P(Corners, OurBorders,
                         ::testing::Combine(::testing::ValuesIn(edge_presses),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "AtScale" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace wayland_test
