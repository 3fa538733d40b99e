// The deck control node and the protocol factory. The protocol nodes are
// stand-ins registered through the factory under the real class names; each
// notes what reached it and answers with a number of its own per operation,
// so a forwarded answer shows where it came from.
#include "streams/factory/protocolfactory.h"
#include "streams/factory/streamscontrol.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolsetting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the stand-ins answer.
constexpr int kOpenAnswer = 40;
constexpr int kCloseAnswer = 41;
constexpr int kQueryAnswer = 42;
constexpr int kSetAnswer = 43;
constexpr int kReadAnswer = 44;
constexpr int kWriteAnswer = 45;

class FakeProtocol;

// What every stand-in did, in order, across all of them.
struct ProtocolEvents {
    // Guards every other field here. It is not recursive, so code that holds it must not call Note
    // or Lines, which lock it themselves.
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> created;
    std::vector<FakeProtocol*> alive;
    // A Write waits while this is set.
    bool holdWrites = false;
    bool writeWaiting = false;
    // Serves both directions: a Write signals that it has arrived, the test signals that the hold
    // has ended. Each waiter checks its own flag, hence notify_all.
    std::condition_variable changed;

    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    // Returns a copy made under the lock, so a caller can compare it while other threads go on
    // adding lines.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// Built on first use and kept for the whole run, so what one test leaves behind is seen by the
// next unless the fixture clears it.
ProtocolEvents& Events() {
    static ProtocolEvents events;
    return events;
}

// Stands in for a protocol node. Each operation leaves a line in Events() and returns its fixed
// answer; the connection calls leave a line too but go on to StreamsLib, so the connection table
// in these tests is the real one.
class FakeProtocol : public StreamsLib {
public:
    explicit FakeProtocol(const char* className) : m_className(className) {
        // The node's name is what IsName compares, and so what Find in the fixture searches by.
        SetName(className);
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().created.push_back(className);
        Events().alive.push_back(this);
    }
    ~FakeProtocol() override {
        std::lock_guard<std::mutex> lock(Events().mutex);
        auto& alive = Events().alive;
        alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
    }

    using StreamsLib::Open;
    int Open() override { return Note("Open", nullptr, kOpenAnswer); }
    int Close() override { return Note("Close", nullptr, kCloseAnswer); }
    int Query(StreamsData* record) override { return Note("Query", record, kQueryAnswer); }
    int Set(StreamsData* record) override { return Note("Set", record, kSetAnswer); }
    int Read(StreamsData* record) override { return Note("Read", record, kReadAnswer); }
    int Write(StreamsData* record) override {
        std::unique_lock<std::mutex> lock(Events().mutex);
        Events().writeWaiting = true;
        Events().changed.notify_all();
        // The wait gives up the mutex while it blocks, so the test can still read the events and
        // end the hold. With no hold set it returns at once.
        Events().changed.wait(lock, [] { return !Events().holdWrites; });
        Events().writeWaiting = false;
        // Note locks the same mutex, so calling it with the lock still held would deadlock.
        lock.unlock();
        return Note("Write", record, kWriteAnswer);
    }
    int SetConnection(StreamsLib* node, uint32_t index) override {
        Events().Note(m_className + " SetConnection " + std::to_string(index));
        return StreamsLib::SetConnection(node, index);
    }
    int ClearConnection(uint32_t index) override {
        Events().Note(m_className + " ClearConnection " + std::to_string(index));
        return StreamsLib::ClearConnection(index);
    }

private:
    // Builds a line such as "StreamsProtocolBrennock2 Write StreamsDataControl": class, operation,
    // then the record's name. Without a record, as for Open and Close, or when GetName fails, the
    // line ends after the operation.
    int Note(const char* op, StreamsData* record, int answer) {
        std::string line = m_className + " " + op;
        char name[StreamsBase::kMaxName + 1] = {};
        if (record && record->GetName(name, sizeof name)) line += std::string(" ") + name;
        Events().Note(line);
        return answer;
    }

    std::string m_className;
};

// The registered constructors and the events are global, so they are reset both before and after
// each test.
class StreamsControlTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // The lambda keeps the pointer, not a copy of the text, so className must outlive the
    // registration; the name constants do. A failed ASSERT here leaves Add only, and the calling
    // test runs on.
    static void Add(const char* className) {
        ASSERT_EQ(AddStreamsProtocolClass(className, [className] { return new FakeProtocol(className); }), STREAMS_OK);
    }
    static void AddAll() {
        Add(kStreamsProtocolBrennock);
        Add(kStreamsProtocolBrennock2);
        Add(kStreamsProtocolSony);
    }
    static std::vector<std::string> Created() {
        std::lock_guard<std::mutex> lock(Events().mutex);
        return Events().created;
    }
    // The list is a copy, but its pointers hold only until the control node is closed or
    // destroyed.
    static std::vector<FakeProtocol*> Alive() {
        std::lock_guard<std::mutex> lock(Events().mutex);
        return Events().alive;
    }
    // The stand-in of that class, null when none is alive.
    static FakeProtocol* Find(const char* className) {
        for (FakeProtocol* p : Alive()) {
            if (p->IsName(className)) return p;
        }
        return nullptr;
    }
    static void ClearLines() {
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().lines.clear();
    }

private:
    static void Reset() {
        ClearStreamsProtocolClassesForTesting();
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().lines.clear();
        Events().created.clear();
        Events().holdWrites = false;
    }
};

TEST_F(StreamsControlTest, FactoryKnowsTheThreeProtocolClassesOnly) {
    auto make = [] { return new FakeProtocol(kStreamsProtocolSony); };
    // Names must match exactly: an unknown class, a different letter case and null are all
    // refused.
    EXPECT_EQ(AddStreamsProtocolClass("StreamsProtocolOther", make), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(AddStreamsProtocolClass("streamsprotocolsony", make), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(AddStreamsProtocolClass(nullptr, make), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(AddStreamsProtocolClass(kStreamsProtocolSony, nullptr), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(CreateStreamsProtocol(kStreamsProtocolSony), nullptr) << "nothing was added";
    EXPECT_EQ(CreateStreamsProtocol(nullptr), nullptr);

    // Added again, the new constructor serves.
    Add(kStreamsProtocolSony);
    // Registered under the Sony name but naming its node "replaced", so the name reveals which of
    // the two constructors ran.
    ASSERT_EQ(AddStreamsProtocolClass(kStreamsProtocolSony, [] { return new FakeProtocol("replaced"); }), STREAMS_OK);
    std::unique_ptr<StreamsLib> node(CreateStreamsProtocol(kStreamsProtocolSony));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsName("replaced"));
}

// The flag picks the class for kind 0: 1 gives Brennock2, while 0 and 2 give Brennock. Kind 1 is
// Sony. A class that was not added is skipped, not substituted: flag 1 with only Brennock and Sony
// added builds Sony alone, which then becomes active.
TEST_F(StreamsControlTest, BuildsOneProtocolPerKindThatWasAdded) {
    struct Case {
        const char* what;
        std::vector<const char*> added;
        uint8_t flag;
        std::vector<std::string> built;  // in list order; the first is active
    };
    const Case cases[] = {
        {"flag 1, all added", {kStreamsProtocolBrennock, kStreamsProtocolBrennock2, kStreamsProtocolSony}, 1,
         {kStreamsProtocolBrennock2, kStreamsProtocolSony}},
        {"flag 0", {kStreamsProtocolBrennock, kStreamsProtocolBrennock2, kStreamsProtocolSony}, 0,
         {kStreamsProtocolBrennock, kStreamsProtocolSony}},
        {"flag 2 is not the second generation", {kStreamsProtocolBrennock, kStreamsProtocolBrennock2}, 2,
         {kStreamsProtocolBrennock}},
        {"kind 0 missing: Sony is active", {kStreamsProtocolBrennock, kStreamsProtocolSony}, 1,
         {kStreamsProtocolSony}},
        {"kind 1 missing", {kStreamsProtocolBrennock2}, 1, {kStreamsProtocolBrennock2}},
        {"nothing added", {}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called by hand to empty the factory and the events between cases; otherwise classes
        // added for one case would still be there for the next.
        TearDown();
        for (const char* name : c.added) Add(name);
        {
            StreamsControl control(c.flag);
            EXPECT_EQ(Created(), c.built);
            StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
            ClearLines();
            if (c.built.empty()) {
                // With no protocol built there is nothing to carry a record, so Write is refused,
                // yet Open and Close still succeed.
                EXPECT_EQ(control.Write(&stop), STREAMS_NOT_SUPPORTED);
                EXPECT_EQ(control.Open(), STREAMS_OK);
                EXPECT_EQ(control.Close(), STREAMS_OK);
            } else {
                EXPECT_EQ(control.Write(&stop), kWriteAnswer);
                // Exactly one line is expected, which also shows that the second protocol in the
                // list got nothing.
                EXPECT_EQ(Events().Lines(), std::vector<std::string>{c.built[0] + " Write StreamsDataControl"});
            }
        }
        EXPECT_TRUE(Alive().empty()) << "the control node deletes what it built";
    }
    EXPECT_EQ(StreamsControl::CreateProtocol(2, 1), nullptr);
    EXPECT_EQ(StreamsControl::CreateProtocol(-1, 1), nullptr);
}

TEST_F(StreamsControlTest, EveryOperationGoesToTheActiveProtocolOnly) {
    AddAll();
    StreamsControl control(StreamsControl::kSecondGeneration);
    StreamsDataControl command(StreamsDataControl::Command, kCommandQueryStatus);
    StreamsDataProtocolSetting setting;
    StreamsLib serial;

    EXPECT_EQ(control.Open(), kOpenAnswer);
    EXPECT_EQ(control.Set(&setting), kSetAnswer);
    EXPECT_EQ(control.Query(&setting), kQueryAnswer);
    EXPECT_EQ(control.Write(&command), kWriteAnswer);
    EXPECT_EQ(control.Read(&command), kReadAnswer);
    EXPECT_EQ(control.SetConnection(&serial, StreamsControl::Connection::Serial), STREAMS_OK);
    EXPECT_EQ(control.ClearConnection(StreamsControl::Connection::Serial), STREAMS_OK);
    EXPECT_EQ(control.ClearConnection(9), STREAMS_NOT_SUPPORTED) << "the protocol's own answer beyond its table";
    const std::vector<std::string> expected = {
        "StreamsProtocolBrennock2 Open",
        "StreamsProtocolBrennock2 Set StreamsDataProtocolSetting",
        "StreamsProtocolBrennock2 Query StreamsDataProtocolSetting",
        "StreamsProtocolBrennock2 Write StreamsDataControl",
        "StreamsProtocolBrennock2 Read StreamsDataControl",
        "StreamsProtocolBrennock2 SetConnection 1",
        "StreamsProtocolBrennock2 ClearConnection 1",
        "StreamsProtocolBrennock2 ClearConnection 9",
    };
    EXPECT_EQ(Events().Lines(), expected) << "nothing reaches the Sony node";
    EXPECT_EQ(control.Close(), kCloseAnswer);
}

TEST_F(StreamsControlTest, TheSerialNodeIsTheActiveProtocolsConnection) {
    AddAll();
    StreamsControl control(StreamsControl::kSecondGeneration);
    StreamsLib serial;
    serial.SetName("StreamsIoJuxSerial");
    ASSERT_EQ(control.SetConnection(&serial, StreamsControl::Connection::Serial), STREAMS_OK);
    FakeProtocol* active = Find(kStreamsProtocolBrennock2);
    FakeProtocol* other = Find(kStreamsProtocolSony);
    ASSERT_NE(active, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(control.GetConnection(StreamsControl::Connection::Serial), &serial);
    EXPECT_EQ(active->GetConnection(1), &serial);
    EXPECT_EQ(other->GetConnection(1), nullptr);
    EXPECT_EQ(control.FindConnection("Serial"), nullptr) << "the control node's own table stays empty";

    ASSERT_EQ(control.ClearConnection(StreamsControl::Connection::Serial), STREAMS_OK);
    EXPECT_EQ(control.GetConnection(StreamsControl::Connection::Serial), nullptr);
    EXPECT_EQ(active->GetConnection(1), nullptr);
}

TEST_F(StreamsControlTest, AfterCloseNothingIsForwardedAndOpenDoesNothing) {
    AddAll();
    StreamsControl control(StreamsControl::kSecondGeneration);
    StreamsLib serial;
    ASSERT_EQ(control.SetConnection(&serial, StreamsControl::Connection::Serial), STREAMS_OK);
    ASSERT_EQ(control.Open(), kOpenAnswer);
    EXPECT_EQ(control.Close(), kCloseAnswer) << "the active protocol's answer";
    EXPECT_TRUE(Alive().empty()) << "every protocol node deleted";
    // Drops the lines up to and including the Close, so the empty check at the end covers only the
    // calls that follow.
    ClearLines();

    StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
    StreamsDataProtocolSetting setting;
    EXPECT_EQ(control.Write(&stop), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.Read(&stop), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.Set(&setting), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.Query(&setting), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.SetConnection(&serial, StreamsControl::Connection::Serial), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.ClearConnection(StreamsControl::Connection::Serial), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(control.GetConnection(StreamsControl::Connection::Serial), nullptr);
    EXPECT_EQ(control.Open(), STREAMS_OK);
    EXPECT_EQ(control.Close(), STREAMS_OK);
    EXPECT_TRUE(Events().Lines().empty());
    // The two are the Brennock2 and Sony nodes from the constructor; a rebuild on Open would have
    // raised the count.
    EXPECT_TRUE(Created().size() == 2u) << "Open after Close builds nothing";
}

TEST_F(StreamsControlTest, DestroyingTheNodeClosesTheActiveProtocol) {
    AddAll();
    { StreamsControl control(StreamsControl::kSecondGeneration); }
    // The active protocol gets a Close even though it was never opened, while the Sony node is
    // deleted without one.
    EXPECT_EQ(Events().Lines(), std::vector<std::string>{"StreamsProtocolBrennock2 Close"});
    EXPECT_TRUE(Alive().empty());
}

// The edit engine's thread may be inside the protocol node when the owner
// closes the control node: Close must not delete the node under it.
TEST_F(StreamsControlTest, CloseWaitsForACallUnderWay) {
    AddAll();
    StreamsControl control(StreamsControl::kSecondGeneration);
    {
        std::lock_guard<std::mutex> lock(Events().mutex);
        // Set before the writer thread starts, so its Write cannot slip through ahead of the hold.
        Events().holdWrites = true;
    }
    std::thread writer([&] {
        StreamsDataControl cue(StreamsDataControl::Command, kCommandGoTo);
        EXPECT_EQ(control.Write(&cue), kWriteAnswer);
    });
    {
        std::unique_lock<std::mutex> lock(Events().mutex);
        // The flag is checked as well as the signal, so a Write that arrived before this wait
        // began is not missed. The five seconds bound the wait if it never arrives.
        ASSERT_TRUE(Events().changed.wait_for(lock, std::chrono::seconds(5), [] { return Events().writeWaiting; }));
    }
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        EXPECT_EQ(control.Close(), kCloseAnswer);
        closed = true;
    });
    // The Close stays out while the Write is held: nothing ends the hold
    // but the test, and an unlocked Close would return within microseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load()) << "Close ran while a Write was inside the protocol node";
    // Both nodes, active and inactive, must outlast the pending Close.
    EXPECT_EQ(Alive().size(), 2u);
    {
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().holdWrites = false;
        Events().changed.notify_all();
    }
    // Close can finish only after the Write has left the node. Both threads use control and closed
    // by reference, so they must be joined before the test returns.
    writer.join();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_TRUE(Alive().empty());
}

}  // namespace
