#include "accessibility/bridge.h"

#include <memory>
#include <utility>

#include "atspi_bridge.h"

namespace accessibility::bridging {

void Bridge::start() {
    // Even the session bus's connect and authentication wait for the first
    // turn of the wait, after the window's first paint.
    m_boot.run([this] { begin(); });
}

void Bridge::shut() {
    switch_off();
    m_boot.detach();
    m_rejoin.detach();
    m_a11y.close();
    m_session.close();
}

}  // namespace accessibility::bridging

namespace accessibility {

using bridging::Bridge;

namespace {

std::unique_ptr<Bridge> g_bridge;

}  // namespace

void start_bridge(BridgeOptions options) {
    if (g_bridge) return;
    g_bridge = std::make_unique<Bridge>(std::move(options));
    g_bridge->start();
}

void stop_bridge() {
    g_bridge.reset();
}

bool bridge_is_on() {
    return g_bridge && g_bridge->on();
}

}  // namespace accessibility
