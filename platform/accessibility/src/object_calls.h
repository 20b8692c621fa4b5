#pragma once

#include <cstdint>
#include <string>

#include "sd_bus_calls.h"

// The answers to method calls on our objects: Accessible, Application,
// Component, Action, Text and Properties, read from the window system's
// nodes at the moment of the call. Both the bridge and the fuzzer hand calls
// in here, so whatever a peer can send meets the same code.
namespace accessibility {

// What an answer needs beyond the nodes.
struct CallContext {
    std::string application_name;
    std::string toolkit_version;
    std::string unique_name;  // ours on the bus
    std::string desktop_name = "org.a11y.atspi.Registry";
    std::string desktop_path = "/org/a11y/atspi/accessible/root";
    std::int32_t application_id = 0;  // the registry's number for us, set through Properties
    // No screen positions are known: screen coordinates are the top-level
    // window's own.
    bool window_relative = false;
};

// Longer than any path we give out: refused before anything reads it.
inline constexpr std::size_t longest_object_path = 256;

// The reply or error for one method call; null when the call is no method
// call, is one sd-bus answers itself (Peer, Introspectable), or no reply can
// be built (out of memory).
MessagePtr answer_call(sd_bus_message* call, CallContext& context);

}  // namespace accessibility
