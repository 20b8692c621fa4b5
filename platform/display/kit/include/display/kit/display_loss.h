#pragma once

#include <string>

#include "display/event.h"

namespace display::kit {

// A back end's display going away: the one way every back end says so. The
// first reason stands, since whatever fails after it only follows from it;
// the window system hears it once, as a DisplayLost event naming it, and
// ends the run with a failure and that one line.
class DisplayLoss {
  public:
    // True the first time.
    bool lose(std::string reason);
    explicit operator bool() const { return m_lost; }
    const std::string& reason() const { return m_reason; }
    bool reported() const { return m_reported; }
    // The DisplayLost event, once the display is lost and only once.
    bool report(Event& out);

  private:
    bool m_lost = false;
    bool m_reported = false;
    std::string m_reason;
};

}  // namespace display::kit
