#include "framework/framework_state.h"

namespace {
void (*g_teardown_observer)() = nullptr;
}

AfxProcessState::AfxProcessState() = default;

AfxProcessState::~AfxProcessState() {
    if (g_teardown_observer) g_teardown_observer();
}

// Built before every ordinary static object (the application object among
// them), so it is destroyed after all of them.
__attribute__((init_priority(101))) static AfxProcessState g_process_state;

AfxProcessState* AfxGetProcessState() {
    return &g_process_state;
}

void AfxSetStateTeardownObserver(void (*observer)()) {
    g_teardown_observer = observer;
}
