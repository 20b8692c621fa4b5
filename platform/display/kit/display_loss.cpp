/*
 * Two one-way flags drive this: lose stores a reason and sets the first, then report builds one
 * event and sets the second; neither is cleared again.
 */
#include "display/kit/display_loss.h"

#include <utility>

namespace display::kit {

bool DisplayLoss::lose(std::string reason) {
    if (m_lost) return false;
    m_lost = true;
    m_reason = reason.empty() ? std::string("the display went away") : std::move(reason);
    return true;
}

bool DisplayLoss::report(Event& out) {
    if (!m_lost || m_reported) return false;
    m_reported = true;
    out = Event{};
    out.kind = EventKind::DisplayLost;
    out.text = m_reason;
    return true;
}

}  // namespace display::kit
