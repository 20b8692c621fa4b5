// Opens whatever back end the selection picks from the environment, gives it
// back at once, and says on standard output which it was or why there was none.
#include <cstdio>
#include <memory>
#include <string>

#include "display/backend_select.h"

int main() {
    std::string error;
    std::unique_ptr<display::Backend> backend = display::open_display(error);
    if (!backend) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    std::string name(backend->name());
    backend.reset();
    std::printf("opened %s\n", name.c_str());
    return 0;
}
