/*
 * Keeps a per-process registry of mapped shared-memory objects, so that later requests for a
 * registered name share its address by count. AllocateShared searches the registry, then tries to
 * create the object and otherwise opens the existing one through OpenExisting, maps it and records
 * it. FreeShared finds the record by address and counts it down. Both hold RegistryLock for their
 * whole run, so a search and the change that follows it act as one step.
 */
#include "system/qovmemory.h"

#include "system/debugshare.h"
#include "system/qovlock.h"
#include "system/qovtime.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kPage = 4096;

// One mapping of this process. The name carries its leading slash, and size is the mapped length
// that munmap needs later.
struct SharedEntry {
    std::string name;
    void* address;
    size_t size;
    int references;
};

// Leaked on purpose: messages may still be written while static objects
// are being destroyed at exit.
QOVLock& RegistryLock() {
    static QOVLock* lock = new QOVLock;
    return *lock;
}

std::vector<SharedEntry>& Registry() {
    static auto* entries = new std::vector<SharedEntry>;
    return *entries;
}

// Opens an object another process made. Its creator sizes it right after
// creating it, so an empty object is given a moment to grow; one that stays
// smaller than asked is refused before it is mapped, since touching pages
// beyond its end would raise SIGBUS.
int OpenExisting(const std::string& name, size_t wanted) {
    // With a sleep of 1 ms after each empty look, the creator gets at least 100 ms to size the
    // object. The name is opened afresh each time, so a removal meanwhile shows up as ENOENT.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            // close may overwrite errno, and AllocateShared decides by errno whether to try again.
            const int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        if (st.st_size >= 0 && uint64_t(st.st_size) >= wanted) return fd;
        close(fd);
        if (st.st_size != 0) {
            QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  existing object %s is too small (%lld < %zu)",
                            name.c_str(), (long long)st.st_size, wanted);
            // Set last, after close and the log call, which may change errno. Being other than
            // ENOENT, it ends the caller's retry loop.
            errno = EINVAL;
            return -1;
        }
        QOVTime::SleepMilliseconds(1);
    }
    QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  existing object %s stays empty", name.c_str());
    errno = EINVAL;
    return -1;
}

}  // namespace

void* QOVMemory::AllocateShared(size_t* size, const char* name, bool* created) {
    if (created) *created = false;
    QOVAutoLock guard(&RegistryLock());
    if (!size) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  size is NULL");
        return nullptr;
    }
    if (*size == 0) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  size is 0");
        return nullptr;
    }
    if (!name) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  share name is NULL");
        return nullptr;
    }
    if (!name[0]) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  share name is empty");
        return nullptr;
    }

    const std::string fullName = std::string("/") + name;
    for (SharedEntry& e : Registry()) {
        if (e.name == fullName) {
            ++e.references;
            *size = e.size;
            return e.address;
        }
    }

    const size_t wanted = *size;
    // Without this bound the addition in the rounding below could wrap to a tiny size.
    if (wanted > SIZE_MAX - (kPage - 1)) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  CreateFileMapping failed (err=%d)", EOVERFLOW);
        return nullptr;
    }
    // A request of 5000 bytes gives 9095 / 4096 = 2 pages, so 8192 bytes; 4096 stays 4096.
    const size_t rounded = (wanted + kPage - 1) / kPage * kPage;

    bool madeHere = false;
    int fd = -1;
    // O_EXCL lets exactly one process be the creator, and the others fall through to opening. The
    // name can vanish between the two calls, so the pair is tried up to three times.
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        fd = shm_open(fullName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            madeHere = true;
            break;
        }
        if (errno != EEXIST) break;
        fd = OpenExisting(fullName, wanted);
        if (fd < 0 && errno != ENOENT) break;  // ENOENT: removed meanwhile, create it
    }
    if (fd < 0) {
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  CreateFileMapping failed (err=%d)", errno);
        return nullptr;
    }
    if (madeHere) {
        // The creation mode passed through the umask; make it exactly 0600.
        if (fchmod(fd, 0600) != 0) {
            QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  SetSecurityDescriptorDacl failed (err=%d)", errno);
        }
        // This gives the object the size that OpenExisting waits for in other processes. On
        // failure the name is removed, or later openers would find an object that stays empty.
        if (ftruncate(fd, off_t(rounded)) != 0) {
            const int err = errno;
            close(fd);
            shm_unlink(fullName.c_str());
            QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  CreateFileMapping failed (err=%d)", err);
            return nullptr;
        }
    }

    void* address = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the object alive by itself, so the descriptor is not needed past this
    // point, whether mmap succeeded or not.
    close(fd);
    if (address == MAP_FAILED) {
        if (madeHere) shm_unlink(fullName.c_str());
        QOV_LOG_FAILURE(3, "QOVMemory::AllocateShared  MapViewOfFile failed");
        return nullptr;
    }

    Registry().push_back(SharedEntry{fullName, address, rounded, 1});
    *size = rounded;
    if (created) *created = madeHere;
    return address;
}

void QOVMemory::FreeShared(void* address) {
    QOVAutoLock guard(&RegistryLock());
    std::vector<SharedEntry>& entries = Registry();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->address != address) continue;
        // erase invalidates the iterator, so the loop must not go on after it; the return below
        // sees to that.
        if (--it->references <= 0) {
            munmap(it->address, it->size);
            entries.erase(it);
        }
        return;
    }
    QOV_LOG_FAILURE(3, "QOVMemory::FreeShared  memory not found");
}
