// The 9-pin transaction against the simulated deck, over the in-process
// line a card's serial port stands for and over a pseudo-terminal opened as
// a COM port: what goes on the wire, what comes back, and how long a
// silent deck is waited for.
#include "deck/bklog.h"
#include "deck/extserial.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "driver/vtr/vtrpty.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

enum class Wire { kLine, kPty };

class SerialTransaction : public ::testing::TestWithParam<Wire> {
protected:
    void SetUp() override {
        FreshDeckStart();
        deck.InsertTape(VtrTapeConfig());
        if (GetParam() == Wire::kLine) {
            MapComPorts(0, "");
            line = std::make_unique<VtrLine>(deck);
            host = std::make_unique<LineHost>(*line);
            channel = std::make_unique<TestExt>();
            host->Install(*channel);
            channel->ComPort = 0;
        } else {
            char name[256];
            ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
            pty = std::make_unique<VtrPty>(deck);
            ASSERT_TRUE(pty->ServeMaster(master));
            MapComPorts(3, name);
            channel = std::make_unique<TestExt>();
            channel->ComPort = 3;
        }
        ASSERT_EQ(channel->OpenPort(), 0);
        deck.ClearLogs();
    }
    void TearDown() override {
        channel.reset();
        pty.reset();
        if (master >= 0) {
            close(master);
            close(slave);
        }
    }

    // The transaction on a packet of CMD1, CMD2 and data.
    int Send(const Bytes& bytes, Bytes* reply = nullptr, bool withReply = true) {
        uint8_t packet[kSonyMaxPacket] = {};
        std::memcpy(packet, bytes.data(), bytes.size());
        uint8_t answer[kSonyMaxPacket] = {};
        const int result = vExtSerial(channel.get(), packet, withReply ? answer : nullptr);
        if (reply) {
            reply->assign(answer, answer + ((answer[0] & 0x0F) + 3));
        }
        return result;
    }
    // Packets the deck received, in order.
    std::vector<Bytes> Received() {
        std::vector<Bytes> packets;
        for (const VtrLogEntry& entry : deck.CommandLog()) {
            if (entry.received) {
                packets.push_back(entry.bytes);
            }
        }
        return packets;
    }
    // How long a deck that never answers is waited for: some 8 reads of up
    // to 5 ms on the line, of up to 11 + 3 x 11 ms on a COM port.
    int PatienceMs() const { return GetParam() == Wire::kLine ? 50 : 360; }

    VtrDeck deck;
    std::unique_ptr<VtrLine> line;
    std::unique_ptr<LineHost> host;
    std::unique_ptr<VtrPty> pty;
    std::unique_ptr<TestExt> channel;
    int master = -1;
    int slave = -1;
};

const Bytes kPlay = {0x20, 0x01};

TEST_P(SerialTransaction, PlayIsAcknowledged) {
    Bytes reply;
    EXPECT_EQ(Send(kPlay, &reply), 0);
    EXPECT_EQ(reply, (Bytes{0x10, 0x01, 0x11}));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0], (Bytes{0x20, 0x01, 0x21}));

    // A data reply is read whole by its length byte: the time sense gives
    // four data bytes.
    EXPECT_EQ(Send({0x61, 0x0C, 0x01}, &reply), 0);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], 0x74);
    EXPECT_EQ(reply[6], SonyChecksum(reply.data(), 6));
}

TEST_P(SerialTransaction, LongestPacketGoesOutWhole) {
    Bytes packet = {0x4F, 0x30};
    for (uint8_t i = 0; i < 15; ++i) {
        packet.push_back(i);
    }
    Send(packet);
    ASSERT_EQ(Received().size(), 1u);
    const Bytes sent = Received()[0];
    ASSERT_EQ(sent.size(), 18u);
    EXPECT_EQ(sent[17], SonyChecksum(sent.data(), 17));
}

TEST_P(SerialTransaction, NegativeAcknowledgements) {
    const struct {
        const char* what;
        uint8_t error;
        int naks;
        int answer;
        size_t packets;
    } cases[] = {
        {"time-out once: resent, then acknowledged", 0x80, 1, 0, 2},
        {"overrun once: resent, then acknowledged", 0x20, 1, 0, 2},
        {"time-out twice: one resend only", 0x80, 2, -1, 2},
        {"unknown command: no resend", 0x01, 1, -1, 1},
        {"checksum error: no resend", 0x04, 1, -1, 1},
    };
    for (const auto& c : cases) {
        deck.ClearLogs();
        deck.NakNext({0x20, 0x01}, c.error, c.naks);
        EXPECT_EQ(Send(kPlay), c.answer) << c.what;
        const std::vector<Bytes> sent = Received();
        EXPECT_EQ(sent.size(), c.packets) << c.what;
        for (const Bytes& packet : sent) {
            EXPECT_EQ(packet, (Bytes{0x20, 0x01, 0x21})) << c.what << ": the resend is the same packet";
        }
    }
}

TEST_P(SerialTransaction, BrokenRepliesAnswerOne) {
    const struct {
        const char* what;
        std::function<void()> fault;
    } cases[] = {
        {"checksum corrupted", [&] { deck.CorruptNextChecksum(1); }},
        {"reply cut after two bytes", [&] { deck.CutNextReply(2); }},
        {"reply cut after its header", [&] { deck.CutNextReply(3); }},
    };
    for (const auto& c : cases) {
        c.fault();
        EXPECT_EQ(Send({0x61, 0x0C, 0x01}), 1) << c.what;
        // Whatever is left of it on the line is not taken for the next
        // reply: the rest of it (a few byte times) given seventy byte times
        // to arrive before the next transaction begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Send(kPlay), 0) << "after " << c.what;
    }
}

TEST_P(SerialTransaction, SilentDeckIsWaitedForWithinThePatience) {
    deck.SetSilent(true);
    const auto start = Clock::now();
    EXPECT_EQ(Send(kPlay), 1);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, PatienceMs() * 3 / 4);
    EXPECT_LE(waited, PatienceMs() * 2);

    // Without a reply buffer nothing is read: the answer comes at once.
    const auto sent = Clock::now();
    EXPECT_EQ(Send(kPlay, nullptr, false), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count(), 20);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Received().size() < 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Received().size(), 2u);
}

TEST_P(SerialTransaction, NullPacketIsRefused) {
    uint8_t reply[kSonyMaxPacket];
    EXPECT_EQ(vExtSerial(channel.get(), nullptr, reply), -1);
    EXPECT_TRUE(Received().empty());
}

// Whatever way a transaction ends, the channel's lock is free again: a
// transaction of another thread goes next.
TEST_P(SerialTransaction, LockIsReleasedOnEveryPath) {
    const std::function<void()> faults[] = {
        [&] { deck.SetSilent(true); },
        [&] { deck.NakNext({0x20, 0x01}, 0x01, 1); },
        [&] { deck.NakNext({0x20, 0x01}, 0x80, 2); },
        [&] { deck.CorruptNextChecksum(1); },
        [&] { deck.CutNextReply(2); },
        [] {},
    };
    for (const auto& fault : faults) {
        fault();
        Send(kPlay);
        deck.SetSilent(false);
        int other = -2;
        std::thread next([&] { other = Send(kPlay); });
        next.join();
        EXPECT_EQ(other, 0);
    }
    // While one transaction runs, the other waits for it instead of
    // mixing its bytes in: two threads, every packet whole.
    deck.ClearLogs();
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) Send(kPlay);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) Send({0x61, 0x0C, 0x01});
    });
    a.join();
    b.join();
    const std::vector<Bytes> sent = Received();
    EXPECT_EQ(sent.size(), 40u);
    for (const Bytes& packet : sent) {
        EXPECT_TRUE(packet == (Bytes{0x20, 0x01, 0x21}) || packet == (Bytes{0x61, 0x0C, 0x01, 0x6E}));
    }
}

TEST_P(SerialTransaction, TracesFollowTheDebugBits) {
    const auto traced = [](const std::string& text) {
        for (const std::string& t : LogTexts()) {
            if (t.find(text) != std::string::npos) return true;
        }
        return false;
    };
    channel->Debug = 0;
    Send(kPlay);
    EXPECT_FALSE(traced("TX:"));
    EXPECT_FALSE(traced("RX:"));

    channel->Debug = kExtDebugSends;
    Send(kPlay);
    EXPECT_TRUE(traced("\nTX:20 01 21 "));
    EXPECT_FALSE(traced("RX:"));

    channel->Debug = kExtDebugSends | kExtDebugReplies;
    Send(kPlay);
    EXPECT_TRUE(traced("\nRX:10 01 11 "));
    deck.NakNext({0x20, 0x01}, 0x01, 1);
    Send(kPlay);
    EXPECT_TRUE(traced("NAK:11 12 01 24 "));
    deck.CorruptNextChecksum(1);
    Send(kPlay);
    EXPECT_TRUE(traced("\nR!:10 01 "));
}

INSTANTIATE_TEST_SUITE_P(DeckSerial, SerialTransaction, ::testing::Values(Wire::kLine, Wire::kPty),
                         [](const ::testing::TestParamInfo<Wire>& info) {
                             return info.param == Wire::kLine ? "Line" : "ComPort";
                         });

}  // namespace
