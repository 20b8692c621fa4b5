#pragma once

#include <vector>

#include "display/geometry.h"
#include "display/surface.h"

namespace display::kit {

// Which surface is on top, which has the keyboard and where input goes, for
// back ends with no window manager to decide it (headless, terminal). It
// keeps the rules a stacking window manager keeps (openbox is the model):
// - menus sit above every window, as override-redirect popups do;
// - a box stays above its owner: raising either brings the owner's whole
//   family up, the raised one on top of it;
// - a window shown without activation keeps out of the way: a box just over
//   its owner, another window just under the focused one;
// - a hidden or minimised window takes no input, and when the focused one
//   goes the keyboard falls back to its owner, else to the topmost window;
// - a grab takes every pointer press and key until released.
class Stacking {
  public:
    // On top of its layer, hidden.
    void add(SurfaceId id, SurfaceRole role, SurfaceId owner, const Rect& rect);
    void remove(SurfaceId id);
    bool contains(SurfaceId id) const { return find(id) != nullptr; }

    // rect in screen coordinates.
    void set_rect(SurfaceId id, const Rect& rect);
    // Activating a shown surface raises and focuses it.
    void set_state(SurfaceId id, ShowState state, bool activate);
    void raise(SurfaceId id);
    void focus(SurfaceId id);
    bool grab(SurfaceId id);
    void release() { m_grab = 0; }

    SurfaceId focused() const { return m_focus; }
    SurfaceId grabbed() const { return m_grab; }
    bool shown(SurfaceId id) const;
    // The topmost shown surface at a screen point, 0 for the root.
    SurfaceId surface_at(Point screen) const;
    SurfaceId pointer_target(Point screen) const { return m_grab ? m_grab : surface_at(screen); }
    SurfaceId key_target() const;
    // Every surface, bottom to top.
    std::vector<SurfaceId> order() const;

  private:
    struct Entry {
        SurfaceId id = 0;
        SurfaceRole role = SurfaceRole::Frame;
        SurfaceId owner = 0;
        Rect rect;
        ShowState state = ShowState::Hidden;
    };
    static bool is_menu(SurfaceRole role) {
        return role == SurfaceRole::DropDownMenu || role == SurfaceRole::PopupMenu;
    }
    static bool visible(ShowState s) { return s == ShowState::Normal || s == ShowState::Maximized; }
    const Entry* find(SurfaceId id) const;
    Entry* find(SurfaceId id);
    // The window at the bottom of a box's owner chain.
    SurfaceId family_root(SurfaceId id) const;
    bool descends_from(SurfaceId id, SurfaceId ancestor) const;
    std::size_t top_of_windows() const;
    void focus_fallback(SurfaceId leaving);
    void place_unfocused(SurfaceId id);

    std::vector<Entry> m_stack;  // bottom to top; windows first, then menus
    SurfaceId m_focus = 0;
    SurfaceId m_grab = 0;
};

}  // namespace display::kit
