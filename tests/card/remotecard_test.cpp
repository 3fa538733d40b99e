// The card SDK's remote road against the simulated card server on
// loopback: what a card object does through the server must be what the
// simulated card holds, and agree with the local road to the same card.
#include "tests/card/support/registercases.h"
#include "tests/card/support/remoteserver.h"
#include "tests/system/support/heldlookup.h"

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

class RemoteCard : public RemoteCardTest {
protected:
    // A heron served as board 0 of type 256, opened through the server.
    SimCardId ServeAndOpen(CJUX2Card* card, bool displayErrors = false) {
        const SimCardId id = AddPreset("heron");
        EXPECT_TRUE(server.Serve(id, 256, 0));
        EXPECT_TRUE(card->Open(0, displayErrors, 256, "127.0.0.1"));
        return id;
    }
};

// Register 0 of 1080i29.97, and register 1 making frame-buffer channel 1
// capture 2vuy.
constexpr uint32_t kFormat1080i2997 = 4;
constexpr uint32_t kCapture2vuy = 1u | 1u << 1;
constexpr uint32_t kCaptureChannel = 2;
constexpr uint32_t kPlainRegister = 300;   // plain storage on the simulated card
constexpr uint32_t kMissingRegister = 5000;  // no such register

TEST_F(RemoteCard, OpensByHostNameUnderServedBoardTypes) {
    const SimCardId heron = AddPreset("heron");
    const SimCardId crest = AddPreset("crest");
    ASSERT_TRUE(server.Serve(heron, 256, 0));
    ASSERT_TRUE(server.Serve(crest, 64, 0));
    ASSERT_TRUE(server.Serve(heron, 128, 3));
    struct Case {
        const char* host;
        uint32_t type;
        uint32_t number;
        SimCardId card;  // 0: not served
    };
    const Case cases[] = {
        {"127.0.0.1", 256, 0, heron}, {"localhost", 256, 0, heron}, {"127.0.0.1", 64, 0, crest},
        {"localhost", 128, 3, heron}, {"127.0.0.1", 256, 1, 0},     {"127.0.0.1", 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.host << " type " << c.type << " board " << c.number);
        TextKeepingCard card;
        ASSERT_EQ(card.Open(c.number, true, c.type, c.host), c.card != 0);
        EXPECT_EQ(card.IsOpen(), c.card != 0);
        EXPECT_EQ(card.HasRemoteConnection(), c.card != 0);
        if (c.card == 0) {
            EXPECT_EQ(card.texts, std::vector<std::string>{"Failed to open board on remote host."});
            continue;
        }
        EXPECT_TRUE(card.texts.empty());
        EXPECT_EQ(card.GetDeviceID(), sim().Reg(c.card, 50));
        EXPECT_EQ(card.GetBoardType(), c.type);
        EXPECT_EQ(card.GetRemoteProtocolVersion(), 3);
        EXPECT_TRUE(card.Close());
        EXPECT_FALSE(card.IsOpen());
        EXPECT_FALSE(card.HasRemoteConnection());
    }
    // Board types 64 and 128 exist only behind a server.
    CJUX2Card local;
    EXPECT_FALSE(local.Open(0, false, 64, nullptr));
}

TEST_F(RemoteCard, NoServerAnswersFalse) {
    AddPreset("heron");
    const uint16_t port = server.Port();
    server.Stop();
    JUX2RemoteClient::SetPortForTesting(port);
    CJUX2Card card;
    EXPECT_FALSE(card.Open(0, false, 256, "127.0.0.1"));
    EXPECT_FALSE(card.HasRemoteConnection());
    EXPECT_FALSE(card.IsOpen());
}

// A dead name server costs the open its two-second deadline, no more, and
// the open says why it failed.
TEST_F(RemoteCard, AHostNameThatNeverResolvesFailsWithinTheDeadline) {
    const SimCardId id = AddPreset("heron");
    ASSERT_TRUE(server.Serve(id, 256, 0));
    HeldLookup lookup;
    CJUX2Card card;
    testing::internal::CaptureStderr();
    const Stopwatch watch;
    EXPECT_FALSE(card.Open(0, false, 256, "card-server.test"));
    const double took = watch.Ms();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GE(took, 2000.0);
    EXPECT_LT(took, 2100.0);
    EXPECT_EQ(said, "socket: name lookup timed out\n");
    EXPECT_FALSE(card.IsOpen());
    EXPECT_FALSE(card.HasRemoteConnection());

    // Once the name resolves, the same card opens by it.
    lookup.Release();
    EXPECT_TRUE(card.Open(0, false, 256, "card-server.test"));
    EXPECT_TRUE(card.HasRemoteConnection());
}

TEST_F(RemoteCard, RegistersWithMaskAndShift) {
    CJUX2Card card;
    const SimCardId id = ServeAndOpen(&card);
    ASSERT_TRUE(card.HasRemoteConnection());
    CheckRegisterMasksAndShifts(card, id, kPlainRegister);
}

TEST_F(RemoteCard, FailuresOnTheServerAnswerFalse) {
    TextKeepingCard card;
    const SimCardId id = ServeAndOpen(&card, true);
    ASSERT_TRUE(card.HasRemoteConnection());

    testing::internal::CaptureStdout();
    EXPECT_FALSE(card.WriteRegister(kMissingRegister, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Write Register 5000 failed on remote side.\n");
    uint32_t value = 0;
    EXPECT_FALSE(card.ReadRegister(kMissingRegister, &value));
    EXPECT_EQ(card.texts,
              (std::vector<std::string>{"JUX2WriteRegisterRemote failed", "JUX2ReadRegisterRemote failed"}));
    // A failure the server reports leaves the connection in use.
    EXPECT_TRUE(card.WriteRegister(kPlainRegister, 7));
    EXPECT_EQ(sim().Reg(id, kPlainRegister), 7u);
}

TEST_F(RemoteCard, ThreadsSharingOneCardGetTheirOwnAnswers) {
    // The engines call one card object from several threads: each exchange
    // must stay one unit, or answers swap between threads.
    CJUX2Card card;
    ServeAndOpen(&card);
    ASSERT_TRUE(card.HasRemoteConnection());
    constexpr uint32_t kThreads = 4;
    for (uint32_t t = 0; t < kThreads; ++t) ASSERT_TRUE(card.WriteRegister(kPlainRegister + t, 0x1000 * (t + 1)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                uint32_t value = 0;
                if (!card.ReadRegister(kPlainRegister + t, &value) || value != 0x1000 * (t + 1)) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(RemoteCard, MultiReadInOneRequest) {
    CJUX2Card card;
    const SimCardId id = ServeAndOpen(&card);
    ASSERT_TRUE(card.HasRemoteConnection());
    constexpr uint32_t kMost = 510;
    std::vector<uint32_t> values(kMost + 1, 0xDEADBEEF);
    std::vector<JUX2RegisterRead> entries(kMost + 1);
    for (uint32_t j = 0; j <= kMost; ++j) {
        const uint32_t reg = 1000 + j;
        ASSERT_TRUE(card.WriteRegister(reg, j * 0x01010101u));
        entries[j] = {reg, &values[j], j % 2 ? 0xFF00u : 0xFFFFFFFFu, j % 2 ? 8u : 0u};
    }
    uint32_t failed = 0;
    const uint64_t before = server.Requests(16);
    ASSERT_TRUE(card.ReadRegisterMulti(kMost, &failed, entries.data()));
    EXPECT_EQ(server.Requests(16), before + 1);
    for (uint32_t j = 0; j < kMost; ++j) {
        const uint32_t reg = sim().Reg(id, 1000 + j);
        ASSERT_EQ(values[j], (reg & entries[j].mask) >> entries[j].shift) << j;
    }
    // One more would not fit one request; nothing is sent, nothing read.
    values.assign(values.size(), 0xDEADBEEF);
    EXPECT_FALSE(card.ReadRegisterMulti(kMost + 1, &failed, entries.data()));
    EXPECT_FALSE(card.ReadRegisterMulti(1u << 28, &failed, entries.data()));
    EXPECT_EQ(server.Requests(16), before + 1);
    EXPECT_EQ(values[0], 0xDEADBEEF);

    // The server fails at entry 2: the entries before it are filled, the
    // failing register handed back.
    entries[2].reg = kMissingRegister;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(card.ReadRegisterMulti(4, &failed, entries.data()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read register multi failed on remote side on register number 5000.\n");
    EXPECT_EQ(failed, kMissingRegister);
    EXPECT_EQ(values[0], sim().Reg(id, 1000));
    EXPECT_NE(values[1], 0xDEADBEEF);
    EXPECT_EQ(values[2], 0xDEADBEEF);
    EXPECT_EQ(values[3], 0xDEADBEEF);
}

// A capture ring on channel 2 of the heron, set up through the local road:
// the protocol carries no ring set-up.
class RemoteRing : public RemoteCard {
protected:
    void SetUp() override {
        RemoteCard::SetUp();
        id = AddPreset("heron");
        ASSERT_TRUE(server.Serve(id, 256, 0));
        ASSERT_TRUE(local.Open(0, false, 256, nullptr));
        ASSERT_TRUE(remote.Open(0, false, 256, "localhost"));
        ASSERT_TRUE(local.WriteRegister(0, kFormat1080i2997, 0x0040FFFF));
        ASSERT_TRUE(local.WriteRegister(1, kCapture2vuy, 0x5F));
        const uint8_t flags[8] = {0, 0, 0, 1, 0, 0, 0, 0};
        ASSERT_TRUE(local.InitRingfeed(kCaptureChannel, 0, 6, flags, 0));
    }
    void TearDown() override {
        remote.Close();
        local.Close();
        RemoteCard::TearDown();
    }

    uint32_t State() const { return sim().RingState(id, kCaptureChannel).state; }

    SimCardId id = 0;
    CJUX2Card local;
    CJUX2Card remote;
};

TEST_F(RemoteRing, ControlCommands) {
    ASSERT_TRUE(remote.StartRingfeed(kCaptureChannel));
    EXPECT_EQ(State(), kJUX2RingfeedStarting);
    ASSERT_TRUE(sim().Advance(4));
    EXPECT_EQ(State(), kJUX2RingfeedRunning);
    ASSERT_TRUE(remote.PauseRingfeed(kCaptureChannel, false));
    EXPECT_EQ(State(), kJUX2RingfeedPaused);
    ASSERT_TRUE(remote.PauseRingfeed(kCaptureChannel, true));
    ASSERT_TRUE(sim().Advance(2));
    EXPECT_EQ(State(), kJUX2RingfeedRunning);
    const uint32_t level = sim().RingState(id, kCaptureChannel).level;
    EXPECT_GT(level, 1u);
    ASSERT_TRUE(remote.RingfeedCommand6(kCaptureChannel));  // flush: completed frames go
    EXPECT_LT(sim().RingState(id, kCaptureChannel).level, level);
    ASSERT_TRUE(remote.RingfeedCommand9(kCaptureChannel));  // abort
    EXPECT_EQ(State(), kJUX2RingfeedIdle);
    // Pause of an idle ring: the card refuses, the client reports it.
    EXPECT_FALSE(remote.PauseRingfeed(kCaptureChannel, false));
    ASSERT_TRUE(remote.StartRingfeed(kCaptureChannel));
    ASSERT_TRUE(sim().Advance(2));
    JUX2RingfeedCommand stop;
    stop.command = kJUX2RingfeedStop;
    stop.channel = kCaptureChannel;
    ASSERT_TRUE(remote.Ringfeed(&stop));
    EXPECT_EQ(State(), kJUX2RingfeedStopping);
}

TEST_F(RemoteRing, CommandsTheProtocolLacksSendNothing) {
    const uint64_t before = server.Requests();
    JUX2RingfeedStatus status{};
    JUX2TransferRecord record{};
    JUX2TransferStatus transfer{};
    for (uint32_t command : {0u, 5u, 7u, 8u, 10u}) {
        JUX2RingfeedCommand c;
        c.command = command;
        c.channel = kCaptureChannel;
        c.form = 1;
        c.pointer1 = command == 8 ? static_cast<void*>(&record) : &status;
        c.pointer2 = &transfer;
        EXPECT_FALSE(remote.Ringfeed(&c)) << command;
    }
    EXPECT_EQ(server.Requests(), before);
}

TEST_F(RemoteRing, StatusEqualsTheLocalRoads) {
    ASSERT_TRUE(remote.StartRingfeed(kCaptureChannel));
    ASSERT_TRUE(sim().Advance(7));
    JUX2RingfeedStatus localRoad{}, remoteRoad{};
    ASSERT_TRUE(local.GetRingfeedStatus(kCaptureChannel, &localRoad));
    ASSERT_TRUE(remote.GetRingfeedStatus(kCaptureChannel, &remoteRoad));
    EXPECT_EQ(std::memcmp(&localRoad, &remoteRoad, sizeof(localRoad)), 0);
    EXPECT_EQ(remoteRoad.state, kJUX2RingfeedRunning);
    EXPECT_EQ(remoteRoad.channel, kCaptureChannel);
    EXPECT_EQ(remoteRoad.lastFrame, 6u);
    EXPECT_EQ(remoteRoad.signalPresent, 1u);
    // The interrupt time in 100-ns units of the monotonic clock runs past
    // 32 bits: both halves must come across.
    EXPECT_GT(remoteRoad.interruptTime, uint64_t(1) << 32);
    EXPECT_EQ(remoteRoad.framesProcessed, sim().RingState(id, kCaptureChannel).processed);
}

TEST_F(RemoteRing, InterruptWaits) {
    // A step of the manual clock wakes the wait; the server subscribes and
    // enables the type on the first wait, so keep stepping until it returns.
    auto woken = std::async(std::launch::async, [this] { return remote.WaitForInterrupt(0, 10000); });
    for (int i = 0; i < 500 && woken.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i) {
        ASSERT_TRUE(sim().Advance(1));
    }
    EXPECT_TRUE(woken.get());
    // A step taken while the answer was on its way left an interrupt
    // pending, which the next wait takes at once, as a driver's event
    // does: take those first. The clock stands still from here on.
    for (int i = 0; i < 500 && remote.WaitForInterrupt(0, 1); ++i) {
    }
    const Stopwatch watch;
    EXPECT_FALSE(remote.WaitForInterrupt(0, 60));
    EXPECT_GE(watch.Ms(), 55.0);
    // The connection is still sound after a wait that timed out.
    uint32_t value = 0;
    EXPECT_TRUE(remote.ReadRegister(0, &value));
}

TEST_F(RemoteCard, BitfileInformationEqualsTheLocalRoads) {
    // A model whose local road asks the driver (request 17), not the flash.
    const SimCardId id = AddPreset("oem");
    ASSERT_TRUE(server.Serve(id, 128, 0));
    CJUX2Card local(0, false, 8, nullptr);
    CJUX2Card remote(0, false, 128, "127.0.0.1");
    ASSERT_TRUE(local.IsOpen());
    ASSERT_TRUE(remote.HasRemoteConnection());
    JUX2BitFileInformation localRoad{}, remoteRoad{};
    ASSERT_TRUE(local.DriverGetBitFileInformation(&localRoad, 0));
    ASSERT_TRUE(remote.DriverGetBitFileInformation(&remoteRoad, 0));
    EXPECT_EQ(remoteRoad.size, 1028u);
    EXPECT_EQ(remoteRoad.size, localRoad.size);
    EXPECT_EQ(remoteRoad.dataLength, localRoad.dataLength);
    EXPECT_EQ(remoteRoad.designNumber, localRoad.designNumber);
    auto text = [](const char* field, size_t size) { return std::string(field, size); };
    EXPECT_EQ(text(remoteRoad.date, sizeof(remoteRoad.date)), text(localRoad.date, sizeof(localRoad.date)));
    EXPECT_EQ(text(remoteRoad.time, sizeof(remoteRoad.time)), text(localRoad.time, sizeof(localRoad.time)));
    EXPECT_EQ(text(remoteRoad.designName, sizeof(remoteRoad.designName)),
              text(localRoad.designName, sizeof(localRoad.designName)));
    EXPECT_STRNE(localRoad.date, "");
}

TEST_F(RemoteCard, BuildInformationOnlyOnVersionThree) {
    const SimCardId id = AddPreset("heron");
    ASSERT_TRUE(server.Serve(id, 256, 0));
    JUX2BuildInformation build{};
    {
        CJUX2Card card(0, false, 0x100, "127.0.0.1");
        ASSERT_TRUE(card.DriverGetBuildInformation(&build));
        EXPECT_STREQ(build.text, "Merrow simulated card server");
    }
    server.SetVersion(2);
    CJUX2Card card(0, false, 0x100, "127.0.0.1");
    ASSERT_TRUE(card.HasRemoteConnection());
    EXPECT_EQ(card.GetRemoteProtocolVersion(), 2);
    const uint64_t before = server.Requests();
    EXPECT_FALSE(card.DriverGetBuildInformation(&build));
    EXPECT_EQ(server.Requests(), before);
    // Everything else speaks version 2.
    EXPECT_TRUE(card.WriteRegister(kPlainRegister, 9));
    EXPECT_EQ(sim().Reg(id, kPlainRegister), 9u);
}

// The server's faults, each seen by the client as a failure that leaves
// the connection dropped until a new open.
TEST_F(RemoteCard, ServerFaultsDropTheConnection) {
    const SimCardId id = AddPreset("heron");
    ASSERT_TRUE(server.Serve(id, 256, 0));
    struct Case {
        SimServerFault fault;
        bool dropped;
    };
    const Case cases[] = {
        {SimServerFault::kPieces, false},      {SimServerFault::kFailure, false},
        {SimServerFault::kInvalidHandle, true}, {SimServerFault::kCloseMidReply, true},
        {SimServerFault::kStall, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        server.SetFault(SimServerFault::kNone);
        CJUX2Card card(0, false, 0x100, "127.0.0.1");
        ASSERT_TRUE(card.HasRemoteConnection());
        ASSERT_TRUE(card.WriteRegister(kPlainRegister, 0x1234));
        server.SetFault(c.fault, 4, 2300);
        uint32_t value = 0;
        EXPECT_EQ(card.ReadRegister(kPlainRegister, &value), c.fault == SimServerFault::kPieces);
        if (c.fault == SimServerFault::kPieces) {
            EXPECT_EQ(value, 0x1234u);
        }
        server.SetFault(SimServerFault::kNone);
        const uint64_t before = server.Requests();
        EXPECT_EQ(card.WriteRegister(kPlainRegister, 0x5678), !c.dropped);
        EXPECT_EQ(server.Requests(), before + (c.dropped ? 0 : 1));
        // A new open starts afresh.
        card.Close();
        ASSERT_TRUE(card.Open(0, false, 256, "127.0.0.1"));
        ASSERT_TRUE(card.ReadRegister(kPlainRegister, &value));
        EXPECT_EQ(value, sim().Reg(id, kPlainRegister));
    }
}

TEST_F(RemoteCard, ServerListensOnLoopbackOnlyAndStopsWithClientsConnected) {
    EXPECT_EQ(server.BoundAddress(), "127.0.0.1");
    const SimCardId id = AddPreset("heron");
    ASSERT_TRUE(server.Serve(id, 256, 0));
    std::vector<std::unique_ptr<CJUX2Card>> cards;
    for (int i = 0; i < 3; ++i) {
        cards.push_back(std::make_unique<CJUX2Card>(0, false, 0x100, "127.0.0.1"));
        ASSERT_TRUE(cards.back()->HasRemoteConnection());
    }
    for (int i = 0; i < 100 && server.Connections() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.Connections(), 3u);
    // One card waits for an interrupt that never comes (no format set).
    ASSERT_FALSE(sim().InterruptEnabled(id, 0));
    auto waiting = std::async(std::launch::async, [&] { return cards[0]->WaitForInterrupt(0, 5000); });
    // Stopped while the server holds the wait: it enables the interrupt as
    // the wait begins.
    for (int i = 0; i < 400 && !sim().InterruptEnabled(id, 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(sim().InterruptEnabled(id, 0));
    const Stopwatch watch;
    server.Stop();
    EXPECT_LT(watch.Ms(), 1000.0);
    EXPECT_EQ(server.Connections(), 0u);
    EXPECT_FALSE(waiting.get());
    uint32_t value = 0;
    EXPECT_FALSE(cards[1]->ReadRegister(0, &value));
}

}  // namespace
