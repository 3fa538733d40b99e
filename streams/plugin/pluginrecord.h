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

    int SetTypePath(int index, const StreamsPath& value) override;
    int QueryTypePath(int index, StreamsPath& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;
    int Copy(StreamsData* source, StreamsData* destination) override;

    // Empties the path and writes the class name again.
    virtual void Reset();

private:
    StreamsPath m_path;
};
