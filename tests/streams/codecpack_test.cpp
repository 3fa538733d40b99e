// The codec pack: which codec nodes it keeps, how it merges their lists, how
// it routes conversions and commands, and its preference record. The codec
// nodes are fakes registered through the codec factory under the real
// class names.
#include "streams/factory/codecfactory.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datapack.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "streams/clip/streamspack.h"
#include "tests/streams/support/capturenode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The fakes treat avc1 as a compressed source and dvh5 as an encode target; 2vuy and v210 are the
// uncompressed side of both.
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kAvc1 = StreamsFourccCode("avc1");
constexpr uint32_t kDvh5 = StreamsFourccCode("dvh5");
// No fake lists this code, so the tests use it for a format that nobody converts.
constexpr uint32_t kApch = StreamsFourccCode("apch");

// One entry of a fake's conversion list. A width and height of 0 mean that the entry takes any
// size; other values limit it to exactly that size.
struct Conversion {
    uint32_t source;
    uint32_t target;
    uint32_t width;
    uint32_t height;
};

// Holds a codec node's Open until the test lets it go (or 10 s passed).
struct OpenGate {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // Atomic, as the test thread reads both flags without the lock while the opening thread sets
    // them.
    std::atomic<bool> entered{false};
    std::atomic<bool> passed{false};

    void Pass() {
        entered = true;
        std::unique_lock<std::mutex> hold(lock);
        // The predicate makes a Release that came before this wait count as well. The time limit
        // keeps a failing test from hanging; passed then becomes true although nobody released the
        // gate.
        changed.wait_for(hold, std::chrono::seconds(10), [this] { return released; });
        passed = true;
    }
    void Release() {
        {
            // The flag changes under the lock, so a waiter cannot check it, find it false and then
            // miss the notification before it sleeps.
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    }
    bool WaitEntered() {
        // Polls for at most 1000 x 5 ms = 5 s, which is shorter than the gate's own limit, and
        // returns false if no node reached its Open.
        for (int i = 0; i < 1000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return entered;
    }
};

// Script for one fake. The factory keeps a copy and builds a new fake from it at each creation, so
// a reopened pack meets the same behaviour; the gate is shared by all the copies.
struct FakeCodecSpec {
    std::string id;  // one letter; Do answers 30 for "A", 31 for "B" ...
    std::vector<Conversion> conversions;
    std::vector<std::string> texts;
    int openAnswer = STREAMS_OK;
    std::shared_ptr<OpenGate> gate{};  // null: Open goes straight through
};

// What every fake did, in order, across all of them.
struct CodecEvents {
    // No lock guards these members, and nodes write them on the pack's opening thread. Read them
    // only after a call that waits for the opening, such as GetCodecCount or Close.
    std::vector<std::string> lines;
    // Goes up in the fake's constructor and down in its destructor, so 0 after Close proves that
    // the pack deleted what it created.
    int alive = 0;
    std::vector<StreamsLib*> logSinks;
};

// One log for all fakes, since the order of events between different nodes is what the tests
// compare.
CodecEvents& Events() {
    static CodecEvents events;
    return events;
}

// A scripted codec node. Open turns the spec into a feature list, Query hands that list to the
// pack, and Write and Do return values that show which node was reached.
class FakeCodec : public StreamsLib {
public:
    FakeCodec(const char* className, const FakeCodecSpec& spec) : m_spec(spec) {
        SetName(className);
        ++Events().alive;
    }
    ~FakeCodec() override { --Events().alive; }

    using StreamsLib::Open;
    int Open() override {
        // Logged before the gate, so a held or failing node still leaves its open line.
        Events().lines.push_back("open " + m_spec.id);
        Events().logSinks.push_back(GetConnection(StreamsLib::Connection::Log));
        if (m_spec.gate) m_spec.gate->Pass();
        // A failing fake leaves before its list is filled, but after its open event and log sink
        // were recorded.
        if (m_spec.openAnswer != STREAMS_OK) return m_spec.openAnswer;
        // The index n ties the fields of one conversion together: source, target, size and name
        // all go to the same entry.
        for (size_t n = 0; n < m_spec.conversions.size(); ++n) {
            const Conversion& c = m_spec.conversions[n];
            m_features.SetType64N(StreamsDataCodecFeatures::Source, c.source, int(n));
            m_features.SetType64N(StreamsDataCodecFeatures::Target, c.target, int(n));
            m_features.SetType64N(StreamsDataCodecFeatures::CodedWidth, c.width, int(n));
            m_features.SetType64N(StreamsDataCodecFeatures::CodedHeight, c.height, int(n));
            m_features.SetTypePathN(StreamsDataCodecFeatures::Name, StreamsPath((m_spec.id + " conversion").c_str()),
                                    int(n));
        }
        for (size_t n = 0; n < m_spec.texts.size(); ++n) {
            m_features.SetTypePathN(StreamsDataCodecFeatures::StatusTexts, StreamsPath(m_spec.texts[n].c_str()),
                                    int(n));
        }
        return STREAMS_OK;
    }
    int Close() override {
        Events().lines.push_back("close " + m_spec.id);
        return STREAMS_OK;
    }
    int Query(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataCodecFeatures")) return m_features.Query(record);
        return StreamsLib::Query(record);
    }
    int Write(StreamsData* record) override {
        if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
        Events().lines.push_back("command " + std::to_string(record->GetType64(StreamsDataControl::Command)) + " " +
                                 m_spec.id);
        // Differs from the STREAMS_ codes the tests expect of the pack itself, so a test that sees
        // 40 knows the answer came from a node.
        return 40;  // passed on unchanged
    }
    int Do(StreamsData* in, StreamsData* out) override {
        if (!IsRecord(in, "StreamsDataVideoImage")) return StreamsLib::Do(in, out);
        // The answer names the node: "A" gives 30 + 0, "C" gives 30 + 2 = 32. The id must
        // therefore not be empty.
        return 30 + int(m_spec.id[0] - 'A');
    }

private:
    FakeCodecSpec m_spec;
    StreamsDataCodecFeatures m_features;
};

// Clears the codec factory and the event log before and after one test.
class FakeCodecScope {
public:
    // Declare the scope before the pack, so that the pack is destroyed first. Otherwise nodes
    // deleted after the reset would take alive from 0 to -1.
    FakeCodecScope() { Reset(); }
    ~FakeCodecScope() { Reset(); }

    // Registers the fake under creation slot i (0 MainConcept ... 4 DNxHD).
    void Add(int slot, const FakeCodecSpec& spec) {
        const char* name = kStreamsCodecClasses[slot];
        // The lambda copies the spec because callers pass temporaries, while the factory calls it
        // later, when a pack opens. A failed ASSERT here leaves Add, not the calling test.
        ASSERT_EQ(STREAMS_OK, AddStreamsCodecClass(name, [name, spec]() -> StreamsLib* {
                      return new FakeCodec(name, spec);
                  }));
    }

private:
    static void Reset() {
        ClearStreamsCodecClassesForTesting();
        // Replacing the whole object clears the lines, the count and the sinks together.
        Events() = CodecEvents();
    }
};

// Node "A" (slot 1) held at its Open by the gate answered, then "B" (slot 4).
std::shared_ptr<OpenGate> AddHeldAThenB(FakeCodecScope& scope) {
    // Shared by the test and by the copies of A's spec, so the gate lives as long as either side
    // needs it.
    auto gate = std::make_shared<OpenGate>();
    scope.Add(1, {"A", {{kAvc1, k2vuy, 0, 0}}, {}, STREAMS_OK, gate});
    scope.Add(4, {"B", {{kV210, kDvh5, 0, 0}}, {}});
    return gate;
}

// These must match what FakeCodec::Do computes from the letters A, B and C.
constexpr int kServedByA = 30;
constexpr int kServedByB = 31;
constexpr int kServedByC = 32;

std::string Utf8(const StreamsPath& p) {
    char text[512];
    // A failed conversion yields "?", which shows up as a plain mismatch in the comparison.
    return p.Get(text, sizeof text) ? text : "?";
}

// Having no nodes is a valid open state: Open, Query and Close succeed, and conversions and
// commands are refused.
TEST(StreamsPackTest, WithoutCodecNodesThePackOpensEmptyAndServesNothing) {
    FakeCodecScope scope;
    StreamsPack pack;
    ASSERT_EQ(STREAMS_OK, pack.Open());
    EXPECT_EQ(0, pack.GetCodecCount());

    StreamsDataCodecFeatures list;
    list.SetType64N(StreamsDataCodecFeatures::Source, 1, 3);  // stale entries must go
    ASSERT_EQ(STREAMS_OK, pack.Query(&list));
    EXPECT_EQ(0, list.GetType64(StreamsDataCodecFeatures::EntryCount));

    StreamsDataVideoImage source, target;
    source.SetType64(StreamsDataVideoImage::PixelFormat, kAvc1);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pack.Do(&source, &target));
    StreamsDataControl configure(StreamsDataControl::Command, kCommandConfigure, StreamsDataControl::Argument, 0);
    // Refused here, whereas a pack with nodes answers STREAMS_OK to an About command whose index
    // none of them carries (see CommandsReachTheNodeOfTheirIndex).
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pack.Write(&configure));
    EXPECT_EQ(STREAMS_OK, pack.Close());
}

TEST(StreamsPackTest, KeepsTheNodesThatOpenInCreationOrderAndMergesTheirLists) {
    FakeCodecScope scope;
    // M's spec has a conversion and a text as well, neither of which may turn up in the merged
    // record.
    scope.Add(0, {"M", {{kAvc1, k2vuy, 0, 0}}, {"MainConcept Codec found"}, STREAMS_NO_LIBRARY});
    scope.Add(1, {"A", {{kAvc1, k2vuy, 0, 0}, {k2vuy, kDvh5, 1920, 1080}}, {"CineForm found"}});
    scope.Add(3, {"B", {{kAvc1, kV210, 0, 0}}, {"VfW codecs", "second line"}});
    CaptureNode log;
    StreamsPack pack;
    // Connected before Open, because the nodes look up their log sink while they open.
    pack.SetConnection(&log, StreamsLib::Connection::Log);
    ASSERT_EQ(STREAMS_OK, pack.Open());

    // GetCodecCount waits until the opening is done, which makes the reads of Events() below
    // valid.
    EXPECT_EQ(2, pack.GetCodecCount());
    // "close M" stands before "open A": a failed node is dealt with before the next one opens.
    EXPECT_EQ((std::vector<std::string>{"open M", "close M", "open A", "open B"}), Events().lines)
        << "a node that fails to open is closed and left out";
    EXPECT_EQ(2, Events().alive) << "and deleted";
    for (StreamsLib* sink : Events().logSinks) EXPECT_EQ(&log, sink) << "every codec node logs to the pack's sink";

    StreamsDataCodecFeatures list;
    ASSERT_EQ(STREAMS_OK, pack.Query(&list));
    ASSERT_EQ(3, list.GetType64(StreamsDataCodecFeatures::EntryCount));
    // A supplies two entries and B one, hence 0, 0, 1. M takes up no index, and B's creation slot
    // 3 plays no part.
    const int64_t expectedIndex[] = {0, 0, 1};
    for (int n = 0; n < 3; ++n) {
        // A value no entry holds, so a query that writes nothing is noticed.
        int64_t index = -9;
        list.QueryType64N(StreamsDataCodecFeatures::CodecNode, index, n);
        EXPECT_EQ(expectedIndex[n], index) << "entry " << n << ": the index counts kept nodes only";
    }
    StreamsPath text;
    // One text from A and two from B, joined in node order, which puts B's second text at index 2.
    ASSERT_EQ(3, list.GetType64(StreamsDataCodecFeatures::StatusTextCount));
    list.QueryTypePathN(StreamsDataCodecFeatures::StatusTexts, text, 2);
    EXPECT_EQ("second line", Utf8(text));

    EXPECT_EQ(STREAMS_ALREADY, pack.Open()) << "a second open would build a second set of nodes";
    EXPECT_EQ(2, Events().alive);

    EXPECT_EQ(STREAMS_OK, pack.Close());
    EXPECT_EQ(0, Events().alive);
    // The node opened last is also closed last.
    EXPECT_EQ("close B", Events().lines.back());
    // The list still holds three entries from the earlier query; a closed pack answers with
    // success and empties it.
    ASSERT_EQ(STREAMS_OK, pack.Query(&list));
    EXPECT_EQ(0, list.GetType64(StreamsDataCodecFeatures::EntryCount));

    // Open again after Close.
    ASSERT_EQ(STREAMS_OK, pack.Open());
    // The factory still has all three classes, so M fails once more and the same two nodes remain.
    EXPECT_EQ(2, pack.GetCodecCount());
}

// A codec node proves what it can do while it opens (a test encode of
// seconds): Open leaves that to the pack's own thread, and whatever reads
// the nodes or their list waits for it instead of finding the list short.
TEST(StreamsPackOpening, ReadersWaitForTheCodecNodesBeingOpened) {
    // Each reader must be the first call that needs the nodes, so each gets a pack of its own
    // whose opening is held.
    struct Reader {
        const char* what;
        std::function<bool(StreamsPack&)> sawEveryNode;
    } readers[] = {
        {"the codec list",
         [](StreamsPack& pack) {
             StreamsDataCodecFeatures list;
             // One conversion from A and one from B. A reader that did not wait would find fewer.
             return pack.Query(&list) == STREAMS_OK && list.GetType64(StreamsDataCodecFeatures::EntryCount) == 2;
         }},
        {"the node count", [](StreamsPack& pack) { return pack.GetCodecCount() == 2; }},
        {"a conversion only the later node serves",
         [](StreamsPack& pack) {
             StreamsDataVideoImage source, target;
             // Only B lists v210 to dvh5, and B cannot open before A has passed the gate.
             source.SetType64(StreamsDataVideoImage::PixelFormat, kV210);
             target.SetType64(StreamsDataVideoImage::PixelFormat, kDvh5);
             return pack.Do(&source, &target) == kServedByB;
         }},
        {"a command to the later node",
         [](StreamsPack& pack) {
             // Argument 1 is B's index among the kept nodes, not its creation slot 4.
             StreamsDataControl configure(StreamsDataControl::Command, kCommandConfigure, StreamsDataControl::Argument,
                                          1);
             return pack.Write(&configure) == 40 && Events().lines.back() == "command 26 B";
         }},
    };
    for (const Reader& reader : readers) {
        FakeCodecScope scope;
        const auto gate = AddHeldAThenB(scope);
        StreamsPack pack;
        ASSERT_EQ(STREAMS_OK, pack.Open());
        // A is held until Release, so a false flag shows that Open did not wait for it.
        EXPECT_FALSE(gate->passed) << reader.what << ": Open returns while a node is still opening";
        // IsOpen is true as soon as Open has returned; IsOpened, checked in the next test, turns
        // true only when the nodes are complete.
        EXPECT_TRUE(pack.IsOpen());
        ASSERT_TRUE(gate->WaitEntered()) << reader.what;
        // Another thread must release the gate, as this one is about to block in the reader. The
        // 50 ms give a reader that does not wait time to come back with a short answer.
        std::thread release([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->Release();
        });
        EXPECT_TRUE(reader.sawEveryNode(pack)) << reader.what;
        // The thread uses gate by reference, so it must end before this round's locals go.
        release.join();
        EXPECT_EQ(STREAMS_OK, pack.Close());
        EXPECT_EQ(0, Events().alive) << reader.what;
    }
}

// A hook added while the codecs open runs on the opening thread with the
// whole list, before a waiting reader goes on (what it sets is there for
// the first reader); one added once the list is complete runs at once on
// the caller's thread. A pack closed while opening runs none.
TEST(StreamsPackOpening, OpenedHooksRunBeforeTheReadersGoOn) {
    FakeCodecScope scope;
    const auto gate = AddHeldAThenB(scope);
    StreamsPack pack;
    ASSERT_EQ(STREAMS_OK, pack.Open());
    ASSERT_TRUE(gate->WaitEntered());
    EXPECT_FALSE(pack.IsOpened());
    // Stays at -1 until a hook runs. Atomic because line by line this thread may read it while the
    // opening thread is still at work.
    std::atomic<int> entries{-1};
    std::thread::id ranOn;
    pack.WhenOpened([&](const StreamsDataCodecFeatures& list) {
        entries = list.GetEntryCount();
        ranOn = std::this_thread::get_id();
        // Widens the gap between the complete list and the preferences, so a reader that did not
        // wait for the hook would miss them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        StreamsDataPack preferences;
        preferences.SetType64N(StreamsDataPack::Codec, 1, 0);
        preferences.SetType64N(StreamsDataPack::Fourcc, kDvh5, 0);
        // Called from inside the hook, so Set must not wait for the opening to finish: the opening
        // is itself waiting for this hook.
        pack.Set(&preferences);
    });
    EXPECT_EQ(-1, entries) << "not before the list is complete";
    gate->Release();
    // This call blocks until the nodes are open and the hook has returned. The checks below, and
    // the read of the plain variable ranOn, depend on it.
    EXPECT_EQ(2, pack.GetCodecCount());
    EXPECT_TRUE(pack.IsOpened());
    EXPECT_EQ(2, entries);
    EXPECT_NE(std::this_thread::get_id(), ranOn);
    StreamsDataPack seen;
    ASSERT_EQ(STREAMS_OK, pack.Query(&seen));
    EXPECT_EQ(1, seen.GetType64(StreamsDataPack::PreferenceCount)) << "set before the reader went on";

    pack.WhenOpened([&](const StreamsDataCodecFeatures& list) {
        // The 10 tells this hook from the first: 10 + 2 entries = 12. The value is checked without
        // any wait, since the hook must have run before WhenOpened returned.
        entries = 10 + list.GetEntryCount();
        ranOn = std::this_thread::get_id();
    });
    EXPECT_EQ(12, entries);
    EXPECT_EQ(std::this_thread::get_id(), ranOn);
    EXPECT_EQ(STREAMS_OK, pack.Close());

    auto closing = std::make_shared<OpenGate>();
    // Its constructor clears the first scope's registrations, so the next pack finds A alone. The
    // first pack is already closed at this point.
    FakeCodecScope again;
    again.Add(1, {"A", {{kAvc1, k2vuy, 0, 0}}, {}, STREAMS_OK, closing});
    auto abandoned = std::make_unique<StreamsPack>();
    ASSERT_EQ(STREAMS_OK, abandoned->Open());
    ASSERT_TRUE(closing->WaitEntered());
    bool ran = false;
    abandoned->WhenOpened([&ran](const StreamsDataCodecFeatures&) { ran = true; });
    std::thread release([&closing] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closing->Release();
    });
    // The destructor waits for A's held Open to end, so afterwards no opening thread is left that
    // could write to ran.
    abandoned.reset();
    release.join();
    EXPECT_FALSE(ran);
}

// Quitting while the codecs open: Close (and so the destructor) lets the
// node being opened finish, opens no further node, and deletes them all.
TEST(StreamsPackOpening, CloseDuringTheOpeningOpensNoFurtherNode) {
    // Close and the destructor must behave alike, so the same steps run once for each.
    for (const bool byDestructor : {false, true}) {
        FakeCodecScope scope;
        auto gate = std::make_shared<OpenGate>();
        scope.Add(1, {"A", {{kAvc1, k2vuy, 0, 0}}, {}, STREAMS_OK, gate});
        scope.Add(4, {"B", {{kV210, kDvh5, 0, 0}}, {}});
        auto pack = std::make_unique<StreamsPack>();
        ASSERT_EQ(STREAMS_OK, pack->Open());
        // Makes sure that A is really inside its Open; an earlier Close could find no node opened
        // at all.
        ASSERT_TRUE(gate->WaitEntered());
        std::thread release([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate->Release();
        });
        if (byDestructor) {
            pack.reset();
        } else {
            EXPECT_EQ(STREAMS_OK, pack->Close());
            EXPECT_FALSE(pack->IsOpen());
        }
        release.join();
        // The exact list matters: there is no "open B", although B was registered and A opened
        // without error.
        EXPECT_EQ((std::vector<std::string>{"open A", "close A"}), Events().lines) << "by destructor " << byDestructor;
        EXPECT_EQ(0, Events().alive) << "by destructor " << byDestructor;
        // Null after the destructor round, so only the closed pack is opened again.
        if (pack) {
            // Opened again, it opens every node.
            ASSERT_EQ(STREAMS_OK, pack->Open());
            // The gate stays released, so A goes straight through this time and B follows.
            EXPECT_EQ(2, pack->GetCodecCount());
        }
    }
}

// Three codec nodes: A and B both decode avc1; A encodes 2vuy to dvh5 only
// at 1920x1080, B at any size; C encodes v210 to dvh5.
class StreamsPackRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slots 1, 2 and 4 become the node indexes 0, 1 and 2. The merged list, in order: A
        // avc1 to 2vuy, A 2vuy to dvh5 (limited), B avc1 to v210, B 2vuy to dvh5, C v210 to dvh5.
        scope.Add(1, {"A", {{kAvc1, k2vuy, 0, 0}, {k2vuy, kDvh5, 1920, 1080}}, {}});
        scope.Add(2, {"B", {{kAvc1, kV210, 0, 0}, {k2vuy, kDvh5, 0, 0}}, {}});
        scope.Add(4, {"C", {{kV210, kDvh5, 0, 0}}, {}});
        ASSERT_EQ(STREAMS_OK, pack.Open());
        // Waits for the opening too, so each test starts with the full list.
        ASSERT_EQ(3, pack.GetCodecCount());
    }

    // Replaces the pack's whole preference list, in the order given. An empty argument clears what
    // the previous case set.
    void Prefer(std::initializer_list<std::pair<uint32_t, int64_t>> preferences) {
        StreamsDataPack record;
        int n = 0;
        for (const auto& p : preferences) {
            record.SetType64N(StreamsDataPack::Fourcc, p.first, n);
            record.SetType64N(StreamsDataPack::Codec, p.second, n);
            ++n;
        }
        ASSERT_EQ(STREAMS_OK, pack.Set(&record));
    }

    // Members are destroyed in reverse order: the pack deletes its nodes before the scope resets
    // the factory and the counters, so keep scope first.
    FakeCodecScope scope;
    StreamsPack pack;
};

TEST_F(StreamsPackRoutingTest, ConversionsGoToTheBestCodecNode) {
    // A decode looks up its preference by the source code, an encode by the target code. With no
    // preference, or with -1, the first matching entry wins; when the preferred node has no match,
    // the last matching entry does. Example: avc1 preferring node 2 matches at A and B but not at
    // C, so B serves it.
    const struct {
        const char* what;
        std::initializer_list<std::pair<uint32_t, int64_t>> preferences;
        uint32_t source;
        uint32_t target;
        int width;
        int height;
        int answer;
    } cases[] = {
        {"decode, no preference: first in list order", {}, kAvc1, k2vuy, 1920, 1080, kServedByA},
        {"decode ignores the target asked for", {}, kAvc1, kApch, 1280, 720, kServedByA},
        {"preferred node serves although later", {{kAvc1, 1}}, kAvc1, k2vuy, 1920, 1080, kServedByB},
        {"a preference for another code changes nothing", {{kDvh5, 1}}, kAvc1, k2vuy, 1920, 1080, kServedByA},
        {"the first preference for a code counts", {{kAvc1, 0}, {kAvc1, 1}}, kAvc1, k2vuy, 640, 480, kServedByA},
        {"preferred node without the conversion: the last match", {{kAvc1, 2}}, kAvc1, k2vuy, 720, 486, kServedByB},
        {"explicit any codec", {{kAvc1, -1}}, kAvc1, k2vuy, 720, 486, kServedByA},
        {"encode at the limited size", {}, k2vuy, kDvh5, 1920, 1080, kServedByA},
        {"a size limit excludes another size", {}, k2vuy, kDvh5, 1280, 720, kServedByB},
        {"limited entry at a preferred node", {{kDvh5, 0}}, k2vuy, kDvh5, 1280, 720, kServedByB},
        {"encode preference by the target code", {{kDvh5, 1}}, k2vuy, kDvh5, 1920, 1080, kServedByB},
        {"encode from another source", {}, kV210, kDvh5, 1920, 1080, kServedByC},
        {"encode to a code no entry makes", {}, k2vuy, kApch, 1920, 1080, STREAMS_NOT_SUPPORTED},
        {"decode of a code no entry takes", {}, kApch, k2vuy, 1920, 1080, STREAMS_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        Prefer(c.preferences);
        StreamsDataVideoImage source, target;
        // The size is read from the source image. For 2vuy to dvh5 at 1280x720, A's 1920x1080
        // entry drops out and B's unlimited one is taken, answer 31.
        source.SetType64(StreamsDataVideoImage::Width, c.width);
        source.SetType64(StreamsDataVideoImage::Height, c.height);
        source.SetType64(StreamsDataVideoImage::PixelFormat, c.source);
        target.SetType64(StreamsDataVideoImage::PixelFormat, c.target);
        EXPECT_EQ(c.answer, pack.Do(&source, &target)) << c.what;
    }
}

// With a feature record as its second argument, Do converts nothing: it reports in entry 0 which
// source format and which node would make the image's format.
TEST_F(StreamsPackRoutingTest, FindsTheConversionThatMakesAnImagesFormat) {
    const struct {
        const char* what;
        uint32_t code;
        int width;
        int height;
        int answer;
        uint32_t source;
        // The node index expected in the answer, or -1 when no entry fits.
        int64_t packIndex;
        // With dvh5 preferring 0 at 1280x720, A is ruled out by size, leaving B from 2vuy and C
        // from v210; the last one, C, is reported. Naming 2vuy as source leaves B alone.
        std::initializer_list<std::pair<uint32_t, int64_t>> preferences;
        // 0 leaves the source open; another code restricts the search to conversions from that
        // format.
        uint32_t from = 0;
    } cases[] = {
        {"first entry making the code", kDvh5, 1920, 1080, STREAMS_OK, k2vuy, 0, {}},
        {"a size limit is honoured", kDvh5, 1280, 720, STREAMS_OK, k2vuy, 1, {}},
        {"an image without a size takes any entry", kDvh5, 0, 0, STREAMS_OK, k2vuy, 0, {}},
        {"a decode's product", kV210, 720, 486, STREAMS_OK, kAvc1, 1, {}},
        {"nobody makes it", kApch, 1920, 1080, STREAMS_NOT_SUPPORTED, 0, -1, {}},
        {"the preferred encoder", kDvh5, 1920, 1080, STREAMS_OK, k2vuy, 1, {{kDvh5, 1}}},
        {"the preferred encoder from another source", kDvh5, 1920, 1080, STREAMS_OK, kV210, 2, {{kDvh5, 2}}},
        {"preferred node without the conversion: the last", kDvh5, 1920, 1080, STREAMS_OK, kV210, 2, {{kDvh5, 7}}},
        {"a size limit beats the preference", kDvh5, 1280, 720, STREAMS_OK, kV210, 2, {{kDvh5, 0}}},
        {"a size limit beats the preference, from a named source", kDvh5, 1280, 720, STREAMS_OK, k2vuy, 1,
         {{kDvh5, 0}}, k2vuy},
        {"a decode's product follows the compressed source", kV210, 720, 486, STREAMS_OK, kAvc1, 1, {{kAvc1, 1}}},
        {"a preference for the product changes nothing", kV210, 720, 486, STREAMS_OK, kAvc1, 1, {{kV210, 2}}},
        {"from a named source", kDvh5, 1920, 1080, STREAMS_OK, kV210, 2, {}, kV210},
        {"from a source nobody converts", kDvh5, 1920, 1080, STREAMS_NOT_SUPPORTED, kApch, -1, {}, kApch},
    };
    for (const auto& c : cases) {
        Prefer(c.preferences);
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Width, c.width);
        image.SetType64(StreamsDataVideoImage::Height, c.height);
        image.SetType64(StreamsDataVideoImage::PixelFormat, c.code);
        StreamsDataCodecFeatures answer;
        // The source in entry 0 is an input as well as an output. When nothing matches, a named
        // source is still there afterwards, as the apch case expects.
        if (c.from != 0) answer.SetType64N(StreamsDataCodecFeatures::Source, c.from, 0);
        answer.SetType64N(StreamsDataCodecFeatures::Source, 0x77, 1);  // entries beyond 0 keep their values
        EXPECT_EQ(c.answer, pack.Do(&image, &answer)) << c.what;
        EXPECT_EQ(c.source, uint32_t(answer.GetEntry(0).source)) << c.what;
        EXPECT_EQ(c.packIndex, answer.GetEntry(0).packIndex) << c.what;
        EXPECT_EQ(0x77u, answer.GetEntry(1).source) << c.what;
    }
}

// A caller sets its frames up for the conversion the pack reports; the one
// that then runs must be that one. A and B both encode 2vuy to dvh5 at
// 1920x1080; C (index 2) only from v210.
TEST_F(StreamsPackRoutingTest, TheConversionThatRunsIsTheOneReported) {
    // Each case asks for the conversion first and then runs it, so both paths through Do must
    // choose by the same rules.
    const struct {
        const char* what;
        std::initializer_list<std::pair<uint32_t, int64_t>> preferences;
        int width;
        int height;
        uint32_t from;
    } cases[] = {
        {"no preference", {}, 1920, 1080, 0},
        {"the preferred node serves it", {{kDvh5, 1}}, 1920, 1080, k2vuy},
        {"a preference naming no kept node", {{kDvh5, 7}}, 1920, 1080, 0},
        {"a preference naming no kept node, from a named source", {{kDvh5, 7}}, 1920, 1080, k2vuy},
        {"the preferred node has no such conversion", {{kDvh5, 2}}, 1920, 1080, k2vuy},
        {"the preferred node has none at this size", {{kDvh5, 0}}, 1280, 720, k2vuy},
    };
    for (const auto& c : cases) {
        Prefer(c.preferences);
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Width, c.width);
        image.SetType64(StreamsDataVideoImage::Height, c.height);
        image.SetType64(StreamsDataVideoImage::PixelFormat, kDvh5);
        StreamsDataCodecFeatures reported;
        if (c.from != 0) reported.SetType64N(StreamsDataCodecFeatures::Source, c.from, 0);
        ASSERT_EQ(STREAMS_OK, pack.Do(&image, &reported)) << c.what;
        StreamsDataVideoImage source, target;
        source.SetType64(StreamsDataVideoImage::Width, c.width);
        source.SetType64(StreamsDataVideoImage::Height, c.height);
        // The reported source format goes back in as the real source. With dvh5 preferring 7 and
        // no named source, the report is v210 at node 2, and the run must then answer 32.
        source.SetType64(StreamsDataVideoImage::PixelFormat, reported.GetEntry(0).source);
        target.SetType64(StreamsDataVideoImage::PixelFormat, kDvh5);
        // The fakes' letters follow the node indexes, so index 0, 1 or 2 maps to answer 30, 31 or
        // 32.
        EXPECT_EQ(kServedByA + reported.GetEntry(0).packIndex, pack.Do(&source, &target)) << c.what;
    }
}

TEST_F(StreamsPackRoutingTest, CommandsReachTheNodeOfTheirIndex) {
    // Index 2 is C, the third node kept, although it was registered under slot 4.
    StreamsDataControl configure(StreamsDataControl::Command, kCommandConfigure, StreamsDataControl::Argument, 2);
    EXPECT_EQ(40, pack.Write(&configure)) << "the node's answer is passed on";
    EXPECT_EQ("command 26 C", Events().lines.back());

    const size_t before = Events().lines.size();
    StreamsDataControl about(StreamsDataControl::Command, kCommandAbout, StreamsDataControl::Argument, 7);
    EXPECT_EQ(STREAMS_OK, pack.Write(&about)) << "no entry carries index 7";
    // The STREAMS_OK above does not mean that a node got the command: no new event was logged.
    EXPECT_EQ(before, Events().lines.size());

    StreamsDataVideoImage other;
    // The pack's Write refuses a video image, and its Read refuses even the control record that
    // Write accepts.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pack.Write(&other));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, pack.Read(&configure));
}

TEST_F(StreamsPackRoutingTest, VerboseConversionsLogTheirDuration) {
    CaptureNode log;
    // The sink is connected after Open here, and the pack must still log to it.
    pack.SetConnection(&log, StreamsLib::Connection::Log);
    pack.SetVerbose(true);
    StreamsDataVideoImage source, target;
    source.SetType64(StreamsDataVideoImage::PixelFormat, kAvc1);
    pack.Do(&source, &target);
    source.SetType64(StreamsDataVideoImage::PixelFormat, kApch);
    pack.Do(&source, &target);  // a failed choice is timed too
    // One line for each Do, the refused one included.
    ASSERT_EQ(2u, log.writes.size());
    EXPECT_NE(std::string::npos, log.writes[1].find("Do Performance:"));
    EXPECT_NE(std::string::npos, log.writes[1].find("[StreamsDataVideoImage]"));
}

// The GUI replaces the preferences while an engine converts frames: every
// conversion sees one whole preference list or the other.
TEST_F(StreamsPackRoutingTest, PreferencesMayBeReplacedWhileFramesAreConverted) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread engine([&] {
        StreamsDataVideoImage source, target;
        source.SetType64(StreamsDataVideoImage::PixelFormat, kAvc1);
        while (!stop.load()) {
            const int answer = pack.Do(&source, &target);
            // The preference for avc1 switches between node 0 and node 1, and both decode it, so
            // any other answer means that a mixed or broken list was read.
            if (answer != kServedByA && answer != kServedByB) ++wrong;
        }
    });
    for (int i = 0; i < 5000; ++i) {
        // Lists of different lengths, so a reader of a stale one would read
        // freed memory.
        StreamsDataPack record;
        const int count = 1 + i % 37;
        // Only the last entry names avc1; the ones before it hold the small numbers 0 to 35, so a
        // lookup has to walk the whole list.
        for (int n = 0; n < count; ++n) record.SetType64N(StreamsDataPack::Fourcc, n + 1 == count ? kAvc1 : n, n);
        record.SetType64N(StreamsDataPack::Codec, i % 2, count - 1);
        ASSERT_EQ(STREAMS_OK, pack.Set(&record));
    }
    stop = true;
    // The engine thread uses pack and the local counters by reference, so it must end before they
    // are checked or destroyed.
    engine.join();
    EXPECT_EQ(0, wrong.load());

    StreamsDataPack copy;
    ASSERT_EQ(STREAMS_OK, pack.Query(&copy));
    // The last round has i = 4999, and 4999 % 37 is 4, so its list held 5 preferences.
    EXPECT_EQ(1 + 4999 % 37, copy.GetType64(StreamsDataPack::PreferenceCount));
}

TEST(StreamsDataPackTest, PreferencesListAccessors) {
    StreamsDataPack record;
    int64_t v = 0;
    // Reading without an index works on an empty list and does not look at the entries.
    EXPECT_EQ(STREAMS_OK, record.QueryType64(StreamsDataPack::Codec, v));
    EXPECT_EQ(-1, v) << "any codec";
    EXPECT_EQ(0, record.GetType64(StreamsDataPack::PreferenceCount));

    // Writing index 2 of an empty list creates entries 0 to 2. The bit above the low 32 is there
    // to be dropped.
    ASSERT_EQ(STREAMS_OK, record.SetType64N(StreamsDataPack::Fourcc, 0x1000000000LL | kAvc1, 2));
    EXPECT_EQ(3, record.GetType64(StreamsDataPack::PreferenceCount));
    EXPECT_EQ(STREAMS_OK, record.QueryType64N(StreamsDataPack::Fourcc, v, 2));
    EXPECT_EQ(int64_t(kAvc1), v) << "the low 32 bits";
    EXPECT_EQ(STREAMS_OK, record.QueryType64N(StreamsDataPack::Codec, v, 0));
    EXPECT_EQ(-1, v) << "a new preference names any codec";
    ASSERT_EQ(STREAMS_OK, record.SetType64N(StreamsDataPack::Codec, 4, 2));
    EXPECT_EQ(STREAMS_OK, record.QueryType64(StreamsDataPack::Codec, v));
    EXPECT_EQ(-1, v) << "whatever the list holds";

    // Neither default is 55, so the checks show that an out-of-range query still writes its
    // output.
    v = 55;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, record.QueryType64N(StreamsDataPack::Codec, v, 3));
    EXPECT_EQ(-1, v) << "a missing preference reads as any codec";
    v = 55;
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, record.QueryType64N(StreamsDataPack::Fourcc, v, 3));
    EXPECT_EQ(0, v);

    // The count follows from the entries and cannot be set, and a codec can be set only with an
    // index.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, record.SetType64N(StreamsDataPack::PreferenceCount, 1, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, record.SetType64(StreamsDataPack::Codec, 1));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, record.QueryType64N(StreamsDataPack::PreferenceCount, v, 0));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, record.SetType64N(StreamsDataPack::Codec, 1, 1 << 30)) << "no unbounded growth";
    // None of the refused calls changed the list.
    EXPECT_EQ(3, record.GetType64(StreamsDataPack::PreferenceCount));

    StreamsDataPack copy;
    // Gives the copy more entries than the original, so the check for 3 proves that Query replaces
    // the list instead of merging into it.
    copy.SetType64N(StreamsDataPack::Codec, 9, 7);
    ASSERT_EQ(STREAMS_OK, record.Query(&copy));
    EXPECT_EQ(3, copy.GetType64(StreamsDataPack::PreferenceCount));
    EXPECT_EQ(STREAMS_OK, copy.QueryType64N(StreamsDataPack::Codec, v, 2));
    EXPECT_EQ(4, v);
}

}  // namespace
