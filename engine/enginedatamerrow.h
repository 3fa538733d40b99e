// Which engine the viewer's bridge node is to run, on which clip file, and
// whether a deck-driven operation (batch capture, capture from tape, edit
// to tape) is in progress. It carries no frames and no commands.
//
// Writers use it read-modify-write: Query the bridge node into a record,
// change a property or two, Set it back.
//
//   1  engine kind: 1 playback, 2 capture, 3 output (edit to tape); stored
//      unchecked (the bridge node runs no engine for a kind it does not
//      know)                                                                0
//   2  clip path: the file to read, or the file a capture writes
//      (SetTypePath only; SetType64 answers 3)                          empty
//   3  deck-driven-operation flag: 0 off, non-zero on                       0
//
// Set and Copy take another EngineDataMerrow; any other record class answers
// 3 and changes nothing. The payload is copied, never shared.
#pragma once

#include "streams/core/streamsdata.h"

#include <memory>

// The values of property Engine: which engine the bridge node runs.
enum EngineKind : int {
    kEngineKindPlayback = 1,
    kEngineKindCapture = 2,
    kEngineKindOutput = 3,  // edit to tape
};

class EngineDataMerrow : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Engine = 1,
        ClipPath = 2,
        DeckDriven = 3,
    };

    EngineDataMerrow();
    ~EngineDataMerrow() override;

    // The time stamp and the payload of another EngineDataMerrow, through
    // Copy; 3 for any other record.
    int Set(StreamsData* record) override;
    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int SetTypePath(int index, const StreamsPath& value) override;
    int QueryTypePath(int index, StreamsPath& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;
    // Source into destination; both must be EngineDataMerrow records.
    int Copy(StreamsData* source, StreamsData* destination) override;
    // The time stamp, then the payload, from source into this record.
    virtual int Copy(StreamsData* source);

private:
    struct Payload {
        int64_t kind = 0;
        StreamsPath path;
        int64_t deckDriven = 0;
    };

    // Owned by this record alone; allocated by the constructor.
    std::unique_ptr<Payload> m_payload;
};
