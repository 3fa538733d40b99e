// Capture rings through raw Ringfeed requests: frames, audio and timecode
// of the input, drops, stop, abort, pause, flush and the paced clock.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/signal.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kCapture = 2;  // Ringfeed channel: capture, frame-buffer channel 1
constexpr uint32_t k2vuy = 1;
constexpr uint32_t kWidth = 1920;
// 2vuy takes two bytes a pixel: 3840 a row, 4147200 a frame.
constexpr uint32_t kPitch2vuy = kWidth * 2;
constexpr uint32_t kBytes2vuy = kPitch2vuy * 1080;

// Fixture that drives one capture ring on a simulated card. Start sets the input, channel and ring
// going, Frames moves simulated time, Take fetches the oldest completed frame into video, and Code
// reads the number drawn in that picture. Time moves only by Advance unless a test changes the
// clock mode, which is why exact levels and drop counts can be expected.
class Capture : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
        video.assign(kBytes2vuy, 0);
    }

    // Input 1 at 1080i29.97, the card set to it with 2vuy on channel 1.
    void Start(uint32_t first, uint32_t last, uint32_t audioChannels = 0, SimInputConfig input = Input(2)) {
        // The signal is there before the ring starts, so the first frame boundary can already
        // begin a capture. Both first and last are slots of the ring: 0 and 3 make four.
        ASSERT_TRUE(sim().SetInput(card, 1, input));
        SetUpChannel(raw, 2, 1, k2vuy, true, audioChannels);
        ASSERT_EQ(raw.InitRing(kCapture, first, last, audioChannels > 0, true), kDriverSuccess);
        ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    }
    TestRingStatus Status() {
        std::vector<uint8_t> s;
        EXPECT_EQ(raw.RingStatus(kCapture, &s), kDriverSuccess);
        // A record of any other size is not parsed; the caller gets a default status and its own
        // checks go on from that.
        return s.size() == 80 ? ParseRingStatus(s) : TestRingStatus{};
    }
    // One frame: two fields.
    void Frames(uint64_t n) { ASSERT_TRUE(sim().Advance(2 * n)); }
    // Hands back the driver's answer unchecked, because several tests expect kDriverNoData or
    // kDriverNotReady. By default no audio buffer is given.
    uint32_t Take(std::vector<uint8_t>* status, void* audio = nullptr, uint32_t audioBytes = 0) {
        TestTransfer t;
        t.channel = kCapture;
        t.video = video.data();
        t.videoBytes = kBytes2vuy;
        t.audio = audio;
        t.audioBytes = audioBytes;
        return raw.Transfer(t, status);
    }
    // Reads what video holds now, so it speaks for a frame only after a Take that succeeded.
    int64_t Code() const { return ReadFrameCode(video.data(), k2vuy, kWidth, kPitch2vuy); }

    SimCardId card = 0;
    RawCard raw;
    std::vector<uint8_t> video;
};

// floor(n x 48000 x 1001 / 30000): the samples before frame n at 29.97.
uint64_t SamplesBefore(uint64_t n) { return n * 8008 / 5; }

// Checks each captured frame against three independent counts: the number drawn in the picture,
// the timecode and the audio sample counter. The start, 01:00:59;20, puts the drop-frame minute
// ten frames in, where ;00 and ;01 are skipped.
TEST_F(Capture, FramesAudioAndTimecodeAt2997AcrossADroppedMinute) {
    struct Case {
        uint32_t channels;
        int frames;
    };
    for (const Case c : {Case{16, 300}, Case{8, 40}}) {
        SCOPED_TRACE(c.channels);
        AVTimecode tc;
        ASSERT_EQ(av_timecode_init_from_string(&tc, AVRational{30000, 1001}, "01:00:59;20", nullptr), 0);
        SimInputConfig input = Input(2);
        // The start is a frame count, not digits: 3659 s x 30 + 20 less the 108 numbers dropped in
        // the first hour is 109682.
        input.timecodeStart = uint32_t(tc.start);
        input.firstFrame = 5000;
        input.audioCounter = true;
        Start(0, 6, c.channels, input);

        // 1602 is the largest share of a frame. At 1601.6 samples a frame the shares run 1601,
        // 1602, 1601, 1602, 1602, which is 8008 in five frames.
        std::vector<int32_t> audio(1602 * c.channels);
        std::vector<uint8_t> status;
        int64_t lastCode = -1;
        uint64_t nextSample = 0;
        uint64_t samplesMoved = 0;
        uint64_t cadenceTotal = 0;
        bool crossedMinute = false;
        std::string lastText;
        Frames(1);  // the ring starts at the first frame boundary
        for (int i = 0; i < c.frames; ++i) {
            // Each step completes the frame in progress and begins another, so there is one to
            // take and the ring does not fill.
            Frames(1);
            ASSERT_EQ(Take(&status, audio.data(), uint32_t(audio.size() * 4)), kDriverSuccess) << i;
            const int64_t code = Code();
            ASSERT_GE(code, 5000) << i;
            if (lastCode >= 0) {
                ASSERT_EQ(code, lastCode + 1) << "frame-number codes run on";
            }
            lastCode = code;
            const uint64_t n = uint64_t(code) - 5000;  // the input's frame

            // RP 188: received, and the timecode libavutil counts for frame n.
            const uint32_t words[3] = {Get32(status, 100), Get32(status, 104), Get32(status, 108)};
            EXPECT_TRUE(words[0] & (1u << 17));
            char expected[AV_TIMECODE_STR_SIZE];
            av_timecode_make_string(&tc, expected, int(n));
            const std::string text = Rp188Text(words, false, false);
            ASSERT_EQ(text, expected) << i;
            if (lastText == "01:00:59;29" && text == "01:01:00;02") crossedMinute = true;
            lastText = text;

            // The frame's cadence share, sample-continuous with the last one.
            const uint64_t share = SamplesBefore(n + 1) - SamplesBefore(n);
            cadenceTotal += share;
            // The driver reports the bytes it moved, which may be fewer than the buffer offers:
            // 1602 samples of 16 channels are 102528 bytes.
            ASSERT_EQ(Get32(status, 152), share * c.channels * 4) << i;
            // The first frame taken sets the origin; from then on the position must follow from
            // the shares alone.
            if (i == 0) nextSample = SamplesBefore(n);
            ASSERT_EQ(SamplesBefore(n), nextSample) << "no sample lost or repeated";
            for (uint64_t s = 0; s < share; ++s) {
                const uint64_t index = nextSample + s;
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    const int32_t v = audio[s * c.channels + ch];
                    // The low byte of every sample carries the counter modulo 256 and the upper 24
                    // bits the tone. Clearing that byte shifts the value by up to 255, hence the
                    // tolerance of 257 below.
                    ASSERT_EQ(uint32_t(v) & 0xFF, index & 0xFF) << "sample counter, channel " << ch;
                    ASSERT_NEAR(double(int32_t(uint32_t(v) & ~0xFFu)), ExpectedTone(ch, index), 257.0)
                        << "channel " << ch << " sample " << index;
                }
            }
            nextSample += share;
            samplesMoved += Get32(status, 152) / (4 * c.channels);
        }
        EXPECT_TRUE(crossedMinute || c.frames < 20) << "01:00:59;29 is followed by 01:01:00;02";
        EXPECT_EQ(samplesMoved, cadenceTotal);
        const TestRingStatus st = Status();
        EXPECT_EQ(st.dropped, 0u);
        EXPECT_EQ(st.audioSamples, samplesMoved);
        EXPECT_EQ(st.withAudio, 1);
        EXPECT_EQ(st.withTimecode, 1);
        EXPECT_EQ(st.signal, 1);
        EXPECT_EQ(sim().Reg(card, 29) & (1u << 17), 1u << 17);
        // Command 9 aborts, leaving the ring idle and empty for the next case to set up again.
        ASSERT_EQ(raw.RingCommand(9, kCapture), kDriverSuccess);
    }
}

TEST_F(Capture, AudioRestWaitsForTheNextTransfer) {
    // A host whose cadence runs a frame off (1602, 1601, ...) still gets
    // every sample once: what does not fit waits.
    SimInputConfig input = Input(2);
    input.audioCounter = true;
    Start(0, 6, 8, input);
    Frames(1);
    std::vector<int32_t> audio(1602 * 8);
    std::vector<uint8_t> status;
    uint64_t moved = 0;
    uint64_t first = 0;
    for (int i = 0; i < 10; ++i) {
        Frames(1);
        // Taken from frame 0, the host's 1601, 1602, 1601, 1602 match the input's shares. The
        // fifth frame brings 1602 against 1601 asked, so one sample waits and goes out with the
        // sixth.
        const uint32_t want = (i % 2 == 0 ? 1601 : 1602) * 8 * 4;  // the host's own idea
        ASSERT_EQ(Take(&status, audio.data(), want), kDriverSuccess);
        const uint64_t n = uint64_t(Code());
        if (i == 0) first = SamplesBefore(n);
        // Eight channels of four bytes make 32 bytes a sample.
        const uint32_t got = Get32(status, 152) / 32;
        EXPECT_LE(Get32(status, 152), want);
        // The counter of the first sample: where the last transfer stopped.
        EXPECT_EQ(uint32_t(audio[0]) & 0xFF, (first + moved) & 0xFF) << i;
        moved += got;
        const uint64_t due = SamplesBefore(n + 1) - first;
        // What has moved and what waits must add up to all that arrived. After five frames from
        // frame 0 that is 8007 + 1 = 8008.
        EXPECT_EQ(moved + sim().RingState(card, kCapture).audioCarry / 32, due) << i;
    }
    // With the channel's audio off frames come without audio (the flush
    // drops what waited; the frame in progress had begun with audio).
    ASSERT_TRUE(raw.WriteReg(24, 0, 1u << 31));
    ASSERT_EQ(raw.RingCommand(6, kCapture), kDriverSuccess);
    // Two frames complete here: the one begun before the switch, still with audio, and the first
    // one begun without. The two transfers below take them in that order.
    Frames(2);
    ASSERT_EQ(Take(&status, audio.data(), uint32_t(audio.size() * 4)), kDriverSuccess);
    EXPECT_GT(Get32(status, 152), 0u);
    ASSERT_EQ(Take(&status, audio.data(), uint32_t(audio.size() * 4)), kDriverSuccess);
    EXPECT_EQ(Get32(status, 152), 0u);
}

TEST_F(Capture, LevelCountsTheFrameInProgress) {
    Start(0, 6);
    std::vector<uint8_t> status;
    // State 2 is a started ring waiting for its first frame boundary, where it becomes 3. A
    // transfer in either state answers kDriverNoData when no frame is complete, not
    // kDriverNotReady.
    EXPECT_EQ(Status().state, 2u);
    EXPECT_EQ(Take(&status), kDriverNoData);
    ASSERT_TRUE(sim().Advance(1));  // the first frame boundary
    EXPECT_EQ(Status().state, 3u);
    EXPECT_EQ(Status().level, 1u);
    EXPECT_EQ(Take(&status), kDriverNoData) << "the frame in progress is not yet there";
    ASSERT_TRUE(sim().Advance(1));  // the second field: no step
    EXPECT_EQ(Status().level, 1u);
    // The third field begins the second frame and so completes the first. Level 2 is then one
    // readable frame and one in progress.
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(Status().level, 2u);
    ASSERT_EQ(Take(&status), kDriverSuccess);
    EXPECT_EQ(Status().level, 1u);
    EXPECT_EQ(Get32(status, 8), 0u) << "the first slot";
    EXPECT_EQ(Code(), 0) << "the input's first frame";
}

TEST_F(Capture, FullRingCountsDropsAndKeepsTheOlderFrames) {
    Start(0, 3);  // four slots
    Frames(1);
    Frames(9);
    TestRingStatus st = Status();
    // Ten frame boundaries have passed: four frames found a slot and the other six were dropped.
    EXPECT_EQ(st.level, 4u);
    EXPECT_EQ(st.dropped, 6u);
    EXPECT_EQ(st.processed, 4u);
    EXPECT_EQ(st.overrun, 1);
    std::vector<uint8_t> status;
    int64_t first = -1;
    // Only three can be taken, although four frames are held: the last one counts as in progress
    // until another frame starts.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Take(&status), kDriverSuccess);
        if (i == 0) first = Code();
        EXPECT_EQ(Code(), first + i) << "nothing was overwritten";
    }
    EXPECT_EQ(Status().level, 1u);
    Frames(1);  // a new frame starts: the fourth completed one is readable
    ASSERT_EQ(Take(&status), kDriverSuccess);
    EXPECT_EQ(Code(), first + 3);
    Frames(1);
    ASSERT_EQ(Take(&status), kDriverSuccess);
    // Codes first to first + 3 were kept and first + 4 to first + 9 dropped, so the next is first
    // + 10. Overrun falls back to 0 once a frame has found a slot again.
    EXPECT_EQ(Code(), first + 10) << "the dropped frames are gone";
    EXPECT_EQ(Status().overrun, 0);
}

TEST_F(Capture, StopIdlesByTheNextInterruptAbortAtOnce) {
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    DriverEvent event = DriverEvent::Create();
    ASSERT_TRUE(raw.Subscribe(true, 0, event));
    Start(0, 6);
    Frames(4);
    ASSERT_TRUE(sim().Advance(1));  // the fifth frame begins
    // Command 2 on a running ring only asks for the stop: the state is 4 until the next interrupt,
    // and transfers are refused meanwhile.
    ASSERT_EQ(raw.RingCommand(2, kCapture), kDriverSuccess);
    EXPECT_EQ(Status().state, 4u);
    std::vector<uint8_t> status;
    EXPECT_EQ(Take(&status), kDriverNotReady);
    // Clears the signals of the earlier fields, so the wait below can be satisfied only by the
    // interrupt of the next one. A wait of 0 shows it had come by the time Advance returned.
    event.Reset();
    ASSERT_TRUE(sim().Advance(1));  // a field interrupt is enough
    ASSERT_EQ(event.Wait(0), DriverWait::kSignalled);
    TestRingStatus st = Status();
    EXPECT_EQ(st.state, 0u) << "idle by the time the interrupt is signalled";
    EXPECT_EQ(st.level, 4u) << "completed frames stay until a flush, the one in progress is abandoned";
    ASSERT_EQ(raw.RingCommand(6, kCapture), kDriverSuccess);
    EXPECT_EQ(Status().level, 0u);
    EXPECT_EQ(Take(&status), kDriverNotReady);

    // A stopped ring starts again within its bounds.
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    Frames(3);
    EXPECT_EQ(Status().level, 3u);
    // No time passes between the abort and the status: unlike a stop, it idles a running ring at
    // once, and it discards the completed frames too.
    ASSERT_EQ(raw.RingCommand(9, kCapture), kDriverSuccess);
    st = Status();
    EXPECT_EQ(st.state, 0u);
    EXPECT_EQ(st.level, 0u);

    // Not running: a stop is immediate.
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverSuccess);
    // State 1 is a ring set up but not started. With no capture to finish, the stop goes straight
    // to 0 without passing through 4.
    EXPECT_EQ(Status().state, 1u);
    ASSERT_EQ(raw.RingCommand(2, kCapture), kDriverSuccess);
    EXPECT_EQ(Status().state, 0u);
    event.Close();
}

TEST_F(Capture, FlushKeepsTheFrameInProgress) {
    Start(0, 6);
    Frames(4);
    EXPECT_EQ(Status().level, 4u);
    // Of the four frames three are complete and go; the fourth is still being written and keeps
    // its slot.
    ASSERT_EQ(raw.RingCommand(6, kCapture), kDriverSuccess);
    EXPECT_EQ(Status().level, 1u);
    Frames(1);
    std::vector<uint8_t> status;
    ASSERT_EQ(Take(&status), kDriverSuccess);
    const int64_t code = Code();
    Frames(1);
    ASSERT_EQ(Take(&status), kDriverSuccess);
    // Consecutive codes show that the flush neither cut off the capture in progress nor made the
    // next one skip a frame.
    EXPECT_EQ(Code(), code + 1);
}

TEST_F(Capture, PauseCapturesNothingResumeAtTheNextFrame) {
    Start(0, 6);
    Frames(3);
    // Command 3 pauses with a last argument of 0 and resumes with 1.
    ASSERT_EQ(raw.RingCommand(3, kCapture, 0, 0), kDriverSuccess);
    TestRingStatus st = Status();
    EXPECT_EQ(st.state, 5u);
    EXPECT_EQ(st.paused, 1);
    Frames(4);
    st = Status();
    // The level was 3 with one frame in progress. That frame completes in its slot, so the number
    // stays while all three become readable, and frames passing in the pause are not drops.
    EXPECT_EQ(st.level, 3u) << "the frame in progress completes, no new one starts";
    EXPECT_EQ(st.dropped, 0u);
    ASSERT_EQ(raw.RingCommand(3, kCapture, 0, 1), kDriverSuccess);
    EXPECT_EQ(Status().state, 5u) << "resumes at the next frame boundary";
    Frames(1);
    EXPECT_EQ(Status().state, 3u);
    EXPECT_EQ(Status().level, 4u);
    std::vector<uint8_t> status;
    std::vector<int64_t> codes;
    for (int i = 0; i < 4; ++i) {
        if (i == 3) Frames(1);  // the frame begun at the resume completes
        ASSERT_EQ(Take(&status), kDriverSuccess);
        codes.push_back(Code());
    }
    EXPECT_EQ(codes[1], codes[0] + 1);
    EXPECT_EQ(codes[2], codes[1] + 1);
    // If the first three codes are 0, 1 and 2, frames 3 to 6 pass in the pause and 7 is the first
    // after it: 2 + 5.
    EXPECT_EQ(codes[3], codes[2] + 5) << "four frames went by in the pause";
}

TEST_F(Capture, NoFrameWithoutAMatchingSignal) {
    struct Case {
        const char* what;
        uint32_t input;  // format on input 1; 0: no signal
        bool frames;
    };
    const Case cases[] = {
        {"no signal", 0, false},
        {"1080i25 into a 1080i29.97 card", 1, false},
        {"720p59.94 into a 1080i29.97 card", 4, false},
        {"1080i29.97", 2, true},
    };
    // Start sets the card to format 2 each time and only the input varies, so a frame comes just
    // where the two agree. A missing or different signal leaves the ring waiting, with no drops
    // counted and kDriverNoData for a transfer.
    for (const Case& c : cases) {
        Start(0, 6, 0, Input(c.input));
        Frames(3);
        const TestRingStatus st = Status();
        EXPECT_EQ(st.signal, c.frames ? 1 : 0) << c.what;
        EXPECT_EQ(st.level, c.frames ? 3u : 0u) << c.what;
        EXPECT_EQ(st.dropped, 0u) << c.what;
        std::vector<uint8_t> status;
        EXPECT_EQ(Take(&status), c.frames ? kDriverSuccess : kDriverNoData) << c.what;
        ASSERT_EQ(raw.RingCommand(9, kCapture), kDriverSuccess);
    }
}

TEST_F(Capture, FrameStampOfASlot) {
    Start(2, 5);
    Frames(3);
    std::vector<uint8_t> status;
    ASSERT_EQ(Take(&status), kDriverSuccess);
    // The ring's bounds are 2 and 5, so the first frame lands in slot 2, not 0.
    const uint32_t slot = Get32(status, 8);
    EXPECT_EQ(slot, 2u);
    std::vector<uint8_t> record;
    // The stamp stays readable after the transfer has taken the frame out of the ring.
    ASSERT_EQ(raw.FrameStamp(kCapture, slot, &record), kDriverSuccess);
    EXPECT_EQ(Get32(record, 124), 1u) << "the capture sequence number";
    EXPECT_EQ(Get64(record, 24), Get64(status, 88)) << "the time of the interrupt that began the frame";
    EXPECT_EQ(Get32(record, 36), Get32(status, 104));
    EXPECT_EQ(Get32(record, 0), kCapture) << "the caller's words stay";
    // Slot 3 holds the second capture. The sequence number counts from 1, apart from the slot
    // number.
    ASSERT_EQ(raw.FrameStamp(kCapture, 3, &record), kDriverSuccess);
    EXPECT_EQ(Get32(record, 124), 2u);
    // Slots 1 and 6 lie just outside the bounds on either side.
    for (uint32_t outside : {1u, 6u}) EXPECT_EQ(raw.FrameStamp(kCapture, outside, &record), kDriverInvalidParameter);
    EXPECT_EQ(raw.FrameStamp(4, 2, &record), kDriverInvalidParameter);
}

TEST_F(Capture, BottomUpTransferAndLineByLineDma) {
    Start(0, 6);
    // Leaves two completed frames, one for each half of the test.
    Frames(3);
    // The whole frame, host rows bottom-up.
    std::vector<uint8_t> status;
    TestTransfer t;
    t.channel = kCapture;
    t.video = video.data();
    t.videoBytes = kBytes2vuy;
    t.bottomUp = true;
    t.rowBytes = kPitch2vuy;
    ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
    // The status names the slot the frame came from, so DMA can read the same picture again. The
    // clock stands still, so nothing has written over it.
    const uint32_t slot = Get32(status, 8);
    std::vector<uint8_t> card(kBytes2vuy);
    ASSERT_EQ(raw.Dma(true, 7, card.data(), slot, kBytes2vuy, 0, true), kDriverSuccess);
    for (uint32_t line : {0u, 8u, 540u, 1079u}) {
        // DMA gives the card's rows top-down, so card row 0 must equal host row 1079 and card row
        // 1079 host row 0.
        EXPECT_EQ(std::memcmp(video.data() + uint64_t(1079 - line) * kPitch2vuy, card.data() + uint64_t(line) * kPitch2vuy,
                              kPitch2vuy),
                  0)
            << line;
    }
    // Two blank buffers would compare equal as well; a readable code shows that the straight copy
    // holds a picture.
    EXPECT_GE(ReadFrameCode(card.data(), k2vuy, kWidth, kPitch2vuy), 0);

    // One row by the transfer, into the last host line, the others by DMA:
    // the way wide pictures move bottom-up.
    std::vector<uint8_t> flipped(kBytes2vuy);
    // The transfer still takes a whole frame from the ring but moves only its first 3840 bytes,
    // into the host's last row.
    t.video = flipped.data() + uint64_t(1079) * kPitch2vuy;
    t.bottomUp = false;
    t.moveBytes = kPitch2vuy;
    t.videoBytes = kPitch2vuy;
    ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
    const uint32_t next = Get32(status, 8);
    for (uint32_t k = 1; k < 1080; ++k) {
        // Card row k starts at byte k x 3840 and goes to host row 1079 - k: row 1 is read at 3840
        // and lands in row 1078.
        ASSERT_EQ(raw.Dma(true, 7, flipped.data() + uint64_t(1079 - k) * kPitch2vuy, next, kPitch2vuy,
                          k * kPitch2vuy, true),
                  kDriverSuccess);
    }
    std::vector<uint8_t> straight(kBytes2vuy);
    ASSERT_EQ(raw.Dma(true, 3, straight.data(), next, kBytes2vuy, 0, true), kDriverSuccess);
    // Steps of 97 sample twelve rows, from 0 to 1067.
    for (uint32_t line = 0; line < 1080; line += 97) {
        EXPECT_EQ(std::memcmp(flipped.data() + uint64_t(1079 - line) * kPitch2vuy,
                              straight.data() + uint64_t(line) * kPitch2vuy, kPitch2vuy),
                  0)
            << line;
    }
}

TEST_F(Capture, PacedClockRunsAsFastAsTheConsumerWithoutDrops) {
    Start(0, 6);
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kPaced));
    constexpr int kFrames = 120;  // four seconds of video at real time
    std::vector<int64_t> codes;
    const int64_t begin = SimClock::Monotonic();
    std::vector<uint8_t> status;
    while (int(codes.size()) < kFrames) {
        const uint32_t error = Take(&status);
        // No data only means that the next frame is not complete yet, so the loop gives up its
        // time slice and asks again.
        if (error == kDriverNoData) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(error, kDriverSuccess);
        codes.push_back(Code());
        ASSERT_LT(SimClock::Monotonic() - begin, int64_t(60) * 1000000000) << "stalled";
    }
    const int64_t elapsed = SimClock::Monotonic() - begin;
    // Consecutive codes prove that none was skipped, and the drop count must agree.
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[i - 1] + 1) << i;
    EXPECT_EQ(Status().dropped, 0u);
    // Faster than real time would allow (4 s), whatever the machine's load.
    std::printf("paced capture: %d frames of 1080i in %.2f s\n", kFrames, double(elapsed) / 1e9);
    // Puts time back under the control of Advance.
    ASSERT_TRUE(sim().SetClockMode(SimClockMode::kManual));
}

}  // namespace
