#pragma once

// The framework's public header. It brings the window system's interface
// along, as the platform's own header does.
#include "framework/cmd_target.h"
#include "framework/cmd_ui.h"
#include "framework/frame_wnd.h"
#include "framework/geometry.h"
#include "framework/menu.h"
#include "framework/message_map.h"
#include "framework/object.h"
#include "framework/win_app.h"
#include "framework/win_thread.h"
#include "framework/wnd.h"
#include "window_system/window_system.h"
