// A bounded queue of frames between the stages of the playback engine.
//
// The queue holds a fixed number of frames, each owning one video image and
// one audio block allocated at construction; stages never allocate, they
// pass pictures on by swapping frame contents. Each stage owns one bit: a
// frame's in-use mask says which stages hold it, its ready mask for which
// stages it waits. A frame is ordered by its sequence value (the read
// counter the read loop stamped on it).
//
// Flush takes every ready bit away and marks the frames in use for
// discarding, so a stage that still works on a frame from before the flush
// gives it back unready whatever it asks for.
//
// Threads: every operation holds the queue's lock; a frame in use by a
// stage's bit belongs to that stage until it releases it.
#pragma once

#include "streams/records/dataframe.h"
#include "system/qovlock.h"

#include <cstdint>
#include <memory>
#include <vector>

class EngineFrameQueue {
public:
    explicit EngineFrameQueue(int count);
    ~EngineFrameQueue();

    EngineFrameQueue(const EngineFrameQueue&) = delete;
    EngineFrameQueue& operator=(const EngineFrameQueue&) = delete;

    int Count() const { return int(m_slots.size()); }
    StreamsDataFrame* Frame(int i) const;

    // The first frame neither in use by nor ready for the mask's bits; it
    // becomes in use by them. None and takeOldest: the frame ready for them
    // with the lowest sequence value that no stage of the mask holds.
    StreamsDataFrame* Acquire(uint32_t mask, bool takeOldest);
    // Among the frames ready for the mask and not in use by it, the one with
    // the lowest sequence value.
    StreamsDataFrame* AcquireReady(uint32_t mask);
    // n = 0: as AcquireReady. Otherwise the frames ready for the mask are
    // ordered by sequence value, the first min(n, count - 1) of them lose
    // the ready bits of the mask, and the next one is taken.
    StreamsDataFrame* AcquireReadyNth(uint32_t mask, int n);
    // Nothing unless the frame is in use by the mask. A frame marked for
    // discarding loses the mark and every ready bit; another gains (set) or
    // loses the bits. Then it is no longer in use by the mask.
    void ReleaseFrame(StreamsDataFrame* frame, uint32_t mask, uint32_t bits, bool set);
    // The frame, which the caller holds, becomes ready for the bits too.
    void MarkReady(StreamsDataFrame* frame, uint32_t bits);
    // Every other frame not in use by the mask loses all ready bits.
    void ClearReadyExcept(uint32_t mask, StreamsDataFrame* frame);
    // Every frame loses all ready bits; frames in use are marked for
    // discarding.
    void Flush();

    // The screen loop's pick, under one lock: among the frames ready for the
    // mask and not in use, the one whose sequence value's low 32 bits equal
    // the stamp, else the one closest below it (in the stamp's modular
    // order). It becomes in use by the mask; lag receives how many frames it
    // lies behind the stamp.
    StreamsDataFrame* AcquireStamped(uint32_t mask, uint32_t stamp, int64_t* lag);
    // The frame and every other frame ready for the mask whose sequence
    // value is not above the frame's lose the mask's in-use and ready bits.
    void ReleaseThrough(StreamsDataFrame* frame, uint32_t mask);

    // What a frame's masks hold now (tests and diagnostics).
    uint32_t InUseMask(int i) const;
    uint32_t ReadyMask(int i) const;
    bool IsDiscardMarked(int i) const;

private:
    struct Slot {
        std::unique_ptr<StreamsDataFrame> frame;
        uint32_t inUse = 0;
        uint32_t ready = 0;
        bool discard = false;
    };

    // Lock held.
    int IndexOf(const StreamsDataFrame* frame) const;
    int OldestReady(uint32_t mask, bool requireFree) const;

    mutable QOVLock m_lock;
    std::vector<Slot> m_slots;
    // AcquireReadyNth's ordering, sized once: no allocation per frame.
    std::vector<int> m_order;
};
