// Loader of a run-time library: tries an ordered list of candidates, loads
// the first one found, resolves entry points by name on first use and keeps
// their addresses, and frees the library again.
//
// Each library has a subclass that fills in its two tables (entry-point
// names in index order, candidates) in its Open, runs the library's own
// set-up and tear-down, and offers thin wrappers so callers rarely handle
// raw addresses. A missing library only makes Open answer false; the caller
// turns that into STREAMS_NO_LIBRARY or leaves its feature out.
//
// Keys. A key selects one library file among the candidates. Even keys name
// the 32-bit build, odd keys the 64-bit build; a family of several files
// numbers them in pairs (0/1 the first file, 2/3 the second, ...). Callers
// add 1 to the base key when StreamsBase::Is64Bit answers true.
//
// Where candidates are looked for. A candidate is either a soname handed to
// the system loader (its own search: the caller's run path, the loader
// cache, the system folders), or a file path: absolute as written, relative
// to the program's own folder (the folder of /proc/self/exe). Nothing is
// ever looked for in the working directory.
//
// An object is not locked: it is used by one thread at a time or under its
// owner's lock. Only the counts of shared library set-up (below) are
// process-wide and locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One row of a loader's entry-point table; the row's place is its index.
struct StreamsDynlibEntry {
    const char* name;
};

// One row of a loader's candidate table.
struct StreamsDynlibCandidate {
    enum Place : int32_t {
        // A path: absolute, or relative to the program's folder.
        kFile = 0,
        // A soname searched for by the system loader.
        kSoname = 1,
    };
    int32_t key;
    const char* path;
    Place place;
};

class StreamsDynlib {
public:
    // The most entry points a loader may name.
    static constexpr int32_t kMaxEntries = 64;

    StreamsDynlib();
    // Frees the library when one is loaded.
    virtual ~StreamsDynlib();

    StreamsDynlib(const StreamsDynlib&) = delete;
    StreamsDynlib& operator=(const StreamsDynlib&) = delete;

    // Walks the candidates of that key in order and stops at the first one
    // found: a file that exists (FileExists), or a soname the system loader
    // loads. Once a file exists no later candidate is tried, even when the
    // file does not load: a broken install must show, not be papered over by
    // another copy. True when a library is loaded afterwards. A library
    // still loaded from before is unloaded first (Unload, with the
    // subclass's tear-down).
    virtual bool Load(int32_t key);
    // Frees the library when one is loaded; forgets every resolved address
    // and the loaded key. Subclasses run their tear-down first.
    virtual void Unload();
    // The address of the entry point at that index, resolved by name on the
    // first call and kept. Null when the index is negative or not below the
    // entry count, when nothing is loaded, or when the library (with the
    // libraries it depends on) does not export the name; a name not found is
    // looked up again on the next call.
    virtual void* GetEntry(int32_t index);
    // True when path names an existing regular file (or a link to one). A
    // relative path is taken against the program's folder, never the working
    // directory.
    virtual bool FileExists(const char* path);

    bool IsLoaded() const { return m_module != nullptr; }
    // The key of the loaded library, -1 when none.
    int32_t GetLoadedKey() const { return m_loadedKey; }

    // The folder that relative candidate paths are taken against: the
    // program's own folder, without a trailing "/"; empty when the system
    // does not tell it.
    static std::string ProgramFolder();
    // Tests: take relative candidate paths against this folder instead of
    // the program's; null or empty restores the program's folder.
    static void SetProgramFolderForTesting(const char* folder);

protected:
    // The subclass's tables: constant data that outlives the object.
    // Entries beyond kMaxEntries are never resolved.
    void SetTables(const StreamsDynlibEntry* entries, int32_t entryCount,
                   const StreamsDynlibCandidate* candidates, int32_t candidateCount);

    // A library that cannot be unmapped safely (it leaves state behind in
    // other libraries, or threads running its code) stays in memory once
    // loaded; Unload still releases this object's hold on it and every
    // address. Set before Load.
    void SetStayResident(bool resident) { m_resident = resident; }

    // GetEntry as a typed function pointer.
    template <typename Fn>
    Fn EntryAs(int32_t index) {
        return reinterpret_cast<Fn>(GetEntry(index));
    }

    // A library whose set-up is process-wide (one initialisation call for
    // all its users) is shared through these two. The same file loaded by
    // two objects is one library; each library keeps its own count of users,
    // under one process-wide lock that the set-up and tear-down calls run
    // inside.
    //
    // Counts this object among the users of the loaded library; the first
    // user runs setUp, and a setUp answering false leaves the count as it
    // was. False when nothing is loaded or setUp failed.
    bool JoinSharedSetUp(const std::function<bool()>& setUp);
    // Takes this object off the users of the loaded library; the last user
    // runs tearDown. Call it once for each successful join, before Unload.
    void LeaveSharedSetUp(const std::function<void()>& tearDown);

private:
    // Frees the module without any subclass's tear-down.
    void FreeModule();
    // The path to stat and load for a file candidate; false when it cannot
    // be formed (no program folder, too long).
    static bool ResolvePath(const char* path, std::string* resolved);

    void* m_module = nullptr;
    void* m_entries[kMaxEntries] = {};
    const StreamsDynlibEntry* m_entryTable = nullptr;
    int32_t m_entryCount = 0;
    const StreamsDynlibCandidate* m_candidateTable = nullptr;
    int32_t m_candidateCount = 0;
    int32_t m_loadedKey = -1;
    bool m_resident = false;
};
