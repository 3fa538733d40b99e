// The deck core's own layer over the operating system. Everything the core
// does with files, folders, threads, libraries, clocks and locks goes
// through these calls, so the core keeps one set of conventions: a handle of
// -1 is refused before any system call, and failures are reported through
// the core log in texts that name the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

// Handles are pointer-sized; -1 is the invalid handle.
using BkHandle = intptr_t;
constexpr BkHandle kBkInvalidHandle = -1;

// Access, sharing, disposition and flag words of bkOSCreateFile, with the
// numbers the core's callers were written against.
enum : uint32_t {
    kBkGenericRead = 0x80000000u,
    kBkGenericWrite = 0x40000000u,
    kBkShareRead = 0x1,
    kBkShareWrite = 0x2,
    kBkCreateNew = 1,
    kBkCreateAlways = 2,
    kBkOpenExisting = 3,
    kBkOpenAlways = 4,
    kBkTruncateExisting = 5,
    kBkFlagWriteThrough = 0x80000000u,
};

// Moves of bkOSSetFilePointer.
enum : uint32_t { kBkFileBegin = 0, kBkFileCurrent = 1, kBkFileEnd = 2 };

// Exit code of a thread that still runs.
constexpr uint32_t kBkStillActive = 259;

// Files. The handle is the file descriptor.
BkHandle bkOSCreateFile(const char* name, uint32_t access, uint32_t share, void* security,
                        uint32_t disposition, uint32_t flags, BkHandle templateFile);
int bkOSWriteFile(BkHandle handle, const void* buffer, uint32_t count, uint32_t* done, void* overlapped);
int bkOSReadFile(BkHandle handle, void* buffer, uint32_t count, uint32_t* done, void* overlapped);
int bkOSSetEndOfFile(BkHandle handle);
int bkOSCloseFile(BkHandle handle);
uint32_t bkOSGetFileSize(BkHandle handle, uint32_t* high);
uint32_t bkOSSetFilePointer(BkHandle handle, int32_t distance, int32_t* high, uint32_t method);

// Folders and names. Buffers come with their size; a result that does not
// fit leaves the buffer empty and answers -1.
int bkOSFileExists(const char* path);
int bkOSIsProtected(const char* path);
int bkOSSetReadOnly(const char* path, int on);
int bkOSRename(const char* from, const char* to);
int bkOSCreateDirectory(const char* path);
int bkOSSetCurrentDirectory(const char* path);
int bkOSGetCurrentDirectory(char* buffer, size_t size);
int bkOSModuleFolder(char* buffer, size_t size);
int bkOSUserDataFolder(char* buffer, size_t size);
// The core's data folder: the per-user data folder ($XDG_DATA_HOME, else
// $HOME/.local/share) followed by the core's folder, created when missing.
// The common and per-user forms are the same folder here.
int bkOSDataFolder(char* buffer, size_t size, int perUser);

// Memory: one spare byte past the size, so a text copy always has room for
// its terminator.
void* bkMalloc(size_t size);
void bkFree(void* block);

// Threads. The handle stays valid until bkThreadClose; a thread is never
// killed: it is asked to stop (bkThreadRequestStop) and leaves on its own.
using BkThreadEntry = unsigned (*)(void* argument);
BkHandle bkThread(void* security, unsigned stackSize, BkThreadEntry entry, void* argument,
                  unsigned flags, unsigned* threadId, const char* name);
int bkThreadClose(BkHandle handle, const char* name);
int bkThreadExitCode(BkHandle handle, uint32_t* code, const char* name);
int bkThreadTerminate(BkHandle handle, uint32_t exitCode, const char* name);
[[noreturn]] void bkThreadExit(unsigned code);
// The text bkThread reports for a creation error (errno).
const char* bkThreadErrorText(int error);
// Waits for the thread to leave; 1 when it did within the time, else 0.
int bkThreadJoin(BkHandle handle, uint32_t timeoutMs);
// Asks the thread to stop and wakes it from bkThreadSleep.
int bkThreadRequestStop(BkHandle handle);
// Sleeps on the calling thread; answers 1 at once, or as soon as a stop of
// this thread is requested, else 0 after the time. On a thread not made by
// bkThread it is a plain sleep.
int bkThreadSleep(uint32_t ms);
int bkThreadStopRequested();
// The calling thread's priority: 0 normal, up to 2 above it. Raising needs
// a privilege most users lack; without it the thread stays where it is,
// which is not an error. Answers 1.
int bkThreadSetPriority(int priority);
int bkThreadGetPriority();

// Run-time libraries: absolute paths only, never the working directory.
void* bkLoadLibrary(const char* name, unsigned flags);
void* bkGetProcAddress(void* module, const char* entry);

// Clocks: CLOCK_MONOTONIC. bkClockMs is the core's clock for every time
// stamp and time-out; it answers all 64 bits.
uint64_t bkTimeUs();
uint64_t bkTimeMs();
uint64_t bkClockMs();
// Replaces the function bkClockMs calls (null restores bkTimeMs): tests move
// the clock to where 32 bits of milliseconds run out.
using BkClockFunction = uint64_t (*)();
void bkSetClockFunction(BkClockFunction function);
uint32_t bkFrameDurationUs(uint32_t videoFormat);
uint32_t bkFrameDurationMs(uint32_t videoFormat);

// Critical sections: re-entrant for their owner.
struct BkCriticalSection {
    pthread_mutex_t mutex;
};
int bkCriticalSectionInit(BkCriticalSection* section);
void bkCriticalSectionEnter(BkCriticalSection* section);
void bkCriticalSectionLeave(BkCriticalSection* section);
void bkCriticalSectionDelete(BkCriticalSection* section);

// RAII holder for the sections above.
class BkSectionLock {
public:
    explicit BkSectionLock(BkCriticalSection* section) : m_section(section) { bkCriticalSectionEnter(section); }
    ~BkSectionLock() { bkCriticalSectionLeave(m_section); }
    BkSectionLock(const BkSectionLock&) = delete;
    BkSectionLock& operator=(const BkSectionLock&) = delete;

private:
    BkCriticalSection* m_section;
};

// Appends the number in decimal, then "\" and the component when one is
// given; -1 (and the path unchanged) when the result would not fit.
int bkAppendKeyNumber(char* path, size_t size, int number, const char* component);

// The folder of the core below the data folder.
constexpr const char* kBkDataFolderName = "Brennock";
