/*
 * Supplies runtime class checks, heap allocation and the out-of-memory exception for CObject and
 * the classes built on it. The class's new operators go through allocate, which throws and does
 * not return null, and its delete operators go through release, which tells an optional observer
 * before freeing. A counter can make coming allocations fail on purpose.
 */
#include "framework/object.h"

#include <cstdlib>

namespace {
int g_failing_allocations = 0;
void (*g_free_observer)(void*) = nullptr;
void release(void* p) {
    if (p && g_free_observer) g_free_observer(p);
    std::free(p);
}
}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // The walk starts at the class itself, so a class counts as derived from itself. Descriptors
    // are compared by address, not by name.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

void AfxFailNextAllocations(int count) {
    // Replaces what is left of an earlier count: after a call with 2, the next two allocations
    // throw and the third reaches malloc.
    g_failing_allocations = count;
}
void AfxSetFreeObserver(void (*observer)(void*)) {
    g_free_observer = observer;
}

static void* allocate(std::size_t size) {
    if (g_failing_allocations > 0) {
        --g_failing_allocations;
        AfxThrowMemoryException();
    }
    // malloc(0) may return null, which would be taken for exhausted memory, so an empty request
    // asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p) AfxThrowMemoryException();
    return p;
}

void* CObject::operator new(std::size_t size) {
    return allocate(size);
}
void* CObject::operator new[](std::size_t size) {
    return allocate(size);
}
void CObject::operator delete(void* p) noexcept {
    release(p);
}
void CObject::operator delete[](void* p) noexcept {
    release(p);
}
void CObject::operator delete(void* p, std::size_t) noexcept {
    release(p);
}

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)

void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

void AfxThrowMemoryException() {
    // No allocation when memory is gone: one static object, never freed.
    static CMemoryException* instance = [] {
        alignas(CMemoryException) static char storage[sizeof(CMemoryException)];
        // The global placement form constructs into static storage and bypasses CObject's
        // allocating operator new.
        auto* e = ::new (storage) CMemoryException;
        e->m_bAutoDelete = FALSE;
        return e;
    }();
    throw instance;
}
