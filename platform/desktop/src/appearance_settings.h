#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "window_system/appearance.h"

// The settings portal's org.freedesktop.appearance keys, as values.
namespace desktop {

constexpr const char* appearance_namespace = "org.freedesktop.appearance";

// A key's value as the portal sends it: color-scheme and contrast are an
// unsigned number, accent-color three doubles.
struct SettingValue {
    std::optional<std::uint32_t> number;
    std::optional<double> red, green, blue;
};

// Puts one key's value into the appearance. A value outside what the key
// allows unsets it: no preference, normal contrast, no accent. False for a
// key this does not know.
bool apply_setting(std::string_view key, const SettingValue& value,
                   window_system::DesktopAppearance& appearance);

}  // namespace desktop
