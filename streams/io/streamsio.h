// Base of the nodes that move raw bytes for other nodes: the file I/O nodes
// here and the serial I/O node of the card layer. They take
// StreamsDataBuffer records in Read and Write and StreamsDataControl
// commands (position, size) in Set.
#pragma once

#include "streams/core/streamslib.h"

class StreamsIo : public StreamsLib {
public:
    StreamsIo();
    // Runs StreamsLib::Close (which only logs); a derived node closes its own
    // resources in its own destructor.
    ~StreamsIo() override;

    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
};
