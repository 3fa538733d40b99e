// The capture engine on the simulated card, end to end: a "heron" card (8
// audio channels) whose input 1 carries the frame-number code, counting
// timecode and the audio counter, the card's device node at the engine's
// connection 1, and at connection 2 a gate (RecordingClip) in front of a
// clip node writing a file. Outside judges for the files: the frame-number
// codes of every frame (ffmpeg decoding to yuv422p10le) and the sound
// tracks' samples.
#pragma once

#include "card/device2jux2.h"
#include "driver/sim/simsystem.h"
#include "engine/enginecapture.h"
#include "streams/clip/streamsclip.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturefakes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SimCaptureConfig {
    int videoFormat = 17;  // framework number: 1080i29.97
    int pixelFormat = 1;   // the card's frame buffer: "v210"
    uint32_t clipFourcc = StreamsFourccCode("v210");
    SimClockMode clock = SimClockMode::kPaced;
    double scale = 1.0;  // kScaled only
    uint32_t firstCode = 1u << 20;
    const char* timecode = "01:00:00;00";
    int previewRate = 0;
    const char* preset = "heron";  // the simulated card's model
    int clipChannels = 8;          // 0: the clip takes picture only
    bool captions = false;         // the clip writes the frames' ancillary records
};

class SimCaptureRig {
public:
    static constexpr int kChannels = 8;
    static constexpr uint32_t kKey = 0x5A6F526F;

    // The engine to use (EngineCapture when null); owned by the rig.
    explicit SimCaptureRig(EngineCapture* engine = nullptr);
    // Stops the engine first, then the device and the card.
    ~SimCaptureRig();

    // Sets up card, device and engine and opens the engine, with the input
    // held back: frames flow once StartInput is called. False (with a test
    // failure) when a step failed.
    bool Open(const SimCaptureConfig& config);
    // The device is set up again in another format while the engine is
    // open (the input follows at StartInput), and the engine is given the
    // clip's description in it. False (with a test failure) when a step failed.
    bool ChangeFormat(int videoFormat);
    // Opens the clip for writing at path in the card's format with the
    // configured FourCC, channels of 32-bit audio and captions.
    int OpenClip(const std::string& path);
    int Record(int64_t frameLimit, int64_t startTime = 0, int64_t timecodeBase = -1);
    // The input starts (its frame 0 is the first frame the ring captures)
    // and the configured clock runs.
    bool StartInput();
    int Stop();
    int CloseClip();
    int64_t Status(int index);
    // Waits until the status holds the value (ms at most).
    bool WaitForStatus(int index, int64_t value, int ms);

    int Width() const;
    int Height() const;
    QOVTimeBase Rate() const;
    uint32_t TimecodeStart() const { return m_timecodeStart; }
    const SimCaptureConfig& Config() const { return m_config; }
    uint32_t DroppedByCard();

    SimCardId card = 0;
    StreamsDevice2Jux2 device;
    StreamsClip clip;
    RecordingClip gate{&clip};
    std::unique_ptr<EngineCapture> engine;

private:
    // The clip's description in the configured format.
    StreamsDataMedia ClipMedia() const;
    int SetEngineMedia();

    SimCaptureConfig m_config;
    uint32_t m_timecodeStart = 0;
    bool m_opened = false;
};

// The frame-number code of every frame of the file's first video stream,
// decoded by ffmpeg (-1 for a frame whose code is unreadable). Empty when
// ffmpeg failed.
std::vector<int64_t> FileFrameCodes(const std::string& path, std::string* err = nullptr);
// Each sound track's samples as 32-bit little-endian integers.
struct SoundTracks {
    std::vector<int> channels;
    std::vector<int> sampleRates;
    std::vector<std::vector<int32_t>> samples;  // interleaved per track
};
SoundTracks FileSoundTracks(const std::string& path, std::string* err = nullptr);
// The tracks' channels side by side again, as the card delivered them.
std::vector<uint8_t> InterleaveTracks(const SoundTracks& tracks);
// Audio sample frames the input carries with its frames first to last
// (frame numbers from the input's start).
int64_t CadenceSamples(int64_t first, int64_t last, const QOVTimeBase& rate);
// Frames lost between consecutive codes (the sum of the gaps).
int64_t CodeGaps(const std::vector<int64_t>& codes);
