/*
 * Keeps the surfaces in one list ordered from bottom to top, with menus after the other windows,
 * and tracks which surface has the focus and which holds the grab. Adding, showing and raising
 * reorder that list but leave the menus on top. Hiding or removing the focused surface hands the
 * focus on while its entry can still be read. Hit tests walk the list from its end, so the topmost
 * visible surface wins, and key input follows the grab before the focus. Id 0 means no surface.
 */
#include "display/kit/stacking.h"

#include <algorithm>
#include <utility>

namespace display::kit {

const Stacking::Entry* Stacking::find(SurfaceId id) const {
    if (!id) return nullptr;
    auto it =
        std::find_if(m_stack.begin(), m_stack.end(), [&](const Entry& e) { return e.id == id; });
    return it == m_stack.end() ? nullptr : &*it;
}

Stacking::Entry* Stacking::find(SurfaceId id) {
    // The const overload does the search; casting const away is allowed because this object is
    // itself not const.
    return const_cast<Entry*>(std::as_const(*this).find(id));
}

// Gives the index of the lowest menu, or the list size when there is none, so an insert there
// lands above the other windows and below the menus.
std::size_t Stacking::top_of_windows() const {
    auto it = std::find_if(m_stack.begin(), m_stack.end(),
                           [](const Entry& e) { return is_menu(e.role); });
    return static_cast<std::size_t>(it - m_stack.begin());
}

void Stacking::add(SurfaceId id, SurfaceRole role, SurfaceId owner, const Rect& rect) {
    // Id 0 and an id already in the list are ignored, which keeps ids unique.
    if (!id || find(id)) return;
    Entry e{id, role, owner, rect, ShowState::Hidden};
    if (is_menu(role))
        m_stack.push_back(e);
    else
        m_stack.insert(m_stack.begin() + static_cast<std::ptrdiff_t>(top_of_windows()), e);
}

void Stacking::remove(SurfaceId id) {
    if (!find(id)) return;
    if (m_grab == id) m_grab = 0;
    // Has to come before the erase: focus_fallback looks up the leaving entry to find its owner.
    if (m_focus == id) focus_fallback(id);
    std::erase_if(m_stack, [&](const Entry& e) { return e.id == id; });
}

void Stacking::set_rect(SurfaceId id, const Rect& rect) {
    if (Entry* e = find(id)) e->rect = rect;
}

bool Stacking::shown(SurfaceId id) const {
    const Entry* e = find(id);
    return e && visible(e->state);
}

void Stacking::set_state(SurfaceId id, ShowState state, bool activate) {
    Entry* e = find(id);
    if (!e) return;
    // Read before the state is overwritten. A surface that was already visible is not mapping, so
    // a later update without activation leaves its place alone.
    const bool mapping = e->state == ShowState::Hidden && visible(state);
    e->state = state;
    if (!visible(state)) {
        if (m_focus == id) focus_fallback(id);
    } else if (activate) {
        // This rebuilds the list, so e must not be used after the call.
        raise(id);
        m_focus = id;
    } else if (mapping && !is_menu(e->role)) {
        place_unfocused(id);
    }
}

void Stacking::place_unfocused(SurfaceId id) {
    // Out of the way of what the user works in: a box just over its owner,
    // anything else just under the focused window.
    const Entry* e = find(id);
    const Entry* owner = find(e->owner);
    const Entry* focused = find(m_focus);
    // The neighbour is remembered by id because the erase below shifts entries and makes the
    // pointers above stale.
    SurfaceId next_to = 0;
    bool above = false;
    if (owner && !is_menu(owner->role)) {
        next_to = owner->id;
        above = true;
    } else if (focused && focused->id != id && !is_menu(focused->role) && visible(focused->state)) {
        next_to = focused->id;
    }
    if (!next_to) return;
    Entry moved = *e;
    std::erase_if(m_stack, [&](const Entry& x) { return x.id == id; });
    auto at = std::find_if(m_stack.begin(), m_stack.end(),
                           [&](const Entry& x) { return x.id == next_to; });
    // With A, B, C from the bottom up, placing C over its owner A gives A, C, B; with no owner and
    // B focused, C goes under B, which gives A, C, B as well.
    m_stack.insert(above ? at + 1 : at, moved);
}

SurfaceId Stacking::family_root(SurfaceId id) const {
    // Bounded: an owner chain never needs more steps than there are surfaces.
    for (std::size_t steps = 0; steps < m_stack.size(); ++steps) {
        const Entry* e = find(id);
        const Entry* owner = e ? find(e->owner) : nullptr;
        if (!owner || is_menu(owner->role)) return id;
        id = owner->id;
    }
    return id;
}

bool Stacking::descends_from(SurfaceId id, SurfaceId ancestor) const {
    for (std::size_t steps = 0; steps <= m_stack.size(); ++steps) {
        if (id == ancestor) return true;
        const Entry* e = find(id);
        if (!e) return false;
        id = e->owner;
    }
    return false;
}

void Stacking::raise(SurfaceId id) {
    Entry* e = find(id);
    if (!e) return;
    if (is_menu(e->role)) {
        Entry moved = *e;
        std::erase_if(m_stack, [&](const Entry& x) { return x.id == id; });
        m_stack.push_back(moved);
        return;
    }
    // The family keeps its own order, but the raised one and its boxes go
    // to the top of it, and the whole family above every other window.
    const SurfaceId root = family_root(id);
    // With A, its boxes a1 and a2, then B and a menu, raising a1 splits these into family A, a2,
    // raised a1 and rest B, menu. The result is B, A, a2, a1, menu.
    std::vector<Entry> rest, family, raised;
    for (const Entry& x : m_stack) {
        if (is_menu(x.role) || family_root(x.id) != root)
            rest.push_back(x);
        else if (descends_from(x.id, id))
            raised.push_back(x);
        else
            family.push_back(x);
    }
    family.insert(family.end(), raised.begin(), raised.end());
    auto menus =
        std::find_if(rest.begin(), rest.end(), [](const Entry& x) { return is_menu(x.role); });
    rest.insert(menus, family.begin(), family.end());
    // The list is replaced only now because family_root and descends_from search it during the
    // split.
    m_stack = std::move(rest);
}

void Stacking::focus(SurfaceId id) {
    if (find(id)) m_focus = id;
}

bool Stacking::grab(SurfaceId id) {
    if (!find(id)) return false;
    m_grab = id;
    return true;
}

void Stacking::focus_fallback(SurfaceId leaving) {
    m_focus = 0;
    const Entry* e = find(leaving);
    // A visible owner that is not a menu gets the focus first; otherwise the topmost visible
    // window other than the leaving one does, and with none the focus stays 0.
    if (e && e->owner && shown(e->owner) && !is_menu(find(e->owner)->role)) {
        m_focus = e->owner;
        return;
    }
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
        if (it->id != leaving && !is_menu(it->role) && visible(it->state)) {
            m_focus = it->id;
            return;
        }
}

SurfaceId Stacking::surface_at(Point screen) const {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
        if (visible(it->state) && it->rect.contains(screen)) return it->id;
    return 0;
}

SurfaceId Stacking::key_target() const {
    if (m_grab) return m_grab;
    // focus() accepts a hidden surface, so visibility is tested here; a grab is returned without
    // that test.
    return shown(m_focus) ? m_focus : 0;
}

std::vector<SurfaceId> Stacking::order() const {
    std::vector<SurfaceId> out;
    out.reserve(m_stack.size());
    for (const Entry& e : m_stack) out.push_back(e.id);
    return out;
}

}  // namespace display::kit
