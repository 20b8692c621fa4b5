/*
 * Picks facts out of a Wayland debug log by searching its text, keeping nothing between calls. One
 * reader walks the log line by line and follows each surface's frame callbacks and commits, while
 * the others jump straight to the request they need and cut the answer out around it. The surface
 * name found by a window's title has the form that the lookup of an attached buffer's size takes,
 * so the two can be chained. A search that finds no match gives an empty result or zero.
 */
#include "protocol_log.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>

namespace wayland_test {

// Follows each surface through frame, commit and done. After "frame, commit, commit" with no done
// between, the second commit is early; with the callback's done, or an ack_configure for that
// surface, before it, it is not.
Pacing pacing(const std::string& text) {
    Pacing p;
    std::map<std::string, std::string> pending;    // wl_surface@N: its committed callback
    std::map<std::string, std::string> requested;  // the same, for its next commit
    std::map<std::string, std::string> xdg_of;     // xdg_surface@N: its wl_surface
    std::set<std::string> acked;                   // surfaces with a configure to answer
    // Takes a name such as wl_surface@3 and stops at the dot, bracket or comma after it.
    auto word = [](const std::string& line, std::size_t from) {
        std::size_t end = from;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) ||
                                     line[end] == '_' || line[end] == '@'))
            ++end;
        return line.substr(from, end - from);
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t request = line.find(" -> ");
        // A request's object comes after the arrow, four characters long. An event has no arrow,
        // so its object comes after the bracket that closes the time stamp.
        const std::size_t object = request != std::string::npos ? request + 4 : line.find("] ") + 2;
        const std::string target = word(line, object);
        const std::string call = word(line, object + target.size() + 1);
        if (request != std::string::npos && target.rfind("wl_surface@", 0) == 0) {
            if (call == "frame") {
                requested[target] = word(line, line.find("wl_callback@"));
                ++p.frames;
            } else if (call == "attach") {
                p.last_attach = start;
            } else if (call == "commit") {
                // Judged before this commit's own callback becomes pending, or every commit that
                // asks for a frame would count against itself. The count goes up only when the
                // first two tests hold, and the line is kept for the first one alone.
                if (pending.count(target) && !acked.count(target) && ++p.early == 1)
                    p.first_early = line;
                // An acked configure excuses one commit, the next one.
                acked.erase(target);
                // A commit without a new frame request leaves an earlier callback pending.
                if (const auto it = requested.find(target); it != requested.end()) {
                    pending[target] = it->second;
                    requested.erase(it);
                }
            }
        } else if (request != std::string::npos && call == "get_xdg_surface") {
            // The @ keeps the search off the request's own name, which also contains xdg_surface.
            xdg_of[word(line, line.find("xdg_surface@"))] = word(line, line.find("wl_surface@"));
        } else if (request != std::string::npos && call == "ack_configure") {
            acked.insert(xdg_of[target]);
        } else if (request == std::string::npos && call == "done" &&
                   target.rfind("wl_callback@", 0) == 0) {
            // The event names only the callback, so the surface is found by value. Callbacks that
            // were never a frame's match no entry.
            for (auto it = pending.begin(); it != pending.end();)
                it = it->second == target ? pending.erase(it) : std::next(it);
        }
        start = end + 1;
    }
    return p;
}

std::set<std::string> buffer_sizes(const std::string& text) {
    std::set<std::string> sizes;
    const std::string call = ".create_buffer(new id wl_buffer@";
    for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        unsigned id = 0;
        int offset = 0, width = 0, height = 0;
        // For "7, 0, 320, 200" this adds "320x200"; a size made twice is kept once.
        if (std::sscanf(text.c_str() + at + call.size(), "%u, %d, %d, %d", &id, &offset, &width,
                        &height) == 4 &&
            width > 100)
            sizes.insert(std::to_string(width) + "x" + std::to_string(height));
    }
    return sizes;
}

std::string attached_size(const std::string& text, const std::string& surface) {
    // Asking for wl_buffer@ passes over an attach of no buffer, and the dot after the name keeps
    // wl_surface@3 from matching wl_surface@31.
    const std::size_t attach = text.rfind(" -> " + surface + ".attach(wl_buffer@");
    if (attach == std::string::npos) return {};
    const std::size_t id = text.find("wl_buffer@", attach);
    const std::string buffer = text.substr(id, text.find(',', id) - id);
    // Ids are used again once a buffer goes: the one made last before.
    const std::size_t made = text.rfind(".create_buffer(new id " + buffer + ",", attach);
    if (made == std::string::npos) return {};
    int offset = 0, width = 0, height = 0;
    // Reading starts after the first comma, past the new id, at the offset.
    if (std::sscanf(text.c_str() + text.find(", ", made) + 2, "%d, %d, %d", &offset, &width,
                    &height) != 3)
        return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moving on by one character counts overlapping matches too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string toplevel_titled(const std::string& text, const std::string& title) {
    const std::size_t at = text.find(".set_title(\"" + title + "\")");
    if (at == std::string::npos) return {};
    const std::size_t start = text.rfind("xdg_toplevel@", at);
    return start == std::string::npos ? std::string() : text.substr(start, at - start);
}

std::string surface_titled(const std::string& text, const std::string& title) {
    const std::size_t at = text.find(".set_title(\"" + title + "\")");
    if (at == std::string::npos) return {};
    // Takes the nearest xdg_surface made before the title was set, so a window has to get its
    // title before the client makes another.
    const std::size_t made = text.rfind(".get_xdg_surface(new id ", at);
    const std::size_t wl = made == std::string::npos ? made : text.find("wl_surface@", made);
    return wl == std::string::npos ? std::string() : text.substr(wl, text.find(')', wl) - wl);
}

}  // namespace wayland_test
