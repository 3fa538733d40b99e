// Stand-ins for the edit engine's two neighbours, for tests that judge its
// states, its prediction and the order of what it does without a deck
// chain: a deck that cues, rolls at the real frame rate and stamps every
// position with the frame edge at which it was reached, and an engine that
// takes the start and stop commands. Both write what they were told, in
// order, to one shared event list.
#pragma once

#include "streams/core/streamslib.h"
#include "streams/records/dataedit.h"
#include "system/qovlock.h"
#include "system/qovtime.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// What the neighbours were told, in order, each added once the command was
// taken: "deck:<command>" for a deck Write, "deck:read<command>" for a deck
// Read, "deck:edit" for edit settings Set on the deck, "engine:<command>"
// for an engine Write, "engine:clip" when the engine's clip connection
// changed. Thread-safe.
class EditEvents {
public:
    void Add(const std::string& event);
    std::vector<std::string> All();
    // Position of the first event equal to text at or after from; -1 none.
    int Find(const std::string& text, int from = 0);
    // Called with every event as it is added, on the adding thread.
    void SetHook(std::function<void(const std::string&)> hook);

private:
    QOVLock m_lock;
    std::function<void(const std::string&)> m_hook;
    std::vector<std::string> m_events;
};

class FakeDeck : public StreamsLib {
public:
    explicit FakeDeck(EditEvents* events, QOVTimeBase rate = QOVTimeBase(25, 1));

    // Write: 1 cue (parks at Argument + cueOffset after cueMs), 7 play and
    // 13 record (roll from the frame parked on, from the next edge), 12
    // stop, 14 (rolls for an edit to tape: control types 2 and 3 of the
    // edit settings last Set), others taken. Read: 4 the position and the
    // edge at which the deck reached it, 6 the status.
    int Write(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Set(StreamsData* record) override;

    // Faults.
    std::atomic<int> nakCommand{-1};        // this Write command answers 20
    std::atomic<int64_t> cueOffset{0};      // frames off the target the cue parks
    std::atomic<int> cueMs{200};
    std::atomic<int> status{0};             // the deck's status code while it can be read
    std::atomic<int64_t> tapeOutAt{-1};     // rolling past this frame ejects the tape
    std::atomic<bool> silent{false};        // every Read and Write answers 20

    // The frame edge (monotonic microseconds) at which the rolling deck
    // reaches the frame; 0 when it has not rolled.
    int64_t EdgeOf(int64_t frame);
    int64_t Parked();
    // A property of the edit settings last Set.
    int64_t LastEdit(int property);

private:
    int64_t FrameUs() const;
    // Position and the edge it began at, now; the caller holds the lock.
    void PositionNow(int64_t* position, int64_t* edge);

    EditEvents* m_events;
    QOVTimeBase m_rate;
    QOVLock m_lock;
    StreamsDataEdit m_edit;
    int64_t m_parked = 0;
    int64_t m_cueTarget = -1;
    int64_t m_cueDone = 0;
    bool m_rolling = false;
    int64_t m_rollFrom = 0;
    int64_t m_rollStart = 0;
    bool m_ejected = false;
};

class FakeEngine : public StreamsLib {
public:
    explicit FakeEngine(EditEvents* events) : m_events(events) { SetName("FakeEngine"); }

    // StreamsDataControl: 7, 8, 13 start (kept in started), 12 stop.
    int Write(StreamsData* record) override;
    // StreamsDataFrameworkStatus: State, and Drops once drops is set.
    // StreamsDataFramework: as set.
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    int SetConnection(StreamsLib* node, uint32_t index) override;
    int ClearConnection(uint32_t index) override;

    struct Start {
        int command = 0;
        int64_t argument = 0;
        int64_t limit = 0;
        int64_t time = 0;
        int64_t speed = 0;
    };
    std::vector<Start> Starts();
    // The node at the clip connection when the engine was told to stop.
    StreamsLib* ClipAtStop();

    std::atomic<int> playMs{300};      // a play (7) runs this long
    std::atomic<int64_t> drops{0};     // reported once started
    std::atomic<int64_t> framework19{-1};

private:
    int Command(int command, StreamsData* record);

    EditEvents* m_events;
    QOVLock m_lock;
    std::vector<Start> m_starts;
    StreamsLib* m_clipAtStop = nullptr;
    int m_state = 3;
    int64_t m_playEnd = 0;
};

// The starter of a run (the batch capture, the transport): the messages
// the edit engine sent, and the lines it gives out.
struct EditStarter {
    std::mutex lock;
    std::vector<int64_t> messages;
    std::vector<int64_t> lines;  // answers to messages 1 and 2, in turn
    size_t next = 0;
    // Called with each message on the work thread, before it is answered.
    std::function<void(int64_t message)> onMessage;

    static int64_t Callback(int64_t message, int64_t context);
    std::vector<int64_t> Messages();
    // True once the run's last message (0 or 4) came.
    bool Ended();
    void Reset(std::vector<int64_t> lineList);
};
