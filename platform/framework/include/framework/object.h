#pragma once

#include <cstddef>
#include <new>

#include "window_system/window_system.h"

class CObject;

// What the run-time class query answers: the class's name and its base.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
#define DECLARE_DYNAMIC(class_name)               \
  public:                                         \
    static const CRuntimeClass class##class_name; \
    const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                    \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), \
                                                         RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                            \
        return RUNTIME_CLASS(class_name);                                                 \
    }

class CObject {
  public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    BOOL IsKindOf(const CRuntimeClass* cls) const;

    // The framework's allocator: never null; throws CMemoryException* when the heap is full.
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void operator delete(void* p, std::size_t) noexcept;
    static void operator delete(void*, void*) noexcept {}

  protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
  public:
    // Static exceptions, as the memory one must be, are not freed.
    void Delete();
    BOOL m_bAutoDelete = TRUE;
};

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
};

[[noreturn]] void AfxThrowMemoryException();

// Allocation failure seam for tests: the next `count` framework allocations fail.
void AfxFailNextAllocations(int count);
// Sees every block the framework's allocator gives back, for tests of who deletes what.
void AfxSetFreeObserver(void (*observer)(void* block));
