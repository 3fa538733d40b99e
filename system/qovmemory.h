// Named shared memory: POSIX shared-memory objects that other processes
// open by the same name, mapped once per process and shared by reference.
#pragma once

#include <cstddef>

class QOVMemory {
public:
    // Maps the block called name (created, mode 0600, when it does not
    // exist) and answers its address, or null on failure. size is the
    // requested size on entry and the mapped size, rounded up to whole
    // 4096-byte pages, on return. A second request for a name this process
    // has mapped shares that mapping. An existing object smaller than the
    // request is refused without being mapped. created, when given, tells
    // whether this call made the object.
    static void* AllocateShared(size_t* size, const char* name, bool* created = nullptr);

    // Drops one reference; the last one unmaps the block. The object itself
    // stays for other processes to open.
    static void FreeShared(void* address);
};
