// The processing node: seven operations on records, a table of connections
// to other nodes, and logging to the node at connection 0.
//
// Dispatch: Set, Query, Read, Write and Do first test the record's class
// name (IsName) against each record class the node handles, in the node's
// own order, and hand any other record to the same operation of the base
// class; here that answers STREAMS_NOT_SUPPORTED. Write of a
// "StreamsDataFrame" writes each record it holds through the most derived
// Write.
//
// Connections never own the node they point to. Entry 0 is the log sink;
// entries 1 and up are inputs and outputs whose meaning each node class
// fixes. The owner of a node clears every connection that points to it
// before deleting it. One lock guards the table; records are not locked.
//
// A node class that overrides one Open form brings in the other two with
// "using StreamsLib::Open;".
#pragma once

#include "streams/core/streamsbase.h"
#include "streams/core/streamsresult.h"
#include "system/qovlock.h"

#include <atomic>
#include <cstdint>
#include <vector>

class StreamsData;

class StreamsLib : public StreamsBase {
public:
    // Connection slots. A node class that uses slots names its own in a
    // struct of the same name, starting with Log.
    struct Connection {
        enum : uint32_t { Log = 0 };
    };

    StreamsLib();
    // Frees the table; closes nothing and clears nothing it points to.
    ~StreamsLib() override;

    // Set (first), then Set (second), then Open (); the first non-zero
    // answer stops the sequence and is answered.
    virtual int Open(StreamsData* first, StreamsData* second);
    // Set (record), then Open ().
    virtual int Open(StreamsData* record);
    // Logs "Open: <class name>\n"; answers 0.
    virtual int Open();
    // Logs "Close: <class name>\n"; answers 0.
    virtual int Close();
    virtual int Read(StreamsData* record);
    // A "StreamsDataFrame": Write of each record it holds. The frame answers
    // the first non-zero answer of its records (a failed video write is not
    // hidden by a later record that succeeded), 0 when all succeeded, and
    // STREAMS_NOT_SUPPORTED when it holds none. Any other record:
    // STREAMS_NOT_SUPPORTED.
    virtual int Write(StreamsData* record);
    virtual int Do(StreamsData* in, StreamsData* out);

    // Forward to Set, Query, Read, Write and Do.
    virtual int LibSet(StreamsData* record) final;
    virtual int LibQuery(StreamsData* record) final;
    virtual int LibRead(StreamsData* record) final;
    virtual int LibWrite(StreamsData* record) final;
    virtual int LibDo(StreamsData* in, StreamsData* out) final;

    // Stores node at index, growing the table with empty entries; the table
    // never shrinks. Answers 0, or STREAMS_NO_ROOM when the table could not
    // grow that far.
    virtual int SetConnection(StreamsLib* node, uint32_t index);
    // Empties the entry; STREAMS_NOT_SUPPORTED beyond the table.
    virtual int ClearConnection(uint32_t index);
    // The node at index; null beyond the table or for an empty entry.
    virtual StreamsLib* GetConnection(uint32_t index);

    // printf-style text written to the node at connection 0 as one
    // StreamsDataBuffer (pointer, length without terminator, 0 transferred),
    // at most 4095 characters (longer text is cut). No prefix, no line end.
    // Without a sink, or with a null format, nothing happens and nothing is
    // formatted.
    virtual void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One line: "[<n>] [<class name>] [ms:<tick ms>] <message>\n", n the
    // node's timed-line counter, which then grows by 1.
    virtual void LogTimed(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // As LogTimed with "[microsec:<low 32 bits of microseconds>] " in place
    // of the milliseconds and " [<record's class name>]" after the message.
    // The message is formatted from the arguments after record.
    virtual void LogMicroseconds(const char* format, int64_t microseconds, StreamsData* record, ...)
        __attribute__((format(printf, 2, 5)));
    // 16 bytes a line, each "%2x", one Log per byte and one per line end.
    virtual void LogHex(const void* data, int64_t length);
    // The first non-empty entry from index 1 up whose class name contains
    // text; entry 0 (the log sink) is never considered.
    virtual StreamsLib* FindConnection(const char* text);

protected:
    // True when record is not null and of the class named.
    static bool IsRecord(const StreamsData* record, const char* className);

private:
    void WriteLogText(StreamsLib* sink, const char* text, int64_t length);

    QOVLock m_lock;
    std::vector<StreamsLib*> m_connections;
    // Mirrors entry 0 so that logging without a sink costs one load.
    std::atomic<StreamsLib*> m_logSink{nullptr};
    std::atomic<int32_t> m_timedLines{0};
};
