// libFuzzer target: bytes from a hostile terminal.
#include <cstdio>
#include <cstdlib>

#include "decoder_invariants.h"

// An abort is what libFuzzer records as a crash, so the broken rule is printed before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string broken = display::terminal::check_decoder_invariants(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "input decoder: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
