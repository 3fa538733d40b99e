/*
 * Turns an edit-list file into a record in two stages. Opening the node runs once through the
 * reader indexes and collects the file types into m_features, each stamped with its reader's
 * index. Reading looks the path's extension up in that table and makes a fresh reader for the
 * stamped index, so no reader outlives the loop turn or call that made it. The table and the file
 * request are shared between threads and are touched only under m_lock.
 */
#include "streams/factory/streamsbatch.h"

#include "streams/factory/edlfactory.h"
#include "streams/io/iofile.h"

#include <memory>
#include <new>

StreamsBatch::StreamsBatch() { SetName("StreamsBatch"); }

StreamsBatch::~StreamsBatch() = default;

// Without a log sink the verbose flag is not passed on either, and the reader keeps its own
// setting.
void StreamsBatch::ShareLog(StreamsLib* reader) {
    if (StreamsLib* log = GetConnection(Connection::Log)) {
        reader->SetConnection(log, ReaderConnection::Log);
        reader->SetVerbose(GetVerbose());
    }
}

int StreamsBatch::Open() {
    const int rc = StreamsLib::Open();
    if (rc != STREAMS_OK) return rc;
    for (int i = 0; i < kStreamsEdlClassCount; ++i) {
        std::unique_ptr<StreamsLib> reader(CreateReader(i));
        // A missing reader only leaves its file types out of the table; the node still opens.
        if (!reader) continue;
        ShareLog(reader.get());
        // Without a file the reader's Open refuses; its file types are
        // there all the same.
        reader->Open();
        StreamsDataEdlFeatures types;
        if (reader->Query(&types) == STREAMS_OK) {
            const int count = int(types.GetType64(StreamsDataEdlFeatures::EntryCount));
            // The stamp ties an entry to its reader once the tables are joined: the entries
            // gathered from reader 2 all carry 2, wherever they land in m_features.
            for (int n = 0; n < count; ++n) types.SetType64N(StreamsDataEdlFeatures::Reader, i, n);
            QOVAutoLock lock(&m_lock);
            m_features.AppendEntries(types);
        }
        reader->Close();
    }
    return STREAMS_OK;
}

int StreamsBatch::Close() { return StreamsLib::Close(); }

int StreamsBatch::Set(StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    if (IsRecord(record, "StreamsDataEdlFeatures")) return m_features.Set(record);
    if (IsRecord(record, "StreamsDataFile")) return m_file.Set(record);
    return StreamsLib::Set(record);
}

int StreamsBatch::Query(StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    if (IsRecord(record, "StreamsDataEdlFeatures")) return m_features.Query(record);
    if (IsRecord(record, "StreamsDataFile")) return m_file.Query(record);
    return StreamsLib::Query(record);
}

int StreamsBatch::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataEdl")) return StreamsLib::Read(record);
    StreamsDataEdl list;
    const int rc = BuildList(&list);
    if (rc != STREAMS_OK) return rc;
    QOVAutoLock lock(&m_lock);
    return list.Query(record);
}

int StreamsBatch::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataEdl")) return STREAMS_NOT_SUPPORTED;
    return StreamsLib::Write(record);
}

StreamsLib* StreamsBatch::CreateReader(int index) { return CreateStreamsEdl(index); }

int StreamsBatch::BuildList(StreamsData* list) {
    StreamsDataFile request;
    StreamsDataEdlFeatures features;
    {
        // Both copies are taken under one lock, so the path and the table belong to the same
        // moment. A Set that arrives during the parse counts only for the next Read.
        QOVAutoLock lock(&m_lock);
        m_file.Query(&request);
        m_features.Query(&features);
    }
    const StreamsPath path = request.GetTypePath(StreamsDataFile::Path);
    if (path.IsEmpty() || request.GetType64(StreamsDataFile::Read) == 0) return STREAMS_NOT_SUPPORTED;

    const int count = int(features.GetType64(StreamsDataEdlFeatures::EntryCount));
    for (int i = 0; i < count; ++i) {
        StreamsPath extension;
        if (features.QueryTypePathN(StreamsDataEdlFeatures::Extension, extension, i) != STREAMS_OK) continue;
        if (extension.IsEmpty() || !path.HasExtension(extension)) continue;
        int64_t index = -1;
        // An entry that yields no index leaves -1, for which CreateReader answers null.
        features.QueryType64N(StreamsDataEdlFeatures::Reader, index, i);

        // Only the first file type that matches is tried.
        std::unique_ptr<StreamsLib> reader(CreateReader(int(index)));
        if (!reader) return STREAMS_NOT_SUPPORTED;
        std::unique_ptr<StreamsIoFile> io(new (std::nothrow) StreamsIoFile);
        if (!io) return STREAMS_NO_ROOM;
        int rc = io->Set(&request);
        if (rc == STREAMS_OK) rc = io->Open();
        if (rc != STREAMS_OK) return rc;
        ShareLog(reader.get());
        reader->SetConnection(io.get(), ReaderConnection::Io);
        rc = reader->Set(&request);
        if (rc == STREAMS_OK) rc = reader->Open();
        if (rc == STREAMS_OK) rc = reader->Read(list);
        // Reached after a failed Set or Open as well, so the reader is closed on each path that
        // connected it.
        reader->Close();
        // The I/O node is declared after the reader and is therefore destroyed first; an uncleared
        // slot would leave the reader pointing at a deleted node.
        reader->ClearConnection(ReaderConnection::Io);
        io->Close();
        return rc;
    }
    return STREAMS_NOT_SUPPORTED;
}
