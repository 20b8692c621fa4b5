#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atspi_tree.h"
#include "object_calls.h"
#include "text_content.h"
#include "window_system/ui_model.h"

// What the answers to calls share: the call as the handlers see it and the
// replies they build (object_calls.cpp), the tree as a call sees it
// (object_tree.cpp) and the interfaces as tables (interface_tables.cpp).
namespace accessibility::calls {

namespace ui = window_system::ui;
using atspi::Ref;

inline constexpr const char* error_unknown_object = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* error_unknown_interface =
    "org.freedesktop.DBus.Error.UnknownInterface";
inline constexpr const char* error_unknown_method = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* error_unknown_property = "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr const char* error_read_only = "org.freedesktop.DBus.Error.PropertyReadOnly";
inline constexpr const char* error_invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* error_failed = "org.freedesktop.DBus.Error.Failed";

// One call as the handlers see it: the object is known and still there.
struct Call {
    sd_bus_message* m;
    CallContext& context;
    Ref ref;
    const ui::Node* node;  // null for the application

    atspi::Role role() const { return ref.root ? atspi::Role::Application : atspi::role_of(*node); }
};

MessagePtr error(sd_bus_message* call, const char* name, const std::string& text);
std::string cat(std::initializer_list<std::string_view> parts);

// Builds a reply; a failure to build it is the caller's error, not silence.
template <typename Fill>
MessagePtr reply_with(sd_bus_message* call, Fill&& fill) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_return(call, &m) < 0) return nullptr;
    MessagePtr owned(m);
    if (fill(m) < 0) return error(call, error_failed, "The answer could not be built");
    return owned;
}

MessagePtr reply_bool(sd_bus_message* call, bool value);
MessagePtr reply_int(sd_bus_message* call, std::int32_t value);
MessagePtr reply_string(sd_bus_message* call, const std::string& value);

// Whatever a peer sends is an int32; sums of them are taken in 64 bits and
// what goes back is clamped to what the protocol carries.
std::int32_t clamp32(std::int64_t v);
int append_rect(sd_bus_message* r, const Box& b);

// The tree.

std::vector<Ref> children_of(const Call& c);
Ref parent_of(const ui::Node& node);
int index_in_parent(const Call& c);
std::optional<display::Point> origin_of(const ui::Node& node, std::uint32_t coords,
                                        bool window_relative);
Box box_of(const display::Rect& r);
Box relative(Box b, display::Point origin);
bool box_contains(const Box& b, std::int64_t x, std::int64_t y);
std::string description_of(const Call& c);
std::optional<std::pair<std::uint32_t, Ref>> relation_of(const Call& c);
int append_ref(sd_bus_message* m, const CallContext& context, const Ref& ref);
int append_null_ref(sd_bus_message* m);

// The interfaces.

struct Method {
    const char* member;
    const char* signature;
    MessagePtr (*answer)(Call&);
};

// Appends the property's value as a variant.
struct Property {
    const char* name;
    int (*append)(Call&, sd_bus_message* reply);
};

struct Interface {
    const char* name;
    bool (*applies)(const Call&);
    std::span<const Method> methods;
    std::span<const Property> properties;
};

// Every interface; a call that names none is answered by the first that has
// its member.
extern const std::span<const Interface> interfaces;

const Interface* find_interface(const Call& c, std::string_view name);
MessagePtr properties_call(Call& c, const char* member);
MessagePtr method_call(Call& c, const Interface& i, const Method& method);

}  // namespace accessibility::calls
