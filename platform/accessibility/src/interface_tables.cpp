/*
 * Answers calls on accessible objects from constant tables: a row holds an interface's name, a
 * test for the objects it fits, and its methods and properties as plain functions. find_interface
 * picks the row, method_call checks the argument signature and runs the handler, and
 * properties_call serves Get, GetAll and Set from the same rows. Handlers read their arguments
 * from the message, work on the call's node and build the reply with reply_with or its relatives.
 * The node is null for the application, so the row's test must pass before a Component, Action or
 * Text handler runs. The application id that Set stores in the shared context is read back by the
 * Id property.
 */
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call_handling.h"
#include "text_content.h"

// The interfaces as tables: for each, its methods and properties and the
// objects it applies to.
namespace accessibility::calls {

namespace {

constexpr const char* atspi_version = "2.1";

// Accessible.

const Property accessible_properties[] = {
    {"Name",
     [](Call& c, sd_bus_message* r) {
         // The application has no node, so root is tested before c.node is touched.
         const std::string& name = c.ref.root ? c.context.application_name : c.node->name;
         return sd_bus_message_append(r, "v", "s", name.c_str());
     }},
    {"Description",
     [](Call& c, sd_bus_message* r) {
         return sd_bus_message_append(r, "v", "s", description_of(c).c_str());
     }},
    {"Parent",
     [](Call& c, sd_bus_message* r) {
         // The variant is opened by hand because append_ref writes a whole (so) structure itself,
         // which the one-call form of append could not wrap.
         int a = sd_bus_message_open_container(r, 'v', "(so)");
         if (a < 0) return a;
         // The application's parent is the desktop's bus name and path, held in the context; it is
         // not one of our refs, so it bypasses append_ref.
         if (c.ref.root)
             a = sd_bus_message_append(r, "(so)", c.context.desktop_name.c_str(),
                                       c.context.desktop_path.c_str());
         else
             a = append_ref(r, c.context, parent_of(*c.node));
         return a < 0 ? a : sd_bus_message_close_container(r);
     }},
    {"ChildCount",
     [](Call& c, sd_bus_message* r) {
         // Counts the same list that GetChildAtIndex and GetChildren use, so valid indices run
         // from 0 to this value minus 1. The cast matters: append is variadic and "i" must be
         // handed a 32-bit int, not a size_t.
         return sd_bus_message_append(r, "v", "i",
                                      static_cast<std::int32_t>(children_of(c).size()));
     }},
    {"Locale", [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "s", "C"); }},
    {"AccessibleId",
     [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "s", ""); }},
    {"HelpText", [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "s", ""); }},
};

// Writes the refs as an array of (so). The first negative result stays in r, later appends are
// skipped, and reply_with turns it into an error reply. An empty list still opens and closes the
// array, which gives a valid empty answer.
MessagePtr reply_refs(sd_bus_message* m, const CallContext& context, const std::vector<Ref>& refs) {
    return reply_with(m, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', "(so)");
        for (const Ref& ref : refs)
            if (r >= 0) r = append_ref(reply, context, ref);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}

// GetInterfaces and has() both use this list, so what an object advertises and what the Component,
// Action and Text rows accept stay in step.
std::vector<std::string> interface_names(const Call& c) {
    if (c.ref.root) return {"org.a11y.atspi.Accessible", "org.a11y.atspi.Application"};
    return atspi::interfaces_of(*c.node);
}

// The second column is the D-Bus signature of the arguments. method_call compares it before the
// handler runs, so a handler must read exactly those types. The handlers capture nothing, as they
// have to convert to plain function pointers.
const Method accessible_methods[] = {
    {"GetChildAtIndex", "i",
     [](Call& c) {
         std::int32_t index = 0;
         // An empty pointer means the arguments could not be read; method_call turns it into an
         // InvalidArgs error.
         if (sd_bus_message_read(c.m, "i", &index) < 0) return MessagePtr();
         std::vector<Ref> children = children_of(c);
         // An index outside the list gets the null reference, not an error: with 3 children, 0 to
         // 2 name a child while -1 and 3 give null. The sign is tested before the cast to an
         // unsigned type.
         return reply_with(c.m, [&](sd_bus_message* reply) {
             if (index < 0 || static_cast<std::size_t>(index) >= children.size())
                 return append_null_ref(reply);
             return append_ref(reply, c.context, children[static_cast<std::size_t>(index)]);
         });
     }},
    {"GetChildren", "", [](Call& c) { return reply_refs(c.m, c.context, children_of(c)); }},
    {"GetIndexInParent", "", [](Call& c) { return reply_int(c.m, index_in_parent(c)); }},
    {"GetRelationSet", "",
     [](Call& c) {
         return reply_with(c.m, [&](sd_bus_message* r) {
             auto relation = relation_of(c);
             // The 0 is the array's element count, so no further arguments follow and the answer
             // is an empty set.
             if (!relation) return sd_bus_message_append(r, "a(ua(so))", 0);
             // At most one relation is sent, with a single target. The nesting is an array, a
             // structure ('r', its contents spelled without parentheses) and an inner array of
             // targets.
             int a = sd_bus_message_open_container(r, 'a', "(ua(so))");
             if (a >= 0) a = sd_bus_message_open_container(r, 'r', "ua(so)");
             if (a >= 0) a = sd_bus_message_append(r, "u", relation->first);
             if (a >= 0) a = sd_bus_message_open_container(r, 'a', "(so)");
             if (a >= 0) a = append_ref(r, c.context, relation->second);
             // Closes the three containers opened above, innermost first. An earlier failure skips
             // the loop and its code is returned.
             for (int i = 0; i < 3 && a >= 0; ++i) a = sd_bus_message_close_container(r);
             return a;
         });
     }},
    {"GetRole", "",
     [](Call& c) {
         // Cast to the 32-bit type that "u" expects, since a variadic call does not convert an
         // enum class.
         auto role = static_cast<std::uint32_t>(c.role());
         return reply_with(c.m,
                           [&](sd_bus_message* r) { return sd_bus_message_append(r, "u", role); });
     }},
    {"GetRoleName", "",
     [](Call& c) { return reply_string(c.m, std::string(role_name(c.role()))); }},
    {"GetLocalizedRoleName", "",
     [](Call& c) { return reply_string(c.m, std::string(role_name(c.role()))); }},
    {"GetState", "",
     [](Call& c) {
         atspi::StateSet set = c.ref.root ? atspi::application_states() : atspi::states_of(*c.node);
         return reply_with(c.m, [&](sd_bus_message* r) {
             // The 2 is the array's element count and must match the number of words passed after
             // it.
             return sd_bus_message_append(r, "au", 2, set.words[0], set.words[1]);
         });
     }},
    {"GetAttributes", "",
     [](Call& c) {
         return reply_with(c.m, [](sd_bus_message* r) {
             // The 1 counts dictionary entries, not strings: one entry takes a key and a value.
             return sd_bus_message_append(r, "a{ss}", 1, "toolkit", "Quorlin");
         });
     }},
    {"GetApplication", "",
     [](Call& c) {
         // The answer does not depend on the object asked: it is the application's root reference.
         return reply_with(
             c.m, [&](sd_bus_message* r) { return append_ref(r, c.context, Ref::application()); });
     }},
    {"GetInterfaces", "",
     [](Call& c) {
         std::vector<std::string> names = interface_names(c);
         return reply_with(c.m, [&](sd_bus_message* reply) {
             int r = sd_bus_message_open_container(reply, 'a', "s");
             for (const std::string& name : names)
                 if (r >= 0) r = sd_bus_message_append(reply, "s", name.c_str());
             return r < 0 ? r : sd_bus_message_close_container(reply);
         });
     }},
};

// Application.

const Property application_properties[] = {
    {"ToolkitName",
     [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "s", "Quorlin"); }},
    {"Version",
     [](Call& c, sd_bus_message* r) {
         return sd_bus_message_append(r, "v", "s", c.context.toolkit_version.c_str());
     }},
    {"ToolkitVersion",
     [](Call& c, sd_bus_message* r) {
         // Sends the same string as Version above, so the two properties cannot differ.
         return sd_bus_message_append(r, "v", "s", c.context.toolkit_version.c_str());
     }},
    {"AtspiVersion",
     [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "s", atspi_version); }},
    {"Id",
     [](Call& c, sd_bus_message* r) {
         // Reads back the id last stored by the Set branch of properties_call.
         return sd_bus_message_append(r, "v", "i", c.context.application_id);
     }},
};

// GetLocale's "u" argument is checked by signature but not read, so the answer is "C" for any
// category.
const Method application_methods[] = {
    {"GetLocale", "u", [](Call& c) { return reply_string(c.m, "C"); }},
    // No peer-to-peer connection: readers stay on the bus.
    {"GetApplicationBusAddress", "", [](Call& c) { return reply_string(c.m, ""); }},
};

// Component.

// Reads "u" coordinates at the end of the arguments already read; nullopt
// for a kind the protocol does not have.
std::optional<display::Point> read_origin(Call& c, std::uint32_t coords) {
    // Takes nothing from the message: the caller has already read coords. It dereferences the
    // node, so it must not be reached for the application.
    return origin_of(*c.node, coords, c.context.window_relative);
}

// Also answers a failed read in handlers that use read_point, which reports both failures in the
// same way.
MessagePtr bad_coords(Call& c) {
    return error(c.m, error_invalid_args, "No such coordinate type");
}

// The point (x, y) in the given coordinates, on the screen, in 64 bits.
struct WidePoint {
    std::int64_t x, y;
};

// Reads the leading "iiu" of a call and turns the point into screen coordinates, the space in
// which the nodes' extents are compared. nullopt covers both unreadable arguments and an unknown
// coordinate type.
std::optional<WidePoint> read_point(Call& c) {
    std::int32_t x = 0, y = 0;
    std::uint32_t coords = 0;
    if (sd_bus_message_read(c.m, "iiu", &x, &y, &coords) < 0) return std::nullopt;
    std::optional<display::Point> o = read_origin(c, coords);
    if (!o) return std::nullopt;
    // x and y are widened before the sum: x = 2147483647 with an origin at 10 gives 2147483657,
    // which an int32 cannot hold.
    return WidePoint{std::int64_t{x} + o->x, std::int64_t{y} + o->y};
}

// Shared by GetExtents and GetPosition, which take the same argument. The arithmetic stays in the
// wide Box and is narrowed as the values are written. The two replies differ in shape: a position
// is two plain integers, extents go through append_rect.
MessagePtr extents_reply(Call& c, bool position_only) {
    std::uint32_t coords = 0;
    if (sd_bus_message_read(c.m, "u", &coords) < 0) return MessagePtr();
    std::optional<display::Point> o = read_origin(c, coords);
    if (!o) return bad_coords(c);
    Box b = relative(box_of(c.node->extents), *o);
    return reply_with(c.m, [&](sd_bus_message* r) {
        if (position_only) return sd_bus_message_append(r, "ii", clamp32(b.x), clamp32(b.y));
        return append_rect(r, b);
    });
}

const Method component_methods[] = {
    {"Contains", "iiu",
     [](Call& c) {
         std::optional<WidePoint> p = read_point(c);
         if (!p) return bad_coords(c);
         return reply_bool(c.m, box_contains(box_of(c.node->extents), p->x, p->y));
     }},
    {"GetAccessibleAtPoint", "iiu",
     [](Call& c) {
         // The point is on the screen from here on, so it can be compared with the children's
         // extents directly.
         std::optional<WidePoint> p = read_point(c);
         if (!p) return bad_coords(c);
         std::optional<Ref> hit;
         // The loop does not stop at a hit, so the last child containing the point wins: if the
         // second and fourth both contain it, the fourth is returned. Children that can no longer
         // be described are skipped, and grandchildren are not searched.
         for (const ui::NodeId& id : c.node->children)
             if (auto child = ui::describe(id);
                 child && box_contains(box_of(child->extents), p->x, p->y))
                 hit = Ref::of(id);
         return reply_with(c.m, [&](sd_bus_message* r) {
             // Without a hit the answer is the null reference, even if the point lies inside this
             // object itself.
             return hit ? append_ref(r, c.context, *hit) : append_null_ref(r);
         });
     }},
    {"GetExtents", "u", [](Call& c) { return extents_reply(c, false); }},
    {"GetPosition", "u", [](Call& c) { return extents_reply(c, true); }},
    {"GetSize", "",
     [](Call& c) {
         Box b = box_of(c.node->extents);
         return reply_with(c.m, [&](sd_bus_message* r) {
             return sd_bus_message_append(r, "ii", clamp32(b.width), clamp32(b.height));
         });
     }},
    {"GetLayer", "",
     [](Call& c) {
         // The default stands for roles not named below; the two tests concern different roles, so
         // their order does not matter.
         std::uint32_t layer = 3;  // widget
         if (c.node->role == ui::Role::Frame || c.node->role == ui::Role::Dialog)
             layer = 7;                                       // window
         if (c.node->role == ui::Role::PopupMenu) layer = 5;  // popup
         return reply_with(c.m,
                           [&](sd_bus_message* r) { return sd_bus_message_append(r, "u", layer); });
     }},
    {"GetMDIZOrder", "",
     [](Call& c) {
         // "n" is a 16-bit integer on the wire, but variadic arguments are promoted, so a plain
         // int is the right thing to pass.
         return reply_with(c.m, [](sd_bus_message* r) { return sd_bus_message_append(r, "n", 0); });
     }},
    {"GetAlpha", "",
     [](Call& c) {
         // The literal has to be a double: a plain 1 would be passed as an int where "d" takes a
         // double.
         return reply_with(c.m,
                           [](sd_bus_message* r) { return sd_bus_message_append(r, "d", 1.0); });
     }},
    // Windows are placed by the desktop and the keyboard moves the focus;
    // nothing here scrolls.
    {"GrabFocus", "", [](Call& c) { return reply_bool(c.m, false); }},
    {"SetExtents", "iiiiu", [](Call& c) { return reply_bool(c.m, false); }},
    {"SetPosition", "iiu", [](Call& c) { return reply_bool(c.m, false); }},
    {"SetSize", "ii", [](Call& c) { return reply_bool(c.m, false); }},
    {"ScrollTo", "u", [](Call& c) { return reply_bool(c.m, false); }},
    {"ScrollToPoint", "uii", [](Call& c) { return reply_bool(c.m, false); }},
};

// Action.

const Property action_properties[] = {
    {"NActions", [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "i", 1); }},
};

// The one action's index, or an error reply.
MessagePtr read_action_index(Call& c, bool& ok) {
    std::int32_t index = 0;
    // Callers must test ok, not the returned pointer. An empty pointer comes back both when index
    // 0 was read (ok is true) and when the read failed (ok is false); any other index gives an
    // error reply with ok false.
    ok = false;
    if (sd_bus_message_read(c.m, "i", &index) < 0) return MessagePtr();
    if (index != 0) return error(c.m, error_invalid_args, "No such action");
    ok = true;
    return MessagePtr();
}

// The key the menu loop takes for the node: read from its siblings as they
// are now.
std::string key_binding(const ui::Node& node) {
    // A node whose parent is gone has no siblings to be read among, so its binding is empty.
    std::optional<ui::Node> parent = ui::describe(node.parent);
    if (!parent) return {};
    std::vector<ui::Node> siblings;
    // SIZE_MAX marks a node that is not found among its parent's children.
    std::size_t index = SIZE_MAX;
    for (const ui::NodeId& id : parent->children) {
        // The index is taken before the push, so it is the place the node's own entry gets in
        // siblings, not in parent->children. Children that are gone leave no entry: in A, B, C
        // with A gone, B has index 0. Taking it after the push would be one too high.
        if (id == node.id) index = siblings.size();
        if (std::optional<ui::Node> n = ui::describe(id)) siblings.push_back(std::move(*n));
    }
    return atspi::key_binding_of(node, atspi::reaching_key(siblings, index));
}

// The function that supplies the text is a template argument, so action_text<...> is itself a
// plain function and fits Method's answer pointer. Inside, text_of is that argument, not the
// function of the same name that builds a TextContent.
template <std::string (*text_of)(const ui::Node&)>
MessagePtr action_text(Call& c) {
    bool ok = false;
    MessagePtr refused = read_action_index(c, ok);
    if (!ok) return refused;
    return reply_string(c.m, text_of(*c.node));
}

// action_of is dereferenced without a test, so the node must have an action. The row's applies
// test is what keeps others out, which means interfaces_of may list Action only for nodes where
// action_of yields a value.
std::string action_name(const ui::Node& n) {
    return std::string(atspi::action_of(n)->name);
}
std::string action_description(const ui::Node& n) {
    return std::string(atspi::action_of(n)->description);
}

const Method action_methods[] = {
    {"GetName", "i", action_text<action_name>},
    {"GetLocalizedName", "i", action_text<action_name>},
    {"GetDescription", "i", action_text<action_description>},
    {"GetKeyBinding", "i", action_text<key_binding>},
    {"GetActions", "",
     [](Call& c) {
         // Relies on the same condition as action_name: the node has an action.
         atspi::ActionInfo action = *atspi::action_of(*c.node);
         std::string binding = key_binding(*c.node);
         return reply_with(c.m, [&](sd_bus_message* r) {
             // The 1 counts (sss) structures. The temporary strings live until the end of the full
             // expression, so their c_str() pointers hold while append runs.
             return sd_bus_message_append(r, "a(sss)", 1, std::string(action.name).c_str(),
                                          std::string(action.description).c_str(), binding.c_str());
         });
     }},
    {"DoAction", "i",
     [](Call& c) {
         // Reads the index itself and does not use read_action_index: here an index other than 0
         // is answered with false, where GetName and its neighbours reply with an error.
         std::int32_t index = 0;
         if (sd_bus_message_read(c.m, "i", &index) < 0) return MessagePtr();
         // The way in only queues: the menu or box runs once we are back in
         // the loop, after this reply is on its way.
         bool done = false;
         if (index == 0) {
             // done carries what the ui call returned; a role without a case leaves it false.
             switch (c.node->role) {
                 case ui::Role::Menu:
                     done = ui::open_menu(c.node->id);
                     break;
                 case ui::Role::MenuItem:
                     done = ui::choose(c.node->id);
                     break;
                 case ui::Role::Button:
                     done = ui::press_button(c.node->id);
                     break;
                 default:
                     break;
             }
         }
         return reply_bool(c.m, done);
     }},
};

// Text: the box's label, for readers that review a window line by line.

TextContent text_of(const Call& c) {
    // Built afresh from the node's name and extents on each use, so no text or geometry is kept
    // between calls.
    return TextContent(c.node->name, box_of(c.node->extents));
}

const Property text_properties[] = {
    {"CharacterCount",
     [](Call& c, sd_bus_message* r) {
         return sd_bus_message_append(r, "v", "i", text_of(c).length());
     }},
    // A label has no caret; readers take 0 as its start.
    {"CaretOffset", [](Call&, sd_bus_message* r) { return sd_bus_message_append(r, "v", "i", 0); }},
};

// Sends the text together with the bounds it was cut from, so the reader can continue from
// range.end or go back from range.start.
MessagePtr reply_range(sd_bus_message* m, const TextContent& text, TextRange range) {
    std::string s = text.substring(range.start, range.end);
    return reply_with(m, [&](sd_bus_message* r) {
        return sd_bus_message_append(r, "sii", s.c_str(), range.start, range.end);
    });
}

// One handler for the four calls that find a stretch of text around an offset. They share the
// arguments "iu" and the reply (sii) and differ in the TextContent member that does the search,
// which is fixed at compile time.
template <TextRange (TextContent::*find)(std::int32_t, std::uint32_t) const>
MessagePtr text_around(Call& c) {
    std::int32_t offset = 0;
    std::uint32_t kind = 0;
    if (sd_bus_message_read(c.m, "iu", &offset, &kind) < 0) return MessagePtr();
    TextContent text = text_of(c);
    return reply_range(c.m, text, (text.*find)(offset, kind));
}

// Text's extents come as four values, Component's as one structure.
MessagePtr text_extents(Call& c, Box b, std::uint32_t coords) {
    // coords is the last argument of both methods that come here, so they must read the whole
    // argument list before calling. The box b is in screen coordinates, as text_of builds it from
    // the node's extents.
    std::optional<display::Point> o = read_origin(c, coords);
    if (!o) return bad_coords(c);
    Box rel = relative(b, *o);
    return reply_with(c.m, [&](sd_bus_message* r) {
        return sd_bus_message_append(r, "iiii", clamp32(rel.x), clamp32(rel.y), clamp32(rel.width),
                                     clamp32(rel.height));
    });
}

// A count of 0 takes no further arguments and writes an empty dictionary.
MessagePtr empty_attributes(sd_bus_message* m) {
    return reply_with(m, [](sd_bus_message* r) { return sd_bus_message_append(r, "a{ss}", 0); });
}

// Serves GetAttributes and GetAttributeRun, whose arguments differ but are not read: whatever the
// offset, a text of length 5 gives an empty dictionary, then 0 and 5.
MessagePtr attribute_run(Call& c) {
    // One run without attributes covers the whole text.
    std::int32_t length = text_of(c).length();
    return reply_with(c.m, [&](sd_bus_message* r) {
        int a = sd_bus_message_append(r, "a{ss}", 0);
        return a < 0 ? a : sd_bus_message_append(r, "ii", 0, length);
    });
}

const Method text_methods[] = {
    {"GetText", "ii",
     [](Call& c) {
         // The bounds go on as they came; what negative, reversed or too large values mean is
         // settled in TextContent::substring, not here.
         std::int32_t start = 0, end = 0;
         if (sd_bus_message_read(c.m, "ii", &start, &end) < 0) return MessagePtr();
         return reply_string(c.m, text_of(c).substring(start, end));
     }},
    {"GetCharacterAtOffset", "i",
     [](Call& c) {
         std::int32_t offset = 0;
         if (sd_bus_message_read(c.m, "i", &offset) < 0) return MessagePtr();
         return reply_int(c.m, text_of(c).character_at(offset));
     }},
    {"GetTextAtOffset", "iu", text_around<&TextContent::at_offset>},
    {"GetTextBeforeOffset", "iu", text_around<&TextContent::before_offset>},
    {"GetTextAfterOffset", "iu", text_around<&TextContent::after_offset>},
    {"GetStringAtOffset", "iu", text_around<&TextContent::string_at_offset>},
    {"GetCharacterExtents", "iu",
     [](Call& c) {
         std::int32_t offset = 0;
         std::uint32_t coords = 0;
         if (sd_bus_message_read(c.m, "iu", &offset, &coords) < 0) return MessagePtr();
         return text_extents(c, text_of(c).character_box(offset), coords);
     }},
    {"GetRangeExtents", "iiu",
     [](Call& c) {
         std::int32_t start = 0, end = 0;
         std::uint32_t coords = 0;
         if (sd_bus_message_read(c.m, "iiu", &start, &end, &coords) < 0) return MessagePtr();
         return text_extents(c, text_of(c).range_box(start, end), coords);
     }},
    {"GetOffsetAtPoint", "iiu",
     [](Call& c) {
         // The point is already in screen coordinates, matching the box that text_of hands to
         // TextContent.
         std::optional<WidePoint> p = read_point(c);
         if (!p) return bad_coords(c);
         return reply_int(c.m, text_of(c).offset_at(p->x, p->y));
     }},
    {"GetNSelections", "", [](Call& c) { return reply_int(c.m, 0); }},
    {"GetSelection", "i",
     [](Call& c) {
         // There is no selection to report, so any selection number gets the empty range 0 to 0
         // and not an error.
         return reply_with(c.m,
                           [](sd_bus_message* r) { return sd_bus_message_append(r, "ii", 0, 0); });
     }},
    // A label's text is read, never selected or edited.
    {"AddSelection", "ii", [](Call& c) { return reply_bool(c.m, false); }},
    {"RemoveSelection", "i", [](Call& c) { return reply_bool(c.m, false); }},
    {"SetSelection", "iii", [](Call& c) { return reply_bool(c.m, false); }},
    {"SetCaretOffset", "i", [](Call& c) { return reply_bool(c.m, false); }},
    {"GetAttributes", "i", attribute_run},
    {"GetAttributeRun", "ib", attribute_run},
    {"GetAttributeValue", "is", [](Call& c) { return reply_string(c.m, ""); }},
    {"GetDefaultAttributes", "", [](Call& c) { return empty_attributes(c.m); }},
    {"GetDefaultAttributeSet", "", [](Call& c) { return empty_attributes(c.m); }},
    {"GetBoundedRanges", "iiiiuuu",
     [](Call& c) {
         // The ranges are not worked out: the arguments stay unread and the answer is an empty
         // array, its element type still spelled out in full.
         return reply_with(
             c.m, [](sd_bus_message* r) { return sd_bus_message_append(r, "a(iisv)", 0); });
     }},
    {"ScrollSubstringTo", "iiu", [](Call& c) { return reply_bool(c.m, false); }},
    {"ScrollSubstringToPoint", "iiuii", [](Call& c) { return reply_bool(c.m, false); }},
};

// For the application the list holds just Accessible and Application, so this is false for
// Component, Action and Text. That is what lets their handlers use c.node without a null test.
bool has(const Call& c, const char* name) {
    std::vector<std::string> all = interface_names(c);
    return std::find(all.begin(), all.end(), name) != all.end();
}

// Order counts for a call that names no interface, since the first row with the member answers it:
// GetAttributes exists in both Accessible and Text, and Accessible comes first. Component has no
// properties, so GetAll on it gives an empty dictionary and Get an UnknownProperty error.
const Interface interface_table[] = {
    {"org.a11y.atspi.Accessible", [](const Call&) { return true; }, accessible_methods,
     accessible_properties},
    {"org.a11y.atspi.Application", [](const Call& c) { return c.ref.root; }, application_methods,
     application_properties},
    {"org.a11y.atspi.Component",
     [](const Call& c) { return has(c, "org.a11y.atspi.Component"); },
     component_methods,
     {}},
    {"org.a11y.atspi.Action", [](const Call& c) { return has(c, "org.a11y.atspi.Action"); },
     action_methods, action_properties},
    {"org.a11y.atspi.Text", [](const Call& c) { return has(c, "org.a11y.atspi.Text"); },
     text_methods, text_properties},
};

}  // namespace

// A const at namespace scope is private to its source file unless first declared extern, so the
// declaration in call_handling.h is needed for others to link to this. The span views the table
// and copies nothing.
const std::span<const Interface> interfaces = interface_table;

// Null means either that the name is unknown or that the interface does not fit this object;
// properties_call answers both with UnknownInterface. Asking the application for
// org.a11y.atspi.Action is the second case. A pointer returned here leads into the constant table
// and stays valid.
const Interface* find_interface(const Call& c, std::string_view name) {
    for (const Interface& i : interfaces)
        if (name == i.name) return i.applies(c) ? &i : nullptr;
    return nullptr;
}

namespace {

const Property* find_property(const Interface& i, std::string_view name) {
    for (const Property& p : i.properties)
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace

// Properties.

MessagePtr properties_call(Call& c, const char* member) {
    if (std::strcmp(member, "Get") == 0) {
        if (sd_bus_message_has_signature(c.m, "ss") <= 0)
            return error(c.m, error_invalid_args, "Get takes (ss)");
        // These pointers lead into the message and are not copies, so they are good for as long as
        // c.m is.
        const char* interface = nullptr;
        const char* name = nullptr;
        if (sd_bus_message_read(c.m, "ss", &interface, &name) < 0) return MessagePtr();
        const Interface* i = find_interface(c, interface);
        if (!i)
            return error(c.m, error_unknown_interface, cat({"No interface ", interface, " here"}));
        const Property* p = find_property(*i, name);
        if (!p)
            return error(c.m, error_unknown_property, cat({"No property ", interface, ".", name}));
        // The property writes its own variant, so nothing is wrapped around it here.
        return reply_with(c.m, [&](sd_bus_message* r) { return p->append(c, r); });
    }
    if (std::strcmp(member, "GetAll") == 0) {
        if (sd_bus_message_has_signature(c.m, "s") <= 0)
            return error(c.m, error_invalid_args, "GetAll takes (s)");
        const char* interface = nullptr;
        if (sd_bus_message_read(c.m, "s", &interface) < 0) return MessagePtr();
        const Interface* i = find_interface(c, interface);
        if (!i)
            return error(c.m, error_unknown_interface, cat({"No interface ", interface, " here"}));
        return reply_with(c.m, [&](sd_bus_message* reply) {
            int a = sd_bus_message_open_container(reply, 'a', "{sv}");
            // An entry is the property's name and then the variant from the same append function
            // that Get uses, so the two cannot disagree. Once a step fails, the rest are skipped
            // and the failure is returned.
            for (const Property& p : i->properties) {
                if (a >= 0) a = sd_bus_message_open_container(reply, 'e', "sv");
                if (a >= 0) a = sd_bus_message_append(reply, "s", p.name);
                if (a >= 0) a = p.append(c, reply);
                if (a >= 0) a = sd_bus_message_close_container(reply);
            }
            return a < 0 ? a : sd_bus_message_close_container(reply);
        });
    }
    if (std::strcmp(member, "Set") == 0) {
        if (sd_bus_message_has_signature(c.m, "ssv") <= 0)
            return error(c.m, error_invalid_args, "Set takes (ssv)");
        const char* interface = nullptr;
        const char* name = nullptr;
        // Reads just the two names and leaves the variant next in line for the Id case below.
        if (sd_bus_message_read(c.m, "ss", &interface, &name) < 0) return MessagePtr();
        const Interface* i = find_interface(c, interface);
        if (!i)
            return error(c.m, error_unknown_interface, cat({"No interface ", interface, " here"}));
        // Looked up before the read-only answer, so an unknown name is reported as unknown and not
        // as read-only.
        if (!find_property(*i, name))
            return error(c.m, error_unknown_property, cat({"No property ", interface, ".", name}));
        // The registry numbers each application it embeds.
        if (c.ref.root && std::strcmp(interface, "org.a11y.atspi.Application") == 0 &&
            std::strcmp(name, "Id") == 0) {
            std::int32_t id = 0;
            // A variant holding anything but an int32 makes this read fail, and the stored id is
            // left as it was.
            if (sd_bus_message_read(c.m, "v", "i", &id) < 0)
                return error(c.m, error_invalid_args, "Id is an int32");
            c.context.application_id = id;
            // Set returns no value, but the caller still waits for a reply, so one with an empty
            // body is sent.
            return reply_with(c.m, [](sd_bus_message*) { return 0; });
        }
        return error(c.m, error_read_only,
                     cat({"Property ", interface, ".", name, " is read-only"}));
    }
    return error(c.m, error_unknown_method,
                 cat({"No method org.freedesktop.DBus.Properties.", member}));
}

// Does not test whether the interface fits the object: i must be a row whose applies has accepted
// this call, or a handler could dereference a null node.
MessagePtr method_call(Call& c, const Interface& i, const Method& method) {
    // A positive result is a match; 0 is a mismatch and a negative value a failure, and both are
    // refused. For a method without arguments the signature is "", so surplus arguments are
    // refused too.
    if (sd_bus_message_has_signature(c.m, method.signature) <= 0)
        return error(c.m, error_invalid_args,
                     cat({method.member, " takes (", method.signature, ")"}));
    MessagePtr reply = method.answer(c);
    // The signature was right, so only a read that failed leaves nothing.
    return reply ? std::move(reply)
                 : error(c.m, error_invalid_args,
                         cat({"Bad arguments to ", i.name, ".", method.member}));
}
}  // namespace accessibility::calls
