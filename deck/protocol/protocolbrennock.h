// The core-backed deck-protocol node: it owns no protocol of its own. Open
// starts the deck core and creates its one external channel, whose serial
// bytes travel through host callbacks to the node at connection 1; every
// request then becomes one or more command records handed to ExtCommand.
//
// Threads: callers under the node's lock; the core calls the host callbacks
// from the caller's thread or from its channel thread, and they touch only
// the serial port pointer.
#pragma once

#include "deck/bqwcommand.h"
#include "deck/protocol/streamsprotocol.h"
#include "system/qovlock.h"
#include "system/thread.h"

#include <atomic>
#include <cstdint>

class QOVTimeBase;
class StreamsDataControl;

// The channel's timecode type wanted for a deck of rate fps (drop: the
// deck's timecode is drop frame); 0 where the channel is left to find it.
int32_t ProtocolTimecodeTypeFor(double fps, bool drop);
// The deck time base of a channel timecode type; false for a type that
// names none (the outputs are then the default time base, no drop frame).
bool ProtocolTimeBaseOfType(int32_t type, QOVTimeBase* timeBase, bool* drop);

class StreamsProtocolBrennock : public StreamsProtocol {
public:
    StreamsProtocolBrennock();
    // Closes the core's channel if the node is still open: its callbacks
    // point at this node.
    ~StreamsProtocolBrennock() override;

    using StreamsLib::Open;
    int Open() override;
    int Close() override;
    int Query(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;
    // Takes and releases the lock; STREAMS_NOT_SUPPORTED.
    int Do(StreamsData* in, StreamsData* out) override;

    // The status thread decodes the deck's status about every 200 ms.
    static constexpr uint64_t kPolledStatusFreshUs = 250000;

    // Matching the deck: asks the channel to find the tape's timecode type,
    // waits the 500 ms the search takes and stores the type found (a
    // 24-frame card on a deck showing 30-frame timecode gets 24). Opening
    // starts the same search without the wait: the first call of the node
    // after it (or the status loop) completes it, waiting only for what is
    // left of the 500 ms.
    virtual int SyncTimecodeType();
    virtual int RunEditStep(int64_t kind);
    virtual int EditStepStatus(int64_t kind);
    // The deck's readiness: 0 ready, 1 local, 2 tape out, 3 link down.
    virtual int GetDeckStatusCode(int32_t* code);

    // Host callbacks handed to the core.
    static int SerialOpen(void* node);
    static void SerialClose(void* node);
    static int SerialFlush(void* node, uint32_t, uint32_t);
    static int SerialRead(void* node, void* buffer, uint32_t count, uint32_t* done);
    static int SerialWrite(void* node, const void* buffer, uint32_t count, uint32_t* done);

protected:
    // Steps 1 to 7 of opening, without the lock; leaves the channel closed
    // again when it fails after creating it.
    int OpenChannel();
    // Ends the channel and the core when a serial port is held.
    void CloseChannel();
    // One ExtCommand on a fresh record filled by the caller's function.
    uint32_t Send(BQWCommand& record);
    uint32_t SendOperation(int32_t operation, uint32_t flags = 0);
    uint32_t GetValue(int32_t command, BQWCommand* answer = nullptr);
    uint32_t SetValue(int32_t command, int32_t value, uint32_t flags = kSetValueFlags);
    // The write commands of both core-backed nodes; answers
    // STREAMS_NOT_SUPPORTED for a command it does not serve.
    int WriteCommand(StreamsDataControl& control);
    int ReadPosition(StreamsDataControl& control);
    int ReadStatus(StreamsDataControl& control);
    // The answer's microseconds of the monotonic clock from the low 32 bits
    // of the core's millisecond clock in a status copy.
    static int64_t StampMicroseconds(int32_t coreMs);
    // The time of a status copy's position: the frame edge at which the
    // deck reached it, by the channel's frame-start estimate; the time of
    // the channel's last timecode read while there is no estimate.
    int64_t PositionStamp(const BQWCommand& status);
    // Frames of the deck doubled for a caller at more than 30.1 frames a
    // second (the deck counts frame pairs there).
    static bool DoubleRate(StreamsDataControl& control);

    // The deck's local switch for the status query: from the channel's last
    // status decode when it is no older than kPolledStatusFreshUs, else
    // value 1000.
    int32_t DeckLocalAsPolled();

    static constexpr uint32_t kSetValueFlags = kBQWFlagNode | kBQWFlagValue1;

    // The search half of SyncTimecodeType: whether a search was started.
    bool StartTypeFind();
    // The storing half, once the search had its time.
    int FinishTypeFind();
    // Completes a search opening started, waiting for the rest of its time;
    // under m_lock.
    void FinishPendingTypeFind();
    // Whether a search opening started has had its time.
    bool TypeFindDue() const;

    static constexpr int kTypeFindMilliseconds = 500;

    int32_t m_channel = 0;
    std::atomic<StreamsLib*> m_serial{nullptr};
    // When the search opening started ends (the monotonic clock's
    // microseconds); 0: none pending.
    std::atomic<int64_t> m_typeFindDueUs{0};
    QOVLock m_lock;
    QOVThread m_thread;
};
