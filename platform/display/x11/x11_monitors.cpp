#include "x11_monitors.h"

#include <algorithm>
#include <climits>

#include "x11_calls.h"

namespace display::x11 {

std::vector<Monitor> combine_monitors(const std::vector<ReportedMonitor>& reported, Size screen,
                                      const std::optional<Rect>& work_area) {
    const Rect whole = Rect::from_size({0, 0}, screen);
    std::vector<Monitor> out;
    for (const ReportedMonitor& r : reported) {
        Rect rect = r.rect.intersect(whole);
        if (!rect.empty()) out.push_back({rect, rect, r.primary});
    }
    if (out.empty()) out.push_back({whole, whole, true});
    // The server may name none primary, or (from a careless client) several.
    auto primary = std::find_if(out.begin(), out.end(), [](const Monitor& m) { return m.primary; });
    if (primary == out.end()) primary = out.begin();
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
    const long desktops = static_cast<long>(values.size() / 4);
    if (desktops == 0) return std::nullopt;
    if (desktop < 0 || desktop >= desktops) desktop = 0;
    // CARDINALs, read into longs; anything past the X coordinate range is nonsense.
    auto in_range = [](long v) { return v >= 0 && v <= SHRT_MAX; };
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

std::vector<ReportedMonitor> read_randr_monitors(Display* display, Window root) {
    std::vector<ReportedMonitor> out;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    if (!info) return out;
    for (int i = 0; i < count; ++i)
        out.push_back({Rect::from_size({info[i].x, info[i].y}, {info[i].width, info[i].height}),
                       info[i].primary != 0});
    XRRFreeMonitors(info);
    return out;
}

std::vector<long> read_cardinals(Display* display, Window root, Atom property) {
    std::vector<long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // 64 desktops' worth; a longer list is cut, never a reason to fail.
    if (XGetWindowProperty(display, root, property, 0, 256, False, XA_CARDINAL, &actual, &format,
                           &count, &after, &data) == Success &&
        actual == XA_CARDINAL && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return out;
}

}  // namespace display::x11
