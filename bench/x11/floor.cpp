// The floor the X11 back end is measured against: the least raw Xlib and Xft
// can do for the same visible result. A titled window with a painted strip
// and a line of text, a popup on a right press, gone on a close request.
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Xft takes 16 bits per channel. Multiplying by 0x101 repeats the byte, so 0xF0 becomes 0xF0F0 and
// 0xFF reaches the full 0xFFFF. Alpha is fully opaque.
XftColor colour(Display* d, Visual* v, Colormap c, unsigned rgb) {
    XRenderColor value{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101),
                       static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101),
                       static_cast<unsigned short>((rgb & 0xFF) * 0x101), 0xFFFF};
    XftColor out{};
    XftColorAllocValue(d, v, c, &value, &out);
    return out;
}

void paint(Display* d, XftDraw* draw, XftFont* font, const XftColor& face, const XftColor& ink,
           int width, int height, const char* text) {
    XftDrawRect(draw, &face, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XftDrawStringUtf8(draw, &ink, font, 9, 3 + font->ascent, reinterpret_cast<const FcChar8*>(text),
                      static_cast<int>(std::strlen(text)));
    XFlush(d);
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "floor: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    Colormap cmap = DefaultColormap(d, screen);
    XftFont* font = XftFontOpenName(d, screen, "sans-serif:size=9");
    if (!font) return 1;
    XftColor face = colour(d, visual, cmap, 0xF0F0F0), ink = colour(d, visual, cmap, 0x000000);

    const int width = 768, height = 576;
    XSetWindowAttributes a{};
    a.background_pixel = face.pixel;
    a.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, width, height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(d, w, "Quorlin Floor");
    // Xlib reads format 32 properties as an array of long, whatever its size, so the pid has to be
    // a long. The X11 probe recognises both windows by this property.
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    // With this protocol registered, the window manager asks for a close by a ClientMessage, which
    // ends the loop below.
    XSetWMProtocols(d, w, &wm_delete, 1);
    XftDraw* draw = XftDrawCreate(d, w, visual, cmap);

    // The attributes are reused, background included. Override-redirect keeps the window manager
    // from placing or framing the popup.
    a.override_redirect = True;
    a.event_mask = ExposureMask;
    Window popup =
        XCreateWindow(d, RootWindow(d, screen), 0, 0, 120, 60, 1, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
    XChangeProperty(d, popup, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XftDraw* popup_draw = XftDrawCreate(d, popup, visual, cmap);
    // The popup already exists but stays unmapped, so a right press costs only a move and a map.
    XMapWindow(d, w);

    bool popup_open = false;
    for (bool running = true; running;) {
        // Xlib may already hold events it has read from the socket, which poll cannot see, so the
        // queue is emptied before waiting.
        while (running && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // A count of 0 marks the last of a run of exposures, so one repaint serves them all.
            if (e.type == Expose && e.xexpose.count == 0) {
                if (e.xexpose.window == w)
                    paint(d, draw, font, face, ink, width, 20, "File  Help");
                else
                    paint(d, popup_draw, font, face, ink, 120, 60, "New");
            } else if (e.type == ButtonPress && e.xbutton.button == Button3 && !popup_open) {
                // The popup is a child of the root window, hence root coordinates. Its text is
                // painted when its own Expose arrives.
                XMoveWindow(d, popup, e.xbutton.x_root, e.xbutton.y_root);
                XMapRaised(d, popup);
                popup_open = true;
            } else if (e.type == ButtonPress && popup_open) {
                XUnmapWindow(d, popup);
                popup_open = false;
            } else if (e.type == ClientMessage &&
                       static_cast<Atom>(e.xclient.data.l[0]) == wm_delete) {
                running = false;
            }
        }
        if (!running) break;
        // poll knows nothing of Xlib's output buffer, so pending requests such as the map are sent
        // first. The endless timeout uses no CPU while idle.
        XFlush(d);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, -1);
    }
    XftDrawDestroy(popup_draw);
    XftDrawDestroy(draw);
    XftFontClose(d, font);
    XCloseDisplay(d);
    return 0;
}
