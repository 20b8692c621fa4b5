#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "display/geometry.h"
#include "display/text/pixel_calls.h"

namespace display::wayland {

// A picture the compositor may be reading: once submitted it is busy until
// released, and nothing paints on it meanwhile.
struct Buffer {
    Buffer(Size size, pixman_image_t* image);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    virtual ~Buffer();

    Size size;
    pixman_image_t* image = nullptr;  // the pixels, x8r8g8b8
    bool busy = false;
    // What this buffer shows older than the newest submitted one.
    pixman_region32_t stale;
};

// Buffers of one surface. A new frame is painted on a buffer the compositor
// has released, brought up to date from the last one submitted; only when
// every buffer is busy is another made, and spare ones go once released.
class BufferPool {
  public:
    using Make = std::function<std::unique_ptr<Buffer>(Size)>;
    static constexpr std::size_t kept = 2;

    explicit BufferPool(Make make) : m_make(std::move(make)) {}

    // A buffer that is not busy, of this size; null when none can be made.
    // Its stale region is what the caller must copy from front() first.
    Buffer* acquire(Size size);
    // b goes to the compositor with this damage; every other buffer is now
    // behind by that much.
    void submitted(Buffer* b, const pixman_region32_t* damage);
    void released(Buffer* b);
    Buffer* front() const { return m_front; }
    std::size_t count() const { return m_buffers.size(); }
    void clear();

  private:
    void drop(Buffer* b);

    Make m_make;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    Buffer* m_front = nullptr;
};

// Copies b's stale region from the front buffer and marks b current.
void bring_up_to_date(Buffer& b, const Buffer* front);

}  // namespace display::wayland
