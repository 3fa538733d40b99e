// Loader of one plug-in library: the interface's 28 entry points, and one
// candidate, the library's path (absolute, or relative to the program's
// folder).
#pragma once

#include "streams/dynlib/dynlib.h"
#include "streams/plugin/pluginapi.h"

#include <cstdint>

class DynlibPlugin : public StreamsDynlib {
public:
    // The longest path the loader keeps.
    static constexpr size_t kMaxPath = 4095;

    DynlibPlugin();
    ~DynlibPlugin() override;

    // Loads the library at the stored path. True only when it loaded and
    // its QOVLibGetId exists and answers 0.
    [[nodiscard]] virtual bool Open();
    // Stores the path; a null path, or one longer than kMaxPath, is refused
    // (false) and the stored path emptied.
    [[nodiscard]] virtual bool SetPath(const char* path);
    // Clears the open flag and frees the library.
    void Unload() override;

    // QOVDataFinalize; STREAMS_NOT_SUPPORTED when missing, else 0.
    int DataFinalize(intptr_t data);
    // QOVDataSetTypeColor with range 0; STREAMS_NOT_SUPPORTED when missing.
    int DataSetTypeColor(intptr_t data, int32_t index, double c0, double c1, double c2, double c3);

    // The entry point as its function type; null when missing.
    template <typename Fn>
    Fn Entry(QOVPluginEntry index) {
        return EntryAs<Fn>(int32_t(index));
    }

    bool IsOpen() const { return m_open; }
    const char* GetPath() const { return m_path; }

private:
    char m_path[kMaxPath + 1] = "";
    StreamsDynlibCandidate m_candidate;
    bool m_open = false;
};
