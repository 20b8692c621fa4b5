// A small X session manager over libSM, for the tests: it listens, prints
// SESSION_MANAGER for the client, then one line for each thing a client does.
// Commands one a line on standard input: "shutdown" (SaveYourself with
// shutdown), "cancel" (ShutdownCancelled), "die".
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libICE's own switch, as session managers use it: local sockets only.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

// Connections whose handshake was accepted. The main loop polls them; close_connection and the
// loop's own error branch each take out the one they close.
std::vector<IceConn> g_connections;
// The client that registered last, and the only one that typed commands reach. While it is null,
// whatever is typed is answered with "no client".
SmsConn g_client = nullptr;
// Set when any command line is read, not only "shutdown", so a "cancel" typed before the client
// answers restarts the measurement.
long g_asked_ms = 0;

// Monotonic, so a change of the wall clock cannot distort an interval: 12 s and 345678901 ns give
// 12345.
long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Flushed line by line because standard output into a pipe is block buffered, and a test waiting
// for a line would not get it.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Given to SmsInitialize and set on each listener, so a client is let in without authentication
// data.
Bool allow_anyone(char*) {
    return True;
}

Status register_client(SmsConn conn, SmPointer, char*) {
    char* id = SmsGenerateClientID(conn);
    g_client = conn;
    // SmsGenerateClientID may return null, and the fixed id stands in then. Only the generated one
    // is freed below, after the reply has used it.
    Status ok = SmsRegisterClientReply(conn, id ? id : const_cast<char*>("quorlin-test-id"));
    say("registered");
    std::free(id);
    return ok;
}

// Grants the interaction at once, with no queue, so a second client asking meanwhile would be let
// in too.
void interact_request(SmsConn conn, SmPointer, int) {
    say("interact-request");
    SmsInteract(conn);
}

// A client's cancel is only reported. ShutdownCancelled goes out when the test types "cancel".
void interact_done(SmsConn, SmPointer, Bool cancel) {
    say(std::string("interact-done ") + (cancel ? "cancel" : "go-on"));
}

// This callback and the next do nothing: a client that asks for a save or a second phase gets no
// answer and no line.
void save_yourself_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void phase2_request(SmsConn, SmPointer) {}

// Reports the milliseconds since the last command was read. Nothing is sent back; the client waits
// until the test types "die" or "cancel".
void save_yourself_done(SmsConn, SmPointer, Bool success) {
    say(std::string("save-yourself-done ") + (success ? "yes " : "no ") +
        std::to_string(now_ms() - g_asked_ms));
}

void close_connection(SmsConn conn, SmPointer, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    say("closed");
    if (conn == g_client) g_client = nullptr;
    // Fetched before SmsCleanUp, which frees conn; afterwards there is no way from conn to its ICE
    // connection.
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    // Without this IceCloseConnection would first negotiate the shutdown with the client instead
    // of closing directly.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    for (auto it = g_connections.begin(); it != g_connections.end(); ++it)
        if (*it == ice) {
            g_connections.erase(it);
            break;
        }
}

// The callback owns both the properties and the array that holds them, so each property is freed
// and then the array.
void set_properties(SmsConn, SmPointer, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) {
        say(std::string("property ") + props[i]->name);
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

// SmFreeReasons serves for the names as well: it frees a counted array of strings together with
// the strings.
void delete_properties(SmsConn, SmPointer, int count, char** names) {
    SmFreeReasons(count, names);
}
// No properties are stored, so the answer is an empty list; a client that asked still gets its
// reply.
void get_properties(SmsConn conn, SmPointer) {
    SmsReturnProperties(conn, 0, nullptr);
}

// libSM calls this for each new client. Every bit in the mask needs its callback set below, so add
// or remove the two together. It accepts every client, so the failure reason is left unset.
Status new_client(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**) {
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    cb->register_client.callback = register_client;
    cb->interact_request.callback = interact_request;
    cb->interact_done.callback = interact_done;
    cb->save_yourself_request.callback = save_yourself_request;
    cb->save_yourself_phase2_request.callback = phase2_request;
    cb->save_yourself_done.callback = save_yourself_done;
    cb->close_connection.callback = close_connection;
    cb->set_properties.callback = set_properties;
    cb->delete_properties.callback = delete_properties;
    cb->get_properties.callback = get_properties;
    return 1;
}

// libICE's default handler exits the process. Returning from this one lets IceProcessMessages
// report the error to the main loop, so the manager outlives a client that is killed.
void quiet_io_error(IceConn) {}

}  // namespace

int main() {
    char error[256] = "";
    IceSetIOErrorHandler(quiet_io_error);
    if (!SmsInitialize(const_cast<char*>("quorlin-test"), const_cast<char*>("1.0"), new_client,
                       nullptr, allow_anyone, sizeof error, error)) {
        say(std::string("no manager: ") + error);
        return 1;
    }
    // These switches only affect listeners made later, so they come before
    // IceListenForConnections.
    _IceTransNoListen("tcp");
    _IceTransNoListen("inet");
    _IceTransNoListen("inet6");
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
        say(std::string("cannot listen: ") + error);
        return 1;
    }
    for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], allow_anyone);
    char* ids = IceComposeNetworkIdList(count, listeners);
    // Printed once the listeners exist, so a client started on reading this line can connect.
    say(std::string("SESSION_MANAGER=") + ids);
    std::free(ids);
    for (;;) {
        std::vector<pollfd> fds;
        // The order is fixed and the indices below rely on it: standard input at 0, listeners from
        // 1, connections from 1 + count. One listener and two connections give four entries, the
        // connections at 2 and 3.
        fds.push_back({STDIN_FILENO, POLLIN, 0});
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn c : g_connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char line[64];
            // End of input also wakes poll, and it ends the manager: a test stops it by closing
            // the pipe.
            if (!std::fgets(line, sizeof line, stdin)) return 0;
            g_asked_ms = now_ms();
            if (!g_client) {
                say("no client");
            } else if (std::strncmp(line, "shutdown", 8) == 0) {
                SmsSaveYourself(g_client, SmSaveLocal, True, SmInteractStyleAny, False);
            } else if (std::strncmp(line, "cancel", 6) == 0) {
                SmsShutdownCancelled(g_client);
            } else if (std::strncmp(line, "die", 3) == 0) {
                SmsDie(g_client);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[1 + i].revents) continue;
            IceAcceptStatus status;
            IceConn c = IceAcceptConnection(listeners[i], &status);
            if (!c) continue;
            IceConnectStatus cs;
            // Runs the handshake to its end before anything else is served. After an I/O error the
            // status is still pending, so the connection is closed below rather than kept.
            while ((cs = IceConnectionStatus(c)) == IceConnectPending)
                if (IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) break;
            if (cs == IceConnectAccepted)
                g_connections.push_back(c);
            else
                IceCloseConnection(c);
        }
        // Callbacks run from this loop may erase from g_connections, so it walks a copy whose
        // indices stay put.
        std::vector<IceConn> current = g_connections;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (!fds[1 + count + i].revents) continue;
            // Only a broken connection comes here. One closed by protocol has been reported and
            // removed by close_connection.
            if (IceProcessMessages(current[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                say("closed");
                for (auto it = g_connections.begin(); it != g_connections.end(); ++it)
                    if (*it == current[i]) {
                        g_connections.erase(it);
                        break;
                    }
                IceCloseConnection(current[i]);
            }
        }
    }
}
