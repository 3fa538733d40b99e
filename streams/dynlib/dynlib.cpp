/*
 * Loads a shared library from a table of candidates and hands out its functions by index. A
 * subclass gives its tables first, then loads; relative paths are resolved against the program's
 * folder, and each address is looked up once and kept until the library is freed. The module
 * handle is the state the rest hangs on: without it there are no entry points and no shared
 * set-up. The counts of set-up users and the test folder are shared by the whole process, each
 * under its own mutex.
 */
#include "streams/dynlib/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

// Set by tests; empty for the program's own folder.
std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    std::string folder(path);
    // "/opt/app/tool" gives "/opt/app", and "/tool" gives "/".
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return std::string();
    // A program in the root folder keeps the slash.
    folder.resize(slash == 0 ? 1 : slash);
    return folder;
}

// Users of each loaded library's process-wide set-up, by module handle.
std::mutex& SetUpMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<void*, int>& SetUpUsers() {
    static std::map<void*, int> users;
    return users;
}

}  // namespace

StreamsDynlib::StreamsDynlib() = default;

// A subclass's Unload can no longer be reached from here, so a subclass with a tear-down has to
// run it in its own destructor.
StreamsDynlib::~StreamsDynlib() { FreeModule(); }

void StreamsDynlib::SetTables(const StreamsDynlibEntry* entries, int32_t entryCount,
                              const StreamsDynlibCandidate* candidates, int32_t candidateCount) {
    // Addresses already resolved are not dropped here, so tables may be changed only while nothing
    // is loaded. A negative entry count needs no limit, since GetEntry then refuses every index.
    m_entryTable = entries;
    m_entryCount = entries ? (entryCount < kMaxEntries ? entryCount : kMaxEntries) : 0;
    m_candidateTable = candidates;
    m_candidateCount = candidates && candidateCount > 0 ? candidateCount : 0;
}

bool StreamsDynlib::Load(int32_t key) {
    if (m_module) Unload();
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call, and
    // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
    const int flags = RTLD_NOW | RTLD_LOCAL | (m_resident ? RTLD_NODELETE : 0);
    for (int32_t i = 0; i < m_candidateCount; ++i) {
        const StreamsDynlibCandidate& row = m_candidateTable[i];
        if (row.key != key || !row.path || !row.path[0]) continue;
        if (row.place == StreamsDynlibCandidate::kSoname) {
            // The system loader's search cannot be asked whether a name
            // exists without loading it, so a soname that does not load
            // counts as absent and the walk goes on.
            m_module = dlopen(row.path, flags);
            if (m_module) break;
            continue;
        }
        std::string resolved;
        if (!ResolvePath(row.path, &resolved) || !FileExists(resolved.c_str())) continue;
        // The resolved path contains a slash, so dlopen takes it as written and does not search
        // the system folders.
        m_module = dlopen(resolved.c_str(), flags);
        break;
    }
    if (!m_module) return false;
    m_loadedKey = key;
    return true;
}

void StreamsDynlib::Unload() { FreeModule(); }

void StreamsDynlib::FreeModule() {
    // dlclose gives back one reference only; the library stays mapped while another object has it
    // loaded.
    if (m_module) dlclose(m_module);
    m_module = nullptr;
    // A later load may place the library elsewhere: addresses kept from
    // this one must never be served for it.
    for (void*& entry : m_entries) entry = nullptr;
    m_loadedKey = -1;
}

void* StreamsDynlib::GetEntry(int32_t index) {
    // The entry count never exceeds kMaxEntries, so this test also keeps the index inside
    // m_entries.
    if (index < 0 || index >= m_entryCount || !m_module) return nullptr;
    if (m_entries[index]) return m_entries[index];
    const char* name = m_entryTable[index].name;
    if (!name) return nullptr;
    void* address = dlsym(m_module, name);
    m_entries[index] = address;
    return address;
}

// dlopen answers the same handle for the same file, which is why the handle can serve as the key.
// setUp runs with the mutex held and must not join or leave itself, or it would deadlock.
bool StreamsDynlib::JoinSharedSetUp(const std::function<bool()>& setUp) {
    if (!m_module) return false;
    std::lock_guard<std::mutex> lock(SetUpMutex());
    int& users = SetUpUsers()[m_module];
    if (users == 0 && !setUp()) {
        // The lookup above created an entry with count 0; removing it keeps a later leave from
        // finding a user that never joined.
        SetUpUsers().erase(m_module);
        return false;
    }
    ++users;
    return true;
}

void StreamsDynlib::LeaveSharedSetUp(const std::function<void()>& tearDown) {
    if (!m_module) return;
    std::lock_guard<std::mutex> lock(SetUpMutex());
    auto user = SetUpUsers().find(m_module);
    if (user == SetUpUsers().end()) return;
    // With two users the first leave takes the count from 2 to 1 and returns; the second reaches
    // 0, removes the entry and tears down.
    if (--user->second > 0) return;
    SetUpUsers().erase(user);
    tearDown();
}

bool StreamsDynlib::FileExists(const char* path) {
    if (!path || !path[0]) return false;
    std::string resolved;
    if (!ResolvePath(path, &resolved)) return false;
    struct stat info;
    return stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool StreamsDynlib::ResolvePath(const char* path, std::string* resolved) {
    if (path[0] == '/') {
        *resolved = path;
    } else {
        const std::string folder = ProgramFolder();
        if (folder.empty()) return false;
        *resolved = folder;
        // Only the root folder already ends in a slash.
        if (folder.back() != '/') *resolved += '/';
        *resolved += path;
    }
    // Strictly below the limit, because the terminator needs a place too.
    return resolved->size() < PATH_MAX;
}

std::string StreamsDynlib::ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(FolderMutex());
        // Asked on each call, before the remembered folder, so a test can change or clear the
        // override at any time.
        if (!FolderOverride().empty()) return FolderOverride();
    }
    // The program does not move while it runs.
    static const std::string folder = ExecutableFolder();
    return folder;
}

void StreamsDynlib::SetProgramFolderForTesting(const char* folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    FolderOverride() = folder ? folder : "";
}
