// What the device-node tests share: device records, frames with owned
// records, and readers of what the simulated input puts into a picture
// (the frame-number code on line 8) and into the audio (the test tones).
#pragma once

#include "card/streamsdevice.h"
#include "streams/records/datablip.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframe.h"
#include "streams/records/datavideoimage.h"
#include "tests/card/support/cardsim.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kTestKey = 0x5A6F526F;  // "ZoRo"

// A device record: board index, key, direction, feature bits, pixel and
// video format.
void FillDeviceRecord(StreamsDataDevice* record, int board, uint32_t key, int direction, int64_t features,
                      int pixelFormat, int videoFormat);

// A frame that owns one video image, one audio block and one ancillary
// record (each when asked), with the frame and audio position requested.
std::unique_ptr<StreamsDataFrame> MakeFrame(bool video = true, bool audio = true, bool ancillary = true);
void RequestFrame(StreamsDataFrame* frame, int64_t n);

// How a capture read went: the waits for the next frame it made, and how
// many of them came back without one.
struct CaptureWaits {
    int waits = 0;
    int timedOut = 0;
};
// Reads the next captured frame as the capture engine does: while the ring
// has none, waits for the next frame (kCommandWaitInputVertical) and asks
// again, at most `tries` times. Answers the last Read's result.
int ReadCapturedFrame(StreamsDevice* node, StreamsDataFrame* frame, int tries, CaptureWaits* waits = nullptr);

// Describes a "2vuy" picture of that raster for playout: size, row bytes,
// frame rate and drop-frame flag (its buffer comes with the size).
void Describe2vuyPicture(StreamsDataVideoImage* video, int width, int height, const QOVTimeBase& rate,
                         bool dropFrame);
// Writes a frame for playout, waiting while the ring has no room, for five
// seconds at the most. Answers the last Write's result.
int WritePlayoutFrame(StreamsDevice* node, StreamsDataFrame* frame);
// Waits, five seconds at the most, until a playout ring has shown that many
// frames; answers whether it has.
bool WaitUntilShown(SimCardId card, uint32_t ring, uint32_t frames);

// What a playout sink shows: frames in the order written, none repeated,
// with consecutive stamps from firstStamp and consecutive 29.97 drop-frame
// timecode from firstTimecode. Answers the empty text, or the first thing
// that went wrong.
std::string CheckShownInOrder(const std::vector<SimSinkRecord>& records, uint32_t firstStamp,
                              uint32_t firstTimecode);

// A path property as UTF-8.
std::string PathText(const StreamsPath& path);

StreamsDataVideoImage* VideoOf(StreamsDataFrame* frame, int n = 0);
StreamsDataBlip* AudioOf(StreamsDataFrame* frame);

// The frame-number code of a picture: on line 8 below the VANC lines,
// block k (pixels 16k to 16k + 15) white for bit 31 - k. Read at pixel
// 16k + 8, as the simulator documents it, for "2vuy", "v210" and "BGRA"
// pictures. -1 when a block is neither clearly black nor white.
int64_t ReadFrameCode(StreamsDataVideoImage* video);

// Checks a stream of interleaved 32-bit samples against the input's test
// tones with the sample counter on (SimInputConfig::audioCounter):
// consecutive sample indexes from some start, every channel in phase. Answers the empty text, or what went wrong.
class ToneChecker {
public:
    // Room for that many sample frames up front: a reader that must keep
    // pace with the card cannot stop to grow its buffer.
    ToneChecker(int channels, size_t sampleFrames) : m_channels(channels) {
        m_samples.reserve(sampleFrames * size_t(channels));
    }
    // Appends the samples of one frame.
    void Add(const uint8_t* bytes, size_t size);
    // Finds the start and compares every sample.
    std::string Check() const;
    size_t SampleFrames() const { return m_samples.size() / size_t(m_channels); }

private:
    int m_channels;
    std::vector<int32_t> m_samples;
};

// Text of a timecode count at 29.97 drop frame, by libavutil.
std::string DropFrameText(uint32_t count);
// The frame count of a 29.97 drop-frame text, by libavutil.
uint32_t DropFrameCount(const char* text);
// Text of a timecode count at any rate, by libavutil ("" when it refuses).
std::string TimecodeText(uint32_t count, int rateNum, int rateDen, bool dropFrame);
// The text of three RP 188 words (word 0 status, 1 frames and seconds, 2
// minutes and hours), read by the SMPTE 12M bit layout; at 50 and 60
// frames a second the frame digits count pairs and bit 27 tells the frame.
std::string Rp188Text(const uint32_t words[3], int framesPerSecond);
