#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "call_handling.h"

// The tree as a call sees it: the object's children, parent and place, where
// it lies in each kind of coordinates, and what describes it.
namespace accessibility::calls {

std::vector<Ref> children_of(const Call& c) {
    std::vector<Ref> out;
    if (c.ref.root) {
        for (const ui::NodeId& id : ui::top_levels()) out.push_back(Ref::of(id));
    } else {
        for (const ui::NodeId& id : c.node->children) out.push_back(Ref::of(id));
    }
    return out;
}

Ref parent_of(const ui::Node& node) {
    std::vector<ui::NodeId> tops = ui::top_levels();
    if (std::find(tops.begin(), tops.end(), node.id) != tops.end() ||
        node.parent.kind == ui::NodeId::Kind::None)
        return Ref::application();
    return Ref::of(node.parent);
}

int index_in_parent(const Call& c) {
    if (c.ref.root) return -1;
    Ref parent = parent_of(*c.node);
    std::vector<ui::NodeId> siblings;
    if (parent.root) {
        siblings = ui::top_levels();
    } else if (std::optional<ui::Node> p = ui::describe(parent.node)) {
        siblings = p->children;
    }
    auto it = std::find(siblings.begin(), siblings.end(), c.node->id);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

namespace {

display::Rect window_extents_of(const ui::Node& node) {
    ui::Node current = node;
    // The tree is a few levels deep; the bound only guards a bad parent link.
    for (int depth = 0; depth < 16; ++depth) {
        Ref parent = parent_of(current);
        if (parent.root) return current.extents;
        std::optional<ui::Node> up = ui::describe(parent.node);
        if (!up) return current.extents;
        current = std::move(*up);
    }
    return current.extents;
}

}  // namespace

// Where (0, 0) of the coordinates asked for lies on the screen.
std::optional<display::Point> origin_of(const ui::Node& node, std::uint32_t coords,
                                        bool window_relative) {
    switch (coords) {
        case static_cast<std::uint32_t>(atspi::Coords::Screen): {
            if (!window_relative) return display::Point{0, 0};
            display::Rect w = window_extents_of(node);
            return display::Point{w.left, w.top};
        }
        case static_cast<std::uint32_t>(atspi::Coords::Window): {
            display::Rect w = window_extents_of(node);
            return display::Point{w.left, w.top};
        }
        case static_cast<std::uint32_t>(atspi::Coords::Parent): {
            Ref parent = parent_of(node);
            if (parent.root) return display::Point{0, 0};
            std::optional<ui::Node> p = ui::describe(parent.node);
            return p ? display::Point{p->extents.left, p->extents.top} : display::Point{0, 0};
        }
    }
    return std::nullopt;
}

Box box_of(const display::Rect& r) {
    return {r.left, r.top, r.width(), r.height()};
}

Box relative(Box b, display::Point origin) {
    b.x -= origin.x;
    b.y -= origin.y;
    return b;
}

bool box_contains(const Box& b, std::int64_t x, std::int64_t y) {
    return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
}

namespace {

std::optional<ui::Node> box_text_of(const ui::Node& box) {
    for (const ui::NodeId& id : box.children)
        if (std::optional<ui::Node> child = ui::describe(id);
            child && child->role == ui::Role::Text)
            return child;
    return std::nullopt;
}

}  // namespace

std::string description_of(const Call& c) {
    // A box says its text: readers speak a dialog's description with its name.
    if (c.node && c.node->role == ui::Role::Dialog)
        if (std::optional<ui::Node> text = box_text_of(*c.node)) return text->name;
    return {};
}

// The box's text describes the box. Said so, a reader that speaks a dialog's
// labels as well as its description (Orca 43) no longer says the text twice.
constexpr std::uint32_t relation_description_for = 17;
constexpr std::uint32_t relation_described_by = 18;

std::optional<std::pair<std::uint32_t, Ref>> relation_of(const Call& c) {
    if (!c.node) return std::nullopt;
    if (c.node->role == ui::Role::Dialog)
        if (std::optional<ui::Node> text = box_text_of(*c.node))
            return std::pair{relation_described_by, Ref::of(text->id)};
    if (c.node->role == ui::Role::Text && c.node->parent.kind != ui::NodeId::Kind::None)
        return std::pair{relation_description_for, Ref::of(c.node->parent)};
    return std::nullopt;
}

int append_ref(sd_bus_message* m, const CallContext& context, const Ref& ref) {
    std::string path = atspi::object_path(ref);
    return sd_bus_message_append(m, "(so)", context.unique_name.c_str(), path.c_str());
}

int append_null_ref(sd_bus_message* m) {
    return sd_bus_message_append(m, "(so)", "", atspi::null_path.data());
}
}  // namespace accessibility::calls
