/*
 * Binds one library file to the table of plug-in entry names and looks functions up by their place
 * in it. SetPath comes first, then Open, which loads the single candidate and asks for its
 * identity. The open flag is set only at the end of a successful Open and drops again on Unload.
 */
#include "streams/plugin/plugindynlib.h"

#include "streams/core/streamsresult.h"

#include <cstring>

namespace {

// The order must match QOVPluginEntry, since the enum value is the index used for lookup.
constexpr StreamsDynlibEntry kEntries[kQOVPluginEntryCount] = {
    {"QOVLibGetId"},
    {"QOVLibInitialize"},
    {"QOVLibFinalize"},
    {"QOVLibOpen"},
    {"QOVLibClose"},
    {"QOVLibSet"},
    {"QOVLibQuery"},
    {"QOVLibRead"},
    {"QOVLibWrite"},
    {"QOVLibDo"},
    {"QOVDataInitialize"},
    {"QOVDataFinalize"},
    {"QOVDataSetType64"},
    {"QOVDataSetTypeColor"},
    {"QOVDataSetTypePath"},
    {"QOVDataSetTypeRect"},
    {"QOVDataSetTypeTimeBase"},
    {"QOVDataSetTypeAudioBase"},
    {"QOVDataSetTypeMetadata"},
    {"QOVDataQueryType64"},
    {"QOVDataQueryType64N"},
    {"QOVDataQueryTypePathN"},
    {"QOVDataQueryTypeColor"},
    {"QOVDataQueryTypePath"},
    {"QOVDataQueryTypeRect"},
    {"QOVDataQueryTypeTimeBase"},
    {"QOVDataQueryTypeAudioBase"},
    {"QOVDataQueryTypeMetadata"},
};

}  // namespace

DynlibPlugin::DynlibPlugin() : m_candidate{0, m_path, StreamsDynlibCandidate::kFile} {}

DynlibPlugin::~DynlibPlugin() { DynlibPlugin::Unload(); }

bool DynlibPlugin::SetPath(const char* path) {
    m_path[0] = '\0';
    // A path of 4095 bytes just fits, the terminator taking the last byte of m_path. The buffer is
    // already emptied here, so the argument must not be GetPath's own pointer.
    if (!path || std::strlen(path) > kMaxPath) return false;
    std::strcpy(m_path, path);
    return true;
}

bool DynlibPlugin::Open() {
    m_open = false;
    SetTables(kEntries, kQOVPluginEntryCount, &m_candidate, 1);
    // The false returns after this one leave the library loaded; Unload or the destructor frees
    // it.
    if (!Load(0)) return false;
    auto getId = Entry<QOVLibGetIdFn>(kQOVLibGetId);
    if (!getId) return false;
    char id[kQOVPluginIdBytes] = {};
    if (getId(id, int32_t(sizeof id)) != STREAMS_OK) return false;
    m_open = true;
    return true;
}

void DynlibPlugin::Unload() {
    m_open = false;
    StreamsDynlib::Unload();
}

int DynlibPlugin::DataFinalize(intptr_t data) {
    auto finalize = Entry<QOVDataFinalizeFn>(kQOVDataFinalize);
    if (!finalize) return STREAMS_NOT_SUPPORTED;
    finalize(data);
    return STREAMS_OK;
}

int DynlibPlugin::DataSetTypeColor(intptr_t data, int32_t index, double c0, double c1, double c2, double c3) {
    auto set = Entry<QOVDataSetTypeColorFn>(kQOVDataSetTypeColor);
    if (!set) return STREAMS_NOT_SUPPORTED;
    return set(data, index, c0, c1, c2, c3, 0);
}
