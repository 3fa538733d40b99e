// The edit-list node: reads edit lists and batch-capture lists. It knows the
// four list readers by name (edlfactory.h), gathers the file types they
// read into one StreamsDataEdlFeatures for the GUI's file dialogs, and turns
// a list file into a StreamsDataEdl with the reader registered for the
// file's extension.
//
// Use: Set a StreamsDataFile (path, Read), Open (which asks the readers for
// their file types), Query the features, Read the list. The log sink at
// connection 0 is handed to every reader it makes.
//
// Set, Query and the final copy of Read hold the node's lock; a list is
// parsed outside it, so the GUI's Query is not held up while a worker
// thread reads a long list.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataedlfeatures.h"
#include "streams/records/datafile.h"
#include "system/qovlock.h"

class StreamsBatch : public StreamsLib {
public:
    // The slots of a reader that the node connects.
    struct ReaderConnection {
        enum : uint32_t {
            Log = 0,
            Io = 1,  // the I/O node opened on the list file
        };
    };

    StreamsBatch();
    ~StreamsBatch() override;

    using StreamsLib::Open;
    // Asks each reader, in index order, for its file types and appends them
    // with the reader's index; opening again appends them again. 0.
    int Open() override;
    int Close() override;
    // "StreamsDataEdlFeatures" into the features, "StreamsDataFile" into the
    // file request; anything else STREAMS_NOT_SUPPORTED.
    int Set(StreamsData* record) override;
    // The features or the file request copied out; anything else
    // STREAMS_NOT_SUPPORTED.
    int Query(StreamsData* record) override;
    // "StreamsDataEdl": BuildList into a fresh list, copied into the record
    // only when that answered 0, so a list that failed leaves the caller's
    // record as it was. Anything else STREAMS_NOT_SUPPORTED.
    int Read(StreamsData* record) override;
    // "StreamsDataEdl": lists are not written (STREAMS_NOT_SUPPORTED).
    int Write(StreamsData* record) override;

    // A new reader for index 0 (ALE), 1 (CMX 3600 / GVG), 2 (FLEx), 3
    // (tab-separated batch list); null for another index or a reader
    // nobody registered. The caller owns it.
    virtual StreamsLib* CreateReader(int index);
    // Reads the requested file with the reader of the first file type whose
    // extension is the path's, ignoring case. STREAMS_NOT_SUPPORTED for an
    // empty path, a request without Read, an extension no reader took or a
    // reader that is not registered; the I/O node's answer when the file
    // does not open; else the reader's answer.
    virtual int BuildList(StreamsData* list);

private:
    // Hands the log sink and the verbose flag on.
    void ShareLog(StreamsLib* reader);

    QOVLock m_lock;
    StreamsDataEdlFeatures m_features;
    StreamsDataFile m_file;
};
