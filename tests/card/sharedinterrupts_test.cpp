// Interrupts belong to the card, not to one handle: the application holds
// several card objects on one card (the bridge's device node, the capture
// set-up page's second node with its components, the deck's serial node),
// and every one subscribed to the vertical interrupt must wake at every
// one, also after a bitfile switch that another object's format change set
// off.
#include "card/device2jux2.h"
#include "card/devicefeatures.h"
#include "card/devicejux2.h"
#include "card/devicejux2component.h"
#include "streams/records/datacontrol.h"
#include "tests/card/support/devicesim.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace CJUX2DeviceID;

constexpr int64_t kFeatures = kJUX2FeatureEnable | kJUX2FeatureAudio | kJUX2FeatureTimecode;
constexpr int kPixel2vuy = 2;
constexpr int kFormat525i2997 = 2;
constexpr int kCard1080i2997 = 2;
constexpr int kCard525i2997 = 32;
// The design a card comes up with, so that any switch shows.
constexpr uint32_t kFirstDesign = 7;

int Command(StreamsDevice* node, int command) {
    StreamsDataControl control(StreamsDataControl::Command, command);
    return node->Write(&control);
}

SimCardId AddModelWithDesign(uint32_t deviceId, int inputFormat) {
    SimCardConfig config = SimCardConfig::ForModel(deviceId, 256);
    config.bitfile.designNumber = kFirstDesign;
    config.inputs[0].format = uint32_t(inputFormat);
    return SimSystem::Get().AddCard(config);
}

// A thread that waits for one card object's vertical interrupt a number of
// times, without resetting its event, so that a signal that came before it
// waited is not lost, and with a patient time-out, so that a busy machine
// that is slow to step the clock is not taken for a lost interrupt: what it
// misses is the card's fault, not a race.
class VerticalWaiter {
public:
    VerticalWaiter(CJUX2Card* card, int fields) : m_card(card) {
        m_thread = std::thread([this, fields] {
            for (int i = 0; i < fields && !m_stop.load(); ++i) {
                m_waiting.store(i + 1);
                if (m_card->WaitForInterrupt(CJUX2Card::kVerticalInterrupt, kPatientWaitMs)) {
                    ++m_woken;
                } else {
                    ++m_timeouts;
                }
            }
        });
    }
    // A test that failed half-way does not sit out the remaining waits.
    ~VerticalWaiter() {
        m_stop.store(true);
        Join();
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Has started its wait for that field (1 the first).
    bool Waiting(int field) const { return m_waiting.load() >= field; }
    // Has finished its wait for that field, one way or the other.
    bool Done(int field) const { return m_woken.load() + m_timeouts.load() >= field; }
    int Woken() const { return m_woken.load(); }
    int Timeouts() const { return m_timeouts.load(); }

private:
    static constexpr uint32_t kPatientWaitMs = 2000;
    CJUX2Card* m_card;
    std::atomic<int> m_waiting{0};
    std::atomic<int> m_woken{0};
    std::atomic<int> m_timeouts{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Spins until the condition holds for every waiter; false after five
// seconds.
template <class Condition>
bool AllOf(const std::vector<std::unique_ptr<VerticalWaiter>>& waiters, Condition condition) {
    const Stopwatch watch;
    for (;;) {
        bool all = true;
        for (const auto& w : waiters) all = all && condition(*w);
        if (all) return true;
        if (watch.Ms() > 5000) return false;
        std::this_thread::yield();
    }
}

class SharedInterrupts : public CardSimTest {};

// The device node's card object and a component of the second node on one
// card, each with its own subscription; the first one's format change
// switches bitfiles on the models that carry several. 300 fields stepped one
// at a time while both objects wait: both wake at each.
TEST_F(SharedInterrupts, EveryObjectWakesAtEveryFieldAcrossABitfileSwitch) {
    struct Case {
        const char* what;
        uint32_t model;
        uint32_t design;  // after the format change
    };
    const Case cases[] = {
        {"one bitfile", VeskHeron, kFirstDesign},
        {"switches for standard definition", VeskCalder, 1},
    };
    constexpr int kFields = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim().Reset();
        ASSERT_TRUE(sim().SetClockMode(SimClockMode::kManual));
        const SimCardId card = AddModelWithDesign(c.model, kCard1080i2997);
        ASSERT_NE(card, 0);

        CJUX2Card node(0, false, 0x100, nullptr);
        ASSERT_TRUE(node.IsOpen());
        ASSERT_TRUE(node.SetVideoFormat(kCard1080i2997));
        ASSERT_TRUE(node.EnableVerticalInterrupt());
        ASSERT_TRUE(node.SubscribeVerticalEvent());
        CJUX2CardComponent component(0, 256);
        ASSERT_TRUE(component.IsOpen());
        ASSERT_EQ(sim().Subscribers(card, 0), 2u);

        ASSERT_TRUE(node.SetVideoFormat(kCard525i2997));
        EXPECT_EQ(sim().DesignNumber(card), c.design);
        EXPECT_TRUE(sim().InterruptEnabled(card, 0));

        std::vector<std::unique_ptr<VerticalWaiter>> waiters;
        for (CJUX2Card* object : {static_cast<CJUX2Card*>(&node), static_cast<CJUX2Card*>(&component)}) {
            waiters.push_back(std::make_unique<VerticalWaiter>(object, kFields));
        }
        for (int field = 1; field <= kFields; ++field) {
            ASSERT_TRUE(AllOf(waiters, [field](const VerticalWaiter& w) { return w.Waiting(field); })) << field;
            ASSERT_TRUE(sim().Advance(1, card));
            ASSERT_TRUE(AllOf(waiters, [field](const VerticalWaiter& w) { return w.Done(field); })) << field;
            for (const auto& w : waiters) ASSERT_EQ(w->Timeouts(), 0) << "field " << field;
        }
        for (auto& w : waiters) {
            w->Join();
            EXPECT_EQ(w->Woken(), kFields);
            EXPECT_EQ(w->Timeouts(), 0);
        }
        EXPECT_EQ(node.GetEventCount(0), uint32_t(kFields));
        EXPECT_EQ(component.GetEventCount(0), uint32_t(kFields));
        EXPECT_EQ(sim().InterruptCount(card, 0), uint64_t(kFields));
    }
}

// The capture set-up page's second node holds components A and B before the
// bridge's device node sets its channel up, which switches bitfiles on this
// model. The components' waits (commands 21 and 31) must keep coming back
// with the fields rather than after their time-out. The fields are stepped
// by hand, one a millisecond, far faster than a wait gives up.
TEST_F(SharedInterrupts, SecondNodeComponentsKeepWakingAfterTheFirstNodesSwitch) {
    const SimCardId card = AddModelWithDesign(VeskCalder, kCard525i2997);
    ASSERT_NE(card, 0);
    // The card runs high definition before the application starts.
    {
        CJUX2Card before(0, false, 0x100, nullptr);
        ASSERT_TRUE(before.SetVideoFormat(kCard1080i2997));
    }
    StreamsDeviceJux2 second;
    StreamsDataDevice secondRecord;
    FillDeviceRecord(&secondRecord, 0, kTestKey, kDeviceDirectionCapture, kFeatures, kPixel2vuy, 0);
    secondRecord.SetType64(StreamsDataDevice::Roles,
                           kDeviceRoleFeatures | kDeviceRoleComponentA | kDeviceRoleComponentB);
    ASSERT_EQ(second.Set(&secondRecord), STREAMS_OK);
    ASSERT_EQ(second.OpenDevice(1), STREAMS_OK);

    StreamsDevice2Jux2 first;
    StreamsDataDevice firstRecord;
    FillDeviceRecord(&firstRecord, 0, kTestKey, kDeviceDirectionCapture, kFeatures, kPixel2vuy, kFormat525i2997);
    ASSERT_EQ(first.Set(&firstRecord), STREAMS_OK);
    ASSERT_EQ(first.OpenDevice(1), STREAMS_OK);
    ASSERT_EQ(Command(&first, kCommandStartDevice), STREAMS_OK);
    ASSERT_EQ(sim().DesignNumber(card), 1u) << "switched for standard definition";
    EXPECT_TRUE(sim().InterruptEnabled(card, 0));
    EXPECT_TRUE(sim().InterruptEnabled(card, 15)) << "the first node's serial port";

    constexpr int kWaits = 40;
    std::atomic<int> running{2};
    double elapsedMs[2] = {};
    auto waiter = [&](int slot, int command) {
        const Stopwatch watch;
        for (int i = 0; i < kWaits; ++i) EXPECT_EQ(Command(&second, command), STREAMS_OK);
        elapsedMs[slot] = watch.Ms();
        --running;
    };
    const uint64_t before = sim().InterruptCount(card, 0);
    std::thread a(waiter, 0, kCommandWaitInputVertical);
    std::thread b(waiter, 1, kCommandWaitOutputVertical);
    while (running.load() > 0) {
        ASSERT_TRUE(sim().Advance(1, card));
        QOVTime::SleepMilliseconds(1);
    }
    a.join();
    b.join();
    // Each wait needs a frame's first field of its own.
    EXPECT_GE(sim().InterruptCount(card, 0) - before, uint64_t(2 * kWaits - 1));
    // A wait for the next frame takes two or three stepped fields, a few
    // milliseconds; one that timed out takes 50 ms, 100 when the field wait
    // misses twice. Judged over all the waits, so that a busy machine's slow
    // step is not taken for a time-out.
    for (double ms : elapsedMs) EXPECT_LT(ms, kWaits * 30.0);
    std::printf("%d waits for the next frame on each component: %.0f ms and %.0f ms\n", kWaits, elapsedMs[0],
                elapsedMs[1]);
}

}  // namespace
