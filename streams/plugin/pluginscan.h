// The plug-in list: the plug-in libraries found in the plug-in folder whose
// identity names a file node ("StreamsFile..."), in name order. The media
// registry's build fills it once (ScanPluginDlls); the file factory then
// creates a plug-in node wherever a file node of a plug-in's identity is
// asked for.
#pragma once

#include "streams/values/path.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class MediaDllInfo {
public:
    static constexpr size_t kNameBytes = 256;

    struct Entry {
        StreamsPath path;
        // The identity, at most 255 characters, zero-filled.
        char name[kNameBytes];
    };

    void Clear();
    void Append(const StreamsPath& path, const char* name);
    int GetCount() const;
    // Copies entry index's identity into a buffer of at least 256 bytes;
    // false when the index is not below the count or the buffer is smaller.
    bool GetName(int index, char* buffer, size_t size) const;
    bool GetPath(int index, StreamsPath* path) const;
    // The entries as they stand, for a walk that must not hold the lock.
    std::vector<Entry> GetEntries() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The process-wide plug-in list.
MediaDllInfo& StreamsPluginList();

// Rebuilds the plug-in list from the plug-in folder: every "*.so" file, in
// name order, is loaded as a plug-in node; one that loads and whose
// identity begins with "StreamsFile" (case matters) is kept. Each node is
// destroyed again, which ends its instance and frees the library.
void ScanPluginDlls();

// The plug-in folder: "plugins" in the program's own folder.
std::string StreamsPluginFolder();
// Tests: scan this folder instead; null or empty restores the program's.
void SetPluginFolderForTesting(const char* folder);
