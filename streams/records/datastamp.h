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

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        uint32_t sequence = 0;
        int32_t state = 0;
    };

    Properties m_p;
};
