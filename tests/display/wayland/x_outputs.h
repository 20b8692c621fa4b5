#pragma once

#include <string>

namespace wayland_test {

// The windows a nested wlroots compositor shows its outputs in, on an X
// display: closing one, as a user closing it would, takes that output away.
class XOutputs {
  public:
    XOutputs() = default;
    XOutputs(const XOutputs&) = delete;
    XOutputs& operator=(const XOutputs&) = delete;
    ~XOutputs();

    // Before the compositor starts: it asks only for names that exist
    // already, and without these it can neither title nor close its windows.
    bool open(const std::string& display, std::string& error);
    bool unplug(const std::string& output, std::string& error);

  private:
    void* m_display = nullptr;
};

}  // namespace wayland_test
