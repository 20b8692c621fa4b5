#pragma once

#include <memory>
#include <string>
#include <thread>

namespace desktop {

// A client of an X session manager (XSMP over ICE, SESSION_MANAGER): its
// SaveYourself at shutdown is the query, ShutdownCancelled lets the session
// go on and Die ends the run. libSM and libICE are opened only where a manager
// is named. Their handshake blocks, so it runs on a thread of its own that
// hands the connection over and ends; everything after it runs in the wait.
class XsmpClient {
  public:
    XsmpClient() = default;
    XsmpClient(const XsmpClient&) = delete;
    XsmpClient& operator=(const XsmpClient&) = delete;
    ~XsmpClient();

    void start(std::string program);

    struct Handoff;

  private:
    void take_connection();
    void process();
    void close();

    static void on_save_yourself(void* conn, void* data, int type, int shutdown, int style,
                                 int fast);
    static void on_die(void* conn, void* data);
    static void on_save_complete(void* conn, void* data);
    static void on_shutdown_cancelled(void* conn, void* data);
    static void on_interact(void* conn, void* data);

    std::string m_program;
    std::shared_ptr<Handoff> m_handoff;
    std::thread m_opener;
    void* m_conn = nullptr;
    int m_source = 0;
    bool m_querying = false;
};

}  // namespace desktop
