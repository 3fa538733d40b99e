// The settings of a capture or playback engine: play range, loop, what to
// play. The GUI reads them with Query, changes what it needs and sends them
// back with Set.
//
//   1  carried and copied (flag)                                            0
//   2  carried and copied (flag)                                            1
//   3  stored as given, read back as 1 when non-zero, else 0                0
//   4  frame time scale of the time base of 6 (setting it keeps the
//      duration)                                                        30000
//   5  frame duration of the time base of 6 (setting it keeps the scale) 1001
//   6  the engine's time base (SetTypeTimeBase)                       default
//   7  play video (flag)                                                    1
//   8  play audio (flag)                                                    1
//   9, 10, 11  carried and copied (flags)                                   1
//  12  audio sample rate of the time base of 6                          48000
//  13  carried and copied (flag)                                            1
//  14  loop the play range: the GUI stores -1 for on, 0 for off (32-bit,
//      read back sign-extended)                                             0
//  15  in point (frame); -1 none                                           -1
//  16  out point (frame); -1 none                                          -1
//  17  first frame of the media                                            -1
//  18  last frame of the media                                             -1
//  19  carried and copied (flag)                                            0
//  20  carried and copied (32-bit, read back zero-extended)                 0
//
// Copy (and so Query and Set) copies every property but the time stamp.
// The engines clamp the in and out points when they take the record.
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataFramework : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Flag1 = 1,
        Flag2 = 2,
        Value3 = 3,
        TimeScale = 4,
        FrameDuration = 5,
        TimeBase = 6,
        PlayVideo = 7,
        PlayAudio = 8,
        Flag9 = 9,
        Flag10 = 10,
        Flag11 = 11,
        SampleRate = 12,
        Flag13 = 13,
        Loop = 14,
        In = 15,
        Out = 16,
        MediaFirst = 17,
        MediaLast = 18,
        Flag19 = 19,
        Value20 = 20,
    };

    // Loop's value when the play range loops; 0 is off.
    static constexpr int64_t kLoopOn = -1;

    StreamsDataFramework();

    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int Copy(StreamsData* source, StreamsData* destination) override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int32_t flag1 = 0;
        int32_t flag2 = 1;
        int64_t value3 = 0;
        QOVTimeBase timeBase;
        int32_t playVideo = 1;
        int32_t playAudio = 1;
        int32_t flag9 = 1;
        int32_t flag10 = 1;
        int32_t flag11 = 1;
        int32_t flag13 = 1;
        int32_t loop = 0;
        int64_t in = -1;
        int64_t out = -1;
        int64_t first = -1;
        int64_t last = -1;
        int32_t flag19 = 0;
        uint32_t value20 = 0;
    };

    Properties m_p;
};
