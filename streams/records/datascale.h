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

    // Clears the six flags; the rectangles keep their values.
    virtual void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int32_t keepFieldOrder = 0;
        int32_t keepBottomUp = 0;
        int32_t useSource = 0;
        StreamsRect source;
        int32_t useTarget = 0;
        StreamsRect target;
        int32_t oneField = 0;
        int32_t flag8 = 0;
    };

    Properties m_p;
};
