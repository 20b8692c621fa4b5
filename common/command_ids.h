#pragma once

// Commands the menu bar and the context menu issue.
constexpr unsigned IDM_NEW = 2002;
constexpr unsigned IDM_EXIT = 2004;
