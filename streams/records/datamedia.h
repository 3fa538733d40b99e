// The description of the media in a file or stream.
//
//   1  raster of the video (SetTypeRect)                              0,0,0,0
//   2  video pixel format as a four-character code (low 32 bits, read back
//      zero-extended)                                       unknown ("    ")
//   3  bytes per video row; negative: 0 stored, 8 answered                  0
//   4  audio sample format as a four-character code, as 2   unknown ("    ")
//   5  number of frames; negative: 0 stored, 8 answered                     0
//   6  frame rate (SetTypeTimeBase)                                   default
//   7  audio format (SetTypeAudioBase)       48000 Hz, 2 bytes, 0 channels
//   8  pixel aspect ratio as a rectangle: width over height (SetTypeRect)
//                                                                   0,0,0,0
//   9  field order 0 progressive, 1 lower first, 2 upper first; other
//      values store 0 and answer 8                                          0
//  10  timecode of the first frame as a frame count                         0
//  11  descriptive texts (SetTypeMetadata)                      seven empty
//  12  creation time, seconds since 1970 (set when a file node opens)       0
//  13  width: the raster becomes 0 to the value horizontally; reads the
//      raster's width. Outside 0 to 2^31 - 1: width 0, 8 answered           0
//  14  height: the same vertically                                         0
//  15  sample rate of the audio format of 7 (low 32 bits, read back
//      zero-extended)                                                   48000
//  16  carried and copied (flag)                                            0
//  17  length of the audio in samples                                       0
//  18  carried and copied                                             3276800
//  19  carried and copied                                                   0
//  20  the video file itself carries closed captions (flag)                 0
//  21  the timecode of 10 is drop-frame (flag)                              0
#pragma once

#include "streams/values/fourcc.h"
#include "streams/core/streamsdata.h"

class StreamsDataMedia : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Raster = 1,
        VideoFormat = 2,
        RowBytes = 3,
        AudioFormat = 4,
        Frames = 5,
        FrameRate = 6,
        Audio = 7,
        PixelAspect = 8,
        FieldOrder = 9,
        Timecode = 10,
        Metadata = 11,
        CreationTime = 12,
        Width = 13,
        Height = 14,
        SampleRate = 15,
        Flag16 = 16,
        AudioSamples = 17,
        Value18 = 18,
        Value19 = 19,
        Captions = 20,
        DropFrame = 21,
    };

    StreamsDataMedia();
    // Copies of every property, the time stamp included.
    StreamsDataMedia(const StreamsDataMedia& other);
    StreamsDataMedia& operator=(const StreamsDataMedia& other);

    // Width, height and sample rate are views of the raster and the audio
    // format; the other properties are answered from the table.
    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsRect raster;
        StreamsFourcc videoFormat;
        int64_t rowBytes = 0;
        StreamsFourcc audioFormat;
        int64_t frames = 0;
        QOVTimeBase timeBase;
        QOVAudioBase audio;
        StreamsRect aspect;
        int32_t fieldOrder = 0;
        int64_t timecode = 0;
        StreamsMetadata metadata;
        int64_t created = 0;
        int32_t flag16 = 0;
        int64_t audioSamples = 0;
        int64_t value18 = 3276800;
        int64_t value19 = 0;
        int32_t captions = 0;
        int32_t dropFrame = 0;
    };

    Properties m_p;
};
