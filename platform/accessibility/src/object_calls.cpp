/*
 * Turns one incoming D-Bus method call into a reply or error message, which the caller sends. The
 * path is resolved first, then its node is described, and only then are interface and member
 * looked up, so a bad path is reported ahead of a bad interface or method. The small builders
 * before the dispatcher make its errors and single-value replies.
 */
#include "object_calls.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "call_handling.h"
#include "window_system/ui_model.h"

namespace accessibility {

namespace calls {

// The text goes through "%s" because it can hold names taken from the call, where a percent sign
// would otherwise be read as a format.
MessagePtr error(sd_bus_message* call, const char* name, const std::string& text) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_errorf(call, &m, name, "%s", text.c_str()) < 0) return nullptr;
    return MessagePtr(m);
}

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

MessagePtr reply_bool(sd_bus_message* call, bool value) {
    return reply_with(call,
                      [&](sd_bus_message* r) { return sd_bus_message_append(r, "b", value); });
}
MessagePtr reply_int(sd_bus_message* call, std::int32_t value) {
    return reply_with(call,
                      [&](sd_bus_message* r) { return sd_bus_message_append(r, "i", value); });
}
MessagePtr reply_string(sd_bus_message* call, const std::string& value) {
    return reply_with(
        call, [&](sd_bus_message* r) { return sd_bus_message_append(r, "s", value.c_str()); });
}

// Saturates instead of wrapping: 3'000'000'000 becomes 2'147'483'647, where a plain cast would
// give -1'294'967'296.
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

int append_rect(sd_bus_message* r, const Box& b) {
    return sd_bus_message_append(r, "(iiii)", clamp32(b.x), clamp32(b.y), clamp32(b.width),
                                 clamp32(b.height));
}

}  // namespace calls

MessagePtr answer_call(sd_bus_message* m, CallContext& context) {
    using namespace calls;
    // Null makes on_object_call return 0, which leaves the message to sd-bus's further handling.
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return nullptr;
    const char* path = sd_bus_message_get_path(m);
    const char* interface_name = sd_bus_message_get_interface(m);
    const char* member = sd_bus_message_get_member(m);
    if (!path || !member) return nullptr;
    std::string_view iface = interface_name ? interface_name : "";
    // Peer and Introspectable are sd-bus's own.
    if (iface.starts_with("org.freedesktop.DBus.") && iface != "org.freedesktop.DBus.Properties")
        return nullptr;
    // A path longer than any we make names nothing, and is not read further.
    std::optional<Ref> ref;
    // The limit is inclusive: 256 characters are still parsed, while 257 leave ref empty and end
    // as an unknown object.
    if (std::strlen(path) <= longest_object_path) ref = atspi::parse_object_path(path);
    std::optional<ui::Node> node;
    if (ref && !ref->root) node = ui::describe(ref->node);
    if (!ref || (!ref->root && !node))
        // A menu that closed, or a path we never gave out.
        return error(m, error_unknown_object, "No such object");
    // The root has no node, so handlers get null there. Otherwise the pointer is to the local
    // above and must not outlive this call.
    Call c{m, context, *ref, node ? &*node : nullptr};
    if (iface == "org.freedesktop.DBus.Properties") return properties_call(c, member);
    // Interfaces that don't apply to this object are skipped; if two share a member name, the
    // earlier table entry wins.
    if (iface.empty()) {
        // No interface named: the first that has the member answers.
        for (const Interface& i : interfaces)
            if (i.applies(c))
                for (const Method& method : i.methods)
                    if (std::strcmp(method.member, member) == 0) return method_call(c, i, method);
        return error(m, error_unknown_method, cat({"No method ", member}));
    }
    const Interface* i = find_interface(c, iface);
    if (!i) return error(m, error_unknown_interface, cat({"No interface ", iface, " here"}));
    // Once an interface is named, the search stays inside it, even if another one has the member.
    for (const Method& method : i->methods)
        if (std::strcmp(method.member, member) == 0) return method_call(c, *i, method);
    return error(m, error_unknown_method, cat({"No method ", iface, ".", member}));
}

}  // namespace accessibility
