#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdbus {

// A D-Bus address value with its %XX escapes undone; nullopt when one is bad,
// which makes sd-bus refuse the whole address.
std::optional<std::string> unescaped(std::string_view value);

}  // namespace sdbus
