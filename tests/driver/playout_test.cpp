// Playout rings through raw Ringfeed requests, and the output sink that
// records what went on air; FFmpeg reads the sink's raw video.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"
#include "tests/driver/support/signal.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives a playout ring on a simulated card: frames are transferred into ring slots, the clock
// moves the output on, and the sink's records, kept pictures and files are compared with what was
// given. The fixture holds the card, the raw handle and a temporary directory. Prepare has to come
// before the first transfer, as it sets up the channel, the sink and then the ring. A frame leaves
// the queue at a frame boundary and is recorded when it goes off air, so the one on air is not in
// the records yet. Most tests step the clock by hand; the last one lets it run paced.
constexpr uint32_t kPlayout = 0;  // Ringfeed channel: playout, frame-buffer channel 1
constexpr uint32_t kFormat525 = 32;
constexpr uint32_t kWidth = 720;
constexpr uint32_t kLines = 486;

std::string Md5(const uint8_t* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, data, int(size));
    // 32 digits and the closing null. Each snprintf writes two digits and a null, which the next
    // round overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// The per-frame md5s FFmpeg finds in a raw video file.
std::vector<std::string> FfmpegFrameMd5s(const std::string& file, const char* pixelFormat, uint32_t width,
                                         uint32_t height) {
    // Error output is folded into the pipe, so a complaint from FFmpeg that contains a comma ends
    // up as an extra entry and the comparison fails.
    const std::string command = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt " + std::string(pixelFormat) +
                                " -s " + std::to_string(width) + "x" + std::to_string(height) + " -i '" + file +
                                "' -f framemd5 - 2>&1";
    std::vector<std::string> md5s;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return md5s;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        // The framemd5 header lines start with '#'; in the frame lines the hash is the last
        // comma-separated field, padded with spaces.
        if (line[0] == '#') continue;
        std::string text(line);
        const size_t comma = text.rfind(',');
        if (comma == std::string::npos) continue;
        std::string md5 = text.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        md5.erase(md5.find_last_not_of(" \n") + 1);
        md5s.push_back(md5);
    }
    pclose(pipe);
    return md5s;
}

// Page faults this thread has taken so far.
int64_t ThreadFaults() {
    // RUSAGE_THREAD is Linux's per-thread count, so faults taken by the simulator's other threads
    // stay out of the figure.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return int64_t(usage.ru_minflt) + usage.ru_majflt;
}

// Collects what the command prints. A pipe that cannot be opened gives an empty string, and the
// exit status is not reported, so callers have to judge by the text.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// Fills a buffer with noise, once.
void FillFrame(std::vector<uint8_t>* frame, uint64_t seed) {
    // Xorshift maps zero to zero for ever, so the seed is raised by one to give seed 0 a non-zero
    // start. Up to seven bytes at the end stay as they were when the size is no multiple of 8.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (size_t i = 0; i + 8 <= frame->size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(frame->data() + i, &x, 8);
    }
}

// Makes a noise frame frame n's own: its number at the top, the middle and
// the bottom.
void MarkFrame(std::vector<uint8_t>* frame, uint64_t n) {
    // Changing 24 bytes is enough to give every frame its own md5 without making new noise each
    // time. The buffer must hold at least 8 bytes, or the last position wraps below zero.
    for (size_t at : {size_t(0), frame->size() / 2, frame->size() - 8}) std::memcpy(frame->data() + at, &n, 8);
}

class Playout : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/simsinkXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        directory = dir;
    }
    void TearDown() override {
        SimTest::TearDown();
        std::system(("rm -rf '" + directory + "'").c_str());
    }
    // The ring runs from slot 0 to slot last, so the default has seven slots. Six can be queued
    // while one stays free for the frame on air, which is why the tests fill up to level 6.
    void Prepare(uint32_t fb, uint32_t audioChannels, bool timecode, SimSinkConfig sink, uint32_t last = 6) {
        SetUpChannel(raw, kFormat525, 1, fb, false, audioChannels);
        // Timecode out on channel 1 (register 0 bit 28).
        ASSERT_TRUE(raw.WriteReg(0, timecode ? 1 : 0, 1u << 28, 28));
        ASSERT_TRUE(sim().ConfigureSink(card, kPlayout, sink));
        ASSERT_EQ(raw.InitRing(kPlayout, 0, last, audioChannels > 0, timecode), kDriverSuccess);
    }
    TestRingStatus Status() {
        std::vector<uint8_t> s;
        EXPECT_EQ(raw.RingStatus(kPlayout, &s), kDriverSuccess);
        // A reply of any other length is not parsed; the default status then lets the caller's own
        // checks fail as well.
        return s.size() == 80 ? ParseRingStatus(s) : TestRingStatus{};
    }
    // A 525 frame is two fields, and the clock advances one field a step.
    void Frames(uint64_t n) { ASSERT_TRUE(sim().Advance(2 * n)); }
    // Hands one frame to the ring and returns the driver's error without asserting, as some
    // callers expect a refusal. The timecode words are derived from the stamp, so a record can be
    // matched to its transfer: stamp 1000 gives 0x300003E8 and 3000.
    uint32_t Give(std::vector<uint8_t>* frame, uint32_t stamp, uint32_t fb = 1, std::vector<int32_t>* audio = nullptr,
                  uint32_t channels = 0) {
        TestTransfer t;
        t.channel = kPlayout;
        t.video = frame->data();
        t.videoBytes = uint32_t(frame->size());
        t.stamp = stamp;
        t.frameBuffer = fb;
        t.rp188[0] = 0;
        t.rp188[1] = 0x30000000u | stamp;
        t.rp188[2] = stamp * 3;
        if (audio) {
            t.audio = audio->data();
            t.audioBytes = uint32_t(audio->size() * 4);
            t.audioChannels = channels;
        }
        std::vector<uint8_t> status;
        return raw.Transfer(t, &status);
    }

    SimCardId card = 0;
    RawCard raw;
    std::string directory;
};

TEST_F(Playout, SinkHoldsWhatWentOnAirAndFfmpegAgrees) {
    struct Case {
        uint32_t fb;
        const char* pixelFormat;
        uint32_t bytesPerPixel;
        int frames;
    };
    // Both cases run on the same card and channel, so the second also shows that a stopped ring
    // can be prepared again with another pixel format.
    const Case cases[] = {{1, "uyvy422", 2, 300}, {2, "bgra", 4, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelFormat);
        SimSinkConfig sink;
        sink.directory = directory;
        Prepare(c.fb, 8, true, sink);
        std::vector<uint8_t> frame(kWidth * kLines * c.bytesPerPixel);
        FillFrame(&frame, c.fb);
        std::vector<std::string> md5s;
        std::vector<int32_t> audio;
        std::vector<int32_t> allAudio;
        int given = 0;
        // Marks, hashes and sends the next frame; the hash has to follow the mark, as the buffer
        // is reused. The audio lengths follow the 29.97 cadence: 1602, 1601, 1602, 1601, 1602 make
        // 8008 sample frames in five pictures, which is 5 x 1601.6.
        auto give = [&] {
            MarkFrame(&frame, uint64_t(given));
            md5s.push_back(Md5(frame.data(), frame.size()));
            // 1601 or 1602 sample frames of 8 channels, numbered.
            audio.assign((given % 5 == 1 || given % 5 == 3 ? 1601 : 1602) * 8, 0);
            // Numbers run on across frames, so a lost, repeated or swapped sample shows up in the
            // file. The shift leaves the low byte zero; 300 frames need about 3.8 million numbers,
            // below the 2^23 at which the shifted value would turn negative.
            for (size_t i = 0; i < audio.size(); ++i) audio[i] = int32_t(allAudio.size() + i) << 8;
            allAudio.insert(allAudio.end(), audio.begin(), audio.end());
            ASSERT_EQ(Give(&frame, 1000 + given, c.fb, &audio, 8), kDriverSuccess) << given;
            ++given;
        };
        // Pre-load the ring (state 1 takes transfers), then keep it full.
        while (Status().level < 6) give();
        EXPECT_NE(Give(&frame, 0, c.fb), kDriverSuccess) << "one slot stays free for the frame on air";
        ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
        while (given < c.frames) {
            // One frame boundary takes one frame from the full queue, which makes room for exactly
            // the next transfer.
            Frames(1);
            give();
        }
        Frames(6);  // the queue drains
        Frames(1);  // nothing left: the last frame stays on air
        const TestRingStatus st = Status();
        EXPECT_EQ(st.processed, uint32_t(c.frames));
        EXPECT_EQ(st.dropped, 1u);
        EXPECT_EQ(st.underrun, 1);
        ASSERT_EQ(raw.RingCommand(2, kPlayout), kDriverSuccess);
        // The stop takes effect as the clock moves on; the repeat on air is then recorded as well,
        // which makes the count one more than the frames given.
        ASSERT_TRUE(sim().Advance(1));
        EXPECT_EQ(Status().state, 0u);
        // The files are read below, so what the sink still has to write must be out first.
        ASSERT_TRUE(sim().SyncSink(card, kPlayout));

        const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
        ASSERT_EQ(records.size(), size_t(c.frames) + 1);
        for (int i = 0; i < c.frames; ++i) {
            EXPECT_EQ(records[i].stamp, 1000u + i);
            EXPECT_FALSE(records[i].repeat);
            EXPECT_EQ(records[i].rp188[1], 0x30000000u | (1000u + i));
            EXPECT_EQ(records[i].rp188[2], (1000u + i) * 3);
            if (i > 0) {
                // 1001/30000 s is 33366666.67 ns, so whole-nanosecond times may differ by a
                // fraction; the tolerance of 1 ns covers that.
                EXPECT_NEAR(double(records[i].time - records[i - 1].time), 1001e9 / 30000, 1.0) << "a frame apart";
            }
        }
        EXPECT_TRUE(records.back().repeat);
        EXPECT_EQ(records.back().stamp, records[c.frames - 1].stamp);
        EXPECT_EQ(records.back().audioBytes, 0u);

        // FFmpeg reads the raw pictures back: the frames given, the last
        // one twice.
        md5s.push_back(md5s.back());
        // The picture file carries the frame-buffer format in its name, so the two cases write
        // separate files, while the WAV name is the same for both. This local name hides the
        // fixture's handle until the end of the loop body.
        const std::string raw = directory + "/out0." + std::to_string(c.fb) + ".raw";
        EXPECT_EQ(FfmpegFrameMd5s(raw, c.pixelFormat, kWidth, kLines), md5s);

        // The audio of every frame given, then a frame's silence.
        const std::string wav = directory + "/out0.wav";
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + wav + "'"),
                  "pcm_s32le,48000,8\n");
        std::ifstream in(wav, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 44 bytes is the header of a plain PCM WAV file. The length has to be checked first, or
        // the memcmp would read past the end and the subtraction for the silence would wrap.
        ASSERT_GE(bytes.size(), 44 + allAudio.size() * 4);
        EXPECT_EQ(std::memcmp(bytes.data() + 44, allAudio.data(), allAudio.size() * 4), 0);
        const size_t silence = bytes.size() - 44 - allAudio.size() * 4;
        // 32 bytes are one sample frame: 8 channels of 4 bytes. An exact length also proves that
        // no audio of an earlier case is left in the file.
        EXPECT_TRUE(silence == 1601 * 32 || silence == 1602 * 32) << silence;
    }
}

TEST_F(Playout, StarvedRingRepeatsTheFrameOnAirAndCountsIt) {
    Prepare(1, 0, false, SimSinkConfig());
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    Frames(3);
    EXPECT_EQ(Status().dropped, 0u) << "nothing was on air yet";
    EXPECT_TRUE(sim().SinkRecords(card, kPlayout).empty());
    ASSERT_EQ(Give(&frame, 7), kDriverSuccess);
    ASSERT_EQ(Give(&frame, 8), kDriverSuccess);
    // The five boundaries put 7 on air, then 8, then find the queue empty three times: 2
    // processed, 3 dropped. The third repeat is still on air, so the records hold 7, 8 and two
    // repeats.
    Frames(5);
    const TestRingStatus st = Status();
    EXPECT_EQ(st.processed, 2u);
    EXPECT_EQ(st.dropped, 3u);
    EXPECT_EQ(st.underrun, 1);
    EXPECT_EQ(st.level, 0u);
    const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
    ASSERT_EQ(records.size(), 4u) << "a frame is recorded when it leaves the air";
    const uint32_t stamps[] = {7, 8, 8, 8};
    const bool repeats[] = {false, false, true, true};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].stamp, stamps[i]) << i;
        EXPECT_EQ(records[i].repeat, repeats[i]) << i;
        EXPECT_EQ(records[i].index, uint64_t(i));
    }
    // A new frame ends the starvation.
    ASSERT_EQ(Give(&frame, 9), kDriverSuccess);
    Frames(1);
    // The underrun flag describes the present and clears, while the dropped count is a running
    // total and stays at 3.
    EXPECT_EQ(Status().underrun, 0);
    EXPECT_EQ(Status().dropped, 3u);
}

TEST_F(Playout, PausedRingPreRollsAndResumesAtTheNextFrame) {
    Prepare(1, 0, false, SimSinkConfig());
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    // Command 3 with a last argument of 0 pauses the ring and with 1 resumes it. Paused before
    // anything went on air, the ring still takes six transfers and plays none of them.
    ASSERT_EQ(raw.RingCommand(3, kPlayout, 0, 0), kDriverSuccess);
    for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Give(&frame, 100 + i), kDriverSuccess);
    Frames(4);
    TestRingStatus st = Status();
    EXPECT_EQ(st.state, 5u);
    EXPECT_EQ(st.level, 6u);
    EXPECT_EQ(st.processed, 0u);
    ASSERT_EQ(raw.RingCommand(3, kPlayout, 0, 1), kDriverSuccess);
    Frames(2);
    st = Status();
    EXPECT_EQ(st.state, 3u);
    EXPECT_EQ(st.processed, 2u);
    // Paused while running, the frame on air repeats without counting as
    // dropped, and the queue waits.
    ASSERT_EQ(raw.RingCommand(3, kPlayout, 0, 0), kDriverSuccess);
    // Frame 101 stays on air for all three boundaries. The first records its regular showing and
    // the next two record repeats, so with frame 100 that makes four records.
    Frames(3);
    st = Status();
    EXPECT_EQ(st.processed, 2u);
    EXPECT_EQ(st.dropped, 0u);
    EXPECT_EQ(st.level, 4u);
    const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].stamp, 100u);
    EXPECT_EQ(records[1].stamp, 101u);
    EXPECT_TRUE(records[2].repeat);
    EXPECT_EQ(records[2].stamp, 101u);
}

// A card's frame memory is there when the first transfer writes it. Pages
// handed out at that first write cost a fault each (171 for a 525 frame,
// some 2000 for an HD one), on a virtual machine longer than the frame:
// an HD play then repeated frames while its ring filled for the first time.
// The transfers run in this thread, so its faults are theirs.
TEST_F(Playout, TransfersIntoANewRingFindItsMemoryThere) {
    Prepare(1, 0, false, SimSinkConfig());
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    FillFrame(&frame, 1);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    // Paused, the ring plays nothing, so the six transfers fill six different slots and none is
    // written twice.
    ASSERT_EQ(raw.RingCommand(3, kPlayout, 0, 0), kDriverSuccess);
    // Once, so that the request's own bookkeeping has its memory.
    ASSERT_EQ(Give(&frame, 100), kDriverSuccess);
    const int64_t before = ThreadFaults();
    for (uint32_t i = 1; i < 6; ++i) ASSERT_EQ(Give(&frame, 100 + i), kDriverSuccess);
    const int64_t faults = ThreadFaults() - before;
    // 699840 bytes are 170 whole pages. If first writes still faulted, five transfers would cost
    // about 850, so the limit of 170 for all five leaves room for stray faults.
    const int64_t pagesPerFrame = int64_t(frame.size() / 4096);
    EXPECT_LT(faults, pagesPerFrame) << "five transfers into slots never written before";
}

TEST_F(Playout, TimecodeReachesTheSinkWhereTheChannelPutsItOut) {
    struct Case {
        bool ringTimecode;
        bool registerBit;
        bool out;
    };
    // Timecode goes out only with both the ring option and the register bit on; each one alone
    // must give zero words.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SimSinkConfig sink;
        Prepare(1, 0, c.ringTimecode, sink);
        // Prepare sets this bit from the ring option, so it is overwritten here to let the two
        // differ.
        ASSERT_TRUE(raw.WriteReg(0, c.registerBit ? 1 : 0, 1u << 28, 28));
        std::vector<uint8_t> frame(kWidth * kLines * 2);
        ASSERT_EQ(Give(&frame, 42), kDriverSuccess);
        ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
        Frames(2);
        const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].rp188[1], c.out ? 0x30000000u | 42 : 0u) << c.ringTimecode << c.registerBit;
        // The next round sets up the same channel again, so the ring is ended here. The check for
        // a single record holds because Prepare starts the records afresh.
        ASSERT_EQ(raw.RingCommand(9, kPlayout), kDriverSuccess);
    }
}

TEST_F(Playout, FlushKeepsTheFrameOnAir) {
    Prepare(1, 0, false, SimSinkConfig());
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Give(&frame, i), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    Frames(2);
    EXPECT_EQ(Status().level, 2u);
    // Command 6 drops the two frames still queued, stamps 2 and 3, but leaves stamp 1 on air, so
    // the next boundary records it as usual.
    ASSERT_EQ(raw.RingCommand(6, kPlayout), kDriverSuccess);
    EXPECT_EQ(Status().level, 0u);
    Frames(1);
    const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].stamp, 1u);
    // The next transfer goes to the slot after the one on air.
    std::vector<uint8_t> status;
    TestTransfer t;
    t.video = frame.data();
    t.videoBytes = uint32_t(frame.size());
    ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
    // The status names the slot written. Slots 0 to 3 were filled and slot 1 is on air, so
    // refilling starts at 2, the first one flushed.
    EXPECT_EQ(Get32(status, 8), 2u);
}

TEST_F(Playout, StampOfTheActiveSlotIsTheTransferStamp) {
    Prepare(1, 0, false, SimSinkConfig());
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Give(&frame, 500 + i), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    for (uint32_t i = 0; i < 3; ++i) {
        Frames(1);
        const TestRingStatus st = Status();
        std::vector<uint8_t> record;
        ASSERT_EQ(raw.FrameStamp(kPlayout, st.active, &record), kDriverSuccess);
        // The transfer's stamp sits at byte 124 of the frame stamp record; each boundary moves the
        // active slot on by one, from 500 to 502.
        EXPECT_EQ(Get32(record, 124), 500 + i);
    }
}

TEST_F(Playout, BottomUpRowsAreTurnedOver) {
    SimSinkConfig sink;
    // Pictures are kept only on request; the other tests make do with the records.
    sink.keepFrames = 1;
    Prepare(2, 0, false, sink);
    const uint32_t row = kWidth * 4;
    std::vector<uint8_t> frame(row * kLines);
    FillFrame(&frame, 3);
    TestTransfer t;
    t.video = frame.data();
    t.videoBytes = uint32_t(frame.size());
    t.frameBuffer = 2;
    t.bottomUp = true;
    t.rowBytes = row;
    std::vector<uint8_t> status;
    ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    // The first boundary puts the picture on air and the second takes it off, which is when the
    // sink gets it.
    Frames(2);
    const std::vector<SimSinkFrame> frames = sim().SinkFrames(card, kPlayout);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].video.size(), frame.size());
    // Both edges and both middle rows: 0 pairs with 485 and 243 with 242. A flip that is off by
    // one row fails at each of them.
    for (uint32_t line : {0u, 1u, 243u, kLines - 1}) {
        EXPECT_EQ(std::memcmp(frames[0].video.data() + uint64_t(line) * row,
                              frame.data() + uint64_t(kLines - 1 - line) * row, row),
                  0)
            << line;
    }
}

TEST_F(Playout, PacedClockPlaysEveryFrameOnce) {
    Prepare(1, 0, false, SimSinkConfig());
    ASSERT_EQ(raw.RingCommand(1, kPlayout), kDriverSuccess);
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
    std::vector<uint8_t> frame(kWidth * kLines * 2);
    // 150 frames last about five seconds at 30000/1001 a second.
    constexpr uint32_t kFrames = 150;
    const int64_t begin = SimClock::Monotonic();
    for (uint32_t i = 0; i < kFrames;) {
        const uint32_t error = Give(&frame, i);
        // A full ring is the normal case here, as transfers are faster than playout; the same
        // frame is tried again until a slot is free. Another error ends the test.
        if (error == kDriverNotReady) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(error, kDriverSuccess);
        ++i;
        ASSERT_LT(SimClock::Monotonic() - begin, int64_t(60) * 1000000000) << "stalled";
    }
    ASSERT_TRUE(WaitUntil([&] { return Status().level == 0; }, 10000));
    // Stops the running clock, so that the records and the status stay still while they are
    // compared.
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kManual));
    const std::vector<SimSinkRecord> records = sim().SinkRecords(card, kPlayout);
    // Level 0 is reached when the last frame goes on air, and it is recorded only after that, so
    // just 149 records are certain. The loop below leaves the last one out for the same reason.
    ASSERT_GE(records.size(), size_t(kFrames) - 1);
    for (uint32_t i = 0; i + 1 < kFrames; ++i) {
        EXPECT_EQ(records[i].stamp, i);
        EXPECT_FALSE(records[i].repeat) << i;
    }
    EXPECT_EQ(Status().dropped, 0u);
}

}  // namespace
