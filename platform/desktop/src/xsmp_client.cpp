/*
 * Joins the X session manager named in the environment and turns its messages into the window
 * system's end-of-session calls. start() runs the blocking handshake on a thread, which leaves the
 * connection in a Handoff and wakes the wait through an eventfd. take_connection() then sends the
 * client's properties, and from there process() lets libICE run the callbacks for save, die and
 * cancel. Each shutdown query must end in SmcSaveYourselfDone, either at once or after the manager
 * has granted an interaction.
 */
#include "xsmp_client.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "loader/library.h"
#include "window_system/display_connection.h"
#include "window_system/wait_sources.h"

namespace desktop {

namespace {

#define QUORLIN_SM_CALLS(X) \
    X(SmcOpenConnection)    \
    X(SmcCloseConnection)   \
    X(SmcGetIceConnection)  \
    X(SmcSaveYourselfDone)  \
    X(SmcSetProperties)     \
    X(SmcInteractRequest)   \
    X(SmcInteractDone)      \
    X(SmcSetErrorHandler)
#define QUORLIN_ICE_CALLS(X) \
    X(IceConnectionNumber)   \
    X(IceProcessMessages)    \
    X(IceSetIOErrorHandler)  \
    X(IceSetErrorHandler)

struct Calls {
#define QUORLIN_FIELD(name) decltype(&::name) name = nullptr;
    QUORLIN_SM_CALLS(QUORLIN_FIELD)
    QUORLIN_ICE_CALLS(QUORLIN_FIELD)
#undef QUORLIN_FIELD
};

// Null until load() fills it, so start() goes no further when that fails.
Calls g;

// A broken connection is seen as IceProcessMessages' result; the libraries'
// own handlers would print and end the process.
void quiet_io_error(IceConn) {}
void quiet_ice_error(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void quiet_sm_error(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

bool load() {
    static int loaded = -1;
    if (loaded >= 0) return loaded;
#define QUORLIN_XSMP_ENTRY(name) ::loader::Call{#name, reinterpret_cast<void**>(&g.name)},
    const loader::Call sm_calls[] = {QUORLIN_SM_CALLS(QUORLIN_XSMP_ENTRY)};
    const loader::Call ice_calls[] = {QUORLIN_ICE_CALLS(QUORLIN_XSMP_ENTRY)};
#undef QUORLIN_XSMP_ENTRY
    const loader::Library set[] = {{"libICE.so.6", "libice6", ice_calls},
                                   {"libSM.so.6", "libsm6", sm_calls}};
    // Without them there is no session manager to hear, quietly.
    std::string error;
    loaded = loader::load("xsmp", set, error);
    if (!loaded) return false;
    // Installed before a connection is opened, so that an error in the handshake does not meet the
    // default handlers.
    g.IceSetIOErrorHandler(quiet_io_error);
    g.IceSetErrorHandler(quiet_ice_error);
    g.SmcSetErrorHandler(quiet_sm_error);
    return true;
}

SmcConn conn_of(void* c) {
    return static_cast<SmcConn>(c);
}

}  // namespace

// What the opening thread leaves for the wait: shared, so that a thread still
// blocked in a handshake when the run ends writes into nothing freed.
struct XsmpClient::Handoff {
    int event_fd = -1;
    // Set after conn is written, so a reader that sees true may read conn.
    std::atomic<bool> done{false};
    SmcConn conn = nullptr;
    ~Handoff() {
        if (event_fd >= 0) ::close(event_fd);
    }
};

XsmpClient::~XsmpClient() {
    // This does nothing while the handshake is still pending, so the thread and the wait source
    // are dealt with separately below.
    close();
    if (m_opener.joinable()) {
        // A manager that never finished the handshake keeps its thread.
        if (m_handoff && m_handoff->done)
            m_opener.join();
        else
            m_opener.detach();
    }
    if (m_source > 0) window_system::remove_wait_source(m_source);
}

void XsmpClient::start(std::string program) {
    const char* manager = std::getenv("SESSION_MANAGER");
    // Leaving here or at the eventfd check starts no thread and adds no source, so the destructor
    // has neither to undo.
    if (!manager || !*manager || !load()) return;
    m_program = std::move(program);
    m_handoff = std::make_shared<Handoff>();
    m_handoff->event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_handoff->event_fd < 0) return;
    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = [](SmcConn c, SmPointer d, int type, Bool shutdown,
                                          int style, Bool fast) {
        on_save_yourself(c, d, type, shutdown, style, fast);
    };
    callbacks.save_yourself.client_data = this;
    callbacks.die.callback = [](SmcConn c, SmPointer d) { on_die(c, d); };
    callbacks.die.client_data = this;
    callbacks.save_complete.callback = [](SmcConn c, SmPointer d) { on_save_complete(c, d); };
    callbacks.save_complete.client_data = this;
    callbacks.shutdown_cancelled.callback = [](SmcConn c, SmPointer d) {
        on_shutdown_cancelled(c, d);
    };
    callbacks.shutdown_cancelled.client_data = this;
    // The thread gets its own share, so the handoff and its eventfd live until both sides have let
    // go.
    std::shared_ptr<Handoff> handoff = m_handoff;
    m_opener = std::thread([handoff, callbacks]() mutable {
        char* id = nullptr;
        char error[256] = "";
        handoff->conn =
            g.SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                                    SmcShutdownCancelledProcMask,
                                &callbacks, nullptr, &id, sizeof error, error);
        std::free(id);
        // The order matters: the connection first, then the flag, then the write that wakes the
        // wait, which would otherwise find nothing to take.
        handoff->done = true;
        std::uint64_t one = 1;
        (void)!write(handoff->event_fd, &one, sizeof one);
    });
    m_source = window_system::add_wait_source({[this] {
                                                   window_system::WaitRequest request;
                                                   // The same source first watches the eventfd and,
                                                   // once the connection is taken, the ICE socket.
                                                   if (m_conn) {
                                                       request.fd = g.IceConnectionNumber(
                                                           g.SmcGetIceConnection(conn_of(m_conn)));
                                                   } else if (m_handoff) {
                                                       request.fd = m_handoff->event_fd;
                                                   }
                                                   request.events = POLLIN;
                                                   return request;
                                               },
                                               [this](short) {
                                                   if (m_conn)
                                                       process();
                                                   else
                                                       take_connection();
                                               }});
}

void XsmpClient::take_connection() {
    if (!m_handoff || !m_handoff->done) return;
    // The thread has at most its wake-up write left to do, so this join is short.
    m_opener.join();
    SmcConn conn = m_handoff->conn;
    // The eventfd is never read and would stay readable, waking the wait again and again; with the
    // thread gone this drops the last share and closes it.
    m_handoff.reset();
    if (!conn) {
        // No manager answered: nothing more to wait for.
        window_system::remove_wait_source(m_source);
        m_source = 0;
        return;
    }
    m_conn = conn;
    // The properties a manager needs of every client; this one is not
    // restarted in a later session.
    const passwd* pw = getpwuid(getuid());
    std::string user = pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
    char restart_style = SmRestartNever;
    SmPropValue program{static_cast<int>(m_program.size()), m_program.data()};
    SmPropValue user_value{static_cast<int>(user.size()), user.data()};
    SmPropValue style{1, &restart_style};
    // The two commands are lists with one value per argument; here the program alone is the whole
    // command.
    SmProp props[] = {
        {const_cast<char*>(SmProgram), const_cast<char*>(SmARRAY8), 1, &program},
        {const_cast<char*>(SmUserID), const_cast<char*>(SmARRAY8), 1, &user_value},
        {const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &style},
        {const_cast<char*>(SmCloneCommand), const_cast<char*>(SmLISTofARRAY8), 1, &program},
        {const_cast<char*>(SmRestartCommand), const_cast<char*>(SmLISTofARRAY8), 1, &program},
    };
    SmProp* list[] = {&props[0], &props[1], &props[2], &props[3], &props[4]};
    g.SmcSetProperties(conn, static_cast<int>(std::size(list)), list);
}

void XsmpClient::process() {
    IceConn ice = g.SmcGetIceConnection(conn_of(m_conn));
    // The message handled may be Die, whose callback has then already closed the connection, so
    // ice must not be used after this call.
    if (g.IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) close();
}

void XsmpClient::close() {
    if (!m_conn) return;
    g.SmcCloseConnection(conn_of(m_conn), 0, nullptr);
    m_conn = nullptr;
    // The source watches this connection's socket, so it goes with it; zero tells the destructor
    // there is nothing left to remove.
    if (m_source > 0) window_system::remove_wait_source(m_source);
    m_source = 0;
}

void XsmpClient::on_save_yourself(void* conn, void* data, int, int shutdown, int style, int) {
    auto* self = static_cast<XsmpClient*>(data);
    if (!shutdown) {
        // Nothing of ours is kept across sessions.
        g.SmcSaveYourselfDone(conn_of(conn), True);
        return;
    }
    // Remembered so that a ShutdownCancelled is passed on only after the windows were asked.
    self->m_querying = true;
    // The windows are asked whatever the style. A refusal needs the manager's leave to interact;
    // where the style allows none, or the request fails, the save is reported done and the
    // shutdown is not held up.
    if (!window_system::query_end_session() && style != SmInteractStyleNone &&
        g.SmcInteractRequest(
            conn_of(conn), SmDialogNormal, [](SmcConn c, SmPointer d) { on_interact(c, d); }, self))
        return;  // answered once the manager lets us speak
    g.SmcSaveYourselfDone(conn_of(conn), True);
}

void XsmpClient::on_interact(void* conn, void*) {
    // A window refused: the shutdown is cancelled, as a person would.
    g.SmcInteractDone(conn_of(conn), True);
    // SaveYourself is still unanswered until this. The windows hear of the cancel later, when the
    // manager sends ShutdownCancelled.
    g.SmcSaveYourselfDone(conn_of(conn), True);
}

void XsmpClient::on_die(void*, void* data) {
    auto* self = static_cast<XsmpClient*>(data);
    // Closed first, so that nothing more is read from the manager while the run ends.
    self->close();
    window_system::end_session(true);
}

// Nothing was held back after the save, so there is nothing to take up again.
void XsmpClient::on_save_complete(void*, void*) {}

void XsmpClient::on_shutdown_cancelled(void*, void* data) {
    auto* self = static_cast<XsmpClient*>(data);
    // A cancel with no query before it has nothing to undo; clearing the flag makes a repeated
    // cancel do nothing.
    if (!self->m_querying) return;
    self->m_querying = false;
    window_system::end_session(false);
}

}  // namespace desktop
