/*
 * Gives surfaces their shared-memory buffers and carries a painting from begin_paint() to the
 * compositor. begin_paint() takes a buffer from the surface's pool and points the one painter at
 * it, end_paint() adds the touched pixels to the damage, and commit() attaches the buffer and
 * reports it to the pool as submitted. Several paintings may gather in one buffer before it is
 * committed. A commit held back by a pending frame callback is made up for in frame_done().
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "display/kit/rounding.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

namespace {

// --- buffers ---------------------------------------------------------------

struct ShmBuffer final : Buffer {
    ShmBuffer(Size size, pixman_image_t* image) : Buffer(size, image) {}
    ~ShmBuffer() override {
        // The image only borrows the mapped memory, so it goes before the munmap.
        if (image) pixman_image_unref(image);
        image = nullptr;
        if (buffer) wl_buffer_destroy(buffer);
        if (data) munmap(data, bytes);
    }
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t bytes = 0;
    // The release listener reaches the backend through this, so the surface must outlive its
    // buffers.
    Surface* owner = nullptr;
};

const wl_buffer_listener buffer_listener = {
    .release =
        [](void* data, wl_buffer*) {
            auto* b = static_cast<ShmBuffer*>(data);
            b->owner->backend->buffer_released(*b->owner, b);
        },
};

const wl_callback_listener frame_listener = {
    .done =
        [](void* data, wl_callback*, std::uint32_t) {
            auto* s = static_cast<Surface*>(data);
            s->backend->frame_done(*s);
        },
};

}  // namespace

// --- painting --------------------------------------------------------------

Size WaylandBackend::pixel_size(const Surface& s) const {
    // Only whole pixels can be allocated: 101 by 51 units at scale 1.25 give 126 by 64 pixels.
    return {static_cast<int>(display::kit::round_to_long(s.rect.width() * m_scale)),
            static_cast<int>(display::kit::round_to_long(s.rect.height() * m_scale))};
}

// Returns null for a size out of range or when the memory or image cannot be had; what was opened
// up to then is released again.
std::unique_ptr<Buffer> WaylandBackend::make_buffer(Surface& s, Size size) {
    if (size.width <= 0 || size.height <= 0 || size.width > max_extent || size.height > max_extent)
        return nullptr;
    const int stride = size.width * 4;
    const std::size_t bytes =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
    int fd = memfd_create("quorlin-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, static_cast<std::int32_t>(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, size.width, size.height, stride, WL_SHM_FORMAT_XRGB8888);
    // The wl_buffer keeps the pool's memory alive for the compositor and the mapping keeps it for
    // us, so neither the pool object nor the descriptor is needed any longer.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, size.width, size.height,
                                                     static_cast<std::uint32_t*>(data), stride);
    auto b = std::make_unique<ShmBuffer>(size, image);
    b->buffer = buffer;
    b->data = data;
    b->bytes = bytes;
    b->owner = &s;
    wl_buffer_add_listener(buffer, &buffer_listener, b.get());
    // By now b owns the wl_buffer and the mapping, so its destructor releases both.
    if (!image) return nullptr;
    return b;
}

void WaylandBackend::buffer_released(Surface& s, Buffer* b) {
    if (s.pool) s.pool->released(b);
}

Painter* WaylandBackend::begin_paint(SurfaceId id, const Rect& clip) {
    Surface* s = find(id);
    if (!usable(s)) return nullptr;
    // The painter serves one surface at a time; a painting still open is ended first so that its
    // damage is counted.
    if (m_painting) end_paint(m_painting);
    const Size size = pixel_size(*s);
    // A buffer begun at another size or scale cannot take further drawing at the present one.
    if (s->drawing && (s->drawing_size != size || s->drawing_scale != m_scale))
        s->drawing = nullptr;
    if (!s->drawing) {
        Buffer* b = s->pool->acquire(size);
        if (!b) return nullptr;
        const Buffer* front = s->pool->front();
        if (!front || front->size != size) {
            // Nothing to carry over at this size: start from the face colour.
            pixman_color_t face{0xF0F0, 0xF0F0, 0xF0F0, 0xFFFF};
            pixman_box32_t all{0, 0, size.width, size.height};
            pixman_image_fill_boxes(PIXMAN_OP_SRC, b->image, &face, 1, &all);
            // The fill has covered every pixel, so nothing is left to be copied from a front
            // buffer of another size.
            pixman_region32_clear(&b->stale);
            s->damage = {0, 0, size.width, size.height};
        }
        bring_up_to_date(*b, front);
        s->drawing = b;
        s->drawing_size = size;
        s->drawing_scale = m_scale;
    }
    m_painting = id;
    m_painter->begin(s->drawing->image, clip, m_scale);
    return m_painter.get();
}

void WaylandBackend::end_paint(SurfaceId id) {
    if (m_painting != id) return;
    // The whole clip counts as touched, however little of it was drawn.
    Rect touched = m_painter->pixel_clip();
    m_painter->end();
    m_painting = 0;
    Surface* s = find(id);
    if (!s || !s->drawing) return;
    s->damage = s->damage.unite(touched);
    s->painted = true;
}

void WaylandBackend::commit(Surface& s) {
    if (!s.drawing || !s.configured || !s.xdg || m_lost) return;
    // Not before the compositor has shown the last one, unless a configure
    // waits for its answer; the painting goes on gathering damage.
    if (s.frame && !s.answer_due) return;
    s.answer_due = false;
    auto* b = static_cast<ShmBuffer*>(s.drawing);
    wl_surface_attach(s.surface, b->buffer, 0, 0);
    // With no damage recorded, the whole buffer is declared changed.
    const Rect d = s.damage.empty() ? Rect{0, 0, b->size.width, b->size.height} : s.damage;
    wl_surface_damage_buffer(s.surface, d.left, d.top, d.width(), d.height());
    // A viewport states the size in units apart from the pixels, so 126 pixels can show as 101
    // units. Without one the buffer scale has to be a whole number, at least 1.
    if (s.viewport) {
        wl_surface_set_buffer_scale(s.surface, 1);
        wp_viewport_set_destination(s.viewport, s.rect.width(), s.rect.height());
    } else {
        wl_surface_set_buffer_scale(
            s.surface, std::max(1, static_cast<int>(display::kit::round_to_long(m_scale))));
    }
    // The callback is part of the state the next wl_surface_commit applies, so it is asked for
    // before that. One may still be pending when this commit answers a configure; it is then kept
    // rather than doubled.
    if (!s.frame) {
        s.frame = wl_surface_frame(s.surface);
        wl_callback_add_listener(s.frame, &frame_listener, &s);
    }
    wl_surface_commit(s.surface);
    // Mapped now: the launcher's token lets the compositor raise and focus
    // the frame even though the launcher, not we, had the user's input.
    if (s.role == SurfaceRole::Frame && !m_activation_token.empty()) {
        if (m_activation)
            xdg_activation_v1_activate(m_activation, m_activation_token.c_str(), s.surface);
        m_activation_token.clear();
    }
    pixman_region32_t region;
    pixman_region32_init_rect(&region, d.left, d.top, static_cast<unsigned>(d.width()),
                              static_cast<unsigned>(d.height()));
    s.pool->submitted(b, &region);
    pixman_region32_fini(&region);
    // The buffer is the pool's again, so the next begin_paint() acquires one and damage gathers
    // afresh.
    s.drawing = nullptr;
    s.damage = {};
}

void WaylandBackend::flush() {
    if (m_lost) return;
    // An open painting adds its damage only when it ends, so that comes before the commits.
    if (m_painting) end_paint(m_painting);
    for (auto& [id, s] : m_surfaces)
        if (s.drawing && s.configured) commit(s);
    check_connection(wl_display_flush(m_display));
}

void WaylandBackend::frame_done(Surface& s) {
    if (s.frame) wl_callback_destroy(s.frame);
    // Cleared before commit(), which would otherwise take the callback for pending and return.
    s.frame = nullptr;
    m_frame_shown = true;
    // What was painted while the compositor was busy goes now.
    if (s.drawing) commit(s);
}

}  // namespace display::wayland
