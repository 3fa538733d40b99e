// Helpers shared by the run-time library loaders' tests.
#pragma once

#include "streams/dynlib/dynlib.h"
#include "streams/core/streamsbase.h"

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace dynlibtest {

// The folder holding the stand-in libraries' folders.
inline std::string TestLibs(const std::string& folder) { return std::string(MERROW_DYNLIB_TEST_DIR) + "/" + folder; }

// The key a caller passes for the build it runs in.
inline int32_t Key(int32_t base) { return base + (StreamsBase().Is64Bit() ? 1 : 0); }

// The stand-ins' file names in this build.
inline std::string DnxHdName() { return sizeof(void*) == 8 ? "libstreamsdnxhd_64.so" : "libstreamsdnxhd.so"; }
inline std::string IppName() { return sizeof(void*) == 8 ? "libstreamsipp_64.so" : "libstreamsipp.so"; }
inline std::string CineformName(bool decoder) {
    const std::string bits = sizeof(void*) == 8 ? "64" : "";
    return std::string("libCFHD") + (decoder ? "Decoder" : "Encoder") + bits + ".so";
}

// A fresh directory in the build tree, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = std::string(MERROW_BINARY_DIR) + "/dynlib-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) m_path = buffer.data();
    }
    ~TempDir() {
        if (m_path.empty()) return;
        nftw(
            m_path.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    bool MakeFolder(const std::string& name) const { return mkdir(File(name).c_str(), 0755) == 0; }

private:
    std::string m_path;
};

inline bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

inline bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good();
}

// Points the loaders' program folder somewhere else for one scope.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& folder) { StreamsDynlib::SetProgramFolderForTesting(folder.c_str()); }
    ~ProgramFolder() { StreamsDynlib::SetProgramFolderForTesting(nullptr); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
};

// Works in another directory for one scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder) {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) m_previous = buffer;
        m_ok = chdir(folder.c_str()) == 0;
    }
    ~WorkingDirectory() {
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) std::abort();
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

// The test's own hold on a library file, to reach its test controls. While
// it is held, the library stays in memory when a loader frees it, so its
// counters outlive the loader.
class Library {
public:
    explicit Library(const std::string& path) : m_handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (m_handle) dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ok() const { return m_handle != nullptr; }
    template <typename Fn>
    Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(m_handle ? dlsym(m_handle, name) : nullptr);
    }

private:
    void* m_handle;
};

// The file a resolved address lies in, "" when none.
inline std::string FileOf(void* address) {
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fname) return std::string();
    return info.dli_fname;
}

}  // namespace dynlibtest
