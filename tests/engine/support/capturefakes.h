// Stand-ins around the capture engine for tests that need to steer it frame
// by frame: a device node that makes frames on demand (with drop counts,
// read errors and slow vertical waits to order), a clip-side node that
// records what reaches the clip and can block or fail a write (alone, or in
// front of a real clip node), and a video screen that takes previews.
//
// None of them allocates while frames flow once their buffers have grown,
// so they can stand around an engine whose hot path is checked for
// allocations.
#pragma once

#include "streams/core/streamslib.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class StreamsDataVideoImage;

// Frame n: capture time kFirstTime + n x period (property 18), time code
// firstTimecode + n (12), the picture's first 8 bytes n (little-endian),
// the audio its share of the 48 kHz cadence at the format's rate in
// 32-bit samples of every channel, each sample's value n, and in its
// ancillary record (when the frame has one) the captions FakeCaptions(n).
class FakeCaptureDevice : public StreamsLib {
public:
    static constexpr int64_t kFirstTime = 1000000;

    struct Config {
        int width = 64;
        int height = 8;
        uint32_t fourcc = 0x32767579;  // "2vuy"
        int fieldOrder = 0;
        int videoFormat = 14;  // framework number: 720p59.94
        int pixelFormat = 2;   // "2vuy"
        int channels = 8;
        int64_t firstTimecode = 1000;
        int64_t periodUs = 16683;
        int startAnswer = 0;  // the answer to command 7
    };

    explicit FakeCaptureDevice(const Config& config);
    FakeCaptureDevice() : FakeCaptureDevice(Config()) {}

    // StreamsDataDevice (6 pixel format, 7 video format, 9 drop count) and
    // StreamsDataDeviceFeatures (7 the audio format).
    int Query(StreamsData* record) override;
    // A frame when one is available, else 13 (or the error asked for).
    int Read(StreamsData* record) override;
    // Commands: kept in order; 7 answers the configured answer, 21 sleeps
    // the vertical wait first.
    int Write(StreamsData* record) override;

    // n more frames may be read.
    void AddFrames(int64_t n);
    // Every read finds a frame.
    void SetUnlimited(bool unlimited);
    // Frames come one per intervalMs of wall clock from now on (0: off).
    void SetPace(double intervalMs);
    void AddDrops(int64_t n);
    // The next count reads answer code (no frame is taken).
    void FailReads(int code, int count);
    void SetVerticalWaitMs(int ms) { m_verticalWaitMs = ms; }

    int64_t FramesRead() const { return m_read; }
    int CommandCount(int command) const;
    std::vector<int> Commands() const;
    const Config& GetConfig() const { return m_config; }

private:
    bool TakeFrame();

    Config m_config;
    mutable std::mutex m_mutex;
    std::vector<int> m_commands;
    int64_t m_available = 0;
    bool m_unlimited = false;
    double m_paceMs = 0;
    int64_t m_paceStart = 0;
    int64_t m_pacedTaken = 0;
    std::atomic<int64_t> m_drops{0};
    int m_failCode = 0;
    int m_failCount = 0;
    std::atomic<int> m_verticalWaitMs{0};
    std::atomic<int64_t> m_read{0};
};

// What reached the clip, and a gate in front of it. With an inner node the
// writes and queries go on to it (a real clip node); without, Query of a
// StreamsDataMedia answers 0 and writes are only recorded.
class RecordingClip : public StreamsLib {
public:
    struct Frame {
        int64_t index = 0;        // image property 6
        int64_t timecode = 0;     // 12
        int64_t captureTime = 0;  // 18
        int64_t sequence = 0;     // the frame's sequence value
        uint32_t fourcc = 0;
        int width = 0;
        int height = 0;
        int64_t fieldOrder = 0;
        int64_t audioBytes = 0;
        int64_t code = 0;  // the picture's first 8 bytes
        // The ancillary record's captions (8) and frame number (2); -1
        // without one.
        int64_t captions = -1;
        int64_t captionFrame = -1;
    };

    explicit RecordingClip(StreamsLib* inner = nullptr);

    int Query(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // Writes wait while the gate is closed.
    void CloseGate();
    void OpenGate();
    // True once a write waits at the closed gate (within ms).
    bool WaitForBlockedWrite(int ms);
    // Write attempt n (from 1) answers code instead of writing.
    void FailAt(int64_t attempt, int code);
    // Each write first sleeps this long.
    void SetWriteDelayMs(int ms) { m_delayMs = ms; }
    // Write attempt n (from 1) first sleeps ms: a stalled disk.
    void DelayAt(int64_t attempt, int ms);
    // Keep no per-frame records (the allocation check).
    void SetRecording(bool on) { m_recording = on; }

    int64_t Attempts() const { return m_attempts; }
    std::vector<Frame> Frames() const;

private:
    StreamsLib* m_inner;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    bool m_blocked = false;
    int64_t m_failAt = 0;
    int m_failCode = 0;
    int64_t m_delayAt = 0;
    int m_delayAtMs = 0;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_recording{true};
    std::atomic<int64_t> m_attempts{0};
    std::vector<Frame> m_frames;
};

// The video screen: a preview window of a size and pixel format, counting
// the previews it is sent.
class FakePreviewScreen : public StreamsLib {
public:
    FakePreviewScreen(int width, int height, uint32_t fourcc);

    int Query(StreamsData* record) override;
    int Write(StreamsData* record) override;

    int64_t Previews() const { return m_previews; }
    // The last preview's width, height, FourCC and capture time.
    int LastWidth() const { return m_width; }
    int LastHeight() const { return m_height; }
    uint32_t LastFourcc() const { return m_fourcc; }
    int64_t LastCaptureTime() const { return m_captureTime; }

private:
    int m_boxWidth;
    int m_boxHeight;
    uint32_t m_boxFourcc;
    std::atomic<int64_t> m_previews{0};
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    std::atomic<uint32_t> m_fourcc{0};
    std::atomic<int64_t> m_captureTime{0};
};

// A codec pack with a list of its own making; Do "encodes" a picture into
// 16 bytes of the target's FourCC, or answers the failure asked for.
class FakeCodecPack : public StreamsLib {
public:
    struct Entry {
        uint32_t source;
        uint32_t target;
        int width;
        int height;
        int displayWidth;
        int displayHeight;
    };

    explicit FakeCodecPack(std::vector<Entry> entries);

    int Query(StreamsData* record) override;
    int Do(StreamsData* in, StreamsData* out) override;

    void FailWith(int code) { m_fail = code; }
    int64_t Encodes() const { return m_encodes; }

private:
    std::vector<Entry> m_entries;
    std::atomic<int> m_fail{0};
    std::atomic<int64_t> m_encodes{0};
};

// The frame number n of a fake device's frame, from its capture time.
int64_t FakeFrameNumber(int64_t captureTime, int64_t periodUs);
// The caption byte pairs of a fake device's frame n: two printable
// characters in each field, different for every frame up to 95.
uint32_t FakeCaptions(int64_t n);
