#include "x11_monitors.h"

#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "x11_calls.h"

namespace display::x11 {

std::vector<Monitor> combine_monitors(const std::vector<ReportedMonitor>& reported, Size screen,
                                      const std::optional<Rect>& work_area) {
    const Rect whole = Rect::from_size({0, 0}, screen);
    std::vector<Monitor> out;
    for (const ReportedMonitor& r : reported) {
        Rect rect = r.rect.intersect(whole);
        // The second rect is the work area, which stays the whole monitor unless a non-empty
        // overlap replaces it below.
        if (!rect.empty()) out.push_back({rect, rect, r.primary});
    }
    if (out.empty()) out.push_back({whole, whole, true});
    // The server may name none primary, or (from a careless client) several.
    auto primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
    // The fallback above guarantees at least one entry, so begin() can be dereferenced.
    if (primary == out.end()) primary = out.begin();
    // Rewrites each flag, so the first primary found wins and later ones are cleared.
    for (auto it = out.begin(); it != out.end(); ++it) it->primary = it == primary;
    if (work_area) {
        for (Monitor& m : out) {
            Rect part = m.rect.intersect(*work_area);
            if (!part.empty()) m.work_area = part;
        }
    }
    return out;
}

std::optional<Rect> work_area_of(const std::vector<long>& values, long desktop) {
    // Integer division ignores an incomplete last group: 7 values count as one desktop.
    const long desktops = static_cast<long>(values.size() / 4);
    if (desktops == 0) return std::nullopt;
    if (desktop < 0 || desktop >= desktops) desktop = 0;
    // CARDINALs, read into longs; anything past the X coordinate range is nonsense.
    auto in_range = [](long v) { return v >= 0 && v <= SHRT_MAX; };
    // Desktop 1 starts at index 4. The range check comes before the casts, so no long is cut down
    // to int.
    const long* v = values.data() + desktop * 4;
    if (!std::all_of(v, v + 4, in_range)) return std::nullopt;
    Rect r = Rect::from_size({static_cast<int>(v[0]), static_cast<int>(v[1])},
                             {static_cast<int>(v[2]), static_cast<int>(v[3])});
    if (r.empty()) return std::nullopt;
    return r;
}

bool same_work_area_on_every_desktop(const std::vector<long>& values) {
    // A partial desktop at the end is never read.
    const std::size_t whole = values.size() / 4 * 4;
    for (std::size_t i = 4; i < whole; ++i)
        if (values[i] != values[i % 4]) return false;
    return true;
}

xcb_extension_t randr_extension = {"RANDR", 0};

namespace {

constexpr std::uint8_t rr_query_version = 0;
constexpr std::uint8_t rr_select_input = 4;
constexpr std::uint8_t rr_get_monitors = 42;
constexpr std::size_t reply_header = 32;

// A RandR request of three words: its header, which xcb fills in, and two
// of data. Checked, its reply or error waits for xcb_wait_for_reply;
// unchecked, an error goes to Xlib's handler.
unsigned ask_randr(xcb_connection_t* c, std::uint8_t minor, std::uint32_t first,
                   std::uint32_t second, int flags = XCB_REQUEST_CHECKED) {
    std::uint32_t words[3] = {0, first, second};
    iovec parts[3];  // xcb's own two, then the request
    parts[2].iov_base = words;
    parts[2].iov_len = sizeof words;
    xcb_protocol_request_t request{1, &randr_extension, minor, 0};
    return xcb_send_request(c, flags, parts + 2, &request);
}

// The whole reply, in its bytes; empty for an error.
std::vector<unsigned char> reply_of(xcb_connection_t* c, unsigned request) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = static_cast<unsigned char*>(xcb_wait_for_reply(c, request, &error));
    std::free(error);
    std::vector<unsigned char> out;
    if (reply) {
        std::uint32_t length = 0;
        std::memcpy(&length, reply + 4, 4);
        out.assign(reply, reply + reply_header + std::size_t{length} * 4);
        std::free(reply);
    }
    return out;
}

std::vector<long> cardinals_of(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    std::vector<long> out;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return out;
    if (reply->type == XA_CARDINAL && reply->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

template <typename T>
T read_at(const unsigned char* bytes) {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

template <int code>
Bool convert_randr_event(Display* display, XEvent* re, _xEvent* wire) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(wire);
    const std::optional<RandrEvent> e = parse_randr_event(bytes, code);
    if (!e) return False;
    re->xany.type = bytes[0] & 0x7f;
    re->xany.serial = LastKnownRequestProcessed(display);
    re->xany.send_event = (bytes[0] & 0x80) != 0;
    re->xany.display = display;
    re->xany.window = e->window;
    std::memcpy(reinterpret_cast<unsigned char*>(re) + sizeof(XAnyEvent), &*e, sizeof *e);
    return True;
}
static_assert(sizeof(XAnyEvent) + sizeof(RandrEvent) <= sizeof(XEvent));

}  // namespace

std::optional<RandrEvent> parse_randr_event(const unsigned char* wire, int code) {
    RandrEvent e;
    if (code == rr_screen_change_notify) {
        // Rotation, sequence, two times, the root, the window asked on, the
        // size's index, subpixel order, then the size in pixels and in mm,
        // turned with the screen.
        e.window = read_at<std::uint32_t>(wire + 16);
        e.screen = true;
        e.size = {read_at<std::uint16_t>(wire + 24), read_at<std::uint16_t>(wire + 26)};
        e.size_mm = {read_at<std::uint16_t>(wire + 28), read_at<std::uint16_t>(wire + 30)};
        constexpr unsigned rotate_90 = 2, rotate_270 = 8;
        if (wire[1] & (rotate_90 | rotate_270)) {
            std::swap(e.size.width, e.size.height);
            std::swap(e.size_mm.width, e.size_mm.height);
        }
        return e;
    }
    if (code != rr_notify) return std::nullopt;
    // The window follows the time for a CRTC, the time and the configuration's
    // time for an output; the other kinds are never asked for.
    constexpr unsigned crtc_change = 0, output_change = 1;
    if (wire[1] == crtc_change)
        e.window = read_at<std::uint32_t>(wire + 8);
    else if (wire[1] == output_change)
        e.window = read_at<std::uint32_t>(wire + 12);
    else
        return std::nullopt;
    return e;
}

void watch_randr_events(Display* display, xcb_connection_t* c, Window root, int first_event) {
    XESetWireToEvent(display, first_event + rr_screen_change_notify,
                     convert_randr_event<rr_screen_change_notify>);
    XESetWireToEvent(display, first_event + rr_notify, convert_randr_event<rr_notify>);
    constexpr std::uint16_t screen_change = 1, crtc_change = 2, output_change = 4;
    const std::uint16_t mask[2] = {screen_change | crtc_change | output_change, 0};
    std::uint32_t enable = 0;  // 16 bits and a pad
    std::memcpy(&enable, mask, sizeof enable);
    ask_randr(c, rr_select_input, static_cast<std::uint32_t>(root), enable, 0);
}

RandrEvent randr_event_of(const XEvent& xe) {
    RandrEvent e;
    std::memcpy(&e, reinterpret_cast<const unsigned char*>(&xe) + sizeof(XAnyEvent), sizeof e);
    return e;
}

std::vector<ReportedMonitor> parse_randr_monitors(const unsigned char* reply, std::size_t size) {
    std::vector<ReportedMonitor> out;
    if (size < reply_header) return out;
    const std::uint32_t count = read_at<std::uint32_t>(reply + 12);
    // Each: name, primary, automatic, its outputs' count, x, y, width,
    // height, millimetres twice; then its outputs.
    constexpr std::size_t info_size = 24;
    std::size_t at = reply_header;
    for (std::uint32_t i = 0; i < count && at + info_size <= size; ++i) {
        const unsigned char* m = reply + at;
        out.push_back(
            {Rect::from_size({read_at<std::int16_t>(m + 8), read_at<std::int16_t>(m + 10)},
                             {read_at<std::uint16_t>(m + 12), read_at<std::uint16_t>(m + 14)}),
             m[4] != 0});
        at += info_size + std::size_t{read_at<std::uint16_t>(m + 6)} * 4;
    }
    return out;
}

MonitorQuestions::MonitorQuestions(xcb_connection_t* c, Window root,
                                   const xcb_query_extension_reply_t* randr, Atom work_area,
                                   Atom current_desktop)
    : m_c(c) {
    if (randr && randr->present) {
        m_version = ask_randr(c, rr_query_version, 1, 5);
        m_monitors = ask_randr(c, rr_get_monitors, static_cast<std::uint32_t>(root), 1);
    }
    // 64 desktops' worth; a longer list is cut, never a reason to fail.
    m_work_areas = xcb_get_property(c, 0, static_cast<xcb_window_t>(root),
                                    static_cast<xcb_atom_t>(work_area), XA_CARDINAL, 0, 256);
    // Asked whether or not the work areas differ between desktops: the
    // answer comes with theirs.
    m_current_desktop =
        xcb_get_property(c, 0, static_cast<xcb_window_t>(root),
                         static_cast<xcb_atom_t>(current_desktop), XA_CARDINAL, 0, 1);
}

MonitorQuestions::Answers MonitorQuestions::collect() {
    Answers a;
    if (m_version) {
        const std::vector<unsigned char> version = reply_of(m_c, m_version);
        // The reply's major and minor version, after its header's first 8 bytes.
        if (version.size() >= 16) {
            const std::uint32_t major = read_at<std::uint32_t>(version.data() + 8);
            const std::uint32_t minor = read_at<std::uint32_t>(version.data() + 12);
            a.randr_15 = major > 1 || (major == 1 && minor >= 5);
        }
        // Older servers refuse GetMonitors; the error comes back here.
        const std::vector<unsigned char> monitors = reply_of(m_c, m_monitors);
        if (a.randr_15) a.reported = parse_randr_monitors(monitors.data(), monitors.size());
    }
    a.work_areas = cardinals_of(m_c, m_work_areas);
    const std::vector<long> desktop = cardinals_of(m_c, m_current_desktop);
    if (!desktop.empty()) a.current_desktop = desktop[0];
    return a;
}

}  // namespace display::x11
