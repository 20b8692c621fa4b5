#pragma once

#include <functional>
#include <optional>

#include "input_record.h"

namespace window_system {

// Runs messages until done() says so. take sees each message first and
// returns true when it dealt with it; the rest are translated and dispatched.
// Returns the exit code of a WM_QUIT that ended the loop early: the caller
// posts it again once it has cleaned up, so the outer loop ends too.
std::optional<int> run_modal_loop(const std::function<bool()>& done,
                                  const std::function<bool(const QueuedMessage&)>& take);

}  // namespace window_system
