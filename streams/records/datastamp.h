// The ring-status answer of the card device node, filled when queried.
//
//   1  unsigned 32-bit value, read back zero-extended                       0
//   2  transfer state, signed 32-bit, read back sign-extended               0
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataStamp : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Sequence = 1,
        TransferState = 2,
    };

    StreamsDataStamp();

    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;
    int Copy(StreamsData* source, StreamsData* destination) override;

private:
    uint32_t m_value = 0;
    int32_t m_state = 0;
};
