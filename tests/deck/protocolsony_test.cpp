// The direct 9-pin node on the simulated VTR: the deck's command log and
// record log judge the bytes it puts on the wire.
#include "deck/protocol/protocolsony.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/timecode.h"
#include "tests/deck/support/protocolrig.h"

#include <set>

namespace {

// Drives a StreamsProtocolSony node over the serial line of a simulated deck, and judges it by the
// packets the deck logged, the state it reached and the frames it recorded. The fixture connects
// the node to the rig's serial node and hands it to the rig through Target(). Tests usually clear
// the deck's logs, issue one command, then compare what arrived byte for byte; a few call Transact
// directly to test packet framing and replies. Deck state carries over between the steps of a
// test, so their order matters.
class SonyNode : public ProtocolRig {
protected:
    // readMs is set before the base SetUp so that it is in place while the base builds the rig.
    // The node comes after, since it needs the serial node that exists only then.
    void SetUp() override {
        readMs = 20;
        ProtocolRig::SetUp();
        sony = new StreamsProtocolSony;
        direct.reset(sony);
        sony->SetConnection(serial.get(), StreamsProtocol::Connection::Serial);
    }
    StreamsLib* Target() override { return sony; }
    // The answer comes back in the same record that carried the request. A failed read marks the
    // test but does not end it, so the caller still gets whatever Argument holds.
    int64_t ReadPosition(QOVTimeBase timeBase) {
        StreamsDataControl control(StreamsDataControl::Command, kCommandQueryPosition);
        control.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        EXPECT_EQ(sony->Read(&control), STREAMS_OK);
        return control.GetType64(StreamsDataControl::Argument);
    }
    struct Sensed {
        int result;
        std::vector<std::string> texts;
        int64_t transport, status;
    };
    // Empty texts are dropped, so an index into texts need not be the node's own text number. The
    // result is handed on unchecked for the caller to judge.
    Sensed QueryStatus() {
        StreamsDataProtocolStatus status;
        Sensed s;
        s.result = sony->Query(&status);
        const int64_t count = status.GetType64(StreamsDataProtocolStatus::StatusTextCount);
        for (int n = 0; n < count; ++n) {
            StreamsPath text;
            status.QueryTypePathN(StreamsDataProtocolStatus::StatusTexts, text, n);
            char narrow[64] = {};
            text.Get(narrow, sizeof narrow);
            if (narrow[0]) s.texts.push_back(narrow);
        }
        s.transport = status.GetType64(StreamsDataProtocolStatus::QueryResult);
        s.status = status.GetType64(StreamsDataProtocolStatus::DeviceStatus);
        return s;
    }
    // The drop flag changes the number: at 30 counted frames a second, 00:58:10:00 is 104700
    // without drop-frame and 104594 with it, as 53 of the 58 minutes skip two labels.
    static uint32_t Count(uint32_t h, uint32_t m, uint32_t s, uint32_t f, const QOVTimeBase& tb, bool drop) {
        QOVTimeCode tc;
        tc.SetHmsf(int(h), int(m), int(s), int(f), tb, drop);
        return tc.GetCount();
    }

    // Borrowed pointer for calls on the concrete type; direct owns the node.
    StreamsProtocolSony* sony = nullptr;
    std::unique_ptr<StreamsLib> direct;
};

TEST_F(SonyNode, ShuttleSendsTheProtocolsSpeedCode) {
    // The speed byte is logarithmic, 32 steps to a factor of ten around 0x40 for play speed. 400
    // percent gives 64 + 32 * log10(4) = 83.3, sent as 0x53; 50 percent gives 54.4, sent as 0x36,
    // with the sign choosing 0x13 or 0x23. Zero has no logarithm and goes out as code 0, which
    // leaves the deck still.
    const struct {
        int64_t percent;
        Bytes packet;
    } cases[] = {
        {100, {0x21, 0x13, 0x40}},
        {-50, {0x21, 0x23, 0x36}},
        {400, {0x21, 0x13, 0x53}},
        {0, {0x21, 0x23, 0x00}},
    };
    for (const auto& c : cases) {
        deck.ClearLogs();
        EXPECT_EQ(Write(kCommandShuttle, 0, c.percent), STREAMS_OK) << c.percent;
        const auto sent = Received();
        ASSERT_EQ(sent.size(), 1u) << c.percent;
        EXPECT_EQ(sent[0], c.packet) << c.percent;
        EXPECT_EQ(deck.State(), c.percent == 0 ? VtrState::kStill : VtrState::kShuttle) << c.percent;
    }
}

TEST_F(SonyNode, TransportCommandsAndTheirRefusals) {
    const struct {
        int64_t command;
        Bytes packet;
    } cases[] = {
        {kCommandPlay, {0x20, 0x01}}, {kCommandStop, {0x20, 0x00}}, {kCommandFastForward, {0x20, 0x10}},
        {kCommandRewind, {0x20, 0x20}}, {kCommandEject, {0x20, 0x0F}},
    };
    for (const auto& c : cases) {
        deck.ClearLogs();
        EXPECT_EQ(Write(c.command), STREAMS_OK) << c.command;
        // A loaded machine may see the answer late and the node send again:
        // the same packet, nothing else.
        const std::vector<Bytes> received = Received();
        EXPECT_FALSE(received.empty()) << c.command;
        for (const Bytes& b : received) {
            EXPECT_EQ(b, c.packet) << c.command;
        }
    }
    EXPECT_EQ(Write(kCommandPlayFrom), STREAMS_NOT_SUPPORTED);
    // A record that is not a control is turned down with the same result as an unsupported
    // command.
    StreamsDataEdit notControl;
    EXPECT_EQ(sony->Write(&notControl), STREAMS_NOT_SUPPORTED);
}

TEST_F(SonyNode, StatusTextsFollowTheDecksState) {
    // The rows run in order on one deck, each starting from the state the last one left. "local"
    // still expects "Play" from the row before, "cued" must first return the deck to remote, and
    // "no tape" waits for the eject begun above it.
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> texts;
        int64_t transport, status;
    } cases[] = {
        {"stopped", [&] { Write(kCommandStop); }, {"Remote", "Stop"}, 2, 0},
        {"playing", [&] { Write(kCommandPlay); }, {"Remote", "Play"}, 3, 0},
        {"local", [&] { deck.SetLocal(true); }, {"Local", "Play"}, 3, 0},
        {"cued", [&] { deck.SetLocal(false), Write(kCommandGoTo, 900), WaitState(VtrState::kStill, 5000); },
         {"Remote", "Still", "Cue Up Complete"}, 0, 0},
        {"ejecting", [&] { deck.Eject(); }, {"Remote", "Eject"}, 2, 2},
        {"no tape", [&] { WaitState(VtrState::kNoTape, 5000); }, {"Cassette Out"}, 1, 2},
    };
    for (const auto& c : cases) {
        c.make();
        const Sensed s = QueryStatus();
        EXPECT_EQ(s.result, STREAMS_OK) << c.name;
        // Only the leading texts are compared, so the node may report more after them. The min
        // keeps the range valid when it reports fewer, and the shorter list then fails the
        // comparison.
        std::vector<std::string> lead(s.texts.begin(), s.texts.begin() + std::min(s.texts.size(), c.texts.size()));
        EXPECT_EQ(lead, c.texts) << c.name;
        EXPECT_EQ(s.transport, c.transport) << c.name;
        EXPECT_EQ(s.status, c.status) << c.name;
    }
}

TEST_F(SonyNode, StatusReadNamesTheDecksCondition) {
    StreamsDataControl control(StreamsDataControl::Command, kCommandQueryStatus);
    EXPECT_EQ(sony->Read(&control), STREAMS_OK);
    EXPECT_EQ(control.GetType64(StreamsDataControl::DeviceStatus), kDeviceStatusOk);
    deck.SetLocal(true);
    EXPECT_EQ(sony->Read(&control), STREAMS_OK);
    EXPECT_EQ(control.GetType64(StreamsDataControl::DeviceStatus), kDeviceStatusLocal);
    char text[64] = {};
    control.GetTypePath(StreamsDataControl::StatusText).Get(text, sizeof text);
    EXPECT_STREQ(text, "Device is local");
    // A deck that does not answer is a condition to report, not a failed read: the result stays
    // STREAMS_OK and the status turns to unknown.
    deck.SetSilent(true);
    EXPECT_EQ(sony->Read(&control), STREAMS_OK);
    EXPECT_EQ(control.GetType64(StreamsDataControl::DeviceStatus), kDeviceStatusUnknown);
    EXPECT_GT(control.GetType64(StreamsDataControl::Time), 0);
}

TEST_F(SonyNode, TransactFramesPacketsAndJudgesReplies) {
    // The low four bits of a packet's first byte hold its data count, so 15 is the most it can
    // carry. Sixteen must be refused before anything reaches the line.
    uint8_t sixteen[16] = {};
    deck.ClearLogs();
    EXPECT_EQ(sony->Transact(0x4, 0x14, sixteen, 16, nullptr, nullptr, nullptr, nullptr), StreamsProtocolSony::kTooManyBytes);
    EXPECT_TRUE(Received().empty());

    deck.CorruptNextChecksum();
    EXPECT_EQ(sony->Transact(0x2, 0x00, nullptr, 0, nullptr, nullptr, nullptr, nullptr), StreamsProtocolSony::kBadChecksum);

    // A refusal by the deck is still a well-formed reply, so Transact returns STREAMS_OK and
    // passes on the deck's error byte. Telling it from an acknowledgement is left to the caller,
    // by cmd2.
    deck.NakNext({0x20, 0x01}, 0x80);
    int group = 0, cmd2 = 0, count = 0;
    uint8_t data[15];
    EXPECT_EQ(sony->Transact(0x2, 0x01, nullptr, 0, &group, &cmd2, data, &count), STREAMS_OK);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(cmd2, 2);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(data[0], 0x80);

    sony->ClearConnection(StreamsProtocol::Connection::Serial);
    EXPECT_EQ(sony->Transact(0x2, 0x00, nullptr, 0, nullptr, nullptr, nullptr, nullptr), StreamsProtocolSony::kNoSerialNode);
}

// A reply that came after its exchange stopped waiting (a loaded machine)
// waits on the line; the next exchange must read its own reply, not that
// one, whether or not the port can say what waits.
TEST_F(SonyNode, TransactReadsItsOwnReplyPastALateOne) {
    for (const bool saysWhatWaits : {true, false}) {
        SCOPED_TRACE(saysWhatWaits ? "the port says what waits" : "the port cannot say");
        serial->answersWaiting = saysWhatWaits;
        // The stop goes straight to the line, past the node, so nobody reads its reply. The last
        // byte is the checksum, the sum of the bytes before it.
        const uint8_t stop[] = {0x20, 0x00, 0x20};
        line->Write(stop, sizeof stop);
        ASSERT_TRUE(WaitFor([&] { return line->Waiting() == 3; }, 2000)) << "the deck's acknowledgement";
        int group = 0, cmd2 = 0, count = 0;
        uint8_t data[15];
        ASSERT_EQ(sony->Transact(0x0, 0x11, nullptr, 0, &group, &cmd2, data, &count), STREAMS_OK);
        EXPECT_EQ(group, 1);
        EXPECT_EQ(cmd2, 1);
        // The stale acknowledgement is also group 1, cmd2 1, so those two checks cannot tell the
        // replies apart. Its three bytes are two of command and one of checksum, which makes its
        // data count 0.
        EXPECT_EQ(count, 2) << "the device type's two bytes, not the stop's bare acknowledgement";
        EXPECT_EQ(line->Waiting(), 0u);
    }
}

class SonyNode25 : public SonyNode {
protected:
    void Configure() override {
        tape.format = VtrFormat::k25;
        tape.start = VtrLabel{0, 58, 0, 0};
        deck.SetDeviceType(0x2125);
    }
};

TEST_F(SonyNode25, StepsPastTheLastFrameOfASecond) {
    const QOVTimeBase pal(25, 1);
    ASSERT_EQ(Write(kCommandGoTo, Count(0, 58, 10, 24, pal, false), 100, pal), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && uint64_t(deck.HeadFrame()) == IndexOfLabel(0, 58, 10, 24); }, 5000));
    EXPECT_EQ(ReadPosition(pal), Count(0, 58, 10, 24, pal, false));
    deck.ClearLogs();
    // Stepping is done as a cue to the next frame. Count 87274 (00:58:10:24) plus one is 87275,
    // which must carry into the seconds because 25 frames a second has no frame 25. The cue's data
    // bytes run frames, seconds, minutes, hours, in decimal digits.
    ASSERT_EQ(Write(kCommandStep, 1, 100, pal), STREAMS_OK);
    EXPECT_TRUE(Sent({0x24, 0x31, 0x00, 0x11, 0x58, 0x00})) << "the cue names 00:58:11:00";
    ASSERT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == IndexOfLabel(0, 58, 11, 0); }, 5000));
    EXPECT_EQ(ReadPosition(pal), Count(0, 58, 11, 0, pal, false));

    StreamsDataProtocolSetting match;
    match.SetType64(StreamsDataProtocolSetting::UseClipRate, 1);
    sony->Set(&match);
    EXPECT_EQ(sony->Query(&match), STREAMS_OK);
    EXPECT_TRUE(match.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase).IsCloseTo(25, 1));
}

TEST_F(SonyNode, EditWritesItsPointsOnTheTracksOfItsPreset) {
    const QOVTimeBase ntsc(30000, 1001);
    StreamsDataEdit edit;
    edit.SetType64(StreamsDataEdit::Count, 1);
    edit.SetType64(StreamsDataEdit::EditMode, 2);
    edit.SetType64(StreamsDataEdit::Flag4, 0);
    edit.SetType64(StreamsDataEdit::RateCode, ntsc.GetFrameRateCode());
    edit.SetType64(StreamsDataEdit::Frame15, Count(0, 58, 10, 0, ntsc, true));
    edit.SetType64(StreamsDataEdit::Frame16, Count(0, 58, 11, 0, ntsc, true));
    // The record and the deck number the tracks differently: audio 2 is 0x4 here but 0x2 in the
    // preset's second data byte and in the record log. Timecode is expected on the tape too,
    // although this mask does not name it.
    edit.SetType64(StreamsDataEdit::Frame18, 0x1 | 0x4);  // video, audio 2
    ASSERT_EQ(sony->Set(&edit), STREAMS_OK);
    ASSERT_EQ(Write(kCommandEditMode), STREAMS_OK);
    EXPECT_TRUE(Sent({0x42, 0x30, 0x54, 0x02}));
    EXPECT_TRUE(Sent({0x20, 0x42}));
    ExpectRecorded(IndexOfLabel(0, 58, 10, 0), IndexOfLabel(0, 58, 11, 0), kVtrVideo | kVtrTimecode | 0x2u, 15000);

    // End-of-edit only senses the deck; a local deck stops an edit before
    // anything is sent.
    deck.ClearLogs();
    edit.SetType64(StreamsDataEdit::EditMode, 1);
    sony->Set(&edit);
    EXPECT_EQ(Write(kCommandEditMode), STREAMS_OK);
    EXPECT_EQ(Received(), std::vector<Bytes>{Bytes({0x61, 0x20, 0x0F})});
    deck.SetLocal(true);
    deck.ClearLogs();
    // Only the mode changes, so the record still carries the points and tracks that worked above,
    // and the local deck is what makes the edit fail.
    edit.SetType64(StreamsDataEdit::EditMode, 2);
    sony->Set(&edit);
    EXPECT_EQ(Write(kCommandEditMode), kProtocolDeckRefused);
    EXPECT_EQ(Received().size(), 1u);
}

}  // namespace
