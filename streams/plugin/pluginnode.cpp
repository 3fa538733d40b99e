/*
 * Forwards each record operation into a dynamically loaded library, whose functions are looked up
 * by name at every call. Load is the gate: it opens the library named by m_record, takes its
 * identity and creates one instance, whose handle goes to every later call. RecordOperation loads
 * on demand, creates a twin of the caller's record inside the plug-in, copies properties between
 * the two, calls the entry point and ends the twin. Unload must run before DropPlugin, because the
 * finalize function lives in the library that DropPlugin releases.
 */
#include "streams/plugin/pluginnode.h"

#include "streams/plugin/pluginglue.h"
#include "system/widetext.h"

#include <new>
#include <string>

StreamsLibDynlib::StreamsLibDynlib() { SetName("StreamsLibDynlib"); }

StreamsLibDynlib::~StreamsLibDynlib() {
    Unload();
    DropPlugin();
    StreamsLib::Close();
}

void StreamsLibDynlib::DropPlugin() {
    if (m_plugin) m_plugin->Unload();
    m_plugin.reset();
}

int StreamsLibDynlib::Load() {
    // A loaded node keeps its library, so a path set later takes effect only after m_loaded has
    // been cleared and Load runs again.
    if (m_loaded) return STREAMS_OK;
    const std::string path = QOVUtf8FromWide(m_record.GetTypePath(StreamsDataDynlib::Path).GetWide());

    // A plug-in object left from a failed load is replaced, never leaked.
    DropPlugin();
    m_plugin.reset(new (std::nothrow) DynlibPlugin);
    if (!m_plugin || !m_plugin->SetPath(path.c_str()) || !m_plugin->Open()) {
        DropPlugin();
        return STREAMS_NOT_SUPPORTED;
    }

    auto getId = m_plugin->Entry<QOVLibGetIdFn>(kQOVLibGetId);
    if (!getId) return STREAMS_NOT_SUPPORTED;
    char id[kQOVPluginIdBytes] = {};
    int rc = getId(id, int32_t(sizeof id));
    if (rc != STREAMS_OK) return rc;
    // Terminates the text even if the plug-in filled the whole buffer, since SetName reads it as a
    // C string.
    id[sizeof id - 1] = '\0';
    SetName(id);

    auto initialize = m_plugin->Entry<QOVLibInitializeFn>(kQOVLibInitialize);
    if (!initialize) return STREAMS_NOT_SUPPORTED;
    intptr_t library = 0;
    rc = initialize(&library);
    if (rc != STREAMS_OK) return rc;
    m_library = library;
    // Set only after every step has succeeded. The handle cannot serve as the loaded mark, because
    // the plug-in may answer 0 as a valid one.
    m_loaded = true;
    return STREAMS_OK;
}

int StreamsLibDynlib::Unload() {
    int result = STREAMS_NOT_SUPPORTED;
    // An instance the plug-in created is ended whatever its handle's value.
    if (m_loaded && m_plugin) {
        if (auto finalize = m_plugin->Entry<QOVLibFinalizeFn>(kQOVLibFinalize)) {
            finalize(m_library);
            result = STREAMS_OK;
        }
    }
    // Cleared even when the finalize entry is missing, so a second call finds no instance and
    // answers STREAMS_NOT_SUPPORTED.
    m_loaded = false;
    m_library = 0;
    return result;
}

int StreamsLibDynlib::Open() {
    int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    rc = Load();
    if (rc != STREAMS_OK) return rc;
    auto open = m_plugin->Entry<QOVLibOpenFn>(kQOVLibOpen);
    if (!open) return STREAMS_NOT_SUPPORTED;
    return open(m_library);
}

int StreamsLibDynlib::Close() {
    Unload();
    DropPlugin();
    StreamsLib::Close();
    return STREAMS_OK;
}

int StreamsLibDynlib::Set(StreamsData* record) {
    // The path record is consumed here and not forwarded, as it is needed before any plug-in
    // exists. Loading at once lets the caller learn from Set whether the library works.
    if (IsRecord(record, "StreamsDataDynlib")) {
        const int rc = m_record.Set(record);
        return rc != STREAMS_OK ? rc : Load();
    }
    return RecordOperation(Operation::kSet, record);
}

int StreamsLibDynlib::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDynlib")) return m_record.Query(record);
    return RecordOperation(Operation::kQuery, record);
}

int StreamsLibDynlib::Read(StreamsData* record) { return RecordOperation(Operation::kRead, record); }

int StreamsLibDynlib::Write(StreamsData* record) { return RecordOperation(Operation::kWrite, record); }

int StreamsLibDynlib::RecordOperation(Operation operation, StreamsData* record) {
    if (!record) return STREAMS_NOT_SUPPORTED;
    int rc = Load();
    if (rc != STREAMS_OK) return rc;

    char className[StreamsBase::kMaxName + 1] = {};
    record->GetName(className, sizeof className);
    auto initialize = m_plugin->Entry<QOVDataInitializeFn>(kQOVDataInitialize);
    if (!initialize) return STREAMS_NOT_SUPPORTED;
    intptr_t data = 0;
    rc = initialize(className, &data);
    if (rc != STREAMS_OK) return rc;
    if (data == 0) return STREAMS_OK;  // the plug-in has no record of that class

    // Presents the plug-in's record as a StreamsData, so the same copy routines can run in either
    // direction.
    StreamsDataDynlibGlue glue(className, m_plugin.get(), data);
    switch (operation) {
    case Operation::kSet:
        record->CopyProperties(record, &glue);
        if (auto set = m_plugin->Entry<QOVLibSetFn>(kQOVLibSet)) {
            rc = set(m_library, data);
        } else {
            rc = STREAMS_NOT_SUPPORTED;
        }
        break;
    case Operation::kQuery:
        record->CopyRequest(record, &glue);
        if (auto query = m_plugin->Entry<QOVLibQueryFn>(kQOVLibQuery)) {
            rc = query(m_library, data);
            if (rc == STREAMS_OK) record->CopyProperties(&glue, record);
        } else {
            rc = STREAMS_NOT_SUPPORTED;
        }
        break;
    case Operation::kRead:
        record->CopyRequest(record, &glue);
        if (auto read = m_plugin->Entry<QOVLibReadFn>(kQOVLibRead)) {
            rc = read(m_library, data);
            // Copied back whatever read answered, unlike Query, so the caller's record can change
            // even when rc reports a failure.
            record->CopyProperties(&glue, record);
        } else {
            rc = STREAMS_NOT_SUPPORTED;
        }
        break;
    case Operation::kWrite:
        record->CopyProperties(record, &glue);
        if (auto write = m_plugin->Entry<QOVLibWriteFn>(kQOVLibWrite)) {
            rc = write(m_library, data);
        } else {
            rc = STREAMS_NOT_SUPPORTED;
        }
        break;
    }
    // The cases break instead of returning so that the twin is ended on every path, including a
    // missing entry point.
    m_plugin->DataFinalize(data);
    return rc;
}
