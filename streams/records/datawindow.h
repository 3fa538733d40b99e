// The geometry of a display window, which an engine asks the GUI's video
// screen for before it scales previews.
//
//   1  the window object: the video screen answers with its own address
//      (pointer-sized)                                                      0
//   2  width in pixels                                                      0
//   3  height in pixels                                                     0
//   4, 5  further values; the video screen answers 0                        0
//   6  a further value read by the capture engine                           0
//   7  carried and copied (flag)                                            1
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataWindow : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Window = 1,
        Width = 2,
        Height = 3,
        Value4 = 4,
        Value5 = 5,
        Value6 = 6,
        Flag7 = 7,
    };

    StreamsDataWindow();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        intptr_t window = 0;
        int64_t width = 0;
        int64_t height = 0;
        int64_t value4 = 0;
        int64_t value5 = 0;
        int64_t value6 = 0;
        int32_t flag7 = 1;
    };

    Properties m_p;
};
