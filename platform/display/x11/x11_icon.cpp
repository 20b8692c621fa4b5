#include "x11_icon.h"

#include <cstdint>

#include "display/application_icon.h"

namespace display::x11 {

std::vector<unsigned long> application_icon_property() {
    std::vector<unsigned long> data;
    for (int size : {16, 32, 48, 128}) {
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        for (std::uint32_t p : application_icon(size)) data.push_back(p);
    }
    return data;
}

}  // namespace display::x11
