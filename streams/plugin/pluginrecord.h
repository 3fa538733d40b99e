// The record that names the library file of a plug-in node
// (StreamsLibDynlib): property 1, the path (SetTypePath), empty after
// construction. Copy copies the time stamp and the path.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataDynlib : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Path = 1,
    };

    StreamsDataDynlib();

    // Empties the path and writes the class name again.
    virtual void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsPath path;
    };

    Properties m_p;
};
