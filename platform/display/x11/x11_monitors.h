#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "display/popup_placement.h"
#include "x11_xlib.h"

namespace display::x11 {

// One monitor as the server names it.
struct ReportedMonitor {
    Rect rect;
    bool primary = false;
};

// The monitors to lay windows out on: those reported, cut to the screen (a
// monitor left empty is dropped), exactly one of them primary, and each with
// its part of the window manager's work area (where that leaves it nothing,
// the whole monitor). Without any, one monitor of the whole screen.
std::vector<Monitor> combine_monitors(const std::vector<ReportedMonitor>& reported, Size screen,
                                      const std::optional<Rect>& work_area);

// The current desktop's rectangle of a _NET_WORKAREA value (four numbers a
// desktop); nullopt where there is none or it is empty. A desktop past the
// end reads the first, as a pager's may be out of step with the list.
std::optional<Rect> work_area_of(const std::vector<long>& values, long desktop);

// Whether the current desktop's work area is the same whichever desktop is
// current (one desktop, or the same area on each), so the current desktop
// need not be asked for.
bool same_work_area_on_every_desktop(const std::vector<long>& values);

// RandR, as xcb names an extension; its requests are made here by hand.
extern xcb_extension_t randr_extension;

// The monitors of a RandR GetMonitors reply, whole as xcb hands it over;
// what a short reply leaves out is not there.
std::vector<ReportedMonitor> parse_randr_monitors(const unsigned char* reply, std::size_t size);

// RandR's events as the back end reads them. Xlib keeps no event it cannot
// convert, and Xrandr, which would, is two libraries more: they are converted
// here, into an XEvent of XAnyEvent's fields followed by a RandrEvent.
constexpr int rr_screen_change_notify = 0;  // event numbers from RandR's first
constexpr int rr_notify = 1;
struct RandrEvent {
    Window window = None;  // the window it was asked for on
    bool screen = false;   // a ScreenChangeNotify: the screen's new size follows
    Size size, size_mm;    // the root's, which the server gives turned with the screen
};
// A RandR event of number code as it comes off the wire (32 bytes); nullopt
// for one the back end never asks for.
std::optional<RandrEvent> parse_randr_event(const unsigned char* wire, int code);
// Converts RandR's events from first_event on, then asks for them on root:
// the screen's size and the CRTCs' and outputs' changes.
void watch_randr_events(Display* display, xcb_connection_t* c, Window root, int first_event);
// What the converter left in an event of RandR's.
RandrEvent randr_event_of(const XEvent& xe);

// What the monitors are made of, asked together so that the answers come in
// one round trip, which the caller may share with questions of its own
// asked before collect.
class MonitorQuestions {
  public:
    // RandR's questions where randr is its QueryExtension reply, and present.
    MonitorQuestions(xcb_connection_t* c, Window root, const xcb_query_extension_reply_t* randr,
                     Atom work_area, Atom current_desktop);
    struct Answers {
        bool randr_15 = false;  // the server has RandR 1.5: monitors and their events
        std::vector<ReportedMonitor> reported;
        std::vector<long> work_areas;
        long current_desktop = 0;
    };
    Answers collect();

  private:
    xcb_connection_t* m_c;
    unsigned m_version = 0, m_monitors = 0;  // 0: not asked
    xcb_get_property_cookie_t m_work_areas, m_current_desktop;
};

inline bool same_monitors(const std::vector<Monitor>& a, const std::vector<Monitor>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.rect == y.rect && x.work_area == y.work_area && x.primary == y.primary;
    });
}

}  // namespace display::x11
