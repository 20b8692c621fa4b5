// The pointer's arrow from its one file of the cursor theme. libwayland-cursor
// reads every shape of a theme to give one of them: with Adwaita some 15 ms
// at the first enter and a pool of over a megabyte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cursor_file.h"
#include "wayland_backend_impl.h"

namespace display::wayland {

bool WaylandBackend::load_arrow(int size) {
    const char* theme = std::getenv("XCURSOR_THEME");
    std::optional<CursorImage> arrow = find_theme_cursor(theme, "left_ptr", size);
    if (!arrow) arrow = find_theme_cursor(theme, "default", size);
    if (!arrow) return false;
    const std::size_t bytes = arrow->pixels.size() * sizeof(std::uint32_t);
    int fd = memfd_create("quorlin-cursor", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* data = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                     ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
    if (data == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    std::memcpy(data, arrow->pixels.data(), bytes);
    munmap(data, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, static_cast<std::int32_t>(bytes));
    m_cursor_buffer = wl_shm_pool_create_buffer(pool, 0, arrow->width, arrow->height,
                                                arrow->width * 4, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    m_cursor_width = arrow->width;
    m_cursor_height = arrow->height;
    m_cursor_hot_x = arrow->hot_x;
    m_cursor_hot_y = arrow->hot_y;
    return m_cursor_buffer != nullptr;
}

}  // namespace display::wayland
