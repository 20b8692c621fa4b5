// The real quorlin-example following the desktop's font settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application_x11_test.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace x11_app_test {
namespace {

// The desktop's font settings: an XSETTINGS manager of the test's own
// (xsettingsd) and the resource database on the root window.

// xsettingsd on the test's server, with a configuration the test rewrites.
class SettingsManager {
  public:
    ~SettingsManager() { stop(); }

    bool start(const std::string& display, const std::string& settings, std::string& error) {
        std::string made =
            (std::filesystem::temp_directory_path() / "quorlin-xsettings-XXXXXX").string();
        char* dir = made.data();
        if (!mkdtemp(dir)) {
            error = "mkdtemp failed";
            return false;
        }
        m_dir = dir;
        write(settings);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("DISPLAY", display.c_str(), 1);
            const std::string config = m_dir + "/xsettingsd.conf";
            execlp("xsettingsd", "xsettingsd", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it owns the selection that clients look for.
        Display* d = XOpenDisplay(display.c_str());
        if (!d) {
            error = "cannot open " + display;
            return false;
        }
        Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
        bool owned = false;
        for (int i = 0; i < 200 && !(owned = XGetSelectionOwner(d, selection) != None); ++i)
            pause_ms(25);
        XCloseDisplay(d);
        if (!owned) error = "xsettingsd did not take the settings selection";
        return owned;
    }

    // New values, which xsettingsd reads again on SIGHUP.
    void change(const std::string& settings) {
        write(settings);
        if (m_pid > 0) kill(m_pid, SIGHUP);
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!m_dir.empty()) fs::remove_all(m_dir);
        m_dir.clear();
    }

    const std::string& dir() const { return m_dir; }

  private:
    void write(const std::string& settings) {
        std::ofstream(m_dir + "/xsettingsd.conf.new") << settings;
        fs::rename(m_dir + "/xsettingsd.conf.new", m_dir + "/xsettingsd.conf");
    }

    pid_t m_pid = -1;
    std::string m_dir;
};

// Puts a resource database on the root window, as xrdb does.
void set_resources(const std::string& display, const std::string& resources) {
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XCloseDisplay(d);
}

// The menu bar as it shows: the rows above the client edge, where the face
// colour is the ground, and the colours and places of everything else there.
struct MenuBarStrip {
    int width = 0;
    int height = 0;  // rows down to the first one that is mostly not the face colour
    std::set<std::uint32_t> colours;
    std::vector<int> ink;  // y * width + x of each pixel that is not the face colour
    int ink_height = 0;    // from the highest to the lowest row with ink
};

constexpr std::uint32_t face = 0xF0F0F0, black = 0x000000;

MenuBarStrip menu_bar_strip(AppSession& app, const std::string& id) {
    // The top of the window holds the menu bar at any size these tests set.
    std::istringstream lines(app.tool("import -window " + id + " -crop 100000x120+0+0 txt:-"));
    int w = 0, h = 0, depth_max = 255;
    std::vector<std::uint32_t> pixels;
    for (std::string line; std::getline(lines, line);) {
        if (std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d,%d", &w, &h,
                        &depth_max) == 3) {
            pixels.assign(static_cast<std::size_t>(w) * h, 0);
            continue;
        }
        int x, y, r, g, b;
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
        if (x < 0 || y < 0 || x >= w || y >= h || depth_max <= 0) continue;
        auto eight = [&](int v) { return static_cast<std::uint32_t>(v * 255 / depth_max); };
        pixels[static_cast<std::size_t>(y) * w + x] = eight(r) << 16 | eight(g) << 8 | eight(b);
    }
    MenuBarStrip strip;
    strip.width = w;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * w;
        if (std::count(row, row + w, face) < w / 2) break;
        strip.height = y + 1;
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            strip.colours.insert(p);
            if (p == face) continue;
            strip.ink.push_back(y * w + x);
            if (top < 0) top = y;
            bottom = y;
        }
    strip.ink_height = top < 0 ? 0 : bottom - top + 1;
    return strip;
}

class DesktopSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_TOOLS();
        REQUIRE_PROGRAMS("xsettingsd");
        std::string error;
        ASSERT_TRUE(m_app.server().start(error)) << error;
        ASSERT_TRUE(m_app.server().start_window_manager(error)) << error;
    }
    const std::string& display() { return m_app.server().display_name(); }

    void launch() {
        std::string error;
        ASSERT_TRUE(m_app.launch(display(), error)) << error;
        auto frame = m_app.wait_window(title_property);
        ASSERT_TRUE(frame) << "no window titled Quorlin Example";
        m_frame = *frame;
    }

    // The strip once it has text and holds what until says.
    template <typename Until>
    MenuBarStrip strip_when(Until until) {
        MenuBarStrip strip;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            strip = menu_bar_strip(m_app, m_frame);
            if (!strip.ink.empty() && until(strip)) break;
            pause_ms(50);
        } while (std::chrono::steady_clock::now() < deadline);
        return strip;
    }
    MenuBarStrip strip() {
        return strip_when([](const MenuBarStrip&) { return true; });
    }

    void TearDown() override {
        if (!m_fontconfig_dir.empty()) fs::remove_all(m_fontconfig_dir);
    }

    AppSession m_app;
    SettingsManager m_manager;
    std::string m_frame;
    std::string m_fontconfig_dir;
};

TEST_F(DesktopSettings, TheManagersFontFamilyAndSizeRelayTheMenuBarWhileRunning) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const MenuBarStrip before = strip();
    ASSERT_FALSE(before.ink.empty()) << "the menu bar shows no text";

    std::string error;
    ASSERT_TRUE(m_manager.start(display(), "Gtk/FontName \"DejaVu Serif 16\"\n", error)) << error;
    const MenuBarStrip serif =
        strip_when([&](const MenuBarStrip& s) { return s.height > before.height; });
    EXPECT_GT(serif.height, before.height) << "the menu bar is as tall as before";
    EXPECT_GT(serif.ink_height, before.ink_height) << "the text is no taller";
    EXPECT_NE(serif.ink, before.ink);
    m_app.screenshot("menu-bar-serif-16");

    // A new value from the same manager, then the manager gone: the default again.
    m_manager.change("Gtk/FontName \"DejaVu Sans 12\"\n");
    const MenuBarStrip sans =
        strip_when([&](const MenuBarStrip& s) { return s.height != serif.height; });
    EXPECT_LT(sans.height, serif.height);
    EXPECT_GT(sans.height, before.height);
    m_manager.stop();
    const MenuBarStrip after =
        strip_when([&](const MenuBarStrip& s) { return s.height == before.height; });
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.ink, before.ink) << "without a manager the font is the default again";
    EXPECT_FALSE(m_app.wait_exit(0)) << m_app.errors();
}

TEST_F(DesktopSettings, AManagerRunningAtStartIsReadAtStart) {
    std::string error;
    ASSERT_TRUE(m_manager.start(display(), "Gtk/FontName \"DejaVu Serif 16\"\n", error)) << error;
    ASSERT_NO_FATAL_FAILURE(launch());
    const MenuBarStrip serif = strip();
    m_manager.stop();
    const MenuBarStrip plain =
        strip_when([&](const MenuBarStrip& s) { return s.height != serif.height; });
    EXPECT_GT(serif.height, plain.height);
    EXPECT_GT(serif.ink_height, plain.ink_height);
}

struct AntialiasCase {
    const char* name;
    enum { Manager, Resource } source;
    bool at_start;
    bool fontconfig_forces_antialias = false;
};

void PrintTo(const AntialiasCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopAntialias : public DesktopSettings,
                         public ::testing::WithParamInterface<AntialiasCase> {};

TEST_P(DesktopAntialias, OffMakesTheMenuBarTextTwoColours) {
    const AntialiasCase& c = GetParam();
    auto turn_off = [&] {
        std::string error;
        if (c.source == AntialiasCase::Resource) {
            set_resources(display(), "Xft.antialias:\t0\n");
        } else {
            ASSERT_TRUE(m_manager.start(display(), "Xft/Antialias 0\n", error)) << error;
        }
    };
    if (c.fontconfig_forces_antialias) {
        // A rule fontconfig applies to the matched font itself, the last word
        // fontconfig has; the desktop's setting still comes after it.
        std::string made =
            (std::filesystem::temp_directory_path() / "quorlin-fontconfig-XXXXXX").string();
        char* dir = made.data();
        ASSERT_TRUE(mkdtemp(dir));
        m_fontconfig_dir = dir;
        std::ofstream(m_fontconfig_dir + "/fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n"
               "<fontconfig>\n  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
               "  <match target=\"font\">\n    <edit name=\"antialias\" mode=\"assign\">"
               "<bool>true</bool></edit>\n  </match>\n</fontconfig>\n";
        m_app.set_environment("FONTCONFIG_FILE", m_fontconfig_dir + "/fonts.conf");
    }
    if (c.at_start) {
        ASSERT_NO_FATAL_FAILURE(turn_off());
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    if (!c.at_start) {
        const MenuBarStrip smooth = strip();
        EXPECT_GT(smooth.colours.size(), 2u) << "antialiased text has shades between";
        ASSERT_NO_FATAL_FAILURE(turn_off());
    }
    const MenuBarStrip sharp =
        strip_when([](const MenuBarStrip& s) { return s.colours.size() == 2; });
    EXPECT_EQ(sharp.colours, (std::set<std::uint32_t>{face, black}));
    m_app.screenshot(std::string("antialias-off-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    X11, DesktopAntialias,
    ::testing::Values(AntialiasCase{"ManagerAtStart", AntialiasCase::Manager, true},
                      AntialiasCase{"ManagerWhileRunning", AntialiasCase::Manager, false},
                      AntialiasCase{"ResourceAtStart", AntialiasCase::Resource, true},
                      AntialiasCase{"ResourceWhileRunning", AntialiasCase::Resource, false},
                      AntialiasCase{"ResourceOverFontconfigsRule", AntialiasCase::Resource, true,
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace x11_app_test
