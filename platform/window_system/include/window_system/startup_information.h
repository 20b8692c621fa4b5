#pragma once

#include <optional>
#include <string_view>

// How a launching process hands the start-up information over: the show
// command in this environment variable, by name ("minimized", "maximized",
// "hide", ...) or by number. Read once and removed from the environment, so
// it applies to this process only.
namespace window_system {

inline constexpr const char* startup_show_variable = "QUORLIN_SHOW_WINDOW";

std::optional<int> parse_show_command(std::string_view text);
// Reads the environment again (for tests; start-up reads it on first use).
void load_startup_information();

}  // namespace window_system
