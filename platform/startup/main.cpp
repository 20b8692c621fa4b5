#include <cstdlib>

#include "startup/process_start.h"

// The run-time's entry: static objects are built by now; exit runs the exit
// list, which destroys the application object.
int main(int argc, char** argv) {
    std::exit(startup::run(argc, argv));
}
