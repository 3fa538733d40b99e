// The channel thread's steps, run on a channel whose deck is a small model:
// what the thread asks of the deck, in which order, and when it stops.
#include "deck/bklog.h"
#include "deck/ext.h"
#include "deck/tixmlconfig.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs chains of ExtOperation steps on a TestExt channel and checks what its thread asked of the
// modelled deck. A test starts the channel, places the model's tape, hands over a chain with
// StartChain and polls until no operation is current; then it reads the noted calls, speeds,
// position and log. The host callbacks carry no real traffic, since reads bring nothing and writes
// claim success. Requests to the helper land in a global list that the channel's thread and the
// test share under a mutex. The model must be placed before the chain starts, because the thread
// acts on the position it finds.
int OpenHost(void*) { return 1; }
void CloseHost(void*) {}
int FlushHost(void*, uint32_t, uint32_t) { return 0; }
// The comma stores the count first and then returns 1: a read that succeeds with no bytes.
int ReadHost(void*, void*, uint32_t, uint32_t* done) { return *done = 0, 1; }
int WriteHost(void*, const void*, uint32_t count, uint32_t* done) { return *done = count, 1; }

// Argument -1 keeps the helper out of the step; WithHelper puts 0 there for the steps that are to
// call it.
ExtOperation Step(int32_t code, uint32_t a, uint32_t b, int32_t count = 0, int32_t lead = 0, int32_t speed = 0) {
    ExtOperation op;
    op.code = code;
    op.targetA = a;
    op.targetB = b;
    op.count = count;
    op.lead = lead;
    op.speed = speed;
    op.argument = -1;
    return op;
}

// The helper library's entry, as a test stands it in: it notes each
// request and asks for no extra wait.
std::mutex g_helperMutex;
std::vector<BQWCommand> g_helperRequests;
// Keeps a copy of the record, as the pointer belongs to the caller and may not outlive the call.
int32_t NoteHelper(int32_t, BQWCommand* request) {
    std::lock_guard<std::mutex> hold(g_helperMutex);
    g_helperRequests.push_back(*request);
    return 0;
}
// Returns a copy made under the lock, so the test can walk through it while the thread may still
// be adding.
std::vector<BQWCommand> HelperRequests() {
    std::lock_guard<std::mutex> hold(g_helperMutex);
    return g_helperRequests;
}

ExtOperation WithHelper(ExtOperation op) {
    op.argument = 0;
    return op;
}

class ChannelThread : public ::testing::Test {
protected:
    void SetUp() override {
        FreshDeckStart();
        MapComPorts(0, "");
        // The port of channel 5 has to be stored before Start opens the channel by that number.
        int32_t host = 0;
        TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\External5", "ComPort", &host, 1);
    }
    // The callbacks are set before Open, which needs them to reach port 0.
    void Start() {
        channel = std::make_unique<TestExt>();
        channel->SetHostCallbacks(nullptr, OpenHost, CloseHost, FlushHost, ReadHost, WriteHost);
        ASSERT_EQ(channel->Open(5), 0);
    }
    // Waits until the chain is done; false when it was not within the time.
    bool Idle(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (!channel->CurrentOperation(nullptr)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool Logged(const std::string& text) {
        for (const std::string& t : LogTexts()) {
            if (t.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::unique_ptr<TestExt> channel;
};

TEST_F(ChannelThread, Steps) {
    // For each case, deck sets up the model, chain is what the thread runs, and check looks at the
    // result once the chain is done or withinMs has passed.
    const struct {
        const char* what;
        std::function<void(TestExt&)> deck;
        std::vector<ExtOperation> chain;
        int withinMs;
        std::function<void(TestExt&)> check;
    } cases[] = {
        {"a seek to the frame shown checks the arrival 6 times, then holds the deck",
         [](TestExt& d) { d.Place(500, 1, 0); },
         {Step(kExtOpSeek, 500, 500, 3)},
         1500,
         [](TestExt& d) {
             EXPECT_EQ(d.Count("Play"), 0);
             ASSERT_EQ(d.Count("Cue"), 1);
             // A Cue with argument -1 holds the deck where it stands; one that names a frame would
             // carry that frame instead.
             EXPECT_EQ(d.Calls().back().argument, -1);
         }},
        {"a seek that ends on the wrong frame is reported, not retried",
         [](TestExt& d) {
             d.Place(97, 1, 0);
             d.Freeze(true);
         },
         {Step(kExtOpArrival, 100, 100, 1)},
         300,
         [&](TestExt& d) {
             // The frozen tape stays 3 frames short of 100. An empty call list shows that the
             // thread did not try to make up for them.
             EXPECT_TRUE(d.Calls().empty());
             EXPECT_TRUE(Logged("Missed target on seek (97) (100) (2184)"));
             const BQWCommand status = d.Status();
             EXPECT_NE(status.flags & kBQWFlagSpeed, 0u);
             // Play speed is 65520, and 2184 is a thirtieth of it. The status carries the same
             // speed as the log line.
             EXPECT_EQ(status.speed, 2184);
         }},
        {"placeholders end on the pass that finds them",
         [](TestExt& d) { d.Place(0, 0, 0); },
         {Step(kExtOpPlaceholder, 0, 0), Step(kExtOpPlaceholder2, 0, 0)},
         400,
         [](TestExt& d) { EXPECT_TRUE(d.Calls().empty()); }},
        {"a deck edit that does not start stops the deck and drops the chain",
         [](TestExt& d) {
             d.Place(100, 1, 0);
             d.FailEdit(true);
         },
         {Step(kExtOpDeckEdit, 200, 300), Step(kExtOpPlayStart, 200, 300), Step(kExtOpClearPreset, 0, 0)},
         300,
         [&](TestExt& d) {
             const auto calls = d.Calls();
             // Exactly two calls: the play start and the preset step queued behind the edit never
             // reached the deck.
             ASSERT_EQ(calls.size(), 2u);
             EXPECT_EQ(calls[0].what, "Edit");
             EXPECT_EQ(calls[1].what, "Stop");
             EXPECT_TRUE(Logged("Edit start failed, stopping "));
         }},
        {"EDIT OFF on a deck that is not recording stops it",
         [](TestExt& d) { d.Place(100, 2, kExtNormalSpeed); },
         {Step(kExtOpEditOff, 0, 300, 0, 8), Step(kExtOpStopAfterB, 0, 300)},
         300,
         [](TestExt& d) {
             EXPECT_EQ(d.Count("EditOff"), 0);
             // From 100 to B at 300 is 200 frames, more than six seconds at 25 or 30 a second.
             // Being idle within 300 ms shows that the stop did not wait for B, and the single
             // Stop that the queued stop step added none.
             EXPECT_EQ(d.Count("Stop"), 1);
         }},
        {"a play runs until A",
         [](TestExt& d) {
             d.SetTimeScale(4);
             d.Place(100, 1, 0);
         },
         {Step(kExtOpPlay, 160, kExtNoPort), Step(kExtOpRunToA, 160, kExtNoPort)},
         3000,
         [](TestExt& d) {
             EXPECT_EQ(d.Speeds(), std::vector<int32_t>{kExtNormalSpeed}) << "one PLAY: the deck took it";
             EXPECT_GE(d.Position(), 160u);
         }},
        {"a timed record whose deck is already past A + 2 sends no start, still waits for B",
         [](TestExt& d) {
             d.SetTimeScale(4);
             d.HelperEntry = NoteHelper;
             d.Place(1003, 2, kExtNormalSpeed);
         },
         {WithHelper(Step(kExtOpRecordStart, 1000, 1010))},
         4000,
         [&](TestExt& d) {
             std::vector<int32_t> operations;
             for (const BQWCommand& r : HelperRequests()) operations.push_back(r.Operation);
             // A start would show up as operation 3, as in the next case.
             EXPECT_EQ(operations, (std::vector<int32_t>{14, 0})) << "after the start and at the end, no start";
             // B moved on by the postroll: 1010 + 60.
             EXPECT_TRUE(Logged("Stop->EndMatch("));
             EXPECT_GE(d.Position(), 1070u);
             EXPECT_EQ(d.Count("Stop"), 0);
         }},
        {"a timed record from before A asks for the start at A's time",
         [](TestExt& d) {
             d.HelperEntry = NoteHelper;
             d.Place(995, 2, kExtNormalSpeed);
         },
         {WithHelper(Step(kExtOpRecordStart, 1000, 1010))},
         5000,
         [&](TestExt& d) {
             const std::vector<BQWCommand> requests = HelperRequests();
             ASSERT_GE(requests.size(), 1u);
             const BQWCommand& start = requests[0];
             EXPECT_EQ(start.Operation, 3);
             EXPECT_EQ(start.flags, 0x10516u);
             // The speed field carries A here, not a speed.
             EXPECT_EQ(start.speed, 1000);
             EXPECT_EQ(start.Value1, 64);
             // Counts both end frames and adds Value2: 1010 - 1000 + 1 is 11, so a Value2 of 60
             // would give 71.
             EXPECT_EQ(start.Value3, 1010 - 1000 + start.Value2 + 1);
             // The start time lies ahead by the frames still to come.
             const int32_t ahead = start.ValueCommand - int32_t(uint32_t(bkClockMs()));
             EXPECT_GT(ahead, -3000);
             EXPECT_LT(ahead, 500);
             EXPECT_EQ(d.Count("Stop"), 0);
         }},
        {"a deck that refuses to cue is asked once, then the thread seeks",
         [](TestExt& d) {
             d.Place(0, 1, 0);
             d.RefuseCue(true);
         },
         {Step(kExtOpSeek, 300, 300, 1)},
         2000,
         [&](TestExt& d) {
             EXPECT_TRUE(Logged("VTR cannot seek accurately, using internal seek"));
             // The refusal clears this flag, and with the flag at 0 the thread winds to the target
             // by itself, as it does under IgnoreVTRSeek.
             EXPECT_EQ(d.AccurateSeek.load(), 0);
             EXPECT_EQ(d.Count("Cue"), 1);
             EXPECT_EQ(d.DeckSeek.load(), 1) << "the second flag stays for the next Open";
         }},
    };
    for (const auto& c : cases) {
        Start();
        c.deck(*channel);
        ASSERT_EQ(channel->StartChain(c.chain.data(), int(c.chain.size())), 0);
        // An EXPECT rather than an ASSERT, so a chain that runs late still gets its check and the
        // remaining cases still run.
        EXPECT_TRUE(Idle(c.withinMs)) << c.what;
        c.check(*channel);
        // The channel goes first, so that its thread cannot add to the log or the helper requests
        // once they are cleared for the next case.
        channel.reset();
        bkLogResetForTests();
        std::lock_guard<std::mutex> hold(g_helperMutex);
        g_helperRequests.clear();
    }
}

TEST_F(ChannelThread, IgnoringTheDecksSeekWindsToTheTarget) {
    int32_t ignore = 1;
    // Stored before Start, because the flag checked right after it is settled when the channel
    // opens.
    TiXmlConfig::AccessDword(kConfigProcessStore, "BQW\\External5", "IgnoreVTRSeek", &ignore, 1);
    Start();
    EXPECT_EQ(channel->AccurateSeek.load(), 0);
    // The approach creeps at 1/30 of play speed for its last frames: the
    // model's tape runs 8 times faster so that the test takes seconds.
    channel->SetTimeScale(8);
    channel->Place(1000, 1, 0);
    const ExtOperation seek = Step(kExtOpSeek, 3500, 3500, 10);
    ASSERT_EQ(channel->StartChain(&seek, 1), 0);
    ASSERT_TRUE(Idle(15000));
    for (const auto& call : channel->Calls()) {
        EXPECT_FALSE(call.what == "Cue" && call.argument != -1) << "the deck is never asked to cue";
    }
    const std::vector<int32_t> speeds = channel->Speeds();
    ASSERT_FALSE(speeds.empty());
    // 90 x 65520 = 5896800. The tape starts 2500 frames short of the target, far enough for the
    // full wind.
    EXPECT_EQ(speeds.front(), 5896800) << "90 times play speed while far away";
    // The last speeds are the slow ones of the close approach.
    bool slow = false;
    // 32760 is half of play speed. The absolute value lets a slow correction backwards count as
    // well.
    for (int32_t v : speeds) slow = slow || std::abs(v) <= 32760;
    EXPECT_TRUE(slow);
    const uint32_t end = channel->Position();
    EXPECT_NEAR(double(end), 3500.0, 3.0) << "the approach ends at the target, or reports a miss near it";
}

// Steps that wait for a moving deck poll it once a millisecond: a thread
// that spun there would starve the one that refreshes the deck's position
// on a machine of two cores.
TEST_F(ChannelThread, WaitingStepsDoNotSpin) {
    // Every position lies short of its step's target, and the tape is frozen below, so none of
    // these steps can finish while it is being measured.
    const struct {
        const char* what;
        uint32_t position;
        ExtOperation step;
    } cases[] = {
        {"run until A", 100, Step(kExtOpRunToA, 5000, kExtNoPort)},
        {"run to B", 100, Step(kExtOpRunToB, 0, 5000)},
        {"near approach", 100, Step(kExtOpApproachNear, 0, 5000, 0, 0, 32760)},
        {"fine approach", 100, Step(kExtOpApproachFine, 0, 5000, 0, 0, 655200)},
        {"creep", 100, Step(kExtOpCreep, 0, 5000, 0, 0, 2184)},
        {"play start, before its window", 1000 - 20, Step(kExtOpPlayStart, 1000, 2000)},
        {"the deck's own cue", 100, Step(kExtOpSeek, 5000, 5000)},
    };
    // Adds up the CPU time of all the process's threads, in milliseconds, so the channel's thread
    // is counted although the test's own thread takes the reading.
    const auto cpuMs = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    for (const auto& c : cases) {
        Start();
        channel->Place(c.position, 2, kExtNormalSpeed);
        channel->Freeze(true);
        ASSERT_EQ(channel->StartChain(&c.step, 1), 0);
        // The process's CPU time over half a second of the step's waiting,
        // once the chain is under way: other processes' load cannot raise it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double before = cpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double used = cpuMs() - before;
        EXPECT_TRUE(channel->CurrentOperation(nullptr)) << c.what << ": still waiting";
        // A thread that spun would use close to 500 ms of the 500; half of that tells polling from
        // spinning with room to spare.
        EXPECT_LT(used, 250.0) << c.what << ": the process's time over 500 ms";
        // The channel is destroyed with its step still waiting, so its thread has to end from the
        // middle of a chain.
        channel.reset();
    }
}

// A wind that carried the deck a few frames past its target: the slower
// stages turn it round instead of running on away from the target.
TEST_F(ChannelThread, ApproachPastTheTargetTurnsBack) {
    Start();
    channel->SetTimeScale(4);
    // The tape is 20 frames past 3000 and still running forward at twice play speed, 2 x 65520 =
    // 131040.
    channel->Place(3020, 2, 131040);
    const ExtOperation approach = Step(kExtOpApproach, 3000, 3000, 0, 0, 5896800);
    ASSERT_EQ(channel->StartChain(&approach, 1), 0);
    ASSERT_TRUE(Idle(8000)) << "still moving at " << channel->Position();
    EXPECT_NEAR(double(channel->Position()), 3000.0, 3.0);
    const std::vector<int32_t> speeds = channel->Speeds();
    ASSERT_FALSE(speeds.empty());
    EXPECT_LT(speeds.front(), 0) << "back toward the target";
}

// EDIT ON and EDIT OFF both go out the deck's lead ahead of their frame, in
// the frame L before it, so a deck that takes L frames starts writing at A
// and stops at B.
TEST_F(ChannelThread, EditSwitchesLeadTheirFrames) {
    const struct {
        const char* what;
        int32_t code;
        const char* call;
    } cases[] = {
        {"EDIT ON", kExtOpEditOn, "EditOn"},
        {"EDIT OFF", kExtOpEditOff, "EditOff"},
    };
    constexpr int32_t kLead = 8;
    for (const auto& c : cases) {
        Start();
        // EDIT OFF on a deck that is not recording would stop it instead, so that case needs a
        // recording deck.
        channel->SetRecording(c.code == kExtOpEditOff);
        channel->Place(1000, c.code == kExtOpEditOff ? 3 : 2, kExtNormalSpeed);
        const uint32_t target = 1040;
        // EDIT ON is timed by A and EDIT OFF by B, so the same frame goes into a different target
        // for each.
        const ExtOperation step = c.code == kExtOpEditOn ? Step(c.code, target, kExtNoPort, 0, kLead)
                                                         : Step(c.code, 0, target, 0, kLead);
        ASSERT_EQ(channel->StartChain(&step, 1), 0);
        ASSERT_TRUE(Idle(4000)) << c.what;
        bool seen = false;
        for (const auto& call : channel->Calls()) {
            if (call.what == c.call) {
                seen = true;
                // 1040 - 8 = 1032, and the match is exact: a switch sent one frame early or late
                // fails.
                EXPECT_EQ(call.position, target - kLead) << c.what;
            }
        }
        // Without this, a thread that never sent the switch would pass, since the loop above would
        // have compared nothing.
        EXPECT_TRUE(seen) << c.what;
        channel.reset();
    }
}

// Callers replace and cancel chains while the thread runs them: every
// record the thread writes back belongs to the chain it read.
TEST_F(ChannelThread, ChainsChangeUnderTheThread) {
    Start();
    channel->Place(2000, 2, kExtNormalSpeed);
    // Chains of one to three steps with targets on both sides of the tape's position, so a
    // replacement often changes both the step and the direction. Both threads only read this list.
    const std::vector<std::vector<ExtOperation>> chains = {
        {Step(kExtOpSeek, 2100, 2100, 10)},
        {Step(kExtOpArrival, 2000, 2000, 2)},
        {Step(kExtOpPlay, 2050, kExtNoPort), Step(kExtOpRunToA, 2050, kExtNoPort)},
        {Step(kExtOpPlayRunOut, 0, 2200, 2), Step(kExtOpRunToB, 0, 2200)},
        {Step(kExtOpPlaceholder, 0, 0), Step(kExtOpPlaceholder2, 0, 0), Step(kExtOpClearPreset, 0, 0)},
        {Step(kExtOpApproach, 0, 1900, 0, 0, 0), Step(kExtOpCreep, 0, 1900)},
        {Step(kExtOpEditOn, 2300, 0, 0, 4), Step(kExtOpStopAfterB, 0, 2000)},
    };
    std::atomic<bool> stop{false};
    const auto queue = [&](unsigned seed) {
        // Fixed seeds make each thread draw the same numbers on every run; only the interleaving
        // differs.
        std::mt19937 random(seed);
        while (!stop) {
            const auto& chain = chains[random() % chains.size()];
            channel->StartChain(chain.data(), int(chain.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
            // About one pass in three cancels; in the others the next StartChain replaces a chain
            // that may still be running.
            if (random() % 3 == 0) {
                channel->CancelChain();
            }
            if (random() % 7 == 0) {
                // Moves the tape to somewhere from 1900 to 2299 under the running step, about one
                // pass in seven.
                channel->Place(1900 + random() % 400, int32_t(random() % 4), kExtNormalSpeed);
            }
            ExtOperation copy;
            // Reads the current step while the channel's thread may be writing it back; the copy
            // itself is not checked.
            channel->CurrentOperation(&copy);
        }
    };
    std::thread a(queue, 1u);
    std::thread b(queue, 2u);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    stop = true;
    a.join();
    b.join();
    // Cancelled only after both joins, when nobody can queue another chain; otherwise the wait for
    // idle would prove nothing.
    channel->CancelChain();
    EXPECT_TRUE(Idle(500));
    const auto start = Clock::now();
    channel->Close();
    // Close has to end the thread promptly, even after ten seconds of chains being swapped under
    // it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 300);
}

}  // namespace
