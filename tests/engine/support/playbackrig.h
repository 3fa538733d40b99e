// What the playback engine's tests share: small clips of coded frames in
// the fake file format read as "mov", a simulated card with its output sink,
// the engine wired between them, and readers of what went on air.
#pragma once

#include "card/device2jux2.h"
#include "engine/engineplayback.h"
#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"
#include "streams/clip/streamsclip.h"
#include "streams/clip/streamspack.h"
#include "tests/card/support/devicesim.h"
#include "tests/support/fakefilenode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A fake "mov" reader that answers as the MOV reader does: an audio block is
// asked for by frame number (property 3) and sized by the clip's cadence;
// pictures come with row bytes, field order and the clip's timecode. A
// coded picture ("CODE" and the frame code) in a clip of an uncompressed
// format reads as a picture in the unknown code "XXXX".
class PlaybackFakeMov : public FakeFileNode {
public:
    explicit PlaybackFakeMov(const FakeFileSpec& spec) : FakeFileNode(spec) {}
    int Read(StreamsData* record) override;
};

// Registers PlaybackFakeMov for "mov" in the file factory (inside a
// FakeFileFactoryScope).
void RegisterPlaybackFakeMov();

struct PlaybackClipSpec {
    int width = 720;
    int height = 486;
    uint32_t fourcc = StreamsFourccCode("2vuy");
    QOVTimeBase rate{30000, 1001};
    int fieldOrder = 2;
    int frames = 12;
    int64_t timecode = 108000;
    int channels = 2;  // 32-bit integer samples, interleaved; 0 without sound
    // Frame n carries the frame-number code codeBase + n on line 8.
    uint32_t codeBase = 1000;
    // Frames whose picture is in a code nothing decodes ("XXXX"), and
    // frames that hold only half their picture's bytes.
    std::vector<int> oddFrames;
    std::vector<int> shortFrames;
};

// Writes the clip with the fake writer; false when it could not. A picture
// of a compressed code holds "CODE" and the frame code (see FakeDecoder).
bool WritePlaybackClip(const std::string& path, const PlaybackClipSpec& spec);

// The sample of channel c at sample index s of a clip's sound.
int32_t PlaybackSample(int64_t s, int c);

// A picture of width x height in fourcc: black with the frame-number code's
// white blocks on line 8 (readable by ReadFrameCode).
bool DrawCodedPicture(StreamsDataVideoImage* image, uint32_t fourcc, int width, int height, uint32_t code);

// One frame as the card put it on air.
struct AirFrame {
    int64_t code = -1;  // ReadFrameCode of the picture; 0 black
    bool repeat = false;
    int64_t time = 0;
    uint32_t stamp = 0;
    uint32_t rp188[3] = {};
    uint32_t pixelFormat = 0;  // framework number
    std::vector<uint8_t> audio;
    uint32_t audioChannels = 0;
    std::vector<uint8_t> video;  // only when kept
};

// What the sink of the card's playout channel saw (video only while kept).
std::vector<AirFrame> AirFramesOf(SimCardId card, uint32_t channel);

// The frame codes of the frames that went on air from the first frame
// whose code is first on, repeats left out; and how many repeats lay
// between that frame and the first one whose code is last.
struct PlayedRun {
    std::vector<int64_t> codes;
    int repeats = 0;
};
PlayedRun RunBetween(const std::vector<AirFrame>& air, int64_t first, int64_t last);
// The codes of played frames in order, repeats left out.
std::vector<int64_t> CodesOf(const std::vector<AirFrame>& air);

// A codec node that decodes pictures "CODE" + frame code (as
// WritePlaybackClip writes them for a compressed code) into whatever
// format it is asked for, drawing the frame code; it offers the decode
// outputs given. Frames whose code is listed fail to decode.
struct FakeDecoderSpec {
    uint32_t source = StreamsFourccCode("avc1");
    std::vector<uint32_t> targets;
    std::vector<uint32_t> failingCodes;
};
// Registers the decoder as the first codec class (inside a
// FakeDecoderScope); every conversion it was asked for is logged.
class FakeDecoderScope {
public:
    FakeDecoderScope();
    ~FakeDecoderScope();
    void Add(const FakeDecoderSpec& spec);
    // The target codes the decoder was asked for, in order.
    std::vector<uint32_t> Asked() const;
};

// A video screen stand-in: a window of a fixed size; keeps every preview
// written to it.
class FakeScreen : public StreamsLib {
public:
    FakeScreen(int width, int height);
    int Query(StreamsData* record) override;
    int Write(StreamsData* record) override;
    struct Shown {
        uint32_t fourcc;
        int width;
        int height;
        int64_t code;
    };
    std::vector<Shown> Previews() const;

private:
    int m_width;
    int m_height;
    mutable QOVLock m_lock;
    std::vector<Shown> m_shown;
};

// One engine test: a fresh simulated machine with a "heron" card whose
// playout channel is set up, a clip file in a folder of its own, the clip
// node and the engine.
class PlaybackRig : public CardSimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh machine for the next case of a table: engine, clip and device
    // gone, a new "heron" card on the manual clock.
    void Restart();
    // Sets the card's playout channel up (command 34) in that pixel and
    // video format and starts the sink afresh, keeping that many frames
    // (and writing its files into the directory when one is given).
    void SetUpCard(int pixelFormat, int videoFormat, size_t keepFrames, SimClockMode clock = SimClockMode::kPaced,
                   const std::string& sinkDirectory = "");
    // Writes the clip into the test's folder and opens the clip node.
    void MakeClip(const PlaybackClipSpec& spec);
    void OpenClip(const std::string& path);
    // Wires the engine (device, clip, and the screen and pack when given),
    // and opens it; answers Open's answer. engine: one of a derived class
    // (else a plain EnginePlayback).
    int OpenEngine(StreamsLib* screen = nullptr, StreamsLib* pack = nullptr, StreamsLib* log = nullptr,
                   std::unique_ptr<EnginePlayback> engine = nullptr);
    void SetRange(int64_t in, int64_t out, bool loop, int64_t first = -1, int64_t last = -1);

    int Command(int command, int64_t argument = 0, int64_t speed = 100, int64_t startTime = 0);
    int64_t StatusFrame();
    bool Playing();
    // Polls until the condition holds; false after the time.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);
    // Until status 9 leaves 4.
    bool WaitPlayEnded(int timeoutMs = 20000);
    // Until the card put a frame of that code on air.
    bool WaitOnAir(int64_t code, int timeoutMs = 20000);
    // Closes the engine and stops the card's ring, so that the frame on air
    // reaches the sink too.
    void Finish();

    // What the sink saw (video only while kept).
    std::vector<AirFrame> Air();

    SimCardId m_card = 0;
    std::unique_ptr<StreamsDevice2Jux2> m_device;
    std::unique_ptr<StreamsClip> m_clip;
    std::unique_ptr<EnginePlayback> m_engine;
    std::unique_ptr<FakeFileFactoryScope> m_files;
    std::string m_folder;
    PlaybackClipSpec m_spec;
};
