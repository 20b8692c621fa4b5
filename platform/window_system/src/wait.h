#pragma once

// The one wait every loop idles in.
namespace window_system {

// Blocks in the one wait until a display event or an outside source may need
// attention, after the back end has had its chance to read ahead.
void wait_idle();
// Anything for a loop to do without waiting.
bool anything_queued();

}  // namespace window_system
