#include "ui_observers.h"

#include <algorithm>
#include <vector>

#include "system_state.h"
#include "window_system/ui_model.h"

namespace window_system {

bool ui_observed() {
    return !state().observers.empty();
}

namespace {

// Each in turn; one that unsubscribes while told hears no more.
template <typename Tell>
void tell_observers(Tell tell) {
    SystemState& s = state();
    std::vector<ui::Observer*> observers = s.observers;
    s.ui_telling = true;
    for (ui::Observer* o : observers)
        if (std::find(s.observers.begin(), s.observers.end(), o) != s.observers.end()) tell(*o);
    s.ui_telling = false;
}

}  // namespace

void ui_turn() {
    SystemState& s = state();
    if (s.observers.empty() || s.ui_telling) return;
    ui::Snapshot now = ui::snapshot();
    std::vector<ui::Change> changes = ui::diff(s.ui_last, now);
    // Those new since the last turn hear of everything as having come.
    std::vector<ui::Observer*> newcomers = std::move(s.ui_newcomers);
    s.ui_newcomers.clear();
    std::vector<ui::Change> everything;
    if (!newcomers.empty()) everything = ui::diff({}, now);
    s.ui_last = std::move(now);
    tell_observers([&](ui::Observer& o) {
        bool fresh = std::find(newcomers.begin(), newcomers.end(), &o) != newcomers.end();
        const std::vector<ui::Change>& mine = fresh ? everything : changes;
        if (!mine.empty()) o.on_ui_changes(mine);
    });
}

bool ui_telling() {
    return state().ui_telling;
}

void ui_notify(ui::EventKind kind, const ui::NodeId& id) {
    if (!ui_observed() || state().ui_telling) return;
    ui_turn();
    ui::Event event{kind, {}};
    event.node.id = id;
    if (std::optional<ui::Node> node = ui::describe(id)) event.node = std::move(*node);
    tell_observers([&](ui::Observer& o) { o.on_ui_event(event); });
}

}  // namespace window_system

namespace window_system::ui {

void subscribe(Observer* observer) {
    SystemState& s = state();
    auto& list = s.observers;
    if (!observer || s.ui_telling || std::find(list.begin(), list.end(), observer) != list.end())
        return;
    list.push_back(observer);
    s.ui_newcomers.push_back(observer);
}

void unsubscribe(Observer* observer) {
    SystemState& s = state();
    std::erase(s.observers, observer);
    std::erase(s.ui_newcomers, observer);
    if (s.observers.empty()) s.ui_last = {};
}

}  // namespace window_system::ui
