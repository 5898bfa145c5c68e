// Counts the bytes that operator new holds, so the benchmark can tell what a
// loaded store keeps. Replacing the global operators covers the library too:
// the executable's definitions take precedence over the C++ runtime's.

#include "AllocCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace fenkbench {
namespace {

// Off while timing: the count's atomics would be charged to every allocation measured.
std::atomic<bool> gCounting{false};
// Signed, because release subtracts a block freed while counting is on even if it was allocated
// while counting was off, so the count can drop below zero.
std::atomic<long long> gLiveBytes{0};
// Only grows: release leaves it alone and nothing resets it.
std::atomic<long long> gAllocations{0};

void* allocate(size_t size) {
    // malloc(0) may return null, which the next line would take for lack of memory, yet operator
    // new owes a non-null pointer even for size 0.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (!gCounting.load(std::memory_order_relaxed)) return p;
    // Adds the usable size rather than the requested one, because release gets only the pointer
    // and has to subtract the very amount added here.
    gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void* allocateAligned(size_t size, size_t alignment) {
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer: with 8-byte pointers a
    // request for 4 is raised to 8.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    if (!gCounting.load(std::memory_order_relaxed)) return p;
    gLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Serves plain and aligned blocks alike, since free takes what malloc and posix_memalign return.
// That is why the delete operators can drop their size and alignment arguments.
void release(void* p) {
    if (p == nullptr) return;
    if (gCounting.load(std::memory_order_relaxed)) {
        // Has to come before free, after which the block's size can no longer be asked for.
        gLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    free(p);
}

}  // namespace

// Switches counting without resetting the totals, so a caller takes a reading before and after and
// uses the difference.
void countAllocations(bool on) { gCounting.store(on, std::memory_order_relaxed); }
long long liveNewBytes() { return gLiveBytes.load(std::memory_order_relaxed); }
long long newCalls() { return gAllocations.load(std::memory_order_relaxed); }

long long mallocInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return static_cast<long long>(mallinfo2().uordblks);
#else
    return -1;
#endif
}

}  // namespace fenkbench

void* operator new(size_t size) { return fenkbench::allocate(size); }
void* operator new[](size_t size) { return fenkbench::allocate(size); }
// The nothrow forms turn the bad_alloc that allocate throws into null; an exception leaving a
// noexcept function would end the process.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return fenkbench::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return fenkbench::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t a) {
    return fenkbench::allocateAligned(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a) {
    return fenkbench::allocateAligned(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { fenkbench::release(p); }
void operator delete[](void* p) noexcept { fenkbench::release(p); }
void operator delete(void* p, size_t) noexcept { fenkbench::release(p); }
void operator delete[](void* p, size_t) noexcept { fenkbench::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { fenkbench::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { fenkbench::release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { fenkbench::release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { fenkbench::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { fenkbench::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { fenkbench::release(p); }
