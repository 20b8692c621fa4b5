/*
 * Compares two snapshots and lists what changed, in an order an observer can replay: additions
 * first, then children, names and states, then activation, highlight and focus, and removals last.
 * An Index over each snapshot finds nodes by identity, so a node counts as the same one while its
 * kind, handle and index agree, whatever else differs. The Index objects keep references to the
 * snapshots, which therefore have to outlive them.
 */
#include <algorithm>
#include <map>
#include <tuple>

#include "window_system/ui_model.h"

// The difference of two snapshots. Pure: tested by tables of snapshot pairs.
namespace window_system::ui {

namespace {

using Key = std::tuple<NodeId::Kind, std::uintptr_t, int>;

Key key_of(const NodeId& id) {
    return {id.kind, id.handle, id.index};
}

// The bits with changes of their own.
constexpr unsigned own_kinds = states::Focused | states::Active | states::Highlighted;

class Index {
  public:
    explicit Index(const Snapshot& s) : m_snapshot(s) {
        // emplace keeps the first entry, so if an id occurs twice in the snapshot, lookups resolve
        // to the earlier node.
        for (std::size_t i = 0; i < s.nodes.size(); ++i) m_at.emplace(key_of(s.nodes[i].id), i);
    }
    const Node* find(const NodeId& id) const {
        auto it = m_at.find(key_of(id));
        return it == m_at.end() ? nullptr : &m_snapshot.nodes[it->second];
    }
    // Its place among its parent's children, or among the top-levels.
    int place_of(const Node& n) const {
        const std::vector<NodeId>* siblings = &m_snapshot.top_levels;
        // The top-levels are searched first; a node not listed there is looked up among its
        // parent's children. The result is zero-based, so a third child gives 2, and -1 means that
        // neither list holds it.
        if (std::find(siblings->begin(), siblings->end(), n.id) == siblings->end()) {
            const Node* parent = find(n.parent);
            if (!parent) return -1;
            siblings = &parent->children;
        }
        auto it = std::find(siblings->begin(), siblings->end(), n.id);
        return it == siblings->end() ? -1 : static_cast<int>(it - siblings->begin());
    }
    // The last node in tree order with all of these bits: the innermost.
    const Node* last_with(unsigned bits, bool top_level_only) const {
        const Node* found = nullptr;
        for (const Node& n : m_snapshot.nodes) {
            if ((n.states & bits) != bits) continue;
            if (top_level_only &&
                std::find(m_snapshot.top_levels.begin(), m_snapshot.top_levels.end(), n.id) ==
                    m_snapshot.top_levels.end())
                continue;
            // No early exit: a later match replaces an earlier one. If a window and then a node
            // below it both match, the lower one is returned.
            found = &n;
        }
        return found;
    }

  private:
    const Snapshot& m_snapshot;
    std::map<Key, std::size_t> m_at;
};

Change change(ChangeKind kind, const Node& node) {
    Change c;
    c.kind = kind;
    c.node = node;
    return c;
}

Change moved(ChangeKind kind, const Node& node, bool gained) {
    Change c = change(kind, node);
    c.gained = gained;
    return c;
}

Change compared(ChangeKind kind, const Node& node, const Node& before) {
    Change c = change(kind, node);
    c.before = before;
    return c;
}

// One holder before and after: the loss first, then the gain.
void hand_over(ChangeKind kind, const Node* was, const Node* now, const Index& after,
               bool say_loss_of_gone, std::vector<Change>& out) {
    // The same holder on both sides is no move, even if its name or extents changed. Two nulls
    // pass this test but add nothing below.
    if (was && now && was->id == now->id) return;
    if (was) {
        // A former holder that still exists is reported as it looks now. One that has gone can
        // only be described from the old snapshot, and the caller decides whether that loss is
        // told: diff does so for activation but not for focus.
        if (const Node* still = after.find(was->id))
            out.push_back(moved(kind, *still, false));
        else if (say_loss_of_gone)
            out.push_back(moved(kind, *was, false));
    }
    if (now) out.push_back(moved(kind, *now, true));
}

}  // namespace

std::vector<Change> diff(const Snapshot& before, const Snapshot& after) {
    Index was(before), now(after);
    std::vector<Change> out;

    // The nodes of a snapshot come parent first, so an added window is announced before the bar
    // and menus added with it.
    for (const Node& n : after.nodes)
        if (!was.find(n.id)) {
            Change c = change(ChangeKind::Added, n);
            c.index = now.place_of(n);
            out.push_back(std::move(c));
        }
    for (const Node& n : after.nodes)
        if (const Node* b = was.find(n.id); b && b->children != n.children)
            out.push_back(compared(ChangeKind::Children, n, *b));
    for (const Node& n : after.nodes)
        if (const Node* b = was.find(n.id); b && b->name != n.name)
            out.push_back(compared(ChangeKind::Name, n, *b));
    // The bits of own_kinds are masked out on both sides. A node that only gains Focused gives no
    // State change here; one that gains Focused and loses Enabled gives one.
    for (const Node& n : after.nodes)
        if (const Node* b = was.find(n.id);
            b && (b->states & ~own_kinds) != (n.states & ~own_kinds))
            out.push_back(compared(ChangeKind::State, n, *b));

    hand_over(ChangeKind::Active, was.last_with(states::Active, true),
              now.last_with(states::Active, true), now, true, out);

    // Several nodes can be highlighted together, such as a bar title and an item in its drop-down,
    // so each is compared with itself instead of going through hand_over. Losses go out before
    // gains, and a highlighted node that vanished gets only its Removed entry.
    for (const Node& b : before.nodes)
        if (b.states & states::Highlighted)
            if (const Node* n = now.find(b.id); n && !(n->states & states::Highlighted))
                out.push_back(moved(ChangeKind::Highlight, *n, false));
    for (const Node& n : after.nodes)
        if (n.states & states::Highlighted) {
            const Node* b = was.find(n.id);
            if (!b || !(b->states & states::Highlighted))
                out.push_back(moved(ChangeKind::Highlight, n, true));
        }

    hand_over(ChangeKind::Focus, was.last_with(states::Focused, false),
              now.last_with(states::Focused, false), now, false, out);

    // Removed nodes exist only in the old snapshot, so both the description and the place come
    // from there.
    for (const Node& b : before.nodes)
        if (!now.find(b.id)) {
            Change c = change(ChangeKind::Removed, b);
            c.index = was.place_of(b);
            out.push_back(std::move(c));
        }
    return out;
}

}  // namespace window_system::ui
