// The node that stands in for a plug-in's node: every operation on it is
// carried out inside the plug-in.
//
// It loads on the first need: Set with a "StreamsDataDynlib" record (the
// library's path), or any other operation. Loading takes the plug-in's
// identity as this node's class name, so callers that tell nodes apart by
// class name see the plug-in's own name, and creates one node instance
// inside the plug-in. Close ends that instance and frees the library; a
// later operation loads it again.
//
// Every other record goes in as a record instance of the same class inside
// the plug-in, created for the one call and ended before it returns: Set and
// Write copy every property across first, Query and Read copy the read
// request across and the properties back (Query only when the plug-in
// answered 0). A record class the plug-in does not know is answered with 0
// and left untouched. A missing entry point answers STREAMS_NOT_SUPPORTED.
//
// Used by one thread at a time.
#pragma once

#include "streams/plugin/plugindynlib.h"
#include "streams/plugin/pluginrecord.h"
#include "streams/core/streamslib.h"

#include <cstdint>
#include <memory>

class StreamsLibDynlib : public StreamsLib {
public:
    StreamsLibDynlib();
    // Ends the instance, frees the library, closes.
    ~StreamsLibDynlib() override;

    int Set(StreamsData* record) override;
    int Query(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    using StreamsLib::Open;
    // Loads, then the plug-in's QOVLibOpen, whose answer is answered.
    int Open() override;
    // Unloads: the instance ends and the library is freed. Answers 0.
    int Close() override;

    // Loads the library named by the member record, takes the identity and
    // creates the instance. 0 when loaded (also when it already was);
    // STREAMS_NOT_SUPPORTED when the library does not load, lacks an entry
    // point or rejects its identity call; otherwise the plug-in's answer.
    [[nodiscard]] virtual int Load();
    // Ends the instance (QOVLibFinalize): 0 when there was one, else
    // STREAMS_NOT_SUPPORTED. The library stays mapped until Close.
    virtual int Unload();

    bool IsLoaded() const { return m_loaded; }

private:
    enum class Operation { kSet, kQuery, kRead, kWrite };
    int RecordOperation(Operation operation, StreamsData* record);
    void DropPlugin();

    StreamsDataDynlib m_record;
    std::unique_ptr<DynlibPlugin> m_plugin;
    intptr_t m_library = 0;
    bool m_loaded = false;
};
