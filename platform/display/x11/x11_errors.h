#pragma once

#include "x11_xlib.h"

namespace display::x11 {

// Protocol errors are printed on standard error and the run goes on. Global
// in Xlib, so set once for every connection.
void install_error_handlers();

// While one lives, the errors of one code that its requests cause are known
// to come and are not printed: freeing what the server may have freed already.
class ExpectedErrors {
  public:
    ExpectedErrors(Display* display, int error_code);
    ~ExpectedErrors();
    ExpectedErrors(const ExpectedErrors&) = delete;
    ExpectedErrors& operator=(const ExpectedErrors&) = delete;

  private:
    Display* m_display;
    int m_code;
    unsigned long m_first;
};

// The error code of RenderBadPicture on this display, -1 without RENDER.
// No round trip once Xft has opened a font on the display.
int render_bad_picture(Display* display);

// Calls lost(display, data) when the connection to display breaks, instead of letting
// Xlib end the process. Where this Xlib cannot survive a broken connection,
// the process ends with one line on standard error and status 1.
void watch_connection(Display* display, void (*lost)(Display*, void* data), void* data);
// Once a watched connection is closed.
void forget_connection(Display* display);

// A connection that breaks before it is watched, inside XOpenDisplay, ends
// the process with one line naming the display and status 1: Xlib cannot be
// left from there.

}  // namespace display::x11
