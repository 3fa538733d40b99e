// The 9-pin deck channel against the simulated VTR over the in-process
// line, at real time: the link and identification, the status decode, the
// transport and cues, edits judged by the deck's record log, and the value
// answers.
#include "deck/bklog.h"
#include "deck/bqwtimecode.h"
#include "deck/ext422.h"
#include "deck/extinterface.h"
#include "deck/tixmlconfig.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/deck/support/vtr422edit.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace {

std::string Select(const std::string& folder, const std::string& xpath) {
    TiXmlConfig::Flush(kConfigProcessStore);
    return RunCommand({"xmlstarlet", "sel", "-T", "-t", "-v", xpath, folder + "config.xml"}).out;
}

// ---- Link and identification ------------------------------------------------------

class Vtr422Down : public Vtr422 {
protected:
    Vtr422Down() { bringUp = false; }
};

TEST_F(Vtr422Down, LinkComesUpWithTheReinitialisationInOrder) {
    EXPECT_EQ(channel->CheckLink(true), -1);
    BQWCommand copy;
    BQWInitCommand(&copy);
    EXPECT_EQ(channel->CopyStatus(&copy), -1);
    EXPECT_EQ(copy.Operation, 17);
    const auto start = Clock::now();
    ASSERT_TRUE(BringUp());
    std::printf("link up after %.0f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The probe, the timer mode, then the identification and the status
    // over the link just up (the type, its time and the status bytes), the
    // assemble preset that shows the deck's audio channels, the status
    // again, and the deck's own preset given back.
    const std::vector<Bytes> expected = {{0x00, 0x11},       {0x41, 0x36, 0x00}, {0x00, 0x11},
                                         {0x61, 0x0C, 0x21}, {0x61, 0x20, 0x09}, {0x41, 0x30, 0x20},
                                         {0x61, 0x20, 0x09}, {0x42, 0x30, 0x00, 0x00}};
    const auto got = Received();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<Bytes>(got.begin(), got.begin() + expected.size()), expected);
    // The default tape is drop frame: the type follows the time's flag.
    EXPECT_EQ(channel->TimecodeType, 4);
    EXPECT_EQ(channel->DeckFrameUs, 33367u);
    EXPECT_EQ(channel->AudioChannels, 15);
}

// The identification and the status the link-up reads come from the
// deck's own answers on the first pass, not one poll later.
TEST_F(Vtr422Down, FirstLinkUpTakesTypeAndAudioChannelsFromTheDeck) {
    deck.SetDeviceType(0x2125);
    tape.format = VtrFormat::k25;
    deck.InsertTape(tape);
    // A two-channel deck, which shows its channels beside an assemble preset.
    VtrOptions options = deck.Options();
    options.audioChannels = 2;
    deck.SetOptions(options);
    ASSERT_TRUE(BringUp());
    EXPECT_EQ(channel->DeviceType.load(), 0x2125);
    EXPECT_EQ(channel->TimecodeType, 8);
    EXPECT_EQ(channel->DeckFrameUs, 40000u);
    EXPECT_EQ(channel->AudioChannels, 3) << "channels 1 and 2";
    EXPECT_EQ(channel->StatusByte(5), 0x23);
}

struct Identity {
    uint16_t word;
    int32_t type;
    const char* model;
    Bytes firstPreset;  // empty: the one-byte form alone is left
};

TEST_F(Vtr422Down, IdentificationByDeviceType) {
    const Identity cases[] = {
        {0x2025, 4, "Sony NTSC BVW (2025)", {0x42, 0x30, 0x53, 0x03}},
        {0x2125, 8, "Sony PAL BVW (2125)", {0x42, 0x30, 0x53, 0x03}},
        {0x2225, 1, "Sony NTSC BVW (2225)", {0x42, 0x30, 0x53, 0x03}},
        {0x20A0, 4, "Sony NTSC BVW (20A0)", {0x43, 0x30, 0x53, 0x03, 0x00}},
        {0x0010, 4, "Sony NTSC BVH-2000", {0x42, 0x30, 0x53, 0x03}},
        {0x0110, 8, "Sony PAL BVH-2000", {0x42, 0x30, 0x53, 0x03}},
        {0x0020, 4, "Sony NTSC  (0020)", {0x42, 0x30, 0x53, 0x03}},
        {0x1034, 4, "Sony NTSC BVU (1034)", {}},
        {0x8010, 4, "Sony NTSC EVO (8010)", {0x42, 0x30, 0x53, 0x03}},
        {0xA011, 8, "Panasonic (A011)", {}},
        {0xAA10, 1, "ASC DDR (AA10)", {}},
        {0xB04B, 4, "Sony NTSC DBeta (B04B)", {0x42, 0x30, 0x53, 0x03}},
        {0x5025, 4, "Sony (5025)", {}},
        {0xF010, 4, "JVC (F010)", {}},
    };
    for (const Identity& c : cases) {
        SCOPED_TRACE(c.model);
        deck.SetDeviceType(c.word);
        // Each word is a new deck: the type is found afresh.
        SetTimecodeType(2);
        if (!channel->LinkUp.load()) {
            ASSERT_TRUE(BringUp());
        } else {
            Op(kBQWRefreshDevice);
        }
        EXPECT_EQ(channel->DeviceType.load(), c.word);
        EXPECT_EQ(channel->TimecodeType, c.type);
        BQWCommand model = Value(kBQWGetValue, 60003);
        EXPECT_STREQ(model.text, c.model);
        EXPECT_EQ(Select(folder, "/BrennockConfig/BQW/External0/LastID/@Value"), std::to_string(c.word));
        deck.ClearLogs();
        channel->SetEditPreset(1, 3, 0);
        std::vector<Bytes> presets;
        for (const Bytes& p : Received()) {
            if (p[1] == 0x30 && (p[0] & 0xF0) == 0x40) {
                presets.push_back(p);
            }
        }
        if (c.firstPreset.empty()) {
            EXPECT_TRUE(presets.empty());
            uint8_t packet[4];
            channel->EditPresetPacket(packet);
            EXPECT_EQ(Bytes(packet, packet + 3), (Bytes{0x41, 0x30, 0x53}));
        } else {
            ASSERT_FALSE(presets.empty());
            EXPECT_EQ(presets.front(), c.firstPreset);
        }
    }
}

TEST_F(Vtr422Down, RefusedDeviceTypeFallsBackByForcedType) {
    ASSERT_TRUE(BringUp());
    const struct {
        int32_t forced;
        int32_t type;
        const char* text;
    } cases[] = {{0, 2, "VTR type response illegal.  Assuming NTSC NDF timecode"},
                 {6, 2, "VTR type response illegal.  Using Auto NTSC"},
                 {8, 8, "VTR type response illegal.  Using Forced Type"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        channel->ForceTCType = c.forced;
        channel->ManualTimecodeType = 1;  // the time's drop-frame flag does not overrule
        deck.NakNext(VtrMatch{0x00, 0x11}, 0x01, 2);
        Op(kBQWRefreshDevice);
        EXPECT_EQ(channel->TimecodeType, c.type);
        const auto texts = LogTexts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const std::string& t) { return t.find(c.text) != std::string::npos; }));
    }
}

TEST_F(Vtr422Down, SilentDeckNeverBringsTheLinkUp) {
    deck.SetSilent(true);
    EXPECT_FALSE(BringUp());
    EXPECT_EQ(Op(kBQWPlay), -1);
}

// The deck core's table makes the 9-pin channel once it is registered; the
// host's operation 24 brings its link up through the plain interface.
TEST(Vtr422Table, RegisteredChannelServesTheTable) {
    FreshDeckStart();
    ExtResetForTests();
    MapComPorts(0, "");
    int32_t ltc = 1;
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\External0", "LastTCSource", &ltc, 1);
    VtrDeck deck;
    deck.InsertTape(VtrTapeConfig());
    VtrLine line(deck);
    LineHost host(line);
    Ext422Register();
    ASSERT_EQ(ExtInit(), 0);
    ASSERT_EQ(ExtCreate(&host, LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read, LineHost::Write), 0);
    CExt422* channel = dynamic_cast<CExt422*>(ExtChannel(0));
    ASSERT_NE(channel, nullptr);
    BQWCommand r;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (!channel->LinkUp.load() && Clock::now() < end) {
        BQWInitCommand(&r);
        r.Operation = kBQWRefreshDevice;
        ExtCommand(0, &r);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(channel->LinkUp.load(), 1);
    BQWInitCommand(&r);
    r.Operation = kBQWGetValue;
    r.ValueCommand = 60002;
    EXPECT_EQ(ExtCommand(0, &r), 0u);
    EXPECT_STREQ(r.text, "Ext Sony VTR 422");
    EXPECT_EQ(ExtClose(0), 0u);
    ExtResetForTests();
}

// Each channel's link probe is its own: the first step sends the device
// type request on the channel's line, the second reads the answer there.
// A deck opened again in the same run, or a second deck beside the first,
// comes up at its second step whatever the other channel's probe left or
// does meanwhile.
class Ext422Probe : public ::testing::Test {
protected:
    struct Deck {
        VtrDeck deck;
        std::unique_ptr<VtrLine> line;
        std::unique_ptr<LineHost> host;
        std::unique_ptr<CExt422> channel;
        bool silent = false;
    };

    void SetUp() override {
        FreshDeckStart();
        MapComPorts(0, "");
    }
    // A channel of its own on a line of its own; a silent deck answers nothing.
    void Open(Deck& d, int index, bool silent) {
        d.deck.InsertTape(VtrTapeConfig());
        d.silent = silent;
        d.deck.SetSilent(silent);
        d.line = std::make_unique<VtrLine>(d.deck);
        d.host = std::make_unique<LineHost>(*d.line, 50);
        d.channel = std::make_unique<CExt422>(index == 0 ? "BQW\\External0" : "BQW\\External1");
        d.channel->SetHostCallbacks(d.host.get(), LineHost::Open, LineHost::Close, LineHost::Flush, LineHost::Read,
                                    CountedWrite);
        d.channel->ComPort = 0;
        ASSERT_EQ(d.channel->Open(index), 0);
    }
    // One probe step, as the status poll's device refresh takes it. A step
    // that sent the request to a deck that answers returns once the answer
    // is on the line, so that the next step finds it there.
    static void Step(Deck& d) {
        const int writes = d.host->writes;
        d.channel->CheckLink(false);
        if (d.silent || d.channel->LinkUp.load() || d.host->writes == writes) return;
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (d.line->Waiting() < 5 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static int CountedWrite(void* context, const void* buffer, uint32_t count, uint32_t* done) {
        ++static_cast<LineHost*>(context)->writes;
        return LineHost::Write(context, buffer, count, done);
    }
};

TEST_F(Ext422Probe, ADeckOpenedAgainComesUpAtItsSecondStep) {
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        Deck d;
        Open(d, 0, false);
        Step(d);
        Step(d);
        EXPECT_EQ(d.channel->LinkUp.load(), 1);
    }
}

TEST_F(Ext422Probe, TwoDecksProbedInTurnEachKeepItsOwnProbe) {
    Deck answering, silent;
    Open(answering, 0, false);
    Open(silent, 1, true);
    for (int step = 1; step <= 2; ++step) {
        Step(answering);
        Step(silent);
    }
    EXPECT_EQ(answering.channel->LinkUp.load(), 1);
    EXPECT_EQ(silent.channel->LinkUp.load(), 0);
}

// ---- Status decode ------------------------------------------------------------------------

struct StatusCase {
    const char* what;
    Bytes bytes;  // status bytes 0 to 8
    int32_t state;
    int32_t speed;
    Bytes speedReply;  // scripted answer to 60 2E, empty for none
};

TEST_F(Vtr422, StatusBytesDecodeToStateAndSpeed) {
    const StatusCase cases[] = {
        {"stopped", {0, 0x20, 0, 0, 0, 0, 0, 0, 0}, 0, 0, {}},
        {"ejecting", {0, 0x10, 0, 0, 0, 0, 0, 0, 0}, 5, 0, {}},
        {"still", {0, 0, 0x03, 0, 0, 0, 0, 0, 0}, 1, 0, {}},
        {"play", {0, 0x01, 0, 0, 0, 0, 0, 0, 0}, 2, 65520, {}},
        {"play locked", {0, 0x01, 0x80, 0, 0, 0, 0, 0, 0}, 2, 65520, {}},
        {"play with record bit", {0, 0x02, 0, 0, 0x04, 0, 0, 0, 0}, 2, 65520, {}},
        {"recording", {0, 0x02, 0, 0, 0x04, 0, 0, 0x01, 0}, 3, 65520, {}},
        {"crash record", {0, 0x03, 0x80, 0, 0, 0, 0, 0x01, 0}, 3, 65520, {}},
        {"edit writing", {0, 0x03, 0x80, 0, 0x14, 0, 0, 0x01, 0}, 3, 65520, {}},
        {"edit preroll", {0, 0x01, 0x80, 0, 0x05, 0, 0, 0, 0}, 2, 65520, {}},
        {"fast forward", {0, 0x04, 0, 0, 0, 0, 0, 0, 0}, 2, 5896800, {}},
        {"rewind", {0, 0x08, 0, 0, 0, 0, 0, 0, 0}, 2, -5896800, {}},
        {"no tape", {0x20, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0, {}},
        {"hard error", {0x04, 0x01, 0, 0, 0, 0, 0, 0, 0}, 17, 0, {}},
        {"shuttle reverse 1x", {0, 0, 0x2C, 0, 0, 0, 0, 0, 0}, 2, -65520, {0x72, 0x2E, 0x40, 0x00}},
        {"var forward half", {0, 0, 0x08, 0, 0, 0, 0, 0, 0}, 2, 32760, {0x72, 0x2E, 54, 0x00}},
        {"jog at zero", {0, 0, 0x10, 0, 0, 0, 0, 0, 0}, 1, 0, {0x72, 0x2E, 0x00, 0x00}},
        {"slow with zero speed", {0, 0, 0x10, 0, 0x01, 0, 0, 0, 0}, 2, 655, {0x72, 0x2E, 0x00, 0x00}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes reply(2 + c.bytes.size());
        reply[0] = 0x79;
        reply[1] = 0x20;
        std::copy(c.bytes.begin(), c.bytes.end(), reply.begin() + 2);
        deck.ReplyNext(VtrMatch{0x61, 0x20}, reply);
        if (!c.speedReply.empty()) {
            deck.ReplyNext(VtrMatch{0x60, 0x2E}, c.speedReply);
        }
        EXPECT_EQ(channel->DecodeStatus(), 0);
        const BQWCommand status = channel->Status();
        EXPECT_EQ(status.Operation, c.state);
        EXPECT_EQ(channel->CurrentSpeed(), c.speed);
    }
}

TEST_F(Vtr422, UnchangedStatusIsNotDecodedAgainAndUnknownBitsKeepTheState) {
    Bytes play = {0x79, 0x20, 0, 0x01, 0, 0, 0, 0x53, 0, 0, 0};
    deck.ReplyNext(VtrMatch{0x61, 0x20}, play);
    channel->DecodeStatus();
    EXPECT_EQ(channel->Status().Operation, 2);
    EXPECT_EQ(channel->Status().Param1 & 1, 1);
    EXPECT_EQ(channel->Status().Param2, 3);
    // Someone else marks the record; the same bytes leave it as it is.
    BQWCommand status = channel->Status();
    status.Operation = 1;
    channel->StoreStatus(status);
    deck.ReplyNext(VtrMatch{0x61, 0x20}, play);
    channel->DecodeStatus();
    EXPECT_EQ(channel->Status().Operation, 1);
    // Bits the decode does not know: traced, state kept.
    deck.ReplyNext(VtrMatch{0x61, 0x20}, {0x79, 0x20, 0, 0, 0, 0, 0x40, 0, 0, 0, 0});
    EXPECT_EQ(channel->DecodeStatus(), 0);
    EXPECT_EQ(channel->Status().Operation, 1);
}

TEST_F(Vtr422, TimeSenseAnswers) {
    // A drop-frame flag with no manual type: type 4 and a drop-frame count.
    SetTimecodeType(2);
    deck.ReplyNext(VtrMatch{0x61, 0x0C}, {0x74, 0x04, 0x42, 0x00, 0x01, 0x00});
    EXPECT_EQ(channel->TrackTimecode(nullptr), 0);
    EXPECT_EQ(channel->TimecodeType, 4);
    EXPECT_EQ(channel->Status().Value1, 1800);  // 00:01:00;02
    // A 70 0D to a request for time with user bits asks again without them.
    deck.ClearLogs();
    VtrRefusals refusals;
    refusals.userBitsWithTime = true;
    deck.Refuse(refusals);
    deck.SetUserBits(0x12345678, 0x9ABCDEF0);
    EXPECT_EQ(channel->TrackTimecode(nullptr), 0);
    const auto sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0x61, 0x0C, 0x21}));
    EXPECT_EQ(sent[1], (Bytes{0x61, 0x0C, 0x01}));
    EXPECT_EQ(channel->Status().Value1, HeadFrames());
    // A 70 0D alone carries no time: the position stays.
    const int32_t before = channel->Status().Value1;
    deck.ReplyNext(VtrMatch{0x61, 0x0C}, {0x70, 0x0D});
    EXPECT_EQ(channel->TrackTimecode(&refusals.var ? nullptr : nullptr), 0);
    EXPECT_EQ(channel->Status().Value1, before);
    // User bits land in the sync channel.
    refusals.userBitsWithTime = false;
    deck.Refuse(refusals);
    EXPECT_EQ(channel->TrackTimecode(nullptr), 0);
    EXPECT_EQ(uint32_t(channel->SyncChannel()->GetLtcUserBits()), 0x12345678u);
    EXPECT_EQ(uint32_t(BQWCommand(Value(kBQWGetValue, 4)).Value1), 0x12345678u);
    // The late answer of another request, read as the time sense's, is a
    // failed read: the position stays where the deck last said.
    const int32_t held = channel->Status().Value1;
    const struct {
        const char* what;
        Bytes answer;
    } stray[] = {
        {"status sense", {0x79, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"out point", {0x74, 0x11, 0x10, 0x20, 0x30, 0x01}},
        {"speed", {0x72, 0x2E, 0x40, 0x00}},
        {"acknowledge", {0x10, 0x01}},
    };
    for (const auto& c : stray) {
        SCOPED_TRACE(c.what);
        deck.ReplyNext(VtrMatch{0x61, 0x0C}, c.answer);
        EXPECT_EQ(channel->TrackTimecode(nullptr), 1);
        EXPECT_EQ(channel->Status().Value1, held);
    }
}

TEST_F(Vtr422, SilentRepliesTakeTheLinkDownAndAProbeBringsItBack) {
    deck.SetSilent(true);
    for (int i = 0; i < channel->MaxLineErrors; ++i) {
        Op(kBQWRefreshStatus);
    }
    EXPECT_EQ(channel->CheckLink(true), -1);
    EXPECT_EQ(Op(kBQWPlay), -1);
    BQWCommand copy;
    BQWInitCommand(&copy);
    copy.Operation = kBQWStatusCopy;
    EXPECT_EQ(channel->Command(&copy), -1);
    EXPECT_EQ(copy.Operation, 17);
    deck.SetSilent(false);
    ASSERT_TRUE(BringUp());
    EXPECT_EQ(Op(kBQWStop), 0);
}

// Every 51st status decode asks the deck who it is (52 decodes hold one
// whatever the count stood at): the same deck is left as it is, another
// one is set up afresh.
TEST_F(Vtr422, EveryFiftyFirstDecodeReadsTheDeviceTypeAgain) {
    const auto decodes = [this](int count) {
        deck.ClearLogs();
        for (int i = 0; i < count; ++i) {
            channel->DecodeStatus();
        }
        return Received();
    };
    const Bytes identify = {0x00, 0x11};
    auto sent = decodes(52);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), identify), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Bytes{0x41, 0x36, 0x00}), 0);

    deck.SetDeviceType(0x8010);
    sent = decodes(52);
    const auto asked = std::find(sent.begin(), sent.end(), identify);
    ASSERT_NE(asked, sent.end());
    ASSERT_LT(asked + 2, sent.end());
    // The re-initialisation follows at once.
    EXPECT_EQ(asked[1], (Bytes{0x41, 0x36, 0x00}));
    EXPECT_EQ(asked[2], identify);
    EXPECT_EQ(channel->DeviceType.load(), 0x8010);
    EXPECT_STREQ(Value(kBQWGetValue, 60003).text, "Sony NTSC EVO (8010)");
}

// ---- Transport ------------------------------------------------------------------------------

TEST_F(Vtr422, PlayAtTheEdgeSpeeds) {
    const struct {
        int32_t speed;
        Bytes packet;
        double expected;  // times normal, the deck's own; 0: not measured
    } cases[] = {
        {655201, {0x20, 0x10}, 50.0},
        {655200, {0x22, 0x13, 96, 0}, 10.0},
        {131040, {0x22, 0x12}, 0},
        {131041, {0x22, 0x13}, 0},
        {65520, {0x20, 0x01}, 1.0},
        {-196560, {0x22, 0x23}, -3.0},
        {-655201, {0x20, 0x20}, -50.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        deck.ClearLogs();
        EXPECT_EQ(channel->Play(c.speed, -1, -1), 0);
        const auto sent = Received();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(Bytes(sent.back().begin(), sent.back().begin() + std::min(sent.back().size(), c.packet.size())),
                  c.packet);
        if (c.expected != 0) {
            const double v = MeasuredSpeed(std::chrono::milliseconds(std::fabs(c.expected) == 1.0 ? 1500 : 400));
            EXPECT_NEAR(v, c.expected, std::fabs(c.expected) * 0.01 + 0.05) << "measured " << v;
        }
        channel->Stop(-1);
    }
    // The deck's position at 2x is within 1 % of the request.
    channel->Play(131040, -1, -1);
    EXPECT_NEAR(MeasuredSpeed(), 2.0, 0.02);
    channel->Stop(-1);
}

// A play command reads the deck's status first, unless a read went out just
// before it came (the status poll's, which it waited for on the line).
TEST_F(Vtr422, PlayCommandTakesAStatusReadJustBeforeIt) {
    const auto pause = [this] {
        deck.ClearLogs();
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = kBQWPlay;
        r.flags = kBQWFlagSpeed;
        r.speed = 0;
        EXPECT_EQ(channel->Command(&r), 0);
        return Received();
    };
    // A play at speed 0 holds still: VAR FORWARD at code 0.
    const Bytes still = {0x22, 0x12, 0x00, 0x00};
    std::this_thread::sleep_for(std::chrono::microseconds(CExt422::kPlayStatusFreshUs + 20000));
    EXPECT_EQ(pause(), (std::vector<Bytes>{{0x61, 0x20, 0x09}, still})) << "an old read: the deck is asked";
    // Just read: on a loaded machine the command may come later than the
    // window, so one of a few tries must take the read.
    bool taken = false;
    for (int i = 0; i < 5 && !taken; ++i) {
        Op(kBQWRefreshStatus);
        taken = pause() == std::vector<Bytes>{still};
    }
    EXPECT_TRUE(taken);
}

TEST_F(Vtr422, RefusedVarGivesShuttleUntilEject) {
    VtrRefusals refusals;
    refusals.var = true;
    deck.Refuse(refusals);
    EXPECT_EQ(channel->Play(32760, -1, -1), 1);
    EXPECT_EQ(channel->VarAllowed.load(), 0);
    deck.ClearLogs();
    EXPECT_EQ(channel->Play(32760, -1, -1), 0);
    EXPECT_EQ(Received().back(), (Bytes{0x22, 0x13, 54, 0}));
    EXPECT_EQ(Op(kBQWEject), 0);
    EXPECT_EQ(channel->VarAllowed.load(), 1);
}

struct CueCase {
    const char* what;
    int32_t offset;  // frames from the start position
};

TEST_F(Vtr422, CuesParkExactly) {
    StartPolling();
    const int32_t start = FramesOfLabel(0, 59, 30, 0);
    // Across the drop-frame minute: 01:00:00;00 follows 00:59:59;29.
    const int32_t minute = FramesOfLabel(1, 0, 0, 2);
    const CueCase cases[] = {{"start", 0}, {"near forward", 12}, {"near back", -7}, {"far forward", 1200},
                             {"far back", -900}, {"across the minute", minute - start + 3},
                             {"back across the minute", minute - start - 5}};
    for (const CueCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t target = start + c.offset;
        ASSERT_EQ(Op(kBQWCue, kBQWFlagValue1, target), 0);
        ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && HeadFrames() == target; }, 4000))
            << HeadFrames() << " for " << target;
        ASSERT_TRUE(WaitFor([&] { return channel->Status().Value1 == target && channel->Status().Operation == 1; }, 500));
    }
}

TEST_F(Vtr422, SeekEdgeCases) {
    const int32_t here = HeadFrames();
    channel->TrackTimecode(nullptr);
    ASSERT_EQ(channel->Status().Value1, here);
    // The frame shown: a still jog only, nothing queued.
    deck.ClearLogs();
    EXPECT_EQ(channel->Seek(here, 0), 0);
    EXPECT_EQ(Received(), (std::vector<Bytes>{{0x22, 0x11, 0, 0}}));
    EXPECT_FALSE(channel->CurrentOperation(nullptr));
    // Three frames: the thread's fine positioning.
    deck.ClearLogs();
    EXPECT_EQ(channel->Seek(here + 3, 0), 0);
    EXPECT_TRUE(Received().empty());
    ExtOperation op;
    ASSERT_TRUE(channel->CurrentOperation(&op));
    EXPECT_EQ(op.code, kExtOpCreep);
    channel->CancelChain();
    // Four frames: the deck cues.
    deck.ClearLogs();
    EXPECT_EQ(channel->Seek(here + 4, 0), 0);
    ASSERT_FALSE(Received().empty());
    EXPECT_EQ(Received()[0][0], 0x24);
    EXPECT_EQ(Received()[0][1], 0x31);
}

// A cue asked for now (operation 1) answers what the deck said: refused
// twice, the caller learns it and nothing moves the deck; a later cue the
// deck takes is its own, even though the refusal turned the thread's seeks on.
TEST_F(Vtr422, ACueAnswersWhetherTheDeckTookIt) {
    StartPolling();
    const int32_t start = HeadFrames();
    deck.NakNext(VtrMatch{0x24, 0x31}, 0x01, 2);
    EXPECT_EQ(Op(kBQWCue, kBQWFlagValue1, start + 300), 1);
    EXPECT_EQ(channel->AccurateSeek.load(), 0);
    EXPECT_FALSE(channel->CurrentOperation(nullptr));
    // Nothing moves the deck: a cue would have carried it hundreds of
    // frames in 300 ms (twenty of the poll's passes).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(HeadFrames(), start);

    deck.ClearLogs();
    EXPECT_EQ(Op(kBQWCue, kBQWFlagValue1, start + 300), 0);
    EXPECT_FALSE(channel->CurrentOperation(nullptr));
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && HeadFrames() == start + 300; }, 4000))
        << HeadFrames() - start;
    // The deck parked by itself: no transport command but the cue.
    for (const Bytes& b : Received()) EXPECT_TRUE(b[0] != 0x20 && b[0] != 0x21 && b[0] != 0x22) << int(b[0]);
}

TEST_F(Vtr422, RefusedCuesApproachInternally) {
    VtrRefusals refusals;
    refusals.cue = true;
    deck.Refuse(refusals);
    StartPolling(10);
    const int32_t target = HeadFrames() + 700;
    rusage before{};
    const auto start = Clock::now();
    ASSERT_EQ(channel->Seek(target, 0), 0);
    EXPECT_EQ(channel->AccurateSeek.load(), 0);
    // The thread drives the approach through the records.
    ASSERT_TRUE(channel->CurrentOperation(nullptr) || HeadFrames() == target);
    getrusage(RUSAGE_SELF, &before);
    const bool ended = WaitFor([&] { return !channel->CurrentOperation(nullptr); }, 20000);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       1e-6 * ((after.ru_utime.tv_usec - before.ru_utime.tv_usec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("internal approach: %.2f s, process CPU %.2f s, parked %d frames off\n", took, cpu,
                int(HeadFrames() - target));
    EXPECT_TRUE(ended);
    const auto texts = LogTexts();
    const bool missed = std::any_of(texts.begin(), texts.end(),
                                    [](const std::string& t) { return t.find("Missed target") != std::string::npos; });
    EXPECT_TRUE(HeadFrames() == target || missed);
}

// A cue to the preroll point counts on the deck's CTL timer, and the
// timecode source comes back afterwards.
TEST_F(Vtr422, CueToPrerollParksThePrerollBeforeOnTheTimer) {
    uint64_t here = 0;
    ASSERT_TRUE(deck.IndexOf(VtrLabel{0, 59, 30, 0}, &here));
    ASSERT_EQ(Op(kBQWCue, kBQWFlagValue1, FramesOf(here)), 0);
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && uint64_t(deck.HeadFrame()) == here; }, 4000));
    channel->Preroll = 60;
    deck.ClearLogs();
    EXPECT_EQ(channel->CueToPreroll(0), 0);
    const auto sent = Received();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Bytes{0x41, 0x36, 0x01}));
    EXPECT_EQ(sent[2], (Bytes{0x61, 0x0C, 0x04}));
    const auto cue = std::find_if(sent.begin(), sent.end(), [](const Bytes& b) { return b[0] == 0x24 && b[1] == 0x31; });
    ASSERT_NE(cue, sent.end());
    // Timer mode ends before the source's own reads.
    const auto back = std::find(cue, sent.end(), Bytes{0x41, 0x36, 0x00});
    ASSERT_NE(back, sent.end());
    EXPECT_EQ(std::find(back, sent.end(), Bytes{0x61, 0x0C, 0x04}), sent.end());
    EXPECT_EQ(channel->TimecodeSource, 1);
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill; }, 4000));
    EXPECT_EQ(uint64_t(deck.HeadFrame()), here - 60);
    Op(kBQWRefreshTime);
    EXPECT_EQ(channel->Status().Value1, FramesOf(here - 60));
}

// Near the out point: within 30 frames of it, or past the in point of a
// range shorter than that; never beyond it.
TEST_F(Vtr422, NearOutPointFollowsTheDecksPosition) {
    const int32_t base = FramesOfLabel(0, 59, 40, 0);
    const struct {
        const char* what;
        int32_t in, out, at;  // frames from base
        int near;
    } cases[] = {
        {"31 before the out point", 0, 100, 69, 0}, {"30 before", 0, 100, 70, 1}, {"on it", 0, 100, 100, 1},
        {"past it", 0, 100, 101, 0},                 {"short range, on the in point", 0, 20, 0, 0},
        {"short range, past the in point", 0, 20, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Op(kBQWCue, kBQWFlagValue1, base + c.at), 0);
        ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && HeadFrames() == base + c.at; }, 4000));
        Op(kBQWRefreshTime);
        BQWCommand status = channel->Status();
        ASSERT_EQ(status.Value1, base + c.at);
        status.Value2 = base + c.in;
        status.Value3 = base + c.out;
        channel->StoreStatus(status);
        EXPECT_EQ(channel->IsNearOutPoint(), c.near);
    }
}

TEST_F(Vtr422, LongCueReadsMovingUntilItArrives) {
    VtrOptions options = deck.Options();
    options.cueOverhead = 800000000;
    deck.SetOptions(options);
    StartPolling();
    const int32_t target = HeadFrames() + 3000;
    ASSERT_EQ(Op(kBQWCue, kBQWFlagValue1, target), 0);
    // The command's wait ended before the deck parked: the record reads moving.
    EXPECT_EQ(deck.State(), VtrState::kCueing);
    EXPECT_TRUE(WaitFor([&] { return channel->Status().Operation == 2; }, 2000))
        << channel->Status().Operation << ", the deck " << VtrStateName(deck.State());
    ASSERT_TRUE(WaitState(VtrState::kStill, 4000));
    EXPECT_TRUE(WaitFor([&] { return channel->Status().Operation == 1 && channel->Status().Value1 == target; }, 500))
        << channel->Status().Value1 << " for " << target;
}

TEST_F(Vtr422, StopTheDeckIgnoresReadsAsItIs) {
    StartPolling();
    channel->Play(kExtNormalSpeed, -1, -1);
    ASSERT_TRUE(WaitFor([&] { return channel->Status().Operation == 2; }, 1000));
    deck.SetLocal(true);
    EXPECT_EQ(Op(kBQWStop), 1);
    EXPECT_TRUE(WaitFor([&] { return Value(kBQWGetValue, 1000).Value1 == 1; }, 500));
    // The record goes on reading moving: six of the poll's 15 ms passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(channel->Status().Operation, 2);
    // A deck that acknowledges the stop and ignores it: the command's wait
    // ends without the state it waited for, and the record keeps reading
    // what the deck reports.
    VtrOptions options = deck.Options();
    options.localAcknowledged = true;
    deck.SetOptions(options);
    EXPECT_EQ(Op(kBQWStop), 0);
    EXPECT_EQ(channel->Status().Operation, 2);
    // Still, six of the poll's passes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(channel->Status().Operation, 2);
    deck.SetLocal(false);
    EXPECT_EQ(Op(kBQWStop), 0);
    EXPECT_EQ(deck.State(), VtrState::kStopped);
    EXPECT_EQ(channel->Status().Operation, 0);
}

// ---- Edits to tape ------------------------------------------------------------------------------

struct EditCase {
    const char* what;
    int32_t in;   // frames after the start label
    int32_t out;  // exclusive
    int32_t audio;
};

TEST_F(Vtr422Edit, InsertEditsByTheDecksAutoEdit) {
    StartPolling();
    const int32_t base = FramesOfLabel(0, 59, 59, 0);
    const EditCase cases[] = {{"audio 1-2", 10, 40, 3}, {"audio 1-8 across the minute", 20, 80, 0xFF},
                              {"video only", 5, 17, 0}};
    for (const EditCase& c : cases) {
        deck.ClearLogs();
        RunEdit(base + c.in, base + c.out, 1, c.audio);
        ASSERT_TRUE(WaitEditDone(20000)) << c.what;
        ExpectWritten(base + c.in, base + c.out, kVtrVideo | uint32_t(c.audio), c.what);
    }
}

// Step by step: the thread sends EDIT ON and EDIT OFF itself, while the
// edit engine reads the position every 15 ms. What is written is one run of
// the edit's tracks over its range; that it starts and stops on the very
// frames is judged on a quiet machine (the real-time suite), since it rests
// on the thread waking within half a frame.
TEST_F(Vtr422Edit, InsertEditsStepByStepWriteTheirRange) {
    channel->DisableAutoEdit = 1;
    channel->Preroll = 45;
    StartPolling(15);
    int32_t in = FramesOfLabel(0, 59, 0, 2);
    for (int i = 0; i < 3; ++i) {
        in += 150 + i * 7;
        const int32_t out = in + 12 + i * 5;
        deck.ClearLogs();
        RunEdit(in, out, 1, 3);
        ASSERT_TRUE(WaitEditDone(20000)) << i;
        const auto log = deck.RecordLog();
        ASSERT_FALSE(log.empty()) << i;
        EXPECT_LE(std::abs(FramesOf(log.front().index) - in), 1) << i;
        EXPECT_LE(std::abs(FramesOf(log.back().index) + 1 - out), 1) << i;
        for (size_t k = 1; k < log.size(); ++k) {
            EXPECT_EQ(log[k].index, log[k - 1].index + 1) << i;
        }
        for (const VtrRecordEntry& e : log) {
            EXPECT_EQ(e.tracks, kVtrVideo | 3u);
        }
    }
}

// An edit record without the insert flag: the deck's own edit is switched
// off (no preset, auto mode off), the deck cues to the preroll point and
// the thread plays it through the range and past it, writing nothing.
TEST_F(Vtr422Edit, AutoEditSetUpPlaysThroughTheRangeWithoutWriting) {
    channel->Preroll = 30;
    channel->Postroll = 15;
    StartPolling();
    uint64_t inIndex = 0;
    ASSERT_TRUE(deck.IndexOf(VtrLabel{0, 59, 20, 0}, &inIndex));
    const int32_t in = FramesOf(inIndex), out = in + 20;
    deck.ClearLogs();
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWEdit;
    r.flags = kBQWFlagValue1 | kBQWFlagValue2 | kBQWFlagValue3;
    r.Value1 = kExtNormalSpeed;
    r.Value2 = in;
    r.Value3 = out;
    r.ValueCommand = -1;
    ASSERT_EQ(channel->Command(&r), 0);
    ASSERT_TRUE(WaitEditDone(20000));
    // The status polls come in between.
    const auto sent = Received();
    const auto off = std::find(sent.begin(), sent.end(), Bytes{0x41, 0x30, 0x00});
    ASSERT_NE(off, sent.end());
    const auto manual = std::find(off, sent.end(), Bytes{0x40, 0x40});
    ASSERT_NE(manual, sent.end());
    const auto cue = std::find_if(manual, sent.end(), [](const Bytes& b) { return b[0] == 0x24 && b[1] == 0x31; });
    ASSERT_NE(cue, sent.end());
    uint8_t bcd[4];
    VtrLabelToBcd(deck.LabelOf(inIndex - 30), false, bcd);
    EXPECT_EQ((Bytes{uint8_t((*cue)[2] & 0x3F), (*cue)[3], (*cue)[4], (*cue)[5]}), Bytes(bcd, bcd + 4));
    EXPECT_TRUE(deck.RecordLog().empty());
    EXPECT_EQ(deck.State(), VtrState::kStill);
    EXPECT_GE(HeadFrames(), out + channel->Postroll);
}

TEST_F(Vtr422Edit, EditFailuresAreReportedAndStartNothing) {
    const int32_t in = FramesOfLabel(0, 59, 20, 0), out = in + 20;
    constexpr uint32_t kNoPoint = 0xFFFFFFFFu;
    const struct {
        const char* text;
        VtrMatch refused;  // the command the deck refuses; {-1, -1}: none
        uint32_t in, out;
        int preview;
        Bytes last;  // the last packet sent
    } cases[] = {
        {"Edit - Set in point failed", {0x44, 0x14}, uint32_t(in), uint32_t(out), 0, {}},
        {"Edit - Set out point failed", {0x44, 0x15}, uint32_t(in), uint32_t(out), 0, {}},
        {"Edit - no in point specified or set", {}, kNoPoint, uint32_t(out), 0, {0x20, 0x00}},
        {"Edit - no out point specified or set", {}, uint32_t(in), kNoPoint, 0, {0x20, 0x00}},
        {"Preview transmit failed", {0x20, 0x40}, uint32_t(in), uint32_t(out), 1, {0x20, 0x40}},
        {"Edit transmit failed", {0x20, 0x42}, uint32_t(in), uint32_t(out), 0, {0x20, 0x42}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The deck holds no points.
        Value(kBQWSetValue, 11, -2);
        Value(kBQWSetValue, 13, -2);
        channel->DecodeStatus();
        ASSERT_EQ(channel->StatusByte(3) & 0x03, 0);
        if (c.refused.cmd1 != -1) {
            deck.NakNext(c.refused, 0x01);
        }
        const auto count = [&] {
            const auto texts = LogTexts();
            return std::count_if(texts.begin(), texts.end(),
                                 [&](const std::string& t) { return t.find(c.text) != std::string::npos; });
        };
        const auto before = count();
        deck.ClearLogs();
        EXPECT_EQ(channel->Edit(c.in, c.out, c.preview), -1);
        EXPECT_EQ(count(), before + 1);
        const auto sent = Received();
        ASSERT_FALSE(sent.empty());
        if (!c.last.empty()) {
            EXPECT_EQ(sent.back(), c.last);
        } else {
            EXPECT_EQ(sent.back()[1], uint8_t(c.refused.cmd2));
        }
        EXPECT_TRUE(deck.State() == VtrState::kStill || deck.State() == VtrState::kStopped);
        EXPECT_TRUE(deck.RecordLog().empty());
    }
}

// The node's edit kind 3 sets edit mode 2: the deck's timecode is preset
// and the edit writes every track, as an assemble edit does.
TEST_F(Vtr422Edit, EditModeTwoAssemblesOverTheRange) {
    channel->EditMode = 2;
    StartPolling();
    const int32_t in = FramesOfLabel(0, 59, 10, 0), out = in + 20;
    RunEdit(in, out, 1, 3);
    ASSERT_TRUE(WaitEditDone(20000));
    ExpectWritten(in, out, kVtrAllTracks, "assemble");
    for (const VtrRecordEntry& e : deck.RecordLog()) {
        EXPECT_EQ(e.mode, VtrRecordMode::kAssemble);
    }
}

TEST_F(Vtr422Edit, EjectDuringAnEditEndsTheChain) {
    StartPolling();
    const int32_t in = FramesOfLabel(0, 59, 10, 0), out = in + 200;
    uint64_t inIndex = 0;
    ASSERT_TRUE(deck.IndexOf(VtrLabel{0, 59, 10, 0}, &inIndex));
    RunEdit(in, out, 1, 3);
    // Some frames into the edit.
    ASSERT_TRUE(WaitFor([&] { return deck.RecordLog().size() >= 10; }, 8000)) << deck.RecordLog().size();
    EXPECT_EQ(Op(kBQWEject), 0);
    ASSERT_TRUE(WaitFor([&] { return channel->Status().Operation == 5; }, 2000));
    EXPECT_TRUE(WaitEditDone(5000));
    // Tape indices: the labels went out with the tape.
    const auto log = deck.RecordLog();
    std::printf("eject during the edit: written tape frames %d to %d of [%d, %d)\n", int(log.front().index),
                int(log.back().index), int(inIndex), int(inIndex + 200));
    EXPECT_EQ(log.front().index, inIndex);
    EXPECT_LT(log.back().index, inIndex + 199);
}

TEST_F(Vtr422, EjectDuringACueReadsNoTape) {
    StartPolling();
    VtrOptions options = deck.Options();
    options.cueOverhead = 800000000;
    deck.SetOptions(options);
    ASSERT_EQ(Op(kBQWCue, kBQWFlagValue1, HeadFrames() + 5000), 0);
    EXPECT_EQ(Op(kBQWEject), 0);
    EXPECT_TRUE(WaitFor([&] { return channel->Status().Operation == 5; }, 2500));
    EXPECT_FALSE(channel->CurrentOperation(nullptr));
}

TEST_F(Vtr422Edit, TimedRecordThatTheDeckDoesNotTakeAnswersOne) {
    channel->DisableAutoEdit = 1;
    const int32_t here = HeadFrames();
    EXPECT_EQ(channel->Record(here + 100, here + 200), 1);
    EXPECT_FALSE(channel->CurrentOperation(nullptr));
    // A plain record is unchanged.
    EXPECT_EQ(Op(kBQWRecord), 0);
    EXPECT_EQ(deck.State(), VtrState::kRecord);
    Op(kBQWStop);
}

// ---- Clips: a tape deck refuses them, so the deck's answers are scripted ----------

TEST_F(Vtr422, ClipLoadAndDeferredPlayWithScriptedAnswers) {
    const Bytes ack = {0x10, 0x01};
    // After the re-initialisation clip commands are off: a named cue is refused at once.
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWCue;
    r.flags = kBQWFlagClipName | kBQWFlagValue1;
    r.Value1 = HeadFrames() + 100;
    std::snprintf(r.text, 9, "%s", "REEL1");
    deck.ClearLogs();
    const auto start = Clock::now();
    EXPECT_EQ(channel->Command(&r), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(Received().empty());

    channel->ClipCommandsOn = 1;
    deck.ClearLogs();
    deck.ReplyNext(VtrMatch{0x2C, 0x31}, ack);
    deck.ReplyNext(VtrMatch{0x60, 0x11}, {0x74, 0x11, 0x00, 0x10, 0x01, 0x00});
    EXPECT_EQ(channel->LoadClip("REEL1   ", 1800, 2000), 0);
    auto sent = Received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Bytes{0x2C, 0x31, 0x02, 0x00, 0x01, 0x00, 'R', 'E', 'E', 'L', '1', ' ', ' ', ' '}));
    EXPECT_EQ(sent[1][0], 0x44);
    EXPECT_EQ(sent[1][1], 0x15);
    EXPECT_EQ(sent[2], (Bytes{0x60, 0x11}));
    BQWCommand status = channel->Status();
    EXPECT_STREQ(status.text, "REEL1");
    EXPECT_EQ(status.Value2, 1800);
    uint32_t out = 0;
    ASSERT_TRUE(VtrCountOfLabel(VtrLabel{0, 1, 10, 0}, VtrFormat::k2997Drop, &out));
    EXPECT_EQ(status.Value3, int32_t(out));  // the deck's out point, 00:01:10;00
    EXPECT_EQ(status.flags & 0x2500u, 0x2500u);

    // A deferred play: the deck takes the next clip when this one ends.
    deck.ClearLogs();
    deck.ReplyNext(VtrMatch{0xA8, 0x04}, ack);
    deck.ReplyNext(VtrMatch{0xA0, 0x05}, ack);
    EXPECT_EQ(channel->SetDeferred("NEXT", -1, -1), 0);
    sent = Received();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], (Bytes{0xA8, 0x04, 'N', 'E', 'X', 'T', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(sent[1], (Bytes{0xA0, 0x05}));
    EXPECT_EQ(channel->Status().flags & 1u, 1u);
    // The next changed status hands the held clip to the record.
    deck.ReplyNext(VtrMatch{0x61, 0x20}, {0x79, 0x20, 0, 0x20, 0, 0, 0, 0, 0, 0, 0});
    deck.ReplyNext(VtrMatch{0x60, 0x11}, {0x74, 0x11, 0x02, 0x00, 0x02, 0x00});
    channel->DecodeStatus();
    status = channel->Status();
    EXPECT_STREQ(status.text, "NEXT");
    EXPECT_EQ(status.Value2, 0);

    // The clip duration: the name asked for, then its length.
    channel->ClipCommandsOn = 1;
    deck.ReplyNext(VtrMatch{0xA8, 0x17}, {0x84, 0x17, 0x00, 0x05, 0x00, 0x00});
    BQWCommand d;
    BQWInitCommand(&d);
    d.Operation = kBQWGetValue;
    d.ValueCommand = 95;
    std::snprintf(d.text, 9, "%s", "NEXT");
    channel->Command(&d);
    EXPECT_EQ(d.Value3, 150);
    // Clip names are never read from a tape deck.
    BQWCommand n;
    BQWInitCommand(&n);
    n.Operation = kBQWGetValue;
    n.ValueCommand = 90;
    channel->Command(&n);
    EXPECT_EQ(n.Value1, -1);
}

// Operation 4 with a name readies a clip for recording: the deck's record
// length may move the out point, the name goes out with or without the in
// point, then the out point.
TEST_F(Vtr422, PrepareRecordClipWithScriptedAnswers) {
    const Bytes ack = {0x10, 0x01};
    uint64_t inIndex = 0;
    ASSERT_TRUE(deck.IndexOf(VtrLabel{0, 59, 0, 2}, &inIndex));
    const int32_t in = FramesOf(inIndex), out = FramesOf(inIndex + 300);
    // Points as packets carry them, the drop-frame flag left out: it is the tape's.
    const auto point = [&](Bytes head, uint64_t index) {
        uint8_t bcd[4];
        VtrLabelToBcd(deck.LabelOf(index), false, bcd);
        head.insert(head.end(), bcd, bcd + 4);
        return head;
    };
    const auto with = [](Bytes head, const char* name) {
        head.insert(head.end(), name, name + 8);
        return head;
    };
    const Bytes lengthAsk = {0xA0, 0x1C};
    const struct {
        const char* what;
        int32_t in, out;
        Bytes length;  // scripted answer to A0 1C; empty: the deck refuses it
        bool refused;  // the name packet refused
        int answer;
        std::vector<Bytes> sent;
    } cases[] = {
        {"name alone", -1, -1, {}, false, 0, {with({0xA8, 0x02}, "TAKE1   ")}},
        {"in and out", in, out, {}, false, 0,
         {lengthAsk, with(point({0xAC, 0x02}, inIndex), "TAKE2   "), point({0x44, 0x15}, inIndex + 300)}},
        {"the deck's longer length moves the out point", in, out, point({0x74, 0x1C}, inIndex + 450), false, 0,
         {lengthAsk, with(point({0xAC, 0x02}, inIndex), "TAKE3   "), point({0x44, 0x15}, inIndex + 450)}},
        {"name refused", -1, -1, {}, true, 1, {with({0xA8, 0x02}, "TAKE4   ")}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char name[9];
        std::snprintf(name, sizeof name, "TAKE%d", ++n);
        if (!c.length.empty()) {
            deck.ReplyNext(VtrMatch{0xA0, 0x1C}, c.length);
        }
        if (!c.refused) {
            deck.ReplyNext(VtrMatch{c.in == -1 ? 0xA8 : 0xAC, 0x02}, ack);
        }
        deck.ClearLogs();
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = 4;
        r.flags = kBQWFlagClipName | kBQWFlagValue2 | kBQWFlagValue3;
        r.Value2 = c.in;
        r.Value3 = c.out;
        std::snprintf(r.text, 9, "%s", name);
        EXPECT_EQ(channel->Command(&r), c.answer);
        auto sent = Received();
        for (Bytes& b : sent) {
            if (b[0] == 0x44 || b[0] == 0xAC) {
                b[2] &= 0x3F;
            }
        }
        EXPECT_EQ(sent, c.sent);
        if (c.answer == 0) {
            EXPECT_STREQ(channel->Status().text, name);
        }
    }
}

// ---- Values ---------------------------------------------------------------------------------------

TEST_F(Vtr422, ValueAnswers) {
    const struct {
        const char* what;
        int32_t operation, command, value;
        int32_t answer;
        std::vector<Bytes> sent;  // the packets, in order; {} for none
        std::function<void()> before;
    } cases[] = {
        {"preroll set 2 s: 59 frames", kBQWSetValue, 17, 2, 0, {{0x44, 0x31, 0x29, 0x01, 0x00, 0x00}}, nullptr},
        {"preroll get: the old value, then the deck's", kBQWGetValue, 17, 0, 1, {{0x60, 0x31}},
         [this] { deck.ReplyNext(VtrMatch{0x60, 0x31}, {0x74, 0x31, 0x00, 0x05, 0x00, 0x00}); }},
        {"preroll get again", kBQWGetValue, 17, 0, 5, {{0x60, 0x31}}, nullptr},
        {"edit mode 0", kBQWSetValue, 109, 0, 1, {{0x41, 0x30, 0x00}}, nullptr},
        {"1003 := 7", kBQWSetValue, 1003, 7, 1, {{0x41, 0x3E, 0xFF}}, nullptr},
        {"605 := 5", kBQWSetValue, 605, 5, -1, {}, nullptr},
        {"605 := 0", kBQWSetValue, 605, 0, 1, {{0x40, 0x99}}, nullptr},
        {"auto mode on", kBQWSetValue, 19, 1, 0, {{0x40, 0x41}}, nullptr},
        {"local: the deck is asked", kBQWGetValue, 1000, 0, 0, {{0x61, 0x20, 0x09}}, nullptr},
        {"identity", kBQWGetValue, 914, 0, 0x2025 + 65536, {}, nullptr},
        {"time base", kBQWGetValue, 900, 0, 287326749, {}, nullptr},
        {"edit on frames", kBQWSetValue, 15, 6, 0, {}, nullptr},
        {"audio preset := 15: the deck's video kept", kBQWSetValue, 106, 15, 0,
         {{0x61, 0x30, 0x02}, {0x42, 0x30, 0x43, 0x0F}, {0x61, 0x20, 0x09}}, nullptr},
        {"video preset := 1: the deck's audio kept", kBQWSetValue, 107, 1, 0,
         {{0x61, 0x30, 0x02}, {0x42, 0x30, 0x53, 0x0F}, {0x61, 0x20, 0x09}}, nullptr},
        {"400 := 4", kBQWSetValue, 400, 4, 1, {{0x41, 0x50, 0x00}}, nullptr},
        {"400 := 3: nothing sent", kBQWSetValue, 400, 3, 0, {}, nullptr},
        {"400 := 16 refused", kBQWSetValue, 400, 16, 0, {{0x41, 0x50, 0x00}},
         [this] { deck.NakNext(VtrMatch{0x41, 0x50}, 0x01); }},
        // Until 903 the packet has one data byte, before the value's.
        {"902 := 5 in the one-byte form", kBQWSetValue, 902, 5, 1, {{0xA1, 0x23, 0x00}},
         [this] { deck.ReplyNext(VtrMatch{0xA1, 0x23}, {0x10, 0x01}); }},
        {"903 := 0x04030201", kBQWSetValue, 903, 0x04030201, 1, {{0xA4, 0x23, 0x01, 0x02, 0x03, 0x04}},
         [this] { deck.ReplyNext(VtrMatch{0xA4, 0x23}, {0x10, 0x01}); }},
        {"902 := 5 in the four-byte form", kBQWSetValue, 902, 5, 1, {{0xA4, 0x23, 0x01, 0x05, 0x00, 0x00}},
         [this] { deck.ReplyNext(VtrMatch{0xA4, 0x23}, {0x10, 0x01}); }},
        {"902 refused, as a tape deck does", kBQWSetValue, 902, 6, -1, {{0xA4, 0x23, 0x01, 0x06, 0x00, 0x00}}, nullptr},
        {"1017 := 3", kBQWSetValue, 1017, 3, 0, {{0x41, 0x32, 0x03}}, nullptr},
        {"1018 := 4", kBQWSetValue, 1018, 4, 0, {{0x41, 0x33, 0x04}}, nullptr},
        {"1019 := 5", kBQWSetValue, 1019, 5, 0, {{0x41, 0x34, 0x05}}, nullptr},
        {"1020 := 6", kBQWSetValue, 1020, 6, 0, {{0x41, 0x35, 0x06}}, nullptr},
        {"1020 refused", kBQWSetValue, 1020, 6, -1, {{0x41, 0x35, 0x06}},
         [this] { deck.NakNext(VtrMatch{0x41, 0x35}, 0x01); }},
        {"1021 := 1", kBQWSetValue, 1021, 1, 0, {{0x40, 0x48}}, nullptr},
        {"1021 := 0", kBQWSetValue, 1021, 0, 0, {{0x40, 0x49}}, nullptr},
        // Last: the deck stays local. No poll came between the switch and
        // the question.
        {"local since the last decode", kBQWGetValue, 1000, 0, 1, {{0x61, 0x20, 0x09}},
         [this] { deck.SetLocal(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) {
            c.before();
        }
        deck.ClearLogs();
        BQWCommand r = Value(c.operation, c.command, c.value);
        EXPECT_EQ(r.Value1, c.answer);
        EXPECT_EQ(Received(), c.sent);
    }
    // Auto mode mirrors status byte 3.
    Op(kBQWRefreshStatus);
    EXPECT_EQ(channel->StatusByte(3) & 0x80, 0x80);
    EXPECT_EQ(Value(kBQWGetValue, 19).Value1, 1);
    EXPECT_EQ(Select(folder, "/BrennockConfig/BQW/External0/EditOn/@Value"), "6");
    // The deck holds the presets 106 and 107 set.
    EXPECT_EQ(Value(kBQWGetValue, 103).Value1, 0x0F);
    EXPECT_EQ(Value(kBQWGetValue, 104).Value1, 1);
}

// 65536 fills the words the caller asks for; 1014 answers the latest
// 33 ms step since the frame start the channel estimated.
TEST_F(Vtr422, ChannelCountsAndTheFrameStep) {
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWGetValue;
    r.ValueCommand = 65536;
    r.flags = kBQWFlagKeepParams;
    r.Param1 = 1;
    r.Param2 = 1;
    r.Param3 = 0;
    channel->Command(&r);
    EXPECT_EQ(r.Value1, 1);
    EXPECT_EQ(r.Param1, channel->AudioChannels);
    EXPECT_EQ(r.Param2, channel->AudioChannels);
    EXPECT_EQ(r.Param3, 0);  // not asked for
    // Without the kept parameters every word is asked for.
    r.flags = 0;
    r.Param3 = 0;
    channel->Command(&r);
    EXPECT_EQ(r.Param3, -1);

    // The polls write the stamp under the channel lock.
    const auto stampNow = [this] {
        BkSectionLock hold(channel->ChannelLock());
        return uint32_t(channel->SyncChannel()->GetTimeStamp());
    };
    ASSERT_EQ(channel->Play(kExtNormalSpeed, -1, -1), 0);
    StartPolling();
    ASSERT_TRUE(WaitFor([&] { return stampNow() != 0; }, 1000));
    StopPolling();
    const uint32_t stamp = stampNow();
    const uint32_t before = uint32_t(bkClockMs());
    const BQWCommand step = Value(kBQWGetValue, 1014);
    const uint32_t after = uint32_t(bkClockMs());
    EXPECT_EQ(step.Value1, 0);
    const uint32_t at = uint32_t(step.Value2);
    EXPECT_EQ((at - stamp) % 33, 0u);
    EXPECT_LE(at, after);
    EXPECT_GT(at + 33, before);
}

TEST_F(Vtr422, FaultsAreAnsweredAndCounted) {
    const int errors = channel->LineErrors.load();
    deck.NakNext(VtrMatch{0x20, 0x00}, 0x01, 1);
    EXPECT_EQ(channel->Stop(-1), 1);
    deck.CorruptNextChecksum(1);
    EXPECT_EQ(channel->DecodeStatus(), 1);
    EXPECT_EQ(channel->LineErrors.load(), errors + 1);
    deck.SetSilent(true);
    EXPECT_EQ(channel->TrackTimecode(nullptr), 1);
    EXPECT_EQ(channel->LineErrors.load(), errors + 2);
    deck.SetSilent(false);
    EXPECT_EQ(channel->DecodeStatus(), 0);
    EXPECT_EQ(channel->LineErrors.load(), 0);
    deck.SetHardError(true);
    channel->DecodeStatus();
    EXPECT_EQ(channel->Status().Operation, 17);
}

// Transport commands from two threads while the status thread polls: every
// call answers, and the link stays up (ThreadSanitizer judges the rest).
TEST_F(Vtr422, TransportFromTwoThreads) {
    StartPolling();
    const int32_t base = HeadFrames();
    std::atomic<bool> run{true};
    std::atomic<int> calls{0}, failures{0};
    const auto worker = [&](int seed) {
        int i = seed;
        while (run.load()) {
            int r = 0;
            switch (i++ % 3) {
            case 0: r = Op(kBQWPlay); break;
            case 1: r = Op(kBQWStop); break;
            default: r = Op(kBQWCue, kBQWFlagValue1, base + 30 * (i % 7)); break;
            }
            ++calls;
            failures += r < 0 ? 1 : 0;
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    run = false;
    a.join();
    b.join();
    std::printf("%d transport calls from two threads\n", calls.load());
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(channel->CheckLink(true), 0);
}

}  // namespace
