// `cmake --install` into a prefix of the test's own: the files a launcher, a
// software centre and man read, each checked by the desktop's own validator,
// and the launcher's icon against the one the running window hands the
// window manager.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_output.h"
#include "required.h"
#include "x_server.h"

// After GoogleTest, whose names Xlib's macros (None, Bool, Status) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

// The parts are joined as adjacent literals, so QUORLIN_APP_ID has to be a macro for a string
// literal.
constexpr const char* desktop_entry = "share/applications/" QUORLIN_APP_ID ".desktop";
constexpr const char* metainfo = "share/metainfo/" QUORLIN_APP_ID ".metainfo.xml";

using Outcome = test_support::CommandResult;

// Standard output and error together.
Outcome run(const std::string& command) {
    // In a pipe the redirection belongs to the last command, and the shell's status is that
    // command's too.
    return test_support::run_command(command + " 2>&1");
}

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// The install is made once per suite and shared by its tests, which therefore must not change the
// tree. InstalledOnX11 inherits the two suite functions, so it gets an install of its own, kept in
// the same static members after this suite's has been removed.
class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string made =
            (std::filesystem::temp_directory_path() / "quorlin-install-XXXXXX").string();
        char* dir = made.data();
        // mkdtemp writes the final name over the X's, so it needs the string's own buffer, and dir
        // stays valid only as long as made.
        if (!mkdtemp(dir)) return;
        s_prefix = dir;
        s_install = run(std::string("'") + QUORLIN_CMAKE + "' --install '" + QUORLIN_BUILD_DIR +
                        "' --prefix '" + s_prefix.string() + "'");
    }
    static void TearDownTestSuite() {
        if (!s_prefix.empty()) fs::remove_all(s_prefix);
    }
    // The outcome of the shared install is checked here, so that each test which depends on it
    // fails with the installer's own output.
    void SetUp() override {
        ASSERT_FALSE(s_prefix.empty()) << "no temporary prefix";
        ASSERT_EQ(s_install.status, 0) << s_install.output;
    }
    static fs::path path(const std::string& relative) { return s_prefix / relative; }

    static fs::path s_prefix;
    static Outcome s_install;
};

fs::path Installed::s_prefix;
Outcome Installed::s_install;

TEST_F(Installed, PutsDownExactlyTheFilesOfADesktopApplication) {
    std::vector<std::string> files;
    // Directories are left out, so only files are compared, and both lists are sorted because the
    // iterator promises no order.
    for (const auto& entry : fs::recursive_directory_iterator(s_prefix))
        if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), s_prefix).string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {
        "bin/quorlin-example",
        "share/applications/" QUORLIN_APP_ID ".desktop",
        "share/doc/quorlin-example/changelog.gz",
        "share/doc/quorlin-example/copyright",
        "share/icons/hicolor/scalable/apps/" QUORLIN_APP_ID ".svg",
        "share/man/man1/quorlin-example.1.gz",
        "share/metainfo/" QUORLIN_APP_ID ".metainfo.xml",
    };
    // 16 gives share/icons/hicolor/16x16/apps and the id's .png. The comparison is exact, so a
    // size or file added to the install rules needs its entry here as well.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        expected.push_back("share/icons/hicolor/" + std::to_string(size) + "x" +
                           std::to_string(size) + "/apps/" QUORLIN_APP_ID ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    // Users other than the one who installed it have to be able to run the program.
    EXPECT_TRUE((fs::status(path("bin/quorlin-example")).permissions() & fs::perms::others_exec) !=
                fs::perms::none);
}

TEST_F(Installed, DesktopEntryMetainfoAndManualPassTheirValidators) {
    REQUIRE_PROGRAMS("desktop-file-validate", "appstreamcli", "groff");
    const std::string desktop = path(desktop_entry);
    Outcome d = run("desktop-file-validate '" + desktop + "'");
    EXPECT_EQ(d.status, 0) << d.output;
    EXPECT_EQ(d.output, "") << "hints and warnings count too";

    // Pedantic too; the one note allowed is Debian 12's validator (AppStream
    // 0.16) not knowing <developer>, which 1.0 and Flathub ask for.
    // validate-tree reads the tree as a software centre does: the metainfo's
    // file name, id, launcher entry and icon have to agree.
    for (const std::string& command :
         {"appstreamcli validate --no-net --pedantic '" + path(metainfo).string() + "'",
          "appstreamcli validate-tree --no-net --pedantic '" + s_prefix.string() + "'"}) {
        // The status alone is not enough, because lesser notes can come with status 0; the loop
        // below judges each of them.
        Outcome a = run(command);
        EXPECT_EQ(a.status, 0) << command << "\n" << a.output;
        std::istringstream lines(a.output);
        for (std::string line; std::getline(lines, line);) {
            // Each note is a line of its own: a tag letter, a colon, its words.
            const std::size_t at = line.find_first_not_of(' ');
            // After the indentation a note needs at least three characters: a letter out of EWIP,
            // then a colon and a space. "I: some-tag" counts, while a summary line or a blank one
            // is passed over.
            if (at == std::string::npos || line.size() < at + 3 ||
                std::string_view("EWIP").find(line[at]) == std::string_view::npos ||
                line.compare(at + 1, 2, ": ") != 0)
                continue;
            EXPECT_NE(line.find("unknown-tag developer"), std::string::npos) << command << "\n"
                                                                             << a.output;
        }
    }

    // -ww: every warning groff has; any output at all is one.
    Outcome m = run("zcat '" + path("share/man/man1/quorlin-example.1.gz").string() +
                    "' | groff -ww -z -man");
    EXPECT_EQ(m.status, 0) << m.output;
    // -z suppresses the formatted page, so an empty output means there was no warning.
    EXPECT_EQ(m.output, "");
    // -P-cbou hands grotty the options that turn off colour codes, overstruck bold and
    // underlining. With them on, the letters of a heading could be broken up by control characters
    // and the search below would miss it.
    Outcome text = run("zcat '" + path("share/man/man1/quorlin-example.1.gz").string() +
                       "' | groff -man -Tutf8 -P-cbou");
    for (const char* needed : {"QUORLIN_BACKEND", "QUORLIN_SHOW_WINDOW", "EXIT STATUS", "FILES"})
        EXPECT_NE(text.output.find(needed), std::string::npos) << needed;
}

// The value of key in the [Desktop Entry] group.
std::string desktop_value(const fs::path& file, const std::string& key) {
    // The first matching line of the file wins, whatever group it is in. The equals sign is part
    // of the match, so Name does not find Name[de]= or a longer key, and a missing key or file
    // gives an empty string.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// A file that cannot be opened gives an empty string, which the comparisons in the tests then
// report.
std::string file_text(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the first <tag ...>text</tag> in xml, trimmed.
std::string element_text(const std::string& xml, const std::string& tag) {
    // The search leaves out the closing bracket so that an element with attributes is found too;
    // the text starts after the next >. Markup inside the element comes back as it stands, which
    // the check on provides relies on.
    std::size_t open = xml.find("<" + tag);
    if (open == std::string::npos) return {};
    std::size_t start = xml.find('>', open);
    // A search from npos finds nothing, so a tag that is never closed is caught by the one check
    // below.
    std::size_t end = xml.find("</" + tag + ">", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    std::string text = xml.substr(start + 1, end - start - 1);
    const char* space = " \n\t";
    text.erase(0, text.find_first_not_of(space));
    // On text that is all spaces the line above has already removed everything; find_last_not_of
    // then returns npos, and adding 1 wraps to 0, which is a valid place to erase from.
    text.erase(text.find_last_not_of(space) + 1);
    return text;
}

// Flathub's rules for an application id: three or more parts of letters,
// digits and underscores, none starting with a digit, no hyphen anywhere.
bool flathub_accepts(const std::string& id) {
    // Turning away the empty id here also makes back() at the end valid.
    if (id.empty() || id.size() > 255) return false;
    int parts = 0;
    std::istringstream in(id);
    // getline gives an empty part for two dots in a row but none after a trailing dot.
    // "org.example.Quorlin." thus counts as three good parts, and only the check on the last
    // character refuses it.
    for (std::string part; std::getline(in, part, '.'); ++parts) {
        // The cast is needed because isdigit and isalnum are undefined for a negative char, which
        // bytes above 0x7f can be.
        if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0]))) return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return parts >= 3 && id.back() != '.';
}

TEST(ApplicationId, FlathubRules) {
    // The first row is the application's own id; each refused one breaks a single rule, such as
    // too few parts, a hyphen, a leading digit or an empty part.
    const struct {
        const char* id;
        bool accepted;
    } cases[] = {
        {QUORLIN_APP_ID, true},  {"org.example.Quorlin", true},    {"org.example.quorlin_x", true},
        {"org.example", false},  {"org.example.quorlin-x", false}, {"org.example.2d", false},
        {"org..Quorlin", false}, {"org.example.Quorlin.", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(flathub_accepts(c.id), c.accepted) << c.id;
}

TEST_F(Installed, OneIdNamesTheEntryTheMetainfoAndTheIcons) {
    const std::string xml = file_text(path(metainfo));
    EXPECT_EQ(element_text(xml, "id"), QUORLIN_APP_ID);
    EXPECT_EQ(element_text(xml, "launchable"), QUORLIN_APP_ID ".desktop");
    EXPECT_EQ(desktop_value(path(desktop_entry), "Icon"), QUORLIN_APP_ID);
    EXPECT_TRUE(fs::exists(path("share/icons/hicolor/48x48/apps/" QUORLIN_APP_ID ".png")));
    EXPECT_EQ(element_text(xml, "provides"), "<binary>quorlin-example</binary>");
    // Software centres show the developer's name; Flathub wants it.
    const std::string developer = element_text(xml, "developer");
    EXPECT_NE(xml.find("<developer id=\""), std::string::npos) << xml;
    EXPECT_FALSE(element_text(developer, "name").empty()) << xml;
}

// The installed program on a server of the test's own, read back with Xlib.
class InstalledOnX11 : public Installed {
  protected:
    void SetUp() override {
        Installed::SetUp();
        // A fatal assertion or a skip in the base SetUp() returns only from there, so without this
        // check the server and the program would be started all the same.
        if (IsSkipped() || HasFatalFailure()) return;
        REQUIRE_PROGRAMS("Xvfb");
        std::string error;
        ASSERT_TRUE(m_server.start(error)) << error;
        m_pid = fork();
        if (m_pid == 0) {
            // Survives the exec, so the program is killed even if the test process dies before
            // TearDown().
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Set after the fork, so the test process keeps its own environment.
            setenv("DISPLAY", m_server.display_name().c_str(), 1);
            setenv("QUORLIN_BACKEND", "x11", 1);
            const std::string program = path("bin/quorlin-example");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl failed. _exit leaves out the exit handlers and buffered output
            // copied from the test process, which would otherwise run or be written twice.
            _exit(127);
        }
        m_display = XOpenDisplay(m_server.display_name().c_str());
        ASSERT_NE(m_display, nullptr);
        // Up to 200 tries 25 ms apart give the program about five seconds, and the loop ends as
        // soon as the window is there.
        for (int i = 0; i < 200 && m_window == 0; ++i) {
            m_window = find_frame();
            if (m_window == 0) pause_ms(25);
        }
        ASSERT_NE(m_window, 0u) << "the installed program showed no window";
    }
    // Runs even when SetUp() stopped half way, so each member is checked for having been set. The
    // connection is closed while the server still runs, because Xlib's default answer to a lost
    // server is to end the process.
    void TearDown() override {
        if (m_display) XCloseDisplay(m_display);
        // m_pid is -1 if SetUp() never reached the fork or the fork failed, and kill(-1, ...)
        // would signal every process this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_server.stop();
    }

    // The top-level window with the application icon (no window manager here).
    Window find_frame() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        const Atom icon = XInternAtom(m_display, "_NET_WM_ICON", False);
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // A length of 0 fetches no data but still reports the type, and after then holds the
            // property's full size; so an icon is recognised without copying it.
            if (XGetWindowProperty(m_display, children[i], icon, 0, 0, False, XA_CARDINAL, &type,
                                   &format, &n, &after, &data) == Success &&
                type == XA_CARDINAL && after > 0)
                found = children[i];
            // Xlib can hand back a buffer even when no items were read.
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return found;
    }

    x11_test::XServer m_server;
    pid_t m_pid = -1;
    Display* m_display = nullptr;
    Window m_window = 0;
};

TEST_F(InstalledOnX11, LauncherEntryNamesTheWindowsClass) {
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(m_display, m_window, &hint));
    // Copied before the two strings are freed, which XGetClassHint leaves to the caller.
    std::string res_class = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    // A desktop uses this key to match a running window to its launcher entry; if the two differ,
    // the window can show up apart from its launcher.
    EXPECT_EQ(desktop_value(path(desktop_entry), "StartupWMClass"), res_class);
    // The application reports itself up, so the launcher may wait for it.
    EXPECT_EQ(desktop_value(path(desktop_entry), "StartupNotify"), "true");
}

TEST_F(InstalledOnX11, The48PixelIconIsTheWindowsOwnPixelForPixel) {
    REQUIRE_PROGRAMS("convert");
    const Atom icon = XInternAtom(m_display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_display, m_window, icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                                 &format, &n, &after, &data),
              Success);
    // Format-32 data comes as longs, whatever their width.
    std::vector<unsigned long> longs(reinterpret_cast<unsigned long*>(data),
                                     reinterpret_cast<unsigned long*>(data) + n);
    XFree(data);
    std::vector<std::uint32_t> window_icon;
    std::vector<unsigned long> sizes;
    // Steps from icon to icon: two values for the size, then the pixels. Each size is noted, but
    // only the 48x48 pixels are kept, cut to the 32 bits that carry the colour.
    for (std::size_t i = 0; i + 2 <= longs.size();) {
        const unsigned long w = longs[i], h = longs[i + 1];
        ASSERT_LE(i + 2 + w * h, longs.size());
        sizes.push_back(w);
        if (w == 48 && h == 48)
            for (std::size_t k = 0; k < w * h; ++k)
                window_icon.push_back(static_cast<std::uint32_t>(longs[i + 2 + k]));
        i += 2 + w * h;
    }
    ASSERT_EQ(window_icon.size(), 48u * 48u) << "the window has no 48 px icon";
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 128ul), sizes.end()) << "nor one for Alt+Tab";

    const std::string png = path("share/icons/hicolor/48x48/apps/" QUORLIN_APP_ID ".png");
    Outcome identify = run("convert '" + png + "' -format '%w %h' info:");
    EXPECT_EQ(identify.output, "48 48");
    Outcome raw = run("convert '" + png + "' -depth 8 rgba:-");
    ASSERT_EQ(raw.status, 0) << raw.output;
    // Four bytes a pixel make 9216. run() mixes error output into the pixels, so a warning from
    // convert would show up here as a wrong length.
    ASSERT_EQ(raw.output.size(), 48u * 48u * 4u);
    int differing = 0;
    for (std::size_t k = 0; k < window_icon.size(); ++k) {
        auto byte = [&](std::size_t c) {
            // Through unsigned char first: where char is signed, 0xff would widen to 0xffffffff
            // and overwrite the other channels in the OR below.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(raw.output[k * 4 + c]));
        };
        // The file gives red, green, blue, alpha and the window has alpha on top: the bytes 12 34
        // 56 ff become 0xff123456.
        const std::uint32_t installed = byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2);
        // The counter moves only on a difference, so all of them are counted while just the first
        // five are printed. Pixel 100 is column 4 of row 2.
        if (installed != window_icon[k] && ++differing <= 5)
            ADD_FAILURE() << "pixel " << k % 48 << "," << k / 48 << ": installed " << std::hex
                          << installed << ", window " << window_icon[k];
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
