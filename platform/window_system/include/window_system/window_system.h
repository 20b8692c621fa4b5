#pragma once

// The window system's public interface.
#include "window_system/win_api.h"
#include "window_system/win_constants.h"
#include "window_system/win_types.h"
