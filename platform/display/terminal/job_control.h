#pragma once

namespace display::terminal {

// Whether a job-control shell can continue this process once it stops:
// some member of our process group has a parent in another group of our
// session. Where none has (an orphaned group, such as a program a terminal
// multiplexer runs as the pane's command) nobody would, and a stop would
// last for ever. Looks only at our line of ancestors in the group, so a
// false answer may be too careful, never a true one wrong.
bool stop_can_be_resumed();

}  // namespace display::terminal
