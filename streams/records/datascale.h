// How the scaler resizes one picture into another. Flags store 1 for any
// non-zero value.
//
//   1  keep the target picture's field order (flag)                         0
//   2  keep the target picture's bottom-up flag (flag)                      0
//   3  use rectangle 4 as the source rectangle (flag)                       0
//   4  the source rectangle (SetTypeRect)                             0,0,0,0
//   5  use rectangle 6 as the target rectangle (flag)                       0
//   6  the target rectangle: where the picture goes in the target   0,0,0,0
//   7  take one field of an interlaced source (flag)                        0
//   8  carried and copied (flag)                                            0
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataScale : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        KeepFieldOrder = 1,
        KeepBottomUp = 2,
        UseSource = 3,
        Source = 4,
        UseTarget = 5,
        Target = 6,
        OneField = 7,
        Flag8 = 8,
    };

    StreamsDataScale();

    int SetTypeRect(int index, const StreamsRect& value) override;
    int SetType64(int index, int64_t value) override;
    int QueryTypeRect(int index, StreamsRect& value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    int CopyProperties(StreamsData* source, StreamsData* destination) override;
    int Copy(StreamsData* source, StreamsData* destination) override;

    // Clears the six flags; the rectangles keep their values.
    virtual void Reset();

private:
    // Flags of properties 1, 2, 3, 5, 7 and 8 by index; -1 for the others.
    static int FlagSlot(int index);

    int32_t m_flags[6] = {};
    StreamsRect m_source;
    StreamsRect m_target;
};
