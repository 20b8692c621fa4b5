/*
 * Turns a text message into a run of client messages and sends them to the root window. The text
 * gets a closing nul, is cut into fixed-size pieces, and each piece travels as one event whose
 * window field names a sender window created for this one broadcast.
 */
#include "x11_startup.h"

#include <cstring>

#include "x11_calls.h"

namespace display::x11 {

namespace {

constexpr std::size_t piece_size = 20;  // the bytes of a format-8 client message

}  // namespace

std::string startup_remove_message(std::string_view id) {
    std::string message = "remove: ID=";
    // Values are taken up to a space; a space, quote or backslash in one is
    // escaped with a backslash.
    for (char c : id) {
        if (c == ' ' || c == '"' || c == '\\') message += '\\';
        message += c;
    }
    return message;
}

std::vector<std::string> startup_message_pieces(std::string_view message) {
    std::string whole(message);
    // Added before the cut, so a 20-byte message makes 21 bytes and two pieces, the second all
    // nul.
    whole += '\0';
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += piece_size) {
        std::string piece = whole.substr(at, piece_size);
        // Pads the last piece to full length, since the sender copies piece_size bytes from each
        // one.
        piece.resize(piece_size, '\0');
        pieces.push_back(piece);
    }
    return pieces;
}

void broadcast_startup_message(Display* display, Window root, const Atoms& atoms,
                               std::string_view message) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask | StructureNotifyMask;
    const Window sender =
        XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                      CWOverrideRedirect | CWEventMask, &attributes);
    bool first = true;
    // The pieces must go in order, because only the first carries the begin type.
    for (const std::string& piece : startup_message_pieces(message)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = sender;
        e.xclient.message_type =
            atoms[first ? AtomName::NetStartupInfoBegin : AtomName::NetStartupInfo];
        e.xclient.format = 8;
        std::memcpy(e.xclient.data.b, piece.data(), piece_size);
        XSendEvent(display, root, False, PropertyChangeMask, &e);
        first = false;
    }
    XDestroyWindow(display, sender);
}

}  // namespace display::x11
