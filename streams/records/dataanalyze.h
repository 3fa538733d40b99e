// The audio analyser's result: one level per channel.
//
//   0  the time stamp; also set with SetTypeFloatN (0, value) from the
//      value's integer part and read as a float with QueryTypeFloatN (0)
//   1  level list: element n is the level of channel n (SetTypeFloatN);
//      setting an element grows the list to n + 1 (new levels 0); at most
//      1024 levels, element 1024 or above answers 8 and stores nothing;
//      reading beyond the list answers 8
//   2  number of levels: setting it makes the list that long (new levels 0);
//      a count outside 0 to 1024 empties the list and answers 8
#pragma once

#include "streams/core/propertylist.h"
#include "streams/core/streamsdata.h"

class StreamsDataAnalyze : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        TimeStamp = 0,  // also the float view of the time stamp
        Levels = 1,
        LevelCount = 2,
    };

    StreamsDataAnalyze();

    int SetTypeFloatN(int index, float value, int n) override;
    int QueryTypeFloatN(int index, float& value, int n) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsPropertyList<float> levels;
    };

    Properties m_p;
};
