// A node that stands for a clip, device or deck-protocol node: it answers
// Query from the records it keeps and keeps what is Set on it, counting
// the Sets of each record class.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/records/dataclip.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataprotocolsetting.h"

#include <map>
#include <optional>
#include <string>

namespace apptest {

class RecordingNode : public StreamsLib {
public:
    RecordingNode();

    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;

    int sets(const char* recordClass) const;

    StreamsDataClip clip;
    StreamsDataDevice device;
    StreamsDataProtocolSetting setting;
    // A node without a device answers the device query with "not supported".
    bool hasDevice = true;
    // The deck's own rate, which a protocol node puts in place of the one
    // it was given, as a deck that reports its rate does.
    std::optional<QOVTimeBase> deckRate;

private:
    std::map<std::string, int> m_sets;
};

}  // namespace apptest
