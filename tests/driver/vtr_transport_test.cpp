// The simulated deck on a card's port, on the manual clock: play, cues,
// speeds and winds against the modelled times, labels judged by libavutil,
// genlock to the card's frame boundaries, and input 1 showing the tape.
#include "tests/driver/support/signal.h"
#include "tests/driver/support/vtrcard.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace {

constexpr double kRate = 30000.0 / 1001.0;

std::string LabelText(const VtrBytes& reply) {
    // 74 04 ff ss mm hh cs
    if (reply.size() != 7) return "(reply of " + std::to_string(reply.size()) + " bytes)";
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x%c%02x", reply[5] & 0x3F, reply[4] & 0x7F, reply[3] & 0x7F,
                  (reply[2] & 0x40) ? ';' : ':', reply[2] & 0x3F);
    return text;
}

// T(N) of the speed table, written out from its definition.
double SpeedUnits(int n) { return std::floor(65520.0 * std::pow(10.0, n / 32.0 - 2.0)); }
double Speed(int n, int f) {
    return (SpeedUnits(n) + f * (SpeedUnits(n + 1) - SpeedUnits(n)) / 256.0) / 65520.0;
}

class VtrTransport : public VtrCardTest {
protected:
    // Records 20 frames: each is written at one of the card's frame
    // boundaries, the next one each time.
    void ExpectRecordOnCardBoundaries() {
        Frames(3);
        ASSERT_EQ(Ask({0x20, 0x02}), kVtrAck);
        Frames(20);
        ASSERT_EQ(Ask({0x20, 0x00}), kVtrAck);
        Frames(5);
        std::vector<int64_t> times;
        for (const SimInterrupt& irq : boundaries.Seen()) {
            if (irq.frameBoundary) times.push_back(irq.time);
        }
        const std::vector<VtrRecordEntry> log = deck.RecordLog();
        ASSERT_EQ(log.size(), 20u) << "one frame written at each boundary until STOP";
        const auto first = std::find(times.begin(), times.end(), log[0].time);
        ASSERT_NE(first, times.end()) << "written at a frame boundary";
        for (size_t i = 0; i < log.size(); ++i) {
            ASSERT_LT(size_t(first - times.begin()) + i, times.size());
            EXPECT_EQ(log[i].time, first[i]) << "the next boundary, exactly";
            EXPECT_EQ(deck.EdgeTime(log[i].edge), log[i].time);
            EXPECT_EQ(log[i].edge, log[0].edge + int64_t(i));
        }
    }
};

TEST_F(VtrTransport, PlayTenSecondsFromACueAcrossADroppedMinute) {
    const VtrLabel from{0, 58, 55, 0};
    ASSERT_EQ(Ask(VtrWithLabel(0x24, 0x31, from)), kVtrAck);
    Step(3000 * kVtrMs);
    ASSERT_EQ(deck.State(), VtrState::kStill);
    ASSERT_EQ(deck.HeadFrame(), int64_t(IndexOf(from)));
    ASSERT_EQ(Ask({0x61, 0x20, 0x21}), WithChecksum({0x71, 0x20, 0x03})) << "still, cue up complete";

    AVTimecode tc;
    ASSERT_EQ(av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr), 0);
    ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);
    const int64_t start = deck.HeadFrame();
    const int64_t began = sim().Now();
    // Frame by frame, the label the deck reads out is the next one
    // libavutil counts.
    int previous = -1;
    bool crossed = false;
    std::string last;
    while (sim().Now() - began < 10000 * kVtrMs - 40 * kVtrMs) {
        Frames(1);
        const std::string text = LabelText(Ask({0x61, 0x0C, 0x01}));
        AVTimecode parsed;
        ASSERT_EQ(av_timecode_init_from_string(&parsed, AVRational{30000, 1001}, text.c_str(), nullptr), 0) << text;
        char expected[AV_TIMECODE_STR_SIZE];
        av_timecode_make_string(&tc, expected, parsed.start);
        ASSERT_EQ(text, expected);
        if (previous >= 0) {
            ASSERT_EQ(parsed.start, previous + 1) << text;
        }
        previous = parsed.start;
        if (last == "00:58:59;29" && text == "00:59:00;02") crossed = true;
        last = text;
    }
    Step(began + 10000 * kVtrMs - sim().Now());
    const int64_t advanced = deck.HeadFrame() - start;
    EXPECT_TRUE(advanced == 299 || advanced == 300) << advanced;
    EXPECT_TRUE(crossed);
    EXPECT_EQ(Ask({0x61, 0x20, 0x21}), WithChecksum({0x71, 0x20, 0x80})) << "servo locked";
}

TEST_F(VtrTransport, CuesParkExactlyAfterTheModelledTime) {
    deck.SetReplyLatency(0);
    std::mt19937 random(20261215);
    const int64_t last = int64_t(deck.TapeFrames()) - 1;
    const uint32_t base = deck.Frame(0).label;
    struct Target {
        const char* what;
        VtrLabel label;
        int64_t index;  // where it parks; -1: the label's own frame
    };
    std::vector<Target> targets = {
        {"across a dropped minute", {0, 59, 0, 2}, -1},
        {"back across it", {0, 58, 59, 29}, -1},
        {"before the tape", {0, 57, 0, 2}, 0},
        {"after the tape", {1, 59, 0, 2}, last},
        {"the last frame", VtrLabelOfCount(base + uint32_t(last), VtrFormat::k2997Drop), last},
    };
    for (int i = 0; i < 6; ++i) {
        const uint32_t count = base + random() % uint32_t(last);
        targets.push_back({"random", VtrLabelOfCount(count, VtrFormat::k2997Drop), -1});
    }
    for (const Target& t : targets) {
        SCOPED_TRACE(t.what);
        const int64_t target = t.index >= 0 ? t.index : int64_t(IndexOf(t.label));
        const double from = deck.Position();
        ReadAll();
        Write(WithChecksum(VtrWithLabel(0x24, 0x31, t.label)));
        const int64_t sent = sim().Now();
        const double distance = std::fabs(double(target) - from);
        if (distance < 1.0) {
            EXPECT_EQ(deck.State(), VtrState::kStill);
            continue;
        }
        const int64_t takes = 300 * kVtrMs + int64_t(std::llround(distance / (50.0 * kRate) * 1e9));
        Step(takes - kVtrMs);
        EXPECT_EQ(deck.State(), VtrState::kCueing);
        const bool forward = target > from;
        EXPECT_EQ(Ask({0x61, 0x20, 0x21}, 0), WithChecksum({0x71, 0x20, uint8_t(forward ? 0x20 : 0x24)}))
            << "shuttle, and the direction";
        Step(sent + takes - sim().Now());
        EXPECT_EQ(deck.State(), VtrState::kStill);
        EXPECT_EQ(deck.HeadFrame(), target);
        EXPECT_EQ(deck.Position(), double(target));
        EXPECT_EQ(Ask({0x61, 0x20, 0x21}), WithChecksum({0x71, 0x20, 0x03}));
        const bool atEnd = target == last;
        EXPECT_EQ(Ask({0x61, 0x20, 0x81}), WithChecksum({0x71, 0x20, uint8_t(atEnd ? 0x10 : 0x00)}))
            << "end of tape at the far end only";
    }
}

TEST_F(VtrTransport, SpeedsAndWindsIntegrateTheirSpeed) {
    deck.SetReplyLatency(0);
    ASSERT_EQ(Ask(VtrWithLabel(0x24, 0x31, VtrLabel{0, 59, 30, 0})), kVtrAck);
    Step(3000 * kVtrMs);
    struct Case {
        const char* what;
        VtrBytes command;
        double speed;  // signed multiple of normal
        uint8_t n, f;  // what the speed sense answers
        uint8_t status2;
    };
    const Case cases[] = {
        {"var", {0x22, 0x12, 54, 0}, Speed(54, 0), 54, 0, 0x88},
        {"var, fine step", {0x22, 0x12, 70, 100}, Speed(70, 100), 70, 100, 0x88},
        {"jog back", {0x21, 0x21, 40}, -Speed(40, 0), 40, 0, 0x94},
        {"shuttle", {0x22, 0x13, 100, 200}, Speed(100, 200), 100, 200, 0xA0},
        {"shuttle back", {0x21, 0x23, 90}, -Speed(90, 0), 90, 0, 0xA4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double from = deck.Position();
        ASSERT_EQ(Ask(c.command, 0), kVtrAck);
        EXPECT_EQ(Ask({0x60, 0x2E}, 0), WithChecksum({0x72, 0x2E, c.n, c.f}));
        EXPECT_EQ(Ask({0x61, 0x20, 0x21}, 0), WithChecksum({0x71, 0x20, c.status2}));
        Step(2000 * kVtrMs);
        EXPECT_NEAR(deck.Position() - from, c.speed * kRate * 2.0, 1e-6);
    }
    // Winds at 50x.
    ASSERT_EQ(Ask({0x20, 0x20}, 0), kVtrAck);
    double from = deck.Position();
    Step(1000 * kVtrMs);
    EXPECT_NEAR(from - deck.Position(), 50.0 * kRate, 1e-6);
    ASSERT_EQ(Ask({0x20, 0x10}, 0), kVtrAck);
    from = deck.Position();
    Step(1000 * kVtrMs);
    EXPECT_NEAR(deck.Position() - from, 50.0 * kRate, 1e-6);
    // Into the end: stopped there, END OF TAPE.
    Step(200000 * kVtrMs);
    EXPECT_EQ(deck.State(), VtrState::kStopped);
    EXPECT_EQ(deck.HeadFrame(), int64_t(deck.TapeFrames()) - 1);
    EXPECT_EQ(Ask({0x61, 0x20, 0x81}), WithChecksum({0x71, 0x20, 0x10}));
    // Shuttle is capped at 50x; jog at 0 holds the frame.
    ASSERT_EQ(Ask({0x21, 0x23, 200}, 0), kVtrAck);
    from = deck.Position();
    Step(100 * kVtrMs);
    EXPECT_NEAR(from - deck.Position(), 50.0 * kRate * 0.1, 1e-6);
    ASSERT_EQ(Ask({0x21, 0x11, 0x00}), kVtrAck);
    EXPECT_EQ(deck.State(), VtrState::kStill);
}

TEST_F(VtrTransport, GenlockedEdgesAreTheCardsFrameBoundaries) { ExpectRecordOnCardBoundaries(); }

// A deck plugged in while the card ran at another rate locks to the card
// once the card runs at the deck's.
TEST_F(VtrTransport, LocksOnceTheCardRunsAtTheDecksRate) {
    deck.DetachFromCard();
    SetUpChannel(raw, 1, 1, 1, true);  // 25 frames a second
    Frames(3);
    ASSERT_TRUE(deck.AttachToCard(card));
    SetUpChannel(raw, 2, 1, 1, true);  // the deck's 29.97
    ExpectRecordOnCardBoundaries();
}

// The port's thread of a loaded machine comes to a request frames after it
// arrived: the deck answers where its head was at the arrival, not where
// the card's edges have moved it since.
TEST_F(VtrTransport, ARequestReachedLateIsAnsweredAsOfItsArrival) {
    class Link : public SimSerialLink {
    public:
        void Send(const uint8_t* bytes, size_t count, int64_t) override { sent.insert(sent.end(), bytes, bytes + count); }
        void WakeAt(int64_t) override {}
        int64_t Now() const override { return 0; }
        int64_t ByteTime() const override { return kSimSerialByteNanoseconds; }
        VtrBytes sent;
    };
    deck.SetReplyLatency(0);
    ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);
    Frames(5);
    Step(10 * kVtrMs);
    const int64_t arrived = sim().Now();
    const int64_t head = deck.HeadFrame();
    Frames(3);
    ASSERT_EQ(deck.HeadFrame(), head + 3);
    Link link;
    const VtrBytes request = WithChecksum({0x61, 0x0C, 0x01});
    for (size_t i = 0; i < request.size(); ++i) {
        deck.OnByte(request[i], arrived + int64_t(i) * kSimSerialByteNanoseconds, link);
    }
    const VtrLabel label = deck.LabelOf(uint64_t(head));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%02u:%02u:%02u;%02u", label.hours, label.minutes, label.seconds,
                  label.frames);
    EXPECT_EQ(LabelText(link.sent), expected);
}

// The card's frame start reaches the deck late, after somebody looked at
// the deck frames later: the input still shows the frame the tape held at
// that start, not the one the look moved it to (a capture would hold one
// frame in place of another, uncounted).
TEST_F(VtrTransport, AFrameStartReachedLateShowsTheFrameOfItsTime) {
    ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);
    Frames(5);
    const int64_t head = deck.HeadFrame();
    int64_t edge = 0;
    for (const SimInterrupt& irq : boundaries.Seen()) {
        if (irq.frameBoundary) edge = irq.time;
    }
    // The deck's number of that edge.
    const int64_t period = int64_t(1e9 / kRate);
    int64_t k0 = (edge - deck.EdgeTime(0)) / period;
    while (deck.EdgeTime(k0) < edge) ++k0;
    while (deck.EdgeTime(k0) > edge) --k0;
    ASSERT_EQ(deck.EdgeTime(k0), edge);
    ASSERT_EQ(deck.HeadFrameAt(deck.EdgeTime(k0 + 2) + period / 2), head + 2) << "the look moves the tape on";
    for (int64_t k = 1; k <= 2; ++k) {
        SimInputFrame frame;
        ASSERT_TRUE(deck.OnFrameStart(deck.EdgeTime(k0 + k), &frame));
        EXPECT_EQ(frame.frameNumber, deck.Frame(uint64_t(head + k)).content) << "edge +" << k;
        EXPECT_EQ(frame.timecodeCount, deck.Frame(uint64_t(head + k)).label) << "edge +" << k;
    }
}

TEST_F(VtrTransport, InputOneShowsTheTapeWhileItPlays) {
    ASSERT_EQ(Ask(VtrWithLabel(0x24, 0x31, VtrLabel{0, 58, 59, 20})), kVtrAck);
    Step(3000 * kVtrMs);
    const int64_t head = deck.HeadFrame();

    constexpr uint32_t kCapture = 2;  // capture channel 2 takes input 1
    const uint32_t pitch = 1920 * 2;
    std::vector<uint8_t> video(pitch * 1080);
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, true), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);

    AVTimecode tc, tapeStart;
    ASSERT_EQ(av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr), 0);
    ASSERT_EQ(av_timecode_init_from_string(&tapeStart, AVRational{30000, 1001}, "00:58:00;02", nullptr), 0);
    Frames(1);
    int64_t previous = -1;
    bool crossed = false;
    for (int i = 0; i < 40; ++i) {
        Frames(1);
        TestTransfer t;
        t.channel = kCapture;
        t.video = video.data();
        t.videoBytes = uint32_t(video.size());
        std::vector<uint8_t> status;
        ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess) << i;
        const int64_t code = ReadFrameCode(video.data(), 1, 1920, pitch);
        if (previous < 0) {
            EXPECT_GE(code, head) << "the tape from the head's frame on";
            EXPECT_LE(code, head + 2);
        } else {
            ASSERT_EQ(code, previous + 1) << "consecutive tape frames";
        }
        previous = code;
        const uint32_t words[3] = {Get32(status, 100), Get32(status, 104), Get32(status, 108)};
        char expected[AV_TIMECODE_STR_SIZE];
        av_timecode_make_string(&tc, expected, int(tapeStart.start + code));
        const std::string text = Rp188Text(words, false, false);
        ASSERT_EQ(text, expected) << i;
        if (std::string(expected) == "00:59:00;02") crossed = true;
    }
    EXPECT_TRUE(crossed);

    // Without a tape the input carries no signal: no frame starts.
    deck.Eject();
    Frames(40);
    std::vector<uint8_t> s;
    ASSERT_EQ(raw.RingStatus(kCapture, &s), kDriverSuccess);
    EXPECT_EQ(ParseRingStatus(s).signal, 0);
}

}  // namespace
