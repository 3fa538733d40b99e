// A log sink keeping what a node writes to its log connection.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/records/databuffer.h"

#include <string>

class LogSink : public StreamsLib {
public:
    int Write(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataBuffer")) return StreamsLib::Write(record);
        auto* b = static_cast<StreamsDataBuffer*>(record);
        text.append(static_cast<const char*>(b->GetPointer()), size_t(b->GetLength()));
        return STREAMS_OK;
    }
    std::string text;
};
