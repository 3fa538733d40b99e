// Test nodes shared by the framework tests.
#pragma once

#include "streams/records/databuffer.h"
#include "streams/core/streamslib.h"

#include <string>
#include <vector>

// A log sink: keeps every StreamsDataBuffer written to it as one text.
class CaptureNode : public StreamsLib {
public:
    CaptureNode() { SetName("CaptureNode"); }

    int Write(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataBuffer")) return StreamsLib::Write(record);
        auto* buffer = static_cast<StreamsDataBuffer*>(record);
        writes.emplace_back(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetLength()));
        transferredSeen.push_back(buffer->GetTransferred());
        return STREAMS_OK;
    }

    std::string All() const {
        std::string all;
        for (const std::string& w : writes) all += w;
        return all;
    }

    std::vector<std::string> writes;
    std::vector<int64_t> transferredSeen;
};
