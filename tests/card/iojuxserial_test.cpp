// The deck's serial node: its answers without a device, its settings, how
// it opens its own device node, and bytes through the simulated card's port
// to the simulated VTR with the chain opened as the application opens it
// (real-time clock), where the waits must end when the card signals.
#include "card/device2jux2.h"
#include "card/devicechannel.h"
#include "card/iojuxserial.h"
#include "driver/sim/simclient.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataserial.h"
#include "tests/card/support/devicesim.h"
#include "tests/deck/support/serialchainrig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int64_t Now() { return SimSystem::Get().Now(); }

class SerialNode : public CardSimTest {
protected:
    static int OpenSerial(StreamsIoJuxSerial* node, int64_t card) {
        StreamsDataSerial settings;
        settings.SetType64(StreamsDataSerial::Card, card);
        settings.SetType64(StreamsDataSerial::BaudRate, 115200);
        EXPECT_EQ(node->Set(&settings), STREAMS_OK);
        return node->OpenDevice(StreamsDeviceFactory::kCardNodeFlag);
    }
    // Every transfer and command answers STREAMS_NOT_OPEN and moves
    // nothing; other records are not the node's.
    static void ExpectNoDevice(StreamsIoJuxSerial* node) {
        uint8_t bytes[4] = {0x00, 0x11, 0x11, 0x00};
        StreamsDataBuffer out(bytes, 3);
        out.SetTransferred(5);
        EXPECT_EQ(node->Write(&out), STREAMS_NOT_OPEN);
        EXPECT_EQ(out.GetTransferred(), 0);
        StreamsDataBuffer in(bytes, 4);
        in.SetTransferred(5);
        EXPECT_EQ(node->Read(&in), STREAMS_NOT_OPEN);
        EXPECT_EQ(in.GetTransferred(), 0);
        StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
        EXPECT_EQ(node->Write(&wait), STREAMS_NOT_OPEN);
        StreamsDataControl waiting(StreamsDataControl::Command, kCommandQuerySize);
        EXPECT_EQ(node->Read(&waiting), STREAMS_NOT_OPEN);

        StreamsDataDevice other;
        EXPECT_EQ(node->Read(&other), STREAMS_NOT_SUPPORTED);
        EXPECT_EQ(node->Write(&other), STREAMS_NOT_SUPPORTED);
        EXPECT_EQ(node->Set(&other), STREAMS_NOT_SUPPORTED);
        EXPECT_EQ(node->Query(&other), STREAMS_NOT_SUPPORTED);
    }
};

TEST_F(SerialNode, WithoutADeviceNothingMoves) {
    const SimCardId card = AddPreset("heron");
    {
        SCOPED_TRACE("before OpenDevice");
        StreamsIoJuxSerial node;
        ExpectNoDevice(&node);
    }
    {
        SCOPED_TRACE("after Close");
        StreamsIoJuxSerial node;
        ASSERT_EQ(OpenSerial(&node, 0), STREAMS_OK);
        EXPECT_EQ(node.Close(), STREAMS_OK);
        ExpectNoDevice(&node);
        EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kSerialInterrupt), 0u) << "the device node was closed";
    }
}

TEST_F(SerialNode, KeepsItsSerialSettings) {
    StreamsIoJuxSerial node;
    StreamsDataSerial settings;
    settings.SetType64(StreamsDataSerial::Card, 2);
    settings.SetType64(StreamsDataSerial::BaudRate, 115200);
    ASSERT_EQ(node.Set(&settings), STREAMS_OK);
    StreamsDataSerial copy;
    ASSERT_EQ(node.Query(&copy), STREAMS_OK);
    EXPECT_EQ(copy.GetType64(StreamsDataSerial::Card), 2);
    EXPECT_EQ(copy.GetType64(StreamsDataSerial::BaudRate), 115200);
}

TEST_F(SerialNode, OpenDeviceRefusesACardIndexThatIsNotThere) {
    struct Case {
        const char* what;
        int cards;
        int64_t index;
    };
    const Case cases[] = {{"no card at all", 0, 0}, {"one card, index 1", 1, 1}, {"a negative index", 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().Reset();
        for (int i = 0; i < c.cards; ++i) AddPreset("heron");
        StreamsIoJuxSerial node;
        EXPECT_EQ(OpenSerial(&node, c.index), STREAMS_REFUSED);
        ExpectNoDevice(&node);
    }
}

// The card went away between the factory's scan and the device node's
// open: the serial node answers the device node's error, never success, and
// keeps no device.
class UnopenedCardNode : public StreamsDevice2Jux2 {
protected:
    CJUX2Card* NewCard(uint32_t, uint32_t) override { return new CJUX2Card(); }
};

class UnopenedCardFactory : public StreamsDeviceFactory {
public:
    StreamsDevice* CreateDevice(uint32_t, uint8_t) override { return new UnopenedCardNode(); }
};

class SerialNodeOnUnopenedCard : public StreamsIoJuxSerial {
public:
    SerialNodeOnUnopenedCard() : StreamsIoJuxSerial(std::make_unique<UnopenedCardFactory>()) {}
};

TEST_F(SerialNode, ACardThatDoesNotOpenIsAnsweredAndNotKept) {
    AddPreset("heron");
    SerialNodeOnUnopenedCard node;
    EXPECT_EQ(OpenSerial(&node, 0), STREAMS_NOT_OPEN);
    ExpectNoDevice(&node);
}

// The serial node's device node leaves the card to the application: a node
// that takes it afterwards still can, and the serial node holds no
// subscription once closed.
TEST_F(SerialNode, OpensTheCardWithoutTakingIt) {
    const SimCardId card = AddPreset("heron");
    StreamsIoJuxSerial serial;
    ASSERT_EQ(OpenSerial(&serial, 0), STREAMS_OK);
    EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kSerialInterrupt), 1u);
    EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kVerticalInterrupt), 1u);

    StreamsDevice2Jux2 owner;
    StreamsDataDevice device;
    FillDeviceRecord(&device, 0, kTestKey, kDeviceDirectionPlayout, kJUX2FeatureEnable, 0, 0);
    ASSERT_EQ(owner.Set(&device), STREAMS_OK);
    EXPECT_EQ(owner.OpenDevice(1), STREAMS_OK);
    EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kSerialInterrupt), 2u);

    serial.Close();
    EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kSerialInterrupt), 1u);
    EXPECT_EQ(sim().Subscribers(card, CJUX2Card::kVerticalInterrupt), 1u);
    owner.Close();
}

// The chain as the application opens it, at real time.
class SerialChain : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.Start()) << rig.Failure(); }

    SerialChainRig rig;
};

TEST_F(SerialChain, TheDeckAnswersItsDeviceType) {
    const Bytes command = {0x00, 0x11};
    EXPECT_EQ(rig.Transact(command), SerialChainRig::WithChecksum({0x12, 0x11, 0x20, 0x25}));
    rig.Vtr().SetDeviceType(0x2125);
    EXPECT_EQ(rig.Transact(command), SerialChainRig::WithChecksum({0x12, 0x11, 0x21, 0x25}));

    const std::vector<VtrLogEntry> log = rig.Vtr().CommandLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(log[0].received);
    EXPECT_EQ(log[0].bytes, SerialChainRig::WithChecksum(command)) << "the bytes reached the deck unchanged";
    EXPECT_TRUE(log[0].fault.empty());
}

// Whether a byte waits is answered at once, quiet line or not: the deck
// core asks before each transaction.
TEST_F(SerialChain, AskingWhetherAByteWaitsDoesNotWait) {
    auto waiting = [this](int64_t* took) {
        StreamsDataControl ask(StreamsDataControl::Command, kCommandQuerySize);
        const int64_t start = Now();
        EXPECT_EQ(rig.Serial().Read(&ask), STREAMS_OK);
        *took = Now() - start;
        return ask.GetType64(StreamsDataControl::Argument);
    };
    int64_t took = 0;
    EXPECT_EQ(waiting(&took), 0);
    EXPECT_LT(took, 2 * SerialChainRig::kMs) << "a quiet line is not waited on";

    Bytes request = SerialChainRig::WithChecksum({0x00, 0x11});
    StreamsDataBuffer write(request.data(), int64_t(request.size()));
    const Bytes expected = SerialChainRig::WithChecksum({0x12, 0x11, 0x20, 0x25});
    const uint64_t before = rig.BytesAtCard();
    ASSERT_EQ(rig.Serial().Write(&write), STREAMS_OK);
    // The whole reply at the card, nobody reading it yet.
    ASSERT_TRUE(rig.WaitForBytesAtCard(before, expected.size()))
        << rig.BytesAtCard() - before << " bytes of the reply at the card";
    EXPECT_EQ(waiting(&took), 1);

    Bytes reply(expected.size());
    StreamsDataBuffer read(reply.data(), int64_t(reply.size()));
    ASSERT_EQ(rig.Serial().Read(&read), STREAMS_OK);
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(waiting(&took), 0);
}

// A read asked for the whole reply returns as its last byte arrives: each
// wait ends with interrupt 15. The deck answers at once here: a blind 5 ms
// pass then keeps the reply waiting for milliseconds (with the default
// 2 ms reply time the reply happens to be in just as the pass ends).
TEST_F(SerialChain, AReadWakesWhenTheReplyArrives) {
    const Bytes request = SerialChainRig::WithChecksum({0x00, 0x11});
    const Bytes expected = SerialChainRig::WithChecksum({0x12, 0x11, 0x20, 0x25});
    rig.Vtr().SetReplyLatency(0);
    // One transaction first, so that the port's thread is under way.
    ASSERT_EQ(rig.Transact({0x00, 0x11}), expected);
    int64_t least = INT64_MAX;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rig.Vtr().ClearLogs();
        Bytes out = request;
        StreamsDataBuffer write(out.data(), int64_t(out.size()));
        ASSERT_EQ(rig.Serial().Write(&write), STREAMS_OK);
        // A loaded machine may bring the reply after the read's wait: then
        // the next read takes the rest.
        Bytes reply;
        int64_t returned = 0;
        for (int reads = 0; reads < 10 && reply.size() < expected.size(); ++reads) {
            uint8_t bytes[8];
            StreamsDataBuffer read(bytes, int64_t(expected.size() - reply.size()));
            ASSERT_EQ(rig.Serial().Read(&read), STREAMS_OK);
            returned = Now();
            reply.insert(reply.end(), bytes, bytes + read.GetTransferred());
        }
        ASSERT_EQ(reply, expected);

        const std::vector<VtrLogEntry> log = rig.Vtr().CommandLog();
        ASSERT_EQ(log.size(), 2u);
        ASSERT_FALSE(log[1].received);
        // The reply's last byte is in once all its bytes crossed the line.
        const int64_t lastByteIn = log[1].first + int64_t(expected.size()) * kSimSerialByteNanoseconds;
        EXPECT_GE(returned, lastByteIn);
        least = std::min(least, returned - lastByteIn);
    }
    std::printf("serial read returned %.3f ms after the reply's last byte arrived\n", double(least) / 1e6);
    EXPECT_LT(least, 1 * SerialChainRig::kMs);
}

// The edit engine's wait for the vertical interval through the serial
// node ends at the card's next frame, not after a blind 50 ms that fails.
class FrameRecorder : public SimClient {
public:
    explicit FrameRecorder(SimCardId card) : m_card(card) { m_attached = SimSystem::Get().AttachClient(card, this); }
    ~FrameRecorder() override {
        if (m_attached) SimSystem::Get().DetachClient(m_card, this);
    }
    bool Attached() const { return m_attached; }

    void OnInterrupt(const SimInterrupt& irq) override {
        if (!irq.frameBoundary || !irq.delivered) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised.push_back(irq.raisedAt);
    }
    // The first frame raised after `after`, 0 when none.
    int64_t FirstAfter(int64_t after) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int64_t t : m_raised) {
            if (t > after) return t;
        }
        return 0;
    }

private:
    SimCardId m_card;
    bool m_attached = false;
    std::mutex m_mutex;
    std::vector<int64_t> m_raised;
};

TEST_F(SerialChain, WaitForVerticalIntervalEndsAtTheNextFrame) {
    FrameRecorder frames(rig.Card());
    ASSERT_TRUE(frames.Attached());
    constexpr int kWaits = 10;
    int64_t least = INT64_MAX;
    int64_t most = 0;
    for (int i = 0; i < kWaits; ++i) {
        const int64_t called = Now();
        StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
        ASSERT_EQ(rig.Serial().Write(&wait), STREAMS_OK) << i;
        const int64_t returned = Now();
        const int64_t frame = frames.FirstAfter(called);
        ASSERT_NE(frame, 0) << "returned before any frame began";
        ASSERT_LE(frame, returned);
        least = std::min(least, returned - frame);
        most = std::max(most, returned - frame);
    }
    std::printf("command 21 returned %.3f to %.3f ms after the frame began\n", double(least) / 1e6,
                double(most) / 1e6);
    EXPECT_LT(least, 1 * SerialChainRig::kMs);
    // A wait that slept through a frame returns a whole frame (33.4 ms at
    // 29.97) after the one it should have ended at; less than that is the
    // waking thread's lateness, which on a loaded two-core machine passed
    // 20 ms.
    EXPECT_LT(most, 33 * SerialChainRig::kMs);
}

// The edit engine waits for frames through the serial node while the
// protocol node's thread talks to the deck: the bytes must not queue behind
// a frame wait, and closing the node while a wait is under way ends the
// waits without pulling the device from under them.
TEST_F(SerialChain, FrameWaitsBesideTransactionsAndClose) {
    std::atomic<bool> stop{false};
    std::atomic<int> waits{0};
    std::atomic<int> afterClose{0};
    std::thread waiter([&] {
        while (!stop.load()) {
            StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
            const int rc = rig.Serial().Write(&wait);
            if (rc == STREAMS_OK) {
                ++waits;
            } else if (rc == STREAMS_NOT_OPEN) {
                ++afterClose;
            } else {
                ADD_FAILURE() << "frame wait answered " << rc;
            }
        }
    });
    const Bytes expected = SerialChainRig::WithChecksum({0x12, 0x11, 0x20, 0x25});
    std::vector<double> took;
    for (int i = 0; i < 200 && (i < 20 || waits.load() < 3); ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.Transact({0x00, 0x11}), expected) << i;
        took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_GE(waits.load(), 3) << "the frame waits ran meanwhile";
    // A transaction takes about 5 ms here; queued behind frame waits, they
    // would take half a frame more on the median. The median, not the
    // slowest: a busy machine holds up a single one as long.
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 12.0);

    EXPECT_EQ(rig.Serial().Close(), STREAMS_OK);
    while (afterClose.load() == 0) std::this_thread::yield();
    stop = true;
    waiter.join();
}

}  // namespace
