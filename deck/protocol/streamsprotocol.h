// The base of the deck-protocol nodes: the framework node through which
// the rest of the system drives a tape deck. It keeps the last edit record
// and protocol settings it was Set with; the concrete nodes read them when
// they build deck commands.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataprotocolsetting.h"

class StreamsProtocol : public StreamsLib {
public:
    // Connection 1 carries the deck's serial bytes (the card's serial node).
    struct Connection {
        enum : uint32_t { Log = 0, Serial = 1 };
    };

    StreamsProtocol();

    // A StreamsDataEdit or StreamsDataProtocolSetting is copied into the
    // member of its class; any other record answers STREAMS_NOT_SUPPORTED.
    int Set(StreamsData* record) override;
    // The member of the record's class copied out; other records 3.
    int Query(StreamsData* record) override;

protected:
    StreamsDataEdit m_edit;
    StreamsDataProtocolSetting m_settings;
};

// What a node answers for a deck that did not take a command.
constexpr int kProtocolDeckRefused = STREAMS_DECK_NOT_SENT;
