// The settings of one deck-driven operation: capture from tape, print to
// tape, insert edit. The GUI fills it, the edit engine keeps a copy and
// every deck-protocol node holds one for the edit commands.
//
//   1  a count set by the GUI for the operation; negative values store 0
//      (clamped, answers 0)                                                 5
//   2  carried and copied (flag)                                            0
//   3  edit mode or channel selection of the deck's edit commands; clamped
//      into 0 to 5 (answers 0)                                              0
//   4  carried and copied (flag)                                            1
//   5  frame-rate code of the operation, 0 to 16 (0 none); other values
//      store 0 and answer 8 (32-bit, read back sign-extended)               0
//   6, 7  carried and copied (flags)                                        0
//   8  first name of the operation: the clip (SetTypePath)              empty
//   9  second name of the operation (SetTypePath)                       empty
//  10  a time in seconds (SetTypeDouble); SetType64 takes an integer,
//      QueryType64 gives it truncated                                     5.0
//  11, 12  carried and copied (flags)                                       0
//  13  number of track enable bits (read only, zero-extended)               0
//  14  track enable bits, element n = track n (SetType64N). Setting bit n
//      grows the list to n + 1 bits, new ones clear, at most 1024 bits;
//      reading beyond the end answers 8                                 empty
//  15 to 18  frame positions; negative values store 0 (clamped, answers 0)  0
//  19  carried and copied (flag)                                            0
//  20  the time base of the frame-rate code of 5 (read only,
//      QueryTypeTimeBase); code 0 gives 30000/1001
#pragma once

#include "streams/core/propertylist.h"
#include "streams/core/streamsdata.h"

class StreamsDataEdit : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Count = 1,
        Flag2 = 2,
        EditMode = 3,
        Flag4 = 4,
        RateCode = 5,
        Flag6 = 6,
        Flag7 = 7,
        ClipName = 8,
        SecondName = 9,
        Seconds = 10,
        Flag11 = 11,
        Flag12 = 12,
        TrackCount = 13,
        Tracks = 14,
        Frame15 = 15,
        Frame16 = 16,
        Frame17 = 17,
        Frame18 = 18,
        Flag19 = 19,
        TimeBase = 20,
    };

    StreamsDataEdit();
    // Every property, the time stamp and the track bits included.
    StreamsDataEdit& operator=(const StreamsDataEdit& other);

    int SetType64N(int index, int64_t value, int n) override;
    int QueryTypeTimeBase(int index, QOVTimeBase& value) override;
    int QueryType64N(int index, int64_t& value, int n) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int64_t count = 5;
        int32_t flag2 = 0;
        int64_t mode = 0;
        int32_t flag4 = 1;
        int32_t rateCode = 0;
        int32_t flag6 = 0;
        int32_t flag7 = 0;
        StreamsPath name;
        StreamsPath secondName;
        double seconds = 5.0;
        int32_t flag11 = 0;
        int32_t flag12 = 0;
        StreamsPropertyList<uint8_t> tracks;
        int64_t positions[4] = {};  // 15 to 18
        int32_t flag19 = 0;
    };

    Properties m_p;
};
