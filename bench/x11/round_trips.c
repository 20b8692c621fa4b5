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
// libX11 that its program opened with dlopen is counted too. Written in C so
// that no C++ runtime comes into the program with it.
//
//   QUORLIN_ROUND_TRIPS_FD=N  the count, written at the start of the open
//                             file N at the first paint
//   QUORLIN_ROUND_TRIP_LOG=1  a stack of each round trip on standard error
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
typedef struct xcb_protocol_request_t xcb_protocol_request_t;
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

// Request numbers are each connection's own.
struct connection {
    xcb_connection_t* c;
    uint64_t sent;     // the last request number written
    uint64_t horizon;  // sent when the last round trip began
};
static struct connection g_connections[16];

// Under the lock. A program with more connections than this shares the last.
static struct connection* of(xcb_connection_t* c) {
    struct connection* k = g_connections;
    struct connection* end = g_connections + sizeof g_connections / sizeof g_connections[0] - 1;
    while (k < end && k->c && k->c != c) ++k;
    k->c = c;
    return k;
}

static void* real(const char* name) {
    static void* xcb;
    if (!xcb) xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    void* f = xcb ? dlsym(xcb, name) : NULL;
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

static void sent_up_to(xcb_connection_t* c, uint64_t request) {
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    if (request > k->sent) k->sent = request;
    pthread_mutex_unlock(&g_mutex);
}

static void sent_up_to_low(xcb_connection_t* c, unsigned int low) {
    pthread_mutex_lock(&g_mutex);
    struct connection* k = of(c);
    uint64_t full = widened(k, low);
    if (full > k->sent) k->sent = full;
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
static void look_at(const struct iovec* vector, int count, uint64_t first) {
    if (g_painted || (g_render_query && !g_exposed && g_render_major >= 0)) return;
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
        if (r[0] == 98 && at + 14 <= size && (r[4] | r[5] << 8) == 6 &&
            memcmp(r + 8, "RENDER", 6) == 0)
            g_render_query = request;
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
        if (getenv("QUORLIN_ROUND_TRIP_LOG")) {
            fprintf(stderr, "round trip %ld (request %llu):\n", g_round_trips,
                    (unsigned long long)request);
            void* frames[16];
            backtrace_symbols_fd(frames, backtrace(frames, 16), 2);
        }
    }
    pthread_mutex_unlock(&g_mutex);
}

EXPORT int xcb_take_socket(xcb_connection_t* c, void (*return_socket)(void*), void* closure,
                           int flags, uint64_t* sent) {
    REAL(xcb_take_socket);
    int ok = real_xcb_take_socket(c, return_socket, closure, flags, sent);
    if (ok) sent_up_to(c, *sent);
    return ok;
}

EXPORT int xcb_writev(xcb_connection_t* c, struct iovec* vector, int count, uint64_t requests) {
    REAL(xcb_writev);
    // Read before the write, which uses the vector up.
    pthread_mutex_lock(&g_mutex);
    look_at(vector, count, of(c)->sent + 1);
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
    uint64_t n = real_xcb_send_request_with_fds64(c, flags, vector, request, num_fds, fds);
    sent_up_to(c, n);
    return n;
}

EXPORT uint64_t xcb_send_request64(xcb_connection_t* c, int flags, struct iovec* vector,
                                   const xcb_protocol_request_t* request) {
    REAL(xcb_send_request64);
    uint64_t n = real_xcb_send_request64(c, flags, vector, request);
    sent_up_to(c, n);
    return n;
}

EXPORT unsigned int xcb_send_request_with_fds(xcb_connection_t* c, int flags, struct iovec* vector,
                                              const xcb_protocol_request_t* request,
                                              unsigned int num_fds, int* fds) {
    REAL(xcb_send_request_with_fds);
    unsigned int n = real_xcb_send_request_with_fds(c, flags, vector, request, num_fds, fds);
    sent_up_to_low(c, n);
    return n;
}

EXPORT unsigned int xcb_send_request(xcb_connection_t* c, int flags, struct iovec* vector,
                                     const xcb_protocol_request_t* request) {
    REAL(xcb_send_request);
    unsigned int n = real_xcb_send_request(c, flags, vector, request);
    sent_up_to_low(c, n);
    return n;
}

// RENDER's major opcode, from the answer to the question that asked for it.
static void answered(uint64_t request, const uint8_t* reply) {
    pthread_mutex_lock(&g_mutex);
    if (reply && g_render_query && request == g_render_query && g_render_major < 0 && reply[8])
        g_render_major = reply[9];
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
