#pragma once

#include "input_record.h"
#include "window_system/win_types.h"

// The queues behind GetMessage and PeekMessage.
namespace window_system {

void post_input(QueuedMessage message);
// The next message as PeekMessage finds it, with the input that made it.
bool take_queued(QueuedMessage& out, HWND hwnd, UINT min, UINT max, bool remove);
// Waits for and removes the next message, as GetMessage does; false on WM_QUIT.
bool next_message(LPMSG msg, HWND hwnd, UINT min, UINT max);
// The time a message is stamped with.
DWORD now_ms();

}  // namespace window_system
