/*
 * Puts Linux calls for files, folders, memory, threads, libraries, clocks and locks behind one set
 * of functions that turn failures into return values. A file handle is a descriptor number, while
 * a thread handle is a pointer to a shared_ptr, so the two kinds must not be mixed. Several
 * functions report failures through bkTrace or bkMessage, and the log in turn uses the lock,
 * clock, memory, rename and folder functions here; those stay silent, and a message added to them
 * would lead back into the log. Threads are stopped by request: a flag in the thread's record is
 * raised from outside, and the thread has to look at it.
 */
#include "deck/bkos.h"

#include <sys/resource.h>
#include <sys/syscall.h>

#include "deck/bklog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// Only real system errors are worth a report; a zero errno means the call
// failed without one.
bool Reportable(int error) { return error != 0; }

// All or nothing: a text that does not fit leaves an empty string, not a cut path. "/tmp" needs a
// size of 5, terminator included.
bool CopyOut(const std::string& text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    if (text.size() + 1 > size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// Access with neither bit set opens for reading, and a disposition not listed here opens just a
// file that already exists.
int OpenFlags(uint32_t access, uint32_t disposition, uint32_t flags) {
    int mode = O_RDONLY;
    if ((access & kBkGenericRead) && (access & kBkGenericWrite)) {
        mode = O_RDWR;
    } else if (access & kBkGenericWrite) {
        mode = O_WRONLY;
    }
    switch (disposition) {
    case kBkCreateNew: mode |= O_CREAT | O_EXCL; break;
    case kBkCreateAlways: mode |= O_CREAT | O_TRUNC; break;
    case kBkOpenAlways: mode |= O_CREAT; break;
    case kBkTruncateExisting: mode |= O_TRUNC; break;
    default: break;
    }
    if (flags & kBkFlagWriteThrough) {
        // Makes each write wait until its data has reached the storage device.
        mode |= O_DSYNC;
    }
    // Keeps the descriptor from passing into a program started with exec.
    return mode | O_CLOEXEC;
}

// Creates each leading part in turn: "/a/b" yields "", which is skipped, then "/a" and "/a/b". A
// part that already exists is no failure.
bool MakeFolders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    struct stat st;
    // mkdir answers EEXIST for a plain file of that name too, so this last look makes sure the
    // path really is a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- Files ------------------------------------------------------------------

BkHandle bkOSCreateFile(const char* name, uint32_t access, uint32_t share, void* /*security*/,
                        uint32_t disposition, uint32_t flags, BkHandle /*templateFile*/) {
    const int fd = name != nullptr ? open(name, OpenFlags(access, disposition, flags), 0644) : -1;
    if (fd < 0) {
        // Taken before the report, because logging makes system calls of its own that can change
        // errno.
        const int error = name != nullptr ? errno : EINVAL;
        bkTrace("bkOSCreateFile(%s,0x%08X,0x%08X,0x%08X,0x%08X)-FAIL=0x%08X(%d) ", name ? name : "(null)", access,
                share, disposition, flags, unsigned(error), error);
        return kBkInvalidHandle;
    }
    return fd;
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped: if 400 of
// 1000 bytes went out, the next call gets 600 from offset 400. On failure done still tells how
// many were written.
int bkOSWriteFile(BkHandle handle, const void* buffer, uint32_t count, uint32_t* done, void* /*overlapped*/) {
    if (handle == kBkInvalidHandle) {
        bkTrace("bkOSWriteFile(INVALID_HANDLE_VALUE) ");
        return 0;
    }
    uint32_t written = 0;
    while (written < count) {
        const ssize_t n = write(int(handle), static_cast<const uint8_t*>(buffer) + written, count - written);
        // A signal arrived before a byte was written; that is no error, so the same part is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A result of zero sets no errno, so EIO stands in for it.
            const int error = n < 0 ? errno : EIO;
            if (done) {
                *done = written;
            }
            if (Reportable(error)) {
                char detail[96];
                std::snprintf(detail, sizeof detail, "bkOSWriteFile(%d %d)-FAIL=0x%08X(%d) ", int(handle), int(count),
                              unsigned(error), error);
                bkMessage(kBkError, "ERROR(bkFile): %s\n", detail);
            }
            return 0;
        }
        written += uint32_t(n);
    }
    if (done) {
        *done = written;
    }
    return 1;
}

// Does not loop to fill the buffer as the write does. A short read is a success, and the end of
// the file is a success with 0 in done, so callers have to look at done as well as the answer.
int bkOSReadFile(BkHandle handle, void* buffer, uint32_t count, uint32_t* done, void* /*overlapped*/) {
    if (handle == kBkInvalidHandle || count == 0xFFFFFFFFu) {
        bkTrace("bkOSReadFile(INVALID_HANDLE_VALUE) ");
        return 0;
    }
    ssize_t n;
    do {
        n = read(int(handle), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int error = errno;
        if (done) {
            *done = 0;
        }
        if (Reportable(error)) {
            bkTrace("bkOSReadFile(%d %d)-FAIL=0x%08X(%d) ", int(handle), int(count), unsigned(error), error);
        }
        return 0;
    }
    if (done) {
        *done = uint32_t(n);
    }
    return 1;
}

// Cuts or extends the file at the current position, so bkOSSetFilePointer usually comes first.
int bkOSSetEndOfFile(BkHandle handle) {
    if (handle != kBkInvalidHandle) {
        const off_t here = lseek(int(handle), 0, SEEK_CUR);
        if (here >= 0 && ftruncate(int(handle), here) == 0) {
            return 1;
        }
    }
    // No system call ran for an invalid handle, so errno would hold something old.
    const int error = handle == kBkInvalidHandle ? EBADF : errno;
    if (Reportable(error)) {
        bkTrace("bkOSSetEndOfFile(%d)-FAIL=0x%08X(%d) ", int(handle), unsigned(error), error);
    }
    return 0;
}

int bkOSCloseFile(BkHandle handle) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    if (close(int(handle)) == 0) {
        return 1;
    }
    const int error = errno;
    if (Reportable(error)) {
        bkTrace("bkOSCloseFile(%d)-FAIL=0x%08X(%d) ", int(handle), unsigned(error), error);
    }
    return 0;
}

// The size comes in two halves: 5 GiB, 0x140000000, gives 1 in high and 0x40000000 as the answer.
// When fstat fails the answer is 0xFFFFFFFF and high is left untouched.
uint32_t bkOSGetFileSize(BkHandle handle, uint32_t* high) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    struct stat st;
    if (fstat(int(handle), &st) != 0) {
        return 0xFFFFFFFFu;
    }
    if (high) {
        *high = uint32_t(uint64_t(st.st_size) >> 32);
    }
    return uint32_t(uint64_t(st.st_size));
}

// With high given, both halves make one signed 64-bit move, so a small step back needs -1 there:
// high -1 with distance -16 moves by -16. The new position comes back split the same way.
uint32_t bkOSSetFilePointer(BkHandle handle, int32_t distance, int32_t* high, uint32_t method) {
    if (handle == kBkInvalidHandle) {
        return 0xFFFFFFFFu;
    }
    // Without a high part the distance is a signed 32-bit move, as callers
    // of the original call expect.
    const int64_t move = high ? int64_t((uint64_t(uint32_t(*high)) << 32) | uint32_t(distance)) : int64_t(distance);
    // A method that is neither current nor end counts from the start of the file.
    const int whence = method == kBkFileCurrent ? SEEK_CUR : method == kBkFileEnd ? SEEK_END : SEEK_SET;
    const off_t at = lseek(int(handle), off_t(move), whence);
    if (at < 0) {
        return 0xFFFFFFFFu;
    }
    if (high) {
        *high = int32_t(uint64_t(at) >> 32);
    }
    return uint32_t(uint64_t(at));
}

// ---- Folders and names ------------------------------------------------------

int bkOSFileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return 0;
    }
    char copy[PATH_MAX];
    std::snprintf(copy, sizeof copy, "%s", path);
    // A clip's side files ("name.mxf-2") stand for the clip itself.
    char* name = std::strrchr(copy, '/');
    name = name ? name + 1 : copy;
    // Searched in the last path part alone, so a dot in a folder's name is not taken for an
    // extension.
    char* dot = std::strrchr(name, '.');
    if (dot && strncasecmp(dot, ".mxf-", 5) == 0) {
        // The dash is at dot[4], so "/clips/a.mxf-2" is looked up as "/clips/a.mxf".
        dot[4] = '\0';
    }
    struct stat st;
    return stat(copy, &st) == 0 ? 1 : 0;
}

// A folder counts as protected, a missing path does not. One write bit of the three is enough to
// be unprotected, whoever it belongs to: 0444 is protected, 0464 is not.
int bkOSIsProtected(const char* path) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        return 0;
    }
    // The mode bits, not access(): the core runs as root in some set-ups,
    // where access() grants everything.
    return S_ISDIR(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

// Answers 1 only when the mode was changed. Asking for the state a file already has gives 0, and
// so does a folder.
int bkOSSetReadOnly(const char* path, int on) {
    const bool isProtected = bkOSIsProtected(path) != 0;
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        return 0;
    }
    // Just the low byte of the switch counts, so 0x100 means off.
    if (on & 0xFF) {
        if (isProtected) {
            return 0;
        }
        return chmod(path, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0 ? 1 : 0;
    }
    if (!isProtected || S_ISDIR(st.st_mode)) {
        return 0;
    }
    // Gives back the owner's write bit alone: 0664 made read-only is 0444, and from there it
    // returns as 0644.
    return chmod(path, (st.st_mode | S_IWUSR) & 07777) == 0 ? 1 : 0;
}

int bkOSRename(const char* from, const char* to) { return std::rename(from, to); }

// Answers 0 for success and the errno otherwise, which lets bkOSDataFolder tell an existing folder
// from a real failure.
int bkOSCreateDirectory(const char* path) {
    if (mkdir(path, 0755) == 0) {
        errno = 0;
        return 0;
    }
    return errno;
}

// Three answers: 1 for done, 0 when chdir fails, -1 for no path. Compare with 1, as -1 also counts
// as true.
int bkOSSetCurrentDirectory(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    return chdir(path) == 0 ? 1 : 0;
}

int bkOSGetCurrentDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0 || getcwd(buffer, size) == nullptr || buffer[0] == '\0') {
        if (buffer && size) {
            buffer[0] = '\0';
        }
        return -1;
    }
    return 0;
}

int bkOSModuleFolder(char* buffer, size_t size) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        CopyOut("", buffer, size);
        return -1;
    }
    // readlink adds no terminator, so the length has to come from its answer.
    std::string path(exe, size_t(n));
    // Keeps the last slash: "/opt/deck/core" leaves "/opt/deck/", ready for a name to be added.
    path.erase(path.rfind('/') + 1);
    return CopyOut(path, buffer, size) ? 0 : -1;
}

int bkOSUserDataFolder(char* buffer, size_t size) {
    // The generic data location: $XDG_DATA_HOME when it is absolute, else
    // $HOME/.local/share.
    std::string folder;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.local/share";
    }
    // Without a usable location, or when it cannot be created, the program's own folder serves
    // instead.
    if (folder.empty() || !MakeFolders(folder)) {
        return bkOSModuleFolder(buffer, size);
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return CopyOut(folder, buffer, size) ? 0 : -1;
}

int bkOSDataFolder(char* buffer, size_t size, int /*perUser*/) {
    const int result = bkOSUserDataFolder(buffer, size);
    if (result != 0) {
        return result;
    }
    // The buffer is both source and target, so the longer path is built in a string of its own
    // first.
    const std::string folder = std::string(buffer) + kBkDataFolderName + "/";
    if (!CopyOut(folder, buffer, size)) {
        return -1;
    }
    if (bkOSFileExists(buffer)) {
        return result;
    }
    const int error = bkOSCreateDirectory(buffer);
    // The folder may have been made by another thread or process since the check above, which is
    // just as good.
    return error == 0 || error == EEXIST ? result : -1;
}

// ---- Memory -----------------------------------------------------------------

void* bkMalloc(size_t size) {
    // Adding 1 to the largest size would wrap round to 0 and yield a block far too small.
    if (size == SIZE_MAX) {
        return nullptr;
    }
    // The extra byte makes a request for 0 bytes a real one, so null always means failure.
    return std::malloc(size + 1);
}

void bkFree(void* block) { std::free(block); }

// ---- Threads ----------------------------------------------------------------

namespace {

// Shared by the handle and the running thread, each through a ThreadRef of its own, so it lasts
// until both have let go. The mutex guards finished, stop, joined and exitCode. One condition
// variable wakes both bkThreadJoin and bkThreadSleep, so each has to test its own flag after
// waking.
struct ThreadRecord {
    pthread_t thread{};
    BkThreadEntry entry = nullptr;
    void* argument = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    bool stop = false;
    // Set by whoever claims the join or detach, since a pthread may be given just one of them,
    // once.
    bool joined = false;
    uint32_t exitCode = kBkStillActive;
};

using ThreadRef = std::shared_ptr<ThreadRecord>;

// Null on threads that bkThread did not start, the main thread included, so its users check it
// first.
thread_local ThreadRecord* t_self = nullptr;

// Valid only until bkThreadClose, which deletes the ThreadRef the handle points to.
ThreadRecord* Record(BkHandle handle) { return reinterpret_cast<ThreadRef*>(handle)->get(); }

// Marks the record finished however the thread leaves: returning from its
// entry or through bkThreadExit, whose unwinding runs this destructor.
struct FinishGuard {
    ThreadRef* ref;
    ~FinishGuard() {
        {
            std::lock_guard<std::mutex> hold((*ref)->mutex);
            (*ref)->finished = true;
        }
        (*ref)->changed.notify_all();
        t_self = nullptr;
        // This may be the last reference if the handle was closed already, so nothing may touch
        // the record after it.
        delete ref;
    }
};

void* Trampoline(void* arg) {
    FinishGuard guard{static_cast<ThreadRef*>(arg)};
    ThreadRecord* rec = guard.ref->get();
    t_self = rec;
    const unsigned code = rec->entry(rec->argument);
    // Declared after the guard and so released before it: the guard's destructor locks this same
    // mutex, which is not recursive. The exit code is also in place before finished turns true.
    std::lock_guard<std::mutex> hold(rec->mutex);
    rec->exitCode = code;
    return nullptr;
}

}  // namespace

const char* bkThreadErrorText(int error) {
    switch (error) {
    case EAGAIN: return "\nCreate Thread Error - Too many threads";
    case ENOMEM: return "\nCreate Thread Error - ENOMEM";
    case EACCES: return "\nCreate Thread Error - Insufficentt resources";
    case EINVAL: return "\nCreate Thread Error - Invalid Argument or stack size";
    default: return "\nCreate Thread Error - Unknown Error";
    }
}

// Answers a handle that the caller has to give to bkThreadClose. Two ThreadRefs come out of a
// successful start, one for the new thread, deleted by FinishGuard, and one for the handle.
BkHandle bkThread(void* /*security*/, unsigned stackSize, BkThreadEntry entry, void* argument, unsigned /*flags*/,
                  unsigned* threadId, const char* /*name*/) {
    auto rec = std::make_shared<ThreadRecord>();
    rec->entry = entry;
    rec->argument = argument;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int error = entry == nullptr ? EINVAL : 0;
    if (error == 0 && stackSize != 0) {
        error = pthread_attr_setstacksize(&attr, stackSize);
    }
    // On the heap because the new thread may outlive this call. Once pthread_create succeeds it
    // belongs to the thread, so it is deleted here only when the start failed.
    auto* threadRef = new ThreadRef(rec);
    if (error == 0) {
        error = pthread_create(&rec->thread, &attr, Trampoline, threadRef);
    }
    pthread_attr_destroy(&attr);
    if (error != 0) {
        delete threadRef;
        if (threadId) {
            *threadId = 1;
        }
        bkMessage(kBkError, "ERROR(bkThread): %s\n", bkThreadErrorText(error));
        return kBkInvalidHandle;
    }
    // Ids begin at 2, apart from the 1 that a failed start reports. They are a running count, not
    // the system's thread ids.
    static std::atomic<unsigned> s_nextId{2};
    if (threadId) {
        *threadId = s_nextId++;
    }
    return reinterpret_cast<BkHandle>(new ThreadRef(rec));
}

// Waits for the finished flag, because pthread_join itself has no timeout. A later call on the
// same open handle skips the join and answers 1 again, as the flag stays set.
int bkThreadJoin(BkHandle handle, uint32_t timeoutMs) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    ThreadRecord* rec = Record(handle);
    std::unique_lock<std::mutex> hold(rec->mutex);
    if (!rec->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return rec->finished; })) {
        return 0;
    }
    if (!rec->joined) {
        rec->joined = true;
        // The thread may still be on its last steps after setting finished, so the join must not
        // keep others from the mutex meanwhile.
        hold.unlock();
        pthread_join(rec->thread, nullptr);
    }
    return 1;
}

// Gives up the handle, which must not be used again, but does not stop the thread.
int bkThreadClose(BkHandle handle, const char* /*name*/) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    auto* ref = reinterpret_cast<ThreadRef*>(handle);
    ThreadRecord* rec = ref->get();
    {
        std::unique_lock<std::mutex> hold(rec->mutex);
        if (!rec->joined) {
            rec->joined = true;
            // A finished thread is reaped now; a running one is let go and
            // reaps itself when it leaves.
            if (rec->finished) {
                hold.unlock();
                pthread_join(rec->thread, nullptr);
            } else {
                pthread_detach(rec->thread);
            }
        }
    }
    // The lock's block has ended by now, as it must: this can free the record and the mutex inside
    // it.
    delete ref;
    return 1;
}

int bkThreadExitCode(BkHandle handle, uint32_t* code, const char* /*name*/) {
    if (handle == kBkInvalidHandle || code == nullptr) {
        return 0;
    }
    *code = 0;
    ThreadRecord* rec = Record(handle);
    // The exit code is stored a moment before finished is set, so the flag decides whether it
    // counts yet.
    std::lock_guard<std::mutex> hold(rec->mutex);
    *code = rec->finished ? rec->exitCode : kBkStillActive;
    return 1;
}

// Does not stop a running thread. For a finished one it answers the exit code, so 0 can be a
// thread that ended with 0 or a refusal.
int bkThreadTerminate(BkHandle handle, uint32_t /*exitCode*/, const char* name) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    uint32_t code = 0;
    bkThreadExitCode(handle, &code, name);
    if (code != kBkStillActive) {
        return int(code);
    }
    // Killing a thread leaves its locks held and its memory lost: the
    // thread has to be asked to stop instead.
    bkMessage(kBkError, "ERROR(bkThread): %s\n",
              (std::string("bkThreadTerminate(") + (name ? name : "") + ") refused: threads stop on request")
                  .c_str());
    return 0;
}

void bkThreadExit(unsigned code) {
    if (t_self) {
        std::lock_guard<std::mutex> hold(t_self->mutex);
        t_self->exitCode = code;
    }
    // The lock above has to be released first, because the unwinding runs FinishGuard, which takes
    // the same mutex.
    pthread_exit(nullptr);
}

// Raises a flag that the thread sees when it calls bkThreadSleep or bkThreadStopRequested; a sleep
// in progress ends at once.
int bkThreadRequestStop(BkHandle handle) {
    if (handle == kBkInvalidHandle) {
        return 0;
    }
    ThreadRecord* rec = Record(handle);
    {
        std::lock_guard<std::mutex> hold(rec->mutex);
        rec->stop = true;
    }
    rec->changed.notify_all();
    return 1;
}

// Answers 1 when a stop was requested, without waiting if that happened earlier, and 0 when the
// full time passed. A loop can use it as both its pause and its stop test.
int bkThreadSleep(uint32_t ms) {
    ThreadRecord* rec = t_self;
    if (rec == nullptr) {
        // Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        const struct timespec pause = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        return 0;
    }
    std::unique_lock<std::mutex> hold(rec->mutex);
    return rec->changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return rec->stop; }) ? 1 : 0;
}

int bkThreadStopRequested() {
    ThreadRecord* rec = t_self;
    if (rec == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> hold(rec->mutex);
    return rec->stop ? 1 : 0;
}

namespace {
thread_local int t_priority = 0;
}  // namespace

int bkThreadSetPriority(int priority) {
    // On Linux a thread id here changes that thread alone. Nice values run the other way, so
    // priority 5 is asked for as -5.
    const pid_t self = pid_t(syscall(SYS_gettid));
    // The answer does not matter: a thread left at normal priority still
    // runs every step, only with less margin.
    (void)setpriority(PRIO_PROCESS, id_t(self), -priority);
    // Holds the value asked for, whether or not the system granted it.
    t_priority = priority;
    return 1;
}

int bkThreadGetPriority() { return t_priority; }

// ---- Libraries --------------------------------------------------------------

void* bkLoadLibrary(const char* name, unsigned /*flags*/) {
    // A bare or relative name would let a file in the working directory be
    // loaded in place of the library.
    if (name == nullptr || name[0] != '/') {
        bkTrace("bkLoadLibrary(%s) refused: not an absolute path ", name ? name : "(null)");
        return nullptr;
    }
    // RTLD_NOW resolves all symbols at once, so a missing one fails here and not at a later call.
    // RTLD_LOCAL keeps the library's names away from others loaded after it.
    void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        bkTrace("bkLoadLibrary(%s)-FAIL %s ", name, why ? why : "");
    }
    return module;
}

void* bkGetProcAddress(void* module, const char* entry) {
    // With glibc a null module would make dlsym search the whole process instead of one library.
    if (module == nullptr || entry == nullptr) {
        return nullptr;
    }
    return dlsym(module, entry);
}

// ---- Clocks -----------------------------------------------------------------

namespace {

std::atomic<BkClockFunction> s_clock{nullptr};
// The duration the last recognised format gave, shared by all threads. Until there is one it is
// 33367, about 29.97 frames a second.
std::atomic<uint32_t> s_lastFrameUs{33367};

}  // namespace

// Monotonic, so setting the system's clock does not make it jump; use it for differences, not as a
// time of day.
uint64_t bkTimeUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

uint64_t bkTimeMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

uint64_t bkClockMs() {
    // Loaded once, so the pointer that was tested is the one called even if another thread changes
    // it in between.
    const BkClockFunction function = s_clock.load(std::memory_order_relaxed);
    return function ? function() : bkTimeMs();
}

void bkSetClockFunction(BkClockFunction function) { s_clock.store(function); }

// Tries the exact code, then the rate in its low bits, then falls back on the last duration found.
// A match is also remembered, so a call with 0 after a 40000 format answers 40000.
uint32_t bkFrameDurationUs(uint32_t videoFormat) {
    struct Known {
        uint32_t code;
        uint32_t us;
    };
    // Must be searched before the rates: 0x2210903B has 59 in its low 9 bits, which would give
    // 33367, while its own entry gives 16683.
    static const Known kKnown[] = {
        {0x1380B217, 41708}, {0x2380B217, 41708}, {0x1380B218, 41667}, {0x2380B218, 41667},
        {0x11A04019, 40000}, {0x11A04219, 40000}, {0x1380B219, 40000}, {0x2380B219, 40000},
        {0x1100401D, 33367}, {0x1120421D, 33367}, {0x1310B21D, 33367}, {0x1380B21D, 33367},
        {0x2380B21D, 33367}, {0xF0000000, 33367}, {0x1310B21E, 33333}, {0x1380B21E, 33333},
        {0x2380B21E, 33333}, {0x2210903B, 16683}, {0x2210903C, 16667},
    };
    // By the nominal rate in the low 9 bits, for codes the table lacks.
    struct ByRate {
        uint32_t rate;
        uint32_t us;
    };
    static const ByRate kByRate[] = {
        {14, 33367}, {15, 33367}, {29, 33367}, {30, 33367}, {59, 33367}, {60, 33367}, {119, 33367},
        {23, 41708}, {47, 41708}, {71, 41708}, {24, 41667}, {48, 41667}, {72, 41667},
        {25, 40000}, {50, 40000}, {100, 40000},
    };
    if (videoFormat == 0) {
        return s_lastFrameUs.load();
    }
    for (const Known& k : kKnown) {
        if (k.code == videoFormat) {
            s_lastFrameUs.store(k.us);
            return k.us;
        }
    }
    for (const ByRate& r : kByRate) {
        if (r.rate == (videoFormat & 0x1FF)) {
            s_lastFrameUs.store(r.us);
            return r.us;
        }
    }
    return s_lastFrameUs.load();
}

// Cuts the fraction: 33367 becomes 33, and 30 such frames add up to 990 ms instead of 1001. Sums
// should use bkFrameDurationUs.
uint32_t bkFrameDurationMs(uint32_t videoFormat) { return bkFrameDurationUs(videoFormat) / 1000; }

// ---- Locks ------------------------------------------------------------------

int bkCriticalSectionInit(BkCriticalSection* section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The log depends on this: LogAdd holds its list's section while bkListAppend enters it again
    // on the same thread. Each enter needs its own leave.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc == 0 ? 1 : 0;
}

void bkCriticalSectionEnter(BkCriticalSection* section) { pthread_mutex_lock(&section->mutex); }
void bkCriticalSectionLeave(BkCriticalSection* section) { pthread_mutex_unlock(&section->mutex); }
void bkCriticalSectionDelete(BkCriticalSection* section) { pthread_mutex_destroy(&section->mutex); }

// ---- Key paths --------------------------------------------------------------

int bkAppendKeyNumber(char* path, size_t size, int number, const char* component) {
    if (path == nullptr) {
        return -1;
    }
    // Path "Deck", number 2 and component "Audio" make "Deck2\Audio". Built apart from the buffer,
    // so a result that does not fit leaves path as it was.
    std::string result = path + std::to_string(number);
    if (component) {
        result += '\\';
        result += component;
    }
    if (result.size() + 1 > size) {
        return -1;
    }
    std::memcpy(path, result.c_str(), result.size() + 1);
    return 0;
}
