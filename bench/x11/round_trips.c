// Counts a program's round trips to the X server until its first paint,
// loaded into it with LD_PRELOAD. A round trip is a wait for a reply to a
// request that was not yet sent when the last round trip began: replies
// asked for together (XInternAtoms, requests queued before one XSync) come
// back in one. The connection set-up is not counted; every client makes it.
// The first paint is the first text drawn (RENDER's CompositeGlyphs, as Xft
// draws) after the first Expose; text drawn before a window shows is not.
//
// Xlib and Xlib's extension libraries send through xcb: requests as they
// write them (xcb_writev while they own the socket) or xcb's own
// (xcb_send_request*), replies through xcb_wait_for_reply*. The calls are
// taken here and passed on to libxcb, found where it is already loaded, so a
// libX11 that its program opened with dlopen is counted too; a program that
// looks these calls up itself with dlsym is given the ones here. Written in C
// so that no C++ runtime comes into the program with it.
//
//   QUORLIN_ROUND_TRIPS_FD=N  the count, written at the start of the open
//                             file N at the first paint
//   QUORLIN_ROUND_TRIP_LOG=1  each round trip on standard error: the request
//                             waited on, by name (an extension's by its name
//                             and minor number), and the stack that waited
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct xcb_generic_error_t xcb_generic_error_t;
// As xcbext.h has them.
typedef struct {
    const char* name;
    int global_id;
} xcb_extension_t;
typedef struct {
    size_t count;
    xcb_extension_t* ext;
    uint8_t opcode;
    uint8_t isvoid;
} xcb_protocol_request_t;
typedef struct {
    uint8_t response_type;
    uint8_t pad;
    uint16_t sequence;
    uint32_t full[7];
    uint32_t full_sequence;
} xcb_generic_event_t;

#define EXPORT __attribute__((visibility("default")))

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static long g_round_trips;       // over every connection
static int g_exposed;            // an Expose has been read
static int g_painted;            // and text drawn after it
static uint64_t g_render_query;  // the request that asked for RENDER's opcode
static int g_render_major = -1;

// What the log names a request by, for the last requests of a connection.
struct request_name {
    const char* extension;  // NULL for the core protocol's
    uint8_t major, minor;
    char asked[24];  // the extension a QueryExtension asks for
};
#define NAMED 4096

// Request numbers are each connection's own.
struct connection {
    xcb_connection_t* c;
    uint64_t sent;     // the last request number written
    uint64_t horizon;  // sent when the last round trip began
    struct request_name names[NAMED];
};
static struct connection g_connections[16];
static int g_log = -1;  // QUORLIN_ROUND_TRIP_LOG is set

static int logging(void) {
    if (g_log < 0) g_log = getenv("QUORLIN_ROUND_TRIP_LOG") != NULL;
    return g_log;
}

// The extensions by major opcode, as the server answered QueryExtension.
static char g_extensions[256][32];
struct extension_query {
    uint64_t request;
    char name[32];
};
static struct extension_query g_queries[32];
static int g_query_count;

// clang-format off
static const char* const core_names[] = {
    NULL, "CreateWindow", "ChangeWindowAttributes", "GetWindowAttributes", "DestroyWindow",
    "DestroySubwindows", "ChangeSaveSet", "ReparentWindow", "MapWindow", "MapSubwindows",
    "UnmapWindow", "UnmapSubwindows", "ConfigureWindow", "CirculateWindow", "GetGeometry",
    "QueryTree", "InternAtom", "GetAtomName", "ChangeProperty", "DeleteProperty", "GetProperty",
    "ListProperties", "SetSelectionOwner", "GetSelectionOwner", "ConvertSelection", "SendEvent",
    "GrabPointer", "UngrabPointer", "GrabButton", "UngrabButton", "ChangeActivePointerGrab",
    "GrabKeyboard", "UngrabKeyboard", "GrabKey", "UngrabKey", "AllowEvents", "GrabServer",
    "UngrabServer", "QueryPointer", "GetMotionEvents", "TranslateCoordinates", "WarpPointer",
    "SetInputFocus", "GetInputFocus", "QueryKeymap", "OpenFont", "CloseFont", "QueryFont",
    "QueryTextExtents", "ListFonts", "ListFontsWithInfo", "SetFontPath", "GetFontPath",
    "CreatePixmap", "FreePixmap", "CreateGC", "ChangeGC", "CopyGC", "SetDashes",
    "SetClipRectangles", "FreeGC", "ClearArea", "CopyArea", "CopyPlane", "PolyPoint", "PolyLine",
    "PolySegment", "PolyRectangle", "PolyArc", "FillPoly", "PolyFillRectangle", "PolyFillArc",
    "PutImage", "GetImage", "PolyText8", "PolyText16", "ImageText8", "ImageText16",
    "CreateColormap", "FreeColormap", "CopyColormapAndFree", "InstallColormap",
    "UninstallColormap", "ListInstalledColormaps", "AllocColor", "AllocNamedColor",
    "AllocColorCells", "AllocColorPlanes", "FreeColors", "StoreColors", "StoreNamedColor",
    "QueryColors", "LookupColor", "CreateCursor", "CreateGlyphCursor", "FreeCursor",
    "RecolorCursor", "QueryBestSize", "QueryExtension", "ListExtensions", "ChangeKeyboardMapping",
    "GetKeyboardMapping", "ChangeKeyboardControl", "GetKeyboardControl", "Bell",
    "ChangePointerControl", "GetPointerControl", "SetScreenSaver", "GetScreenSaver", "ChangeHosts",
    "ListHosts", "SetAccessControl", "SetCloseDownMode", "KillClient", "RotateProperties",
    "ForceScreenSaver", "SetPointerMapping", "GetPointerMapping", "SetModifierMapping",
    "GetModifierMapping",
};
// clang-format on

// Under the lock. A program with more connections than this shares the last.
static struct connection* of(xcb_connection_t* c) {
    struct connection* k = g_connections;
    struct connection* end = g_connections + sizeof g_connections / sizeof g_connections[0] - 1;
    while (k < end && k->c && k->c != c) ++k;
    k->c = c;
    return k;
}

// Under the lock.
static void name_request(struct connection* k, uint64_t request, const char* extension,
                         uint8_t major, uint8_t minor) {
    struct request_name* n = &k->names[request % NAMED];
    n->extension = extension;
    n->major = major;
    n->minor = minor;
    n->asked[0] = 0;
}

// Under the lock: a QueryExtension's name, to name the major opcode it answers with.
static void asked_for_extension(struct connection* k, uint64_t request, const uint8_t* name,
                                size_t length) {
    if (!logging()) return;
    char* asked = k->names[request % NAMED].asked;
    size_t shown = length < sizeof k->names[0].asked ? length : sizeof k->names[0].asked - 1;
    memcpy(asked, name, shown);
    asked[shown] = 0;
    struct extension_query* q = &g_queries[g_query_count++ % 32];
    q->request = request;
    if (length >= sizeof q->name) length = sizeof q->name - 1;
    memcpy(q->name, name, length);
    q->name[length] = 0;
}

typedef void* (*dlsym_function)(void*, const char*);

static dlsym_function real_dlsym(void) {
    static dlsym_function f;
    if (!f) f = (dlsym_function)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!f) f = (dlsym_function)dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return f;
}

static void* real(const char* name) {
    static void* xcb;
    if (!xcb) xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    void* f = xcb && real_dlsym() ? real_dlsym()(xcb, name) : NULL;
    if (!f) {
        fprintf(stderr, "round_trips: no %s in libxcb\n", name);
        abort();
    }
    return f;
}

#define REAL(name)                        \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = real(#name);

// Under the lock: a request number's low half, made whole from the last sent.
static uint64_t widened(struct connection* k, unsigned int low) {
    uint64_t full = (k->sent & ~(uint64_t)0xFFFFFFFF) | low;
    if (full + 0x80000000u < k->sent) full += (uint64_t)1 << 32;
    return full;
}

// What a request xcb is asked to send is, read before the sending uses up
// the vector.
struct sending {
    const char* extension;
    uint8_t opcode;
    char asked[24];
};

static struct sending sending(const struct iovec* vector, const xcb_protocol_request_t* what) {
    struct sending out = {what->ext ? what->ext->name : NULL, what->opcode, ""};
    if (!logging() || what->ext || what->opcode != 98) return out;
    // The name follows the 8 bytes of the request's fixed part, in the
    // vectors that come after it.
    uint8_t bytes[8 + sizeof out.asked];
    size_t at = 0;
    for (size_t i = 0; i < what->count && at < sizeof bytes; ++i) {
        size_t n = vector[i].iov_len < sizeof bytes - at ? vector[i].iov_len : sizeof bytes - at;
        // xcb's padding comes without a buffer.
        if (n && vector[i].iov_base)
            memcpy(bytes + at, vector[i].iov_base, n);
        else
            memset(bytes + at, 0, n);
        at += n;
    }
    if (at <= 8) return out;
    size_t length = (size_t)(bytes[4] | bytes[5] << 8);
    if (length > at - 8) length = at - 8;
    if (length >= sizeof out.asked) length = sizeof out.asked - 1;
    memcpy(out.asked, bytes + 8, length);
    out.asked[length] = 0;
    return out;
}

// Under the lock: a request xcb numbered.
static void name_sent(struct connection* k, uint64_t request, const struct sending* what) {
    if (!logging()) return;
    if (what->extension) {
        name_request(k, request, what->extension, 0, what->opcode);
    } else {
        name_request(k, request, NULL, what->opcode, 0);
        if (what->asked[0])
            asked_for_extension(k, request, (const uint8_t*)what->asked, strlen(what->asked));
    }
}

static void sent_up_to(xcb_connection_t* c, uint64_t request, const struct sending* what) {
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    if (request > k->sent) k->sent = request;
    name_sent(k, request, what);
    pthread_mutex_unlock(&g_mutex);
}

static void sent_up_to_low(xcb_connection_t* c, unsigned int low, const struct sending* what) {
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    uint64_t full = widened(k, low);
    if (full > k->sent) k->sent = full;
    name_sent(k, full, what);
    pthread_mutex_unlock(&g_mutex);
}

// full: the request's whole number, else its low half.
static void tell(void) {
    const char* fd = getenv("QUORLIN_ROUND_TRIPS_FD");
    if (!fd) return;
    char text[32];
    int n = snprintf(text, sizeof text, "%ld\n", g_round_trips);
    if (pwrite(atoi(fd), text, (size_t)n, 0) < 0) {
    }
}

// Under the lock: the requests of one write, the first numbered first.
// Requests are whole in a write; Xlib puts the data of one apart at times.
static void look_at(struct connection* k, const struct iovec* vector, int count, uint64_t first) {
    if (g_painted || (!logging() && g_render_query && !g_exposed && g_render_major >= 0)) return;
    size_t size = 0;
    for (int i = 0; i < count; ++i) size += vector[i].iov_len;
    uint8_t* bytes = malloc(size);
    if (!bytes) return;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        memcpy(bytes + at, vector[i].iov_base, vector[i].iov_len);
        at += vector[i].iov_len;
    }
    uint64_t request = first;
    for (at = 0; at + 4 <= size; ++request) {
        const uint8_t* r = bytes + at;
        uint32_t length = (uint32_t)(r[2] | r[3] << 8) * 4;
        if (length == 0 && at + 8 <= size)  // BIG-REQUESTS
            length = (uint32_t)(r[4] | r[5] << 8 | r[6] << 16 | (uint32_t)r[7] << 24) * 4;
        if (length < 4) break;
        name_request(k, request, NULL, r[0], r[1]);
        if (r[0] == 98 && at + 8 + (size_t)(r[4] | r[5] << 8) <= size) {
            asked_for_extension(k, request, r + 8, (size_t)(r[4] | r[5] << 8));
            if ((r[4] | r[5] << 8) == 6 && memcmp(r + 8, "RENDER", 6) == 0)
                g_render_query = request;
        }
        if (g_exposed && g_render_major >= 0 && r[0] == g_render_major && r[1] >= 23 &&
            r[1] <= 25) {
            g_painted = 1;
            tell();
            break;
        }
        at += length;
    }
    free(bytes);
}

static void waiting_for(xcb_connection_t* c, uint64_t request, int full) {
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    if (!full) request = widened(k, (unsigned int)request);
    if (request > k->horizon && !g_painted) {
        k->horizon = k->sent;
        ++g_round_trips;
        if (logging()) {
            const struct request_name* n = &k->names[request % NAMED];
            char what[64];
            if (n->extension)
                snprintf(what, sizeof what, "%s %u", n->extension, n->minor);
            else if (n->major >= 128 && g_extensions[n->major][0])
                snprintf(what, sizeof what, "%s %u", g_extensions[n->major], n->minor);
            else if (n->major > 0 && n->major < sizeof core_names / sizeof core_names[0])
                snprintf(what, sizeof what, "%s%s%s", core_names[n->major], n->asked[0] ? " " : "",
                         n->asked);
            else
                snprintf(what, sizeof what, "opcode %u %u", n->major, n->minor);
            fprintf(stderr, "round trip %ld (request %llu, %s):\n", g_round_trips,
                    (unsigned long long)request, what);
            void* frames[24];
            int depth = backtrace(frames, 24);
            // From the library's call into xcb on: this file's own frames say nothing.
            backtrace_symbols_fd(frames + 2, depth - 2, 2);
        }
    }
    pthread_mutex_unlock(&g_mutex);
}

EXPORT int xcb_take_socket(xcb_connection_t* c, void (*return_socket)(void*), void* closure,
                           int flags, uint64_t* sent) {
    REAL(xcb_take_socket);
    int ok = real_xcb_take_socket(c, return_socket, closure, flags, sent);
    if (ok) {
        pthread_mutex_lock(&g_mutex);
        struct connection* k = of(c);
        if (*sent > k->sent) k->sent = *sent;
        pthread_mutex_unlock(&g_mutex);
    }
    return ok;
}

EXPORT int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count, uint64_t requests) {
    REAL(xcb_writev);
    // Read before the write, which uses the vector up.
    pthread_mutex_lock(&g_mutex);
    look_at(of(c), vector, count, of(c)->sent + 1);
    pthread_mutex_unlock(&g_mutex);
    int ok = real_xcb_writev(c, vector, count, requests);
    if (ok) {
        pthread_mutex_lock(&g_mutex);
        of(c)->sent += requests;
        pthread_mutex_unlock(&g_mutex);
    }
    return ok;
}

EXPORT uint64_t xcb_send_request_with_fds64(xcb_connection_t* c, int flags, struct iovec* vector,
                                            const xcb_protocol_request_t* request,
                                            unsigned int num_fds, int* fds) {
    REAL(xcb_send_request_with_fds64);
    struct sending what = sending(vector, request);
    uint64_t n = real_xcb_send_request_with_fds64(c, flags, vector, request, num_fds, fds);
    sent_up_to(c, n, &what);
    return n;
}

EXPORT uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                                   const xcb_protocol_request_t* request) {
    REAL(xcb_send_request64);
    struct sending what = sending(vector, request);
    uint64_t n = real_xcb_send_request64(c, flags, vector, request);
    sent_up_to(c, n, &what);
    return n;
}

EXPORT unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, struct iovec* vector,
                                              const xcb_protocol_request_t* request,
                                              unsigned int num_fds, int* fds) {
    REAL(xcb_send_request_with_fds);
    struct sending what = sending(vector, request);
    unsigned int n = real_xcb_send_request_with_fds(c, flags, vector, request, num_fds, fds);
    sent_up_to_low(c, n, &what);
    return n;
}

EXPORT unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                                     const xcb_protocol_request_t* request) {
    REAL(xcb_send_request);
    struct sending what = sending(vector, request);
    unsigned int n = real_xcb_send_request(c, flags, vector, request);
    sent_up_to_low(c, n, &what);
    return n;
}

// RENDER's major opcode, from the answer to the question that asked for it.
static void answered(uint64_t request, const uint8_t* reply) {
    pthread_mutex_lock(&g_mutex);
    if (reply && g_render_query && request == g_render_query && g_render_major < 0 && reply[8])
        g_render_major = reply[9];
    for (int i = 0; reply && logging() && i < 32 && i < g_query_count; ++i)
        if (g_queries[i].request == request && reply[8])
            memcpy(g_extensions[reply[9]], g_queries[i].name, sizeof g_queries[i].name);
    pthread_mutex_unlock(&g_mutex);
}

EXPORT void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e) {
    REAL(xcb_wait_for_reply64);
    waiting_for(c, request, 1);
    void* reply = real_xcb_wait_for_reply64(c, request, e);
    answered(request, reply);
    return reply;
}

EXPORT void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request,
                                xcb_generic_error_t** e) {
    REAL(xcb_wait_for_reply);
    waiting_for(c, request, 0);
    void* reply = real_xcb_wait_for_reply(c, request, e);
    pthread_mutex_lock(&g_mutex);
    uint64_t full = widened(of(c), request);
    pthread_mutex_unlock(&g_mutex);
    answered(full, reply);
    return reply;
}

static xcb_generic_event_t* seen(xcb_generic_event_t* event) {
    if (event && (event->response_type & 0x7F) == 12) {
        pthread_mutex_lock(&g_mutex);
        g_exposed = 1;
        pthread_mutex_unlock(&g_mutex);
    }
    return event;
}

EXPORT xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c) {
    REAL(xcb_wait_for_event);
    return seen(real_xcb_wait_for_event(c));
}

EXPORT xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c) {
    REAL(xcb_poll_for_event);
    return seen(real_xcb_poll_for_event(c));
}

EXPORT xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c) {
    REAL(xcb_poll_for_queued_event);
    return seen(real_xcb_poll_for_queued_event(c));
}

// A later connection may come at the same address, numbered from the start.
EXPORT void xcb_disconnect(xcb_connection_t* c) {
    REAL(xcb_disconnect);
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    k->sent = k->horizon = 0;
    pthread_mutex_unlock(&g_mutex);
    real_xcb_disconnect(c);
}

// The calls above, for a program that asks a library's handle for them: the
// handle's lookup would pass this library by.
EXPORT void* dlsym(void* handle, const char* name) {
    static const struct {
        const char* name;
        void* call;
    } own[] = {
        {"xcb_take_socket", (void*)xcb_take_socket},
        {"xcb_writev", (void*)xcb_writev},
        {"xcb_send_request_with_fds64", (void*)xcb_send_request_with_fds64},
        {"xcb_send_request64", (void*)xcb_send_request64},
        {"xcb_send_request_with_fds", (void*)xcb_send_request_with_fds},
        {"xcb_send_request", (void*)xcb_send_request},
        {"xcb_wait_for_reply64", (void*)xcb_wait_for_reply64},
        {"xcb_wait_for_reply", (void*)xcb_wait_for_reply},
        {"xcb_wait_for_event", (void*)xcb_wait_for_event},
        {"xcb_poll_for_event", (void*)xcb_poll_for_event},
        {"xcb_poll_for_queued_event", (void*)xcb_poll_for_queued_event},
        {"xcb_disconnect", (void*)xcb_disconnect},
    };
    void* found = real_dlsym() ? real_dlsym()(handle, name) : NULL;
    if (found && strncmp(name, "xcb_", 4) == 0)
        for (size_t i = 0; i < sizeof own / sizeof own[0]; ++i)
            if (strcmp(name, own[i].name) == 0) return own[i].call;
    return found;
}
