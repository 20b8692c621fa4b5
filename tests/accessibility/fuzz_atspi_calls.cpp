// libFuzzer target: method calls from a hostile peer on the accessibility
// bus. Path, interface, member, signature and arguments come from the fuzzer
// and go through the handlers the bridge hands every call to, over a frame
// with its menu bar on the headless display. Each call must be answered.
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "atspi_tree.h"
#include "display/headless/headless_backend.h"
#include "object_calls.h"
#include "window_system/display_connection.h"
#include "window_system/window_system.h"

// Inside the bridge's namespace, so the calls are the ones it loads.
namespace accessibility {

namespace {

namespace ui = window_system::ui;

struct World {
    sd_bus* bus = nullptr;
    std::vector<std::string> paths;
    CallContext context;
};

void collect(const ui::NodeId& id, std::vector<std::string>& paths) {
    paths.push_back(atspi::object_path(atspi::Ref::of(id)));
    if (std::optional<ui::Node> n = ui::describe(id))
        for (const ui::NodeId& child : n->children) collect(child, paths);
}

World* make_world() {
    if (!sdbus::load()) {
        std::fprintf(stderr, "fuzz_atspi_calls: libsystemd is not there\n");
        std::abort();
    }
    window_system::connect_display(std::make_unique<display::headless::HeadlessBackend>());
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "FuzzFrame";
    RegisterClassA(&wc);
    HWND frame =
        CreateWindowExA(0, "FuzzFrame", "Quorlin Example", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 1, "&New");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING | MF_GRAYED, 2, "Exit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Help");
    SetMenu(frame, bar);
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);

    auto* w = new World;
    w->context.application_name = "quorlin-example";
    w->context.toolkit_version = "0";
    w->context.unique_name = ":1.7";
    w->paths.push_back(std::string(atspi::root_path));
    for (const ui::NodeId& id : ui::top_levels()) collect(id, w->paths);
    // Messages need a bus that has started; this one never reaches a peer.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0 || sd_bus_new(&w->bus) < 0 ||
        sd_bus_set_fd(w->bus, fds[0], fds[0]) < 0 || sd_bus_start(w->bus) < 0) {
        std::fprintf(stderr, "fuzz_atspi_calls: no bus object\n");
        std::abort();
    }
    return w;
}

World& world() {
    static World* w = make_world();
    return *w;
}

// One call as text, a field a line: the path ("@N" for the N-th object the
// frame shows, "@0" the application), the interface, the member, the
// signature, then one line for each argument. Readable, so real calls seed
// the corpus as they are.
struct Lines {
    std::string_view rest;
    std::string_view next() {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return line;
    }
};

template <typename T>
T number(std::string_view text) {
    std::string s(text);
    if constexpr (std::is_same_v<T, double>) return std::strtod(s.c_str(), nullptr);
    return static_cast<T>(std::strtoll(s.c_str(), nullptr, 0));
}

// Appends one argument of a basic type or a variant of one; false when
// sd-bus refuses the value.
bool append_one(sd_bus_message* m, char type, Lines& in) {
    std::string_view text = in.next();
    switch (type) {
        case 'i': {
            auto v = number<std::int32_t>(text);
            return sd_bus_message_append_basic(m, 'i', &v) >= 0;
        }
        case 'u': {
            auto v = number<std::uint32_t>(text);
            return sd_bus_message_append_basic(m, 'u', &v) >= 0;
        }
        case 'n': {
            auto v = number<std::int16_t>(text);
            return sd_bus_message_append_basic(m, 'n', &v) >= 0;
        }
        case 'b': {
            int v = number<int>(text) != 0;
            return sd_bus_message_append_basic(m, 'b', &v) >= 0;
        }
        case 'd': {
            auto v = number<double>(text);
            return sd_bus_message_append_basic(m, 'd', &v) >= 0;
        }
        case 's': {
            std::string v(text);
            return sd_bus_message_append_basic(m, 's', v.c_str()) >= 0;
        }
        case 'v': {
            // "TYPE VALUE" on the line.
            if (text.size() < 2 ||
                std::string_view("iusnbd").find(text[0]) == std::string_view::npos)
                return false;
            const char sig[2] = {text[0], 0};
            Lines inner{text.substr(2)};
            return sd_bus_message_open_container(m, 'v', sig) >= 0 &&
                   append_one(m, text[0], inner) && sd_bus_message_close_container(m) >= 0;
        }
        default:
            return false;
    }
}

}  // namespace

int fuzz_call(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    Lines in{std::string_view(reinterpret_cast<const char*>(data), size)};
    std::string path(in.next());
    if (path.size() > 1 && path[0] == '@')
        path = w.paths[std::strtoul(path.c_str() + 1, nullptr, 10) % w.paths.size()];
    std::string interface(in.next());
    std::string member(in.next());
    std::string signature(in.next());

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(w.bus, &raw, nullptr, path.c_str(),
                                       interface.empty() ? nullptr : interface.c_str(),
                                       member.c_str()) < 0)
        return 0;  // sd-bus would never hand such a message in
    MessagePtr call(raw);
    for (char type : signature)
        if (!append_one(raw, type, in)) return 0;
    static std::uint64_t cookie = 0;
    if (sd_bus_message_seal(raw, ++cookie, 0) < 0) return 0;

    MessagePtr reply = answer_call(raw, w.context);
    // Only sd-bus's own interfaces go unanswered here.
    if (!reply && !interface.starts_with("org.freedesktop.DBus.")) {
        std::fprintf(stderr, "no answer to %s %s.%s(%s)\n", path.c_str(), interface.c_str(),
                     member.c_str(), signature.c_str());
        std::abort();
    }
    // Requests an action queued (a menu to open) go unserved: nothing loops.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_PAINT) DispatchMessageA(&msg);
    return 0;
}

}  // namespace accessibility

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return accessibility::fuzz_call(data, size);
}
