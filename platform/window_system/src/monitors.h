#pragma once

#include "display/geometry.h"
#include "window_system/win_types.h"

// Where windows may go: the monitors' work areas, as the back end reports
// them (the whole screen for one that knows no more).
namespace window_system {

display::Rect work_area_at(POINT p);
display::Rect primary_work_area();
// The work area of the monitor that holds most of r's centre.
display::Rect work_area_for(const RECT& r);

}  // namespace window_system
