#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sdbus {

// What a bus sends a client, read on its way to libsystemd. libsystemd drops
// a message whose object path passes 64 KiB as invalid before any handler
// sees it, so a call on such a path would never be answered. Here a method
// call whose path is longer than `longest` has it replaced by `stand_in`,
// which the client refuses as it refuses any path it never gave out; every
// other byte passes as it came. What cannot be read as the protocol passes
// unchanged from there on, for libsystemd to judge.
class PathGuard {
  public:
    PathGuard(std::size_t longest, std::string stand_in)
        : m_longest(longest), m_stand_in(std::move(stand_in)) {}

    // The next bytes from the bus; what the client is to read is appended to
    // out, a whole message at a time once the authentication is over.
    void feed(std::string_view bytes, std::string& out);

    // How many paths were replaced so far.
    std::size_t replaced() const { return m_replaced; }

  private:
    enum class Phase { Authentication, AfterOk, Messages, Unread };
    void authentication(std::string& out);
    void messages(std::string& out);
    bool rewrite(std::string_view message, std::string& out);

    std::size_t m_longest;
    std::string m_stand_in;
    Phase m_phase = Phase::Authentication;
    std::string m_pending;  // a line or message not yet whole
    std::size_t m_replaced = 0;
};

}  // namespace sdbus
