// Which test picture the test-pattern node draws.
//
//   1  pattern id, 32-bit, read back sign-extended (16 the colour matte)   16
//   2  first colour, the matte's colour (SetTypeColor)          opaque black
//   3  second colour (SetTypeColor)                             opaque black
//   4  first value (the library ramp's offset in percent of the width)      0
//   5  second value                                                         0
//
// The colours are read with GetColor; QueryTypeColor answers
// STREAMS_NOT_SUPPORTED.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataPattern : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        PatternId = 1,
        FirstColor = 2,
        SecondColor = 3,
        FirstValue = 4,
        SecondValue = 5,
    };

    StreamsDataPattern();

    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;

    // Colour 2 or 3; the default colour for any other index.
    virtual StreamsColor GetColor(int index);

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int32_t id = 16;
        StreamsColor first;
        StreamsColor second;
        int64_t value4 = 0;
        int64_t value5 = 0;
    };

    Properties m_p;
};
