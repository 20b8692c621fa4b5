/*
 * Holds the pixel buffers of a surface and tracks which part of each is out of date. acquire()
 * hands out a free buffer, submitted() marks it busy and adds its damage to the stale regions of
 * the others, and released() frees it again. bring_up_to_date() copies the stale part from the
 * front buffer, so a new frame has to paint just what changed.
 */
#include "buffer_pool.h"

#include <algorithm>

namespace display::wayland {

Buffer::Buffer(Size s, pixman_image_t* i) : size(s), image(i) {
    pixman_region32_init_rect(&stale, 0, 0, static_cast<unsigned>(std::max(0, s.width)),
                              static_cast<unsigned>(std::max(0, s.height)));
}

Buffer::~Buffer() {
    pixman_region32_fini(&stale);
    if (image) pixman_image_unref(image);
}

Buffer* BufferPool::acquire(Size size) {
    Buffer* found = nullptr;
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        Buffer* b = it->get();
        // Free buffers of an old size are dropped on the way; the front one stays, as m_front
        // still points at it.
        if (!b->busy && b->size != size && b != m_front) {
            it = m_buffers.erase(it);
            continue;
        }
        if (!b->busy && b->size == size && !found) found = b;
        ++it;
    }
    if (found) return found;
    std::unique_ptr<Buffer> made = m_make ? m_make(size) : nullptr;
    if (!made) return nullptr;
    m_buffers.push_back(std::move(made));
    return m_buffers.back().get();
}

void BufferPool::submitted(Buffer* b, const pixman_region32_t* damage) {
    for (auto& other : m_buffers) {
        if (other.get() == b) continue;
        pixman_region32_union(&other->stale, &other->stale, const_cast<pixman_region32_t*>(damage));
    }
    pixman_region32_clear(&b->stale);
    b->busy = true;
    m_front = b;
}

void BufferPool::released(Buffer* b) {
    auto it = std::find_if(m_buffers.begin(), m_buffers.end(),
                           [&](const auto& p) { return p.get() == b; });
    // A buffer no longer in the pool is ignored before b is dereferenced.
    if (it == m_buffers.end()) return;
    b->busy = false;
    if (m_buffers.size() > kept && b != m_front) drop(b);
}

void BufferPool::drop(Buffer* b) {
    std::erase_if(m_buffers, [&](const auto& p) { return p.get() == b; });
    if (m_front == b) m_front = nullptr;
}

void BufferPool::clear() {
    m_buffers.clear();
    m_front = nullptr;
}

void bring_up_to_date(Buffer& b, const Buffer* front) {
    if (front && front != &b && front->image && b.image && pixman_region32_not_empty(&b.stale)) {
        // The clip confines the copy to the stale region, and has to come off again or later
        // painting would be confined too.
        pixman_image_set_clip_region32(b.image, &b.stale);
        pixman_image_composite32(PIXMAN_OP_SRC, front->image, nullptr, b.image, 0, 0, 0, 0, 0, 0,
                                 std::min(b.size.width, front->size.width),
                                 std::min(b.size.height, front->size.height));
        pixman_image_set_clip_region32(b.image, nullptr);
    }
    pixman_region32_clear(&b.stale);
}

}  // namespace display::wayland
