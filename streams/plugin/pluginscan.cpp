/*
 * Builds the process-wide list of file plug-ins by trying each library in the plug-in folder.
 * ScanPluginDlls empties the list, takes the sorted file names and loads each through a
 * short-lived node, keeping the path and identity of those that qualify. The list guards its
 * entries with its own mutex, while a separate one guards the folder override. Neither is held
 * while a library loads.
 */
#include "streams/plugin/pluginscan.h"

#include "streams/dynlib/dynlib.h"
#include "streams/plugin/pluginnode.h"
#include "streams/plugin/pluginrecord.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kPrefix[] = "StreamsFile";
constexpr char kSuffix[] = ".so";

std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // Strictly longer than the suffix, so a file named just ".so" is refused while "a.so" (4
    // characters against 3) passes.
    return text.size() > n && text.compare(text.size() - n, n, suffix) == 0;
}

// The library file names of the folder, sorted, so the order never depends
// on the file system's.
std::vector<std::string> LibraryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that is missing or cannot be opened counts as one without plug-ins.
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (EndsWith(name, kSuffix)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void MediaDllInfo::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

void MediaDllInfo::Append(const StreamsPath& path, const char* name) {
    Entry entry{path, {}};
    // The entry starts zero-filled and at most 255 characters are copied, so the last byte stays 0
    // and a longer name is cut. A null name leaves it empty.
    if (name) std::strncpy(entry.name, name, kNameBytes - 1);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
}

int MediaDllInfo::GetCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_entries.size());
}

bool MediaDllInfo::GetName(int index, char* buffer, size_t size) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!buffer || size < kNameBytes || index < 0 || size_t(index) >= m_entries.size()) return false;
    // Copies the full 256 bytes whatever the name's length, which is why a smaller buffer is
    // refused even for a short name.
    std::memcpy(buffer, m_entries[size_t(index)].name, kNameBytes);
    return true;
}

bool MediaDllInfo::GetPath(int index, StreamsPath* path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!path || index < 0 || size_t(index) >= m_entries.size()) return false;
    *path = m_entries[size_t(index)].path;
    return true;
}

std::vector<MediaDllInfo::Entry> MediaDllInfo::GetEntries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

MediaDllInfo& StreamsPluginList() {
    static MediaDllInfo list;
    return list;
}

std::string StreamsPluginFolder() {
    {
        std::lock_guard<std::mutex> lock(FolderMutex());
        // The returned string is copied while the lock is still held, so a later override cannot
        // change it under the caller.
        if (!FolderOverride().empty()) return FolderOverride();
    }
    const std::string program = StreamsDynlib::ProgramFolder();
    if (program.empty()) return std::string();
    // Avoids a doubled slash: "/opt/app" gives "/opt/app/plugins" and "/" gives "/plugins".
    return program + (program.back() == '/' ? "plugins" : "/plugins");
}

void SetPluginFolderForTesting(const char* folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    FolderOverride() = folder ? folder : "";
}

void ScanPluginDlls() {
    MediaDllInfo& list = StreamsPluginList();
    // Cleared before the folder is checked, so a scan without a folder leaves an empty list and
    // not the previous one.
    list.Clear();
    const std::string folder = StreamsPluginFolder();
    if (folder.empty()) return;
    for (const std::string& name : LibraryNames(folder)) {
        StreamsPath path(folder.c_str());
        path.Append(StreamsPath(("/" + name).c_str()));
        StreamsDataDynlib record;
        record.SetTypePath(StreamsDataDynlib::Path, path);
        // Local to the loop body, so each library is released before the next one is tried, also
        // when continue skips the rest.
        StreamsLibDynlib node;
        if (node.Set(&record) != STREAMS_OK) continue;
        char id[MediaDllInfo::kNameBytes] = {};
        node.GetName(id, sizeof id);
        // Compares the 11 prefix characters without the terminator, so "StreamsFile" alone also
        // qualifies.
        if (std::strncmp(id, kPrefix, sizeof kPrefix - 1) == 0) list.Append(path, id);
    }
}
