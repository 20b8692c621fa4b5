// libFuzzer target: X events as the server, or any client through
// XSendEvent, could send them, read by the back end as it reads every event.
// An input is a run of 34-byte records: which window the event is for, which
// atoms it names, then the event's 32 bytes as they come off the wire. Xlib's
// own conversion makes the XEvent; it goes into the connection's queue, and
// next_event takes it from there, on a real Xvfb with the back end's windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "required.h"
#include "x11_backend_impl.h"
#include "x_server.h"

// After the back end's headers, which take Xlib's event macros away. Then the
// wire format and Xlib's procedures that read it; Xlibint.h defines min and
// max as macros.
// clang-format off
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>
// clang-format on
#undef min
#undef max

namespace {

using display::Event;
using display::EventKind;
using display::Rect;
using display::ShowState;
using display::SurfaceId;
using display::SurfaceParams;
using display::SurfaceRole;
using display::x11::X11Backend;

constexpr std::size_t record_size = 34;
constexpr std::size_t max_records = 128;
// Sizes the server itself reports are of real windows and screens; others'
// words may be anything 16 bits hold.
constexpr int max_server_size = 2048;

struct Made {
    SurfaceParams params;
    SurfaceId id = 0;
};

struct World {
    x11_test::XServer server;
    std::unique_ptr<X11Backend> backend;
    Display* display = nullptr;
    std::vector<Made> surfaces;
    std::vector<Atom> atoms;  // [0] unused: the wire's own value stays
    Atom manager = None;
    int randr_base = -1;
};

World* g_world = nullptr;

int quiet(Display*, XErrorEvent*) {
    return 0;  // events naming windows that are not there cause errors by the hundred
}

void show(World& w, Made& m) {
    m.id = w.backend->create_surface(m.params);
    if (m.id)
        w.backend->set_show_state(m.id, ShowState::Normal, m.params.role != SurfaceRole::Frame);
}

// Set when seeds are captured: every event the back end is about to read.
std::string* g_recording = nullptr;

void record(const World& w, const XEvent& xe);

void drain(World& w) {
    // As the loop does before it waits: once the windows show, RandR's
    // events are converted and asked for.
    w.backend->before_wait();
    w.backend->sync();
    if (g_recording) {
        XEventsQueued(w.display, QueuedAfterReading);
        XEvent xe;
        // A predicate that never matches walks the queue and takes nothing.
        XCheckIfEvent(
            w.display, &xe,
            [](Display*, XEvent* e, XPointer world) {
                record(*reinterpret_cast<const World*>(world), *e);
                return False;
            },
            reinterpret_cast<XPointer>(&w));
    }
    Event e;
    std::vector<SurfaceId> gone;
    for (int n = 0; n < 10'000 && w.backend->next_event(e); ++n)
        if (e.kind == EventKind::SurfaceGone) gone.push_back(e.surface);
    // A surface someone else destroyed is made again, so the next input has
    // every window to aim at.
    for (Made& m : w.surfaces)
        for (SurfaceId id : gone)
            if (m.id == id) {
                w.backend->destroy_surface(m.id);
                show(w, m);
            }
}

Window window_for(const World& w, std::uint8_t choice, Window wire) {
    switch (choice % 8) {
        case 0:
            return DefaultRootWindow(w.display);
        case 1:
        case 2:
        case 3:
        case 4: {
            const Made& m = w.surfaces[(choice % 8) - 1u];
            return m.id ? w.backend->window_of(m.id) : wire;
        }
        default:
            return wire;
    }
}

bool make_event(const World& w, const std::uint8_t* record, XEvent& xe) {
    xEvent wire;
    static_assert(sizeof wire == 32);
    std::memcpy(&wire, record + 2, sizeof wire);
    const int type = wire.u.u.type & 0x7f;
    const bool randr = w.randr_base >= 0 && (type == w.randr_base + RRScreenChangeNotify ||
                                             type == w.randr_base + RRNotify);
    if (!randr && (type < 2 || type >= GenericEvent)) return false;
    if (randr && type == w.randr_base + RRScreenChangeNotify) {
        // The back end's own conversion reads the size; it is clamped here,
        // on the wire, as the server would send it.
        auto* bytes = reinterpret_cast<unsigned char*>(&wire);
        for (std::size_t at : {24, 26}) {  // the width and height in pixels
            CARD16 v;
            std::memcpy(&v, bytes + at, sizeof v);
            v %= max_server_size + 1;
            std::memcpy(bytes + at, &v, sizeof v);
        }
    }
    // The sequence number Xlib expects next, or it would think replies lost.
    wire.u.u.sequenceNumber = static_cast<CARD16>(LastKnownRequestProcessed(w.display));
    auto convert = w.display->event_vec[type];
    std::memset(&xe, 0, sizeof xe);
    if (!convert || !convert(w.display, &xe, &wire)) return false;

    const Window window = window_for(w, record[0], xe.xany.window);
    xe.xany.window = window;
    switch (xe.type) {  // the structure events name their window twice
        case ConfigureNotify:
            xe.xconfigure.window = window;
            if (!xe.xany.send_event) {
                xe.xconfigure.width %= max_server_size + 1;
                xe.xconfigure.height %= max_server_size + 1;
            }
            break;
        case MapNotify:
            xe.xmap.window = window;
            break;
        case UnmapNotify:
            xe.xunmap.window = window;
            break;
        case DestroyNotify:
            xe.xdestroywindow.window = window;
            break;
        case ReparentNotify:
            xe.xreparent.window = window;
            break;
        default:
            break;
    }
    const std::size_t named = record[1] >> 4, first = record[1] & 0xf;
    if (named && named < w.atoms.size()) {
        if (xe.type == PropertyNotify) xe.xproperty.atom = w.atoms[named];
        if (xe.type == ClientMessage) xe.xclient.message_type = w.atoms[named];
    }
    if (first && first < w.atoms.size() && xe.type == ClientMessage) {
        xe.xclient.data.l[0] = static_cast<long>(w.atoms[first]);
        // A new settings manager names its selection second.
        if (xe.xclient.message_type == w.manager) xe.xclient.data.l[1] = xe.xclient.data.l[0];
    }
    return true;
}

// Seeds: the events a real session sends, under openbox, driven as a person
// would with XTEST and as the desktop would with its requests; one file for
// each scenario. QUORLIN_FUZZ_CAPTURE=DIR fuzz_x11_events writes them.
// The back end converts RandR's events one way only: their wire is made
// again from what it keeps, a CRTC's change for any RRNotify.
void randr_wire(const XEvent& xe, bool screen_change, xEvent& wire) {
    const display::x11::RandrEvent rr = display::x11::randr_event_of(xe);
    auto* bytes = reinterpret_cast<unsigned char*>(&wire);
    auto put = [&](std::size_t at, auto v) { std::memcpy(bytes + at, &v, sizeof v); };
    bytes[0] = static_cast<unsigned char>(xe.type | (xe.xany.send_event ? 0x80 : 0));
    if (screen_change) {
        bytes[1] = RR_Rotate_0;
        put(12, static_cast<CARD32>(DefaultRootWindow(xe.xany.display)));
        put(16, static_cast<CARD32>(rr.window));
        put(24, static_cast<CARD16>(rr.size.width));
        put(26, static_cast<CARD16>(rr.size.height));
        put(28, static_cast<CARD16>(rr.size_mm.width));
        put(30, static_cast<CARD16>(rr.size_mm.height));
    } else {
        bytes[1] = RRNotify_CrtcChange;
        put(8, static_cast<CARD32>(rr.window));
    }
}

void record(const World& w, const XEvent& xe) {
    xEvent wire{};
    if (w.randr_base >= 0 &&
        (xe.type == w.randr_base + RRScreenChangeNotify || xe.type == w.randr_base + RRNotify)) {
        randr_wire(xe, xe.type == w.randr_base + RRScreenChangeNotify, wire);
    } else {
        auto convert = w.display->wire_vec[xe.type & 0x7f];
        if (!convert) convert = _XEventToWire;  // the core events', as XSendEvent finds it
        XEvent copy = xe;
        if (!convert || !convert(w.display, &copy, &wire)) return;
    }
    std::uint8_t choice = 5;  // the wire's own window
    if (xe.xany.window == DefaultRootWindow(w.display)) choice = 0;
    for (std::size_t i = 0; i < w.surfaces.size(); ++i)
        if (w.surfaces[i].id && xe.xany.window == w.backend->window_of(w.surfaces[i].id))
            choice = static_cast<std::uint8_t>(i + 1);
    auto index = [&](Atom a) -> std::uint8_t {
        for (std::size_t i = 1; i < w.atoms.size(); ++i)
            if (w.atoms[i] == a) return static_cast<std::uint8_t>(i);
        return 0;
    };
    std::uint8_t atoms = 0;
    if (xe.type == PropertyNotify) atoms = static_cast<std::uint8_t>(index(xe.xproperty.atom) << 4);
    if (xe.type == ClientMessage)
        atoms = static_cast<std::uint8_t>(index(xe.xclient.message_type) << 4 |
                                          index(static_cast<Atom>(xe.xclient.data.l[0])));
    g_recording->push_back(static_cast<char>(choice));
    g_recording->push_back(static_cast<char>(atoms));
    g_recording->append(reinterpret_cast<const char*>(&wire), sizeof wire);
}

void settle(World& w, int rounds = 8) {
    for (int i = 0; i < rounds; ++i) {
        drain(w);
        timespec t{0, 25'000'000};
        nanosleep(&t, nullptr);
    }
}

void write_seed(const std::string& path, const std::string& seed) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(seed.data(), 1, seed.size(), f);
        std::fclose(f);
    }
    std::printf("%s: %zu events\n", path.c_str(), seed.size() / record_size);
}

// The scenarios' own client of the server.
struct Person {
    Display* display;
    Window root;

    void key(KeySym sym, bool press) const {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), press, CurrentTime);
        XSync(display, False);
    }
    void client_message(Window window, const char* type, long l0, long l1, long l2) const {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(display, False);
    }
};

void type_keys(const Person& person) {
    for (KeySym k : {XK_a, XK_Shift_L, XK_b, XK_Alt_L, XK_F4, XK_F10, XK_Escape}) {
        person.key(k, true);
        if (k != XK_Shift_L && k != XK_Alt_L) person.key(k, false);
    }
    person.key(XK_Alt_L, false);
    person.key(XK_Shift_L, false);
}

void hold_a_key(World& w, const Person& person) {
    person.key(XK_Down, true);
    settle(w, 30);  // the server's own repeat
    person.key(XK_Down, false);
}

void move_and_click(const Person& person) {
    for (int x = 120; x < 400; x += 20) XTestFakeMotionEvent(person.display, 0, x, 150, 0);
    for (unsigned b : {1u, 3u, 4u, 5u, 2u}) {
        XTestFakeButtonEvent(person.display, b, True, 0);
        XTestFakeButtonEvent(person.display, b, False, 0);
    }
    XSync(person.display, False);
}

void maximise_minimise_restore_and_move(World& w, const Person& person, Window frame) {
    w.backend->set_show_state(w.surfaces[0].id, ShowState::Maximized, true);
    settle(w);
    w.backend->set_show_state(w.surfaces[0].id, ShowState::Minimized, false);
    settle(w);
    w.backend->set_show_state(w.surfaces[0].id, ShowState::Normal, true);
    settle(w);
    person.client_message(frame, "_NET_MOVERESIZE_WINDOW", (1 << 8) | (1 << 9) | 10, 40, 60);
}

void resize_the_screen_and_back(World& w, const Person& person) {
    XRRSetScreenSize(person.display, person.root, 1280, 1024, 338, 270);
    XSync(person.display, False);
    settle(w);
    XRRSetScreenSize(person.display, person.root, 1024, 768, 270, 203);
    XSync(person.display, False);
}

void set_the_resources(const Person& person) {
    const char db[] = "Xft.dpi:\t120\nXft.antialias:\t0\n";
    XChangeProperty(person.display, person.root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(db), sizeof db - 1);
    XSync(person.display, False);
}

void capture_seeds(World& w, const std::string& dir, std::string& start_up) {
    // Until openbox has framed, mapped and exposed everything.
    g_recording = &start_up;
    settle(w, 40);
    g_recording = nullptr;
    write_seed(dir + "/start-up", start_up);
    const Person person{XOpenDisplay(w.server.display_name().c_str()),
                        DefaultRootWindow(w.display)};
    const Window frame = w.backend->window_of(w.surfaces[0].id);
    struct Scenario {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Scenario> scenarios = {
        {"typing", [&] { type_keys(person); }},
        {"held-key", [&] { hold_a_key(w, person); }},
        {"pointer", [&] { move_and_click(person); }},
        {"window-manager", [&] { maximise_minimise_restore_and_move(w, person, frame); }},
        {"close", [&] { person.client_message(frame, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0); }},
        {"screen", [&] { resize_the_screen_and_back(w, person); }},
        {"resources", [&] { set_the_resources(person); }},
    };
    for (const Scenario& s : scenarios) {
        std::string seed;
        g_recording = &seed;
        s.run();
        settle(w);
        g_recording = nullptr;
        if (!seed.empty()) write_seed(dir + "/" + s.name, seed);
    }
    XCloseDisplay(person.display);
}

[[noreturn]] void fail(const std::string& error) {
    std::fprintf(stderr, "fuzz_x11_events: %s\n", error.c_str());
    std::exit(1);
}

void require_programs(bool capture) {
    const std::string missing = test_support::missing_programs(
        capture ? std::vector<std::string>{"Xvfb", "openbox"} : std::vector<std::string>{"Xvfb"});
    if (!missing.empty()) {
        // As a test would: skipped (77), or a failure under CI=true.
        std::fprintf(stderr, "fuzz_x11_events: needs %s (scripts/setup test installs it)\n",
                     missing.c_str());
        std::exit(test_support::in_ci() ? 1 : 77);
    }
}

// A server of its own, with openbox on it when seeds are captured, and the
// back end connected.
World* open_world(bool capture) {
    auto* w = new World;
    std::string error;
    if (!w->server.start(error)) fail(error);
    if (capture && !w->server.start_window_manager(error)) fail(error);
    setenv("DISPLAY", w->server.display_name().c_str(), 1);
    if (!display::x11::load_libraries(error)) fail(error);
    w->backend = X11Backend::open(error);
    if (!w->backend) fail(error);
    w->display = w->backend->display();
    XSetErrorHandler(quiet);
    return w;
}

void intern_atoms(World& w) {
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_NET_WM_PING",
                           "WM_STATE",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WORKAREA",
                           "_NET_CURRENT_DESKTOP",
                           "RESOURCE_MANAGER",
                           "_XSETTINGS_S0",
                           "_XSETTINGS_SETTINGS",
                           "MANAGER",
                           "UTF8_STRING"};
    w.atoms.push_back(None);
    for (const char* n : names) w.atoms.push_back(XInternAtom(w.display, n, False));
    w.manager = XInternAtom(w.display, "MANAGER", False);
}

void find_randr(World& w) {
    // Asked of Xlib, not Xrandr, which would put its own conversion of
    // RandR's events in place of the back end's.
    int opcode = 0, error_base = 0;
    if (!XQueryExtension(w.display, "RANDR", &opcode, &w.randr_base, &error_base))
        w.randr_base = -1;
}

// A frame with a box and two menus of it, shown.
void show_surfaces(World& w) {
    auto params = [](SurfaceRole role, Rect rect, SurfaceId owner, const char* title) {
        SurfaceParams p;
        p.role = role;
        p.rect = rect;
        p.owner = owner;
        p.title = title;
        return p;
    };
    w.surfaces.push_back({params(SurfaceRole::Frame, {100, 100, 520, 400}, 0, "Frame"), 0});
    show(w, w.surfaces[0]);
    const SurfaceId frame = w.surfaces[0].id;
    w.surfaces.push_back({params(SurfaceRole::Dialog, {200, 200, 440, 320}, frame, "Box"), 0});
    w.surfaces.push_back({params(SurfaceRole::DropDownMenu, {110, 140, 250, 260}, frame, ""), 0});
    w.surfaces.push_back({params(SurfaceRole::PopupMenu, {300, 150, 420, 230}, frame, ""), 0});
    for (std::size_t i = 1; i < w.surfaces.size(); ++i) show(w, w.surfaces[i]);
    drain(w);
    drain(w);  // the first paint's, then RandR's
}

}  // namespace

// fontconfig reads its configuration once and keeps it for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* capture = std::getenv("QUORLIN_FUZZ_CAPTURE");
    require_programs(capture != nullptr);
    World* w = open_world(capture != nullptr);
    intern_atoms(*w);
    find_randr(*w);
    std::string start_up;
    if (capture) g_recording = &start_up;
    show_surfaces(*w);
    g_recording = nullptr;
    if (capture) {
        capture_seeds(*w, capture, start_up);
        std::exit(0);
    }
    g_world = w;
    // Taken down before the leak check at exit, so that what it finds was lost.
    std::atexit([] {
        delete g_world;
        g_world = nullptr;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = *g_world;
    std::vector<XEvent> events;
    for (std::size_t at = 0; at + record_size <= size && events.size() < max_records;
         at += record_size) {
        XEvent xe;
        if (make_event(w, data + at, xe)) events.push_back(xe);
    }
    // Put back at the head one by one, so the last goes first.
    for (auto it = events.rbegin(); it != events.rend(); ++it) XPutBackEvent(w.display, &*it);
    drain(w);
    return 0;
}
