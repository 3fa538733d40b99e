// Interrupt enabling and event subscriptions.
#include "tests/driver/support/rawcard.h"

#include <chrono>
#include <thread>

namespace {

// Checks how card interrupts reach subscribed events, with a fixture that opens two handles, a and
// b, on one card and sets a video mode. The tests enable an interrupt type, subscribe events
// through a handle, step the card with sim().Advance and poll with Wait(0). Enabling and counting
// belong to the card, while a subscription belongs to the handle that made it. DriverEvent objects
// are copyable references to one underlying event, so the copies kept in the fixture's list are
// enough for TearDown to close them.
class Events : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // rely on the card and both handles.
        ASSERT_NE(card, 0);
        ASSERT_TRUE(a.Open(256, 0));
        ASSERT_TRUE(b.Open(256, 0));
        ASSERT_TRUE(a.WriteReg(0, kReg0_1080i2997));
    }
    void TearDown() override {
        // Events are closed while the simulation is still up, before the base class tears down.
        for (DriverEvent& e : events) e.Close();
        SimTest::TearDown();
    }
    // Returns a copy and keeps another in the list, so the caller must not close the event itself.
    DriverEvent NewEvent() {
        events.push_back(DriverEvent::Create());
        return events.back();
    }

    SimCardId card = 0;
    RawCard a;
    RawCard b;
    std::vector<DriverEvent> events;
};

TEST_F(Events, TwoSubscribersOnOneCardAreBothSignalled) {
    const DriverEvent ea = NewEvent();
    const DriverEvent eb = NewEvent();
    // Enabled through a only, yet b's event is signalled too.
    ASSERT_TRUE(a.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(a.Subscribe(true, 0, ea));
    ASSERT_TRUE(b.Subscribe(true, 0, eb));
    EXPECT_EQ(sim().Subscribers(card, 0), 2u);
    EXPECT_EQ(ea.Wait(0), DriverWait::kTimeout);

    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(ea.Wait(0), DriverWait::kSignalled);
    EXPECT_EQ(eb.Wait(0), DriverWait::kSignalled);
    // Auto-reset: the wait took the signal.
    EXPECT_EQ(ea.Wait(0), DriverWait::kTimeout);

    // Closing one handle ends only its subscriptions.
    b.Close();
    EXPECT_EQ(sim().Subscribers(card, 0), 1u);
    ASSERT_TRUE(sim().Advance(1));
    EXPECT_EQ(ea.Wait(0), DriverWait::kSignalled);
    // The wait above took eb's first signal, so a timeout here means that the second interrupt did
    // not reach it.
    EXPECT_EQ(eb.Wait(0), DriverWait::kTimeout);
}

TEST_F(Events, SubscriptionRules) {
    const DriverEvent e = NewEvent();
    ASSERT_TRUE(a.Subscribe(true, 0, e));
    // The same event twice on one type, from either handle.
    EXPECT_FALSE(a.Subscribe(true, 0, e));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);
    EXPECT_FALSE(b.Subscribe(true, 0, e));
    // The same event on another type is another subscription.
    EXPECT_TRUE(a.Subscribe(true, 15, e));
    // Unsubscribing what this handle did not subscribe.
    EXPECT_FALSE(b.Subscribe(false, 0, e));
    EXPECT_FALSE(a.Subscribe(false, 2, e));
    EXPECT_TRUE(a.Subscribe(false, 0, e));
    EXPECT_FALSE(a.Subscribe(false, 0, e));
    // Events that do not exist, and types beyond 31.
    EXPECT_FALSE(a.Subscribe(true, 0, DriverEvent()));
    EXPECT_FALSE(a.Subscribe(true, 0, DriverEvent::FromId(0x7FFFFFFF)));
    EXPECT_FALSE(a.Subscribe(true, 32, NewEvent()));
    EXPECT_FALSE(a.ConfigureInterrupt(true, 32));
    // Every type 0 to 31 can be enabled, disabled and subscribed.
    const DriverEvent f = NewEvent();
    for (uint32_t type = 0; type < 32; ++type) {
        // In the type field 12 asks for the interrupt count, so it cannot be used as an ordinary
        // type here.
        if (type == 12) continue;  // the count-query selector
        EXPECT_TRUE(a.ConfigureInterrupt(true, type)) << type;
        EXPECT_TRUE(a.ConfigureInterrupt(false, type)) << type;
        // A fresh event is needed: a still holds e on type 15, and subscribing e there again would
        // be refused as a duplicate.
        EXPECT_TRUE(b.Subscribe(true, type, f)) << type;
    }
}

TEST_F(Events, ClosedEventOfALiveSubscriptionIsHarmless) {
    // Not made with NewEvent, because the test closes it itself.
    DriverEvent e = DriverEvent::Create();
    ASSERT_TRUE(a.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(a.Subscribe(true, 0, e));
    // Saved before Close, since the id is the only way to name the subscription afterwards.
    const uint32_t id = e.Id();
    EXPECT_TRUE(e.Close());
    EXPECT_FALSE(e.IsValid());
    // Waiting on a closed event fails at once, which differs from a timeout.
    EXPECT_EQ(DriverEvent::FromId(id).Wait(0), DriverWait::kFailed);
    ASSERT_TRUE(sim().Advance(3));
    EXPECT_EQ(sim().InterruptCount(card, 0), 3u);
    // Closing the event did not end the subscription; it stays until it is removed by id.
    EXPECT_TRUE(a.Subscribe(false, 0, DriverEvent::FromId(id)));
}

TEST_F(Events, WaitsBlockUntilSignalledOrTimedOut) {
    const DriverEvent e = NewEvent();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(e.Wait(30), DriverWait::kTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    // The thread captures a copy of e that sets the same event. The 20 ms give the main thread
    // time to block first, but an earlier Set would also pass, because the signal stays until a
    // wait takes it.
    std::thread setter([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        e.Set();
    });
    EXPECT_EQ(e.Wait(DriverEvent::kInfinite), DriverWait::kSignalled);
    setter.join();
    const DriverEvent initiallySet = DriverEvent::Create(true);
    events.push_back(initiallySet);
    EXPECT_EQ(initiallySet.Wait(0), DriverWait::kSignalled);
    // Set followed by Reset leaves nothing to wait for, so the signal can be cleared without a
    // wait.
    EXPECT_TRUE(initiallySet.Set());
    EXPECT_TRUE(initiallySet.Reset());
    EXPECT_EQ(initiallySet.Wait(0), DriverWait::kTimeout);
    EXPECT_NE(e.Id(), initiallySet.Id());
}

TEST_F(Events, CountQuery) {
    // Starts at 99 so that a query that succeeds without writing a result is noticed.
    uint32_t count = 99;
    ASSERT_TRUE(a.InterruptCount(0, &count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(a.ConfigureInterrupt(true, 0));
    // Each step raises one interrupt of type 0, so five steps count 5, while type 15 stays at 0.
    ASSERT_TRUE(sim().Advance(5));
    ASSERT_TRUE(b.InterruptCount(0, &count));  // the card's count, whichever handle asks
    EXPECT_EQ(count, 5u);
    ASSERT_TRUE(a.InterruptCount(15, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(a.InterruptCount(32, &count));
    // The count selector 12 is refused in a block built with 2 as its second argument.
    std::vector<uint8_t> setQuery = a.Block(11, 2, 40);
    Put32(&setQuery, 28, 12);
    EXPECT_FALSE(a.Send(&setQuery));
}

TEST_F(Events, RefusedSubscriptionFault) {
    // The last argument limits the fault to one refusal, so the second attempt on type 0 goes
    // through.
    ASSERT_TRUE(sim().RefuseSubscription(card, 0, kDriverNotReady, 1));
    const DriverEvent e = NewEvent();
    EXPECT_FALSE(a.Subscribe(true, 0, e));
    EXPECT_EQ(DriverPort::LastError(), kDriverNotReady);
    EXPECT_TRUE(a.Subscribe(true, 15, e));  // another type is not refused
    EXPECT_TRUE(a.Subscribe(true, 0, e));   // only the first was
}

TEST_F(Events, OldFormTakesTheHandleFromTheCallersVariable) {
    SimCardConfig oem;
    ASSERT_TRUE(SimCardConfig::Preset("oem", &oem));
    oem.virtualRegisters[10002] = 0;  // this driver offers only the old form
    const SimCardId oemCard = sim().AddCard(oem);
    ASSERT_NE(oemCard, 0);
    RawCard r;
    // The fixture's card is of type 256, so the OEM card is board 0 of type 8.
    ASSERT_TRUE(r.Open(8, 0));
    ASSERT_TRUE(r.WriteReg(0, kReg0_720p5994));
    ASSERT_TRUE(r.ConfigureInterrupt(true, 0));

    const DriverEvent e = NewEvent();
    // The block carries the address of this variable, not the event id, so the variable must stay
    // alive and hold the id whenever such a block is sent.
    uint32_t variable = e.Id();
    std::vector<uint8_t> sub = r.Block(4, 1, 40);
    // On a 64-bit build this keeps only the low half of the address; the full address goes in at
    // offset 32.
    Put32(&sub, 24, uint32_t(reinterpret_cast<uintptr_t>(&variable)));  // the 32-bit field
    Put64(&sub, 32, uint64_t(reinterpret_cast<uintptr_t>(&variable)));
    Put32(&sub, 28, 0);
    ASSERT_TRUE(r.Send(&sub));
    EXPECT_EQ(sim().Subscribers(oemCard, 0), 1u);
    ASSERT_TRUE(sim().Advance(1, oemCard));
    EXPECT_EQ(e.Wait(0), DriverWait::kSignalled);

    std::vector<uint8_t> count = r.Block(4, 1, 40);
    Put32(&count, 28, 12);
    // Cleared first, so the 1 read back from the same offset after the single step must come from
    // the driver.
    Put32(&count, 32, 0);
    ASSERT_TRUE(r.Send(&count));
    EXPECT_EQ(Get32(count, 32), 1u);

    // The same request without an address filled in is refused as an invalid parameter.
    std::vector<uint8_t> noAddress = r.Block(4, 1, 40);
    EXPECT_FALSE(r.Send(&noAddress));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);

    // Copying the block keeps its address and type; changing the field at offset 20 to 2 turns it
    // into the matching unsubscribe.
    std::vector<uint8_t> unsub = sub;
    Put32(&unsub, 20, 2);
    ASSERT_TRUE(r.Send(&unsub));
    EXPECT_EQ(sim().Subscribers(oemCard, 0), 0u);

    // A strict driver that offers the new form refuses the old one: the card
    // SDK must not send it there.
    std::vector<uint8_t> onNew = a.Block(4, 1, 40);
    // The address is a good one, so the refusal is about the form of the request and not its
    // contents.
    Put64(&onNew, 32, uint64_t(reinterpret_cast<uintptr_t>(&variable)));
    EXPECT_FALSE(a.Send(&onNew));
    EXPECT_EQ(DriverPort::LastError(), kDriverNotSupported);
}

}  // namespace
