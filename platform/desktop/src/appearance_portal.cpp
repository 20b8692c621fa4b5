/*
 * Reads the appearance settings from the desktop portal and follows their changes, gathering them
 * in m_appearance and handing that to the window system as a whole. start subscribes to changes
 * and sends one read per key; answers come to on_read and signals to on_changed, and values from
 * both go through take. m_unanswered counts the reads still open and holds back signalled changes
 * until it reaches zero.
 */
#include "appearance_portal.h"

#include <cstring>
#include <string>

#include "appearance_settings.h"
#include "bus/sd_bus.h"
#include "portal_names.h"

namespace desktop {

namespace {

constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* keys[] = {"color-scheme", "contrast", "accent-color"};
static_assert(std::size(keys) == AppearancePortal::key_count);

// The message stands at the value, inside any variants.
SettingValue read_value(sd_bus_message* m) {
    // Stays as constructed when the value has another type or can't be read, so the caller gets a
    // SettingValue in every case.
    SettingValue v;
    char type = 0;
    const char* contents = nullptr;
    int depth = 0;
    if (!sdbus::enter_variants(m, type, contents, depth)) {
        sdbus::exit_variants(m, depth);
        return v;
    }
    if (type == SD_BUS_TYPE_UINT32) {
        std::uint32_t n = 0;
        if (sdbus::sd_bus_message_read(m, "u", &n) > 0) v.number = n;
    } else if (type == SD_BUS_TYPE_STRUCT && contents && std::strcmp(contents, "ddd") == 0) {
        double r = 0, g = 0, b = 0;
        if (sdbus::sd_bus_message_read(m, "(ddd)", &r, &g, &b) > 0) {
            v.red = r;
            v.green = g;
            v.blue = b;
        }
    }
    sdbus::exit_variants(m, depth);
    return v;
}

}  // namespace

void AppearancePortal::start(sd_bus* bus) {
    m_bus = bus;
    // Subscribing comes before the reads, so a change made after a read was answered is not
    // missed.
    sdbus::sd_bus_match_signal_async(bus, nullptr, portal_name, portal_path, settings_interface,
                                     "SettingChanged", on_changed, nullptr, this);
    // Set in full before the loop, because read() lowers it when a call can't be sent.
    m_unanswered = static_cast<int>(key_count);
    for (std::size_t i = 0; i < key_count; ++i) read(i, true);
}

void AppearancePortal::read(std::size_t key, bool read_one) {
    // The call's slot says which key it reads and how; it lives as long as
    // this, and the bus goes first.
    ReadCall* call = &m_calls[key];
    *call = ReadCall{this, key, read_one};
    sdbus::MessagePtr m = new_portal_call(m_bus, settings_interface, read_one ? "ReadOne" : "Read");
    if (!m || sdbus::sd_bus_message_append(m.get(), "ss", appearance_namespace, keys[key]) < 0 ||
        sdbus::sd_bus_call_async(m_bus, nullptr, m.get(), on_read, call, 0) < 0)
        --m_unanswered;
}

int AppearancePortal::on_read(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Copied out, since the retry through read() overwrites this same slot.
    const ReadCall call = *static_cast<ReadCall*>(userdata);
    AppearancePortal* self = call.portal;
    const std::size_t key = call.key;
    const bool read_one = call.read_one;
    if (sdbus::sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* e = sdbus::sd_bus_message_get_error(m);
        // The portal's first version has Read only.
        if (read_one && e && e->name &&
            std::strcmp(e->name, "org.freedesktop.DBus.Error.UnknownMethod") == 0) {
            // The retry takes over this read's place in m_unanswered, so the count stays. With
            // read_one now false, a second UnknownMethod counts as a failure and can't loop.
            self->read(key, false);
            return 0;
        }
        // No such key, no portal, or no answer in time: the display's word stands.
        if (--self->m_unanswered == 0) window_system::set_desktop_appearance(self->m_appearance);
        return 0;
    }
    self->take(keys[key], m, true);
    return 0;
}

int AppearancePortal::on_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AppearancePortal*>(userdata);
    const char* name_space = nullptr;
    const char* key = nullptr;
    if (sdbus::sd_bus_message_read(m, "ss", &name_space, &key) <= 0 || !name_space || !key)
        return 0;
    if (std::strcmp(name_space, appearance_namespace) != 0) return 0;
    for (const char* known : keys)
        if (std::strcmp(known, key) == 0) self->take(known, m, false);
    return 0;
}

void AppearancePortal::take(const char* key, sd_bus_message* m, bool answer) {
    // Stored even when nothing is published yet: a change signalled while reads are open goes out
    // with the last answer. Of three answers, the first two leave the count at 2 and 1 and return.
    apply_setting(key, read_value(m), m_appearance);
    // The first answers are taken together: one repaint, not three.
    if (answer && --m_unanswered > 0) return;
    if (!answer && m_unanswered > 0) return;
    window_system::set_desktop_appearance(m_appearance);
}

}  // namespace desktop
