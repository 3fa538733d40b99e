// An engine's status snapshot, which the GUI polls with Query.
//
// Property 0 is a value of its own here, the engine's current frame, not
// the time stamp; Copy still copies the time stamp.
//
//   0  current frame                                                        0
//   1 to 8  engine counters: the capture engine counts drops in 1 and read
//      errors in 5 (AddToType64) and sets 8 to the frames written           0
//   9  engine state: the capture engine sets 3 when it opens and 2 while
//      recording; the playback engine reports 4 while playing and 1
//      otherwise (32-bit, zero-extended)                                    1
//  10  carried and copied (flag)                                            0
//  11  the capture engine's write error: the answer of the clip write that
//      failed and ended the writing of the recording, which a viewer turns
//      into an error; 0 while none failed (32-bit, zero-extended)           0
//  12  the playback engine's sound error, set at Open: why the clip's sound
//      cannot be played (a StreamsSoundError), so that it goes out silent;
//      0 when it can (32-bit, zero-extended)                                0
//  13  the capture engine's recording end: why a recording ended on its
//      own before its limit (a StreamsRecordingEnd), so that a viewer can
//      say so; 0 while none did (32-bit, zero-extended)                     0
//  15  carried and copied                                                  -1
//
// Every SetType64 answers STREAMS_UNCHANGED (15) when what it stores equals
// what was stored, and 0 when the value changed; 14 and unknown indexes
// answer 3. Stamp resets every value to its default and leaves the time
// stamp alone.
#pragma once

#include "streams/core/streamsdata.h"

// The engine states of property State.
enum StreamsEngineState : int {
    kEngineStateIdle = 1,       // not open, stopped, or the recording's writing ended
    kEngineStateRecording = 2,  // a recording waits for its first frame
    kEngineStateOpen = 3,       // open, nothing recording
    kEngineStateRunning = 4,    // playing, or the capture writing frames
};

// Why the playback engine cannot play a clip's sound (property SoundError).
enum StreamsSoundError : int {
    kSoundPlayable = 0,
    kSoundRateNotTheCards = 1,  // the clip's sample rate is not the card's: nothing here converts rates
};

// Why a capture engine's recording ended on its own (property RecordingEnd).
enum StreamsRecordingEnd : int {
    kRecordingEndNone = 0,
    kRecordingEndFormatChanged = 1,  // the card's input changed format: the clip keeps the frames before it
};

class StreamsDataFrameworkStatus : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        CurrentFrame = 0,
        Drops = 1,
        Counter2 = 2,
        Counter3 = 3,
        Counter4 = 4,
        ReadErrors = 5,
        Counter6 = 6,
        Counter7 = 7,
        FramesWritten = 8,
        State = 9,
        Flag10 = 10,
        WriteError = 11,
        SoundError = 12,
        RecordingEnd = 13,
        FirstTimecode = 15,
    };

    StreamsDataFrameworkStatus();

    int Stamp() override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int64_t frame = 0;
        int64_t counters[8] = {};
        uint32_t state = 1;
        int32_t flag10 = 0;
        uint32_t values[3] = {};  // 11 to 13
        int64_t value15 = -1;
    };

    Properties m_p;
};
