// A fixed set of frames that the capture engine's stages pass along, each
// frame free, taken by one stage, or ready for the next.
//
// States: 0 free, 1 taken (filling or being processed), 2 ready. The pool
// keeps them itself, not in the frames' own values, because the stages
// swap whole frames (values included) between pools without the pools'
// locks. A frame's sequence value orders the ready frames. Every operation
// holds the pool's lock; a frame in state 1 belongs to the one thread that
// took it, which may change its contents (or swap them with another frame
// it holds) without the lock.
//
// Frames are made once, at construction, and live as long as the pool:
// nothing is allocated while frames flow.
#pragma once

#include "streams/records/dataframe.h"
#include "system/qovlock.h"

#include <cstdint>
#include <memory>

class EngineFramePool {
public:
    enum State : int64_t { kFree = 0, kTaken = 1, kReady = 2 };

    // count frames, all free; a count below 1 makes an empty pool.
    explicit EngineFramePool(int count);
    ~EngineFramePool();

    EngineFramePool(const EngineFramePool&) = delete;
    EngineFramePool& operator=(const EngineFramePool&) = delete;

    // The first free frame, now taken; null when none is free.
    StreamsDataFrame* GetFreeFrame();
    // Of the ready frames, the one with the lowest sequence value, now
    // taken; null when none is ready.
    StreamsDataFrame* GetOldestReadyFrame();
    // As GetOldestReadyFrame, also counting the frames still ready after it
    // was taken (0 when none).
    StreamsDataFrame* GetOldestReadyFrame(int* stillReady);
    // Taken becomes ready; other states stay. Nothing for null.
    void MarkReady(StreamsDataFrame* frame);
    // Sets the frame's state (kFree releases it). Nothing for null.
    void Release(StreamsDataFrame* frame, int64_t state = kFree);
    void SetAllStates(int64_t state);
    int CountInState(int64_t state);
    // The frame's state; -1 for a frame of another pool.
    int64_t GetState(StreamsDataFrame* frame);

    int GetCount() const { return m_count; }
    // Frame i (0 to count - 1) whatever its state, for set-up while no
    // stage runs; null outside.
    StreamsDataFrame* GetFrame(int i);

private:
    // The index of a frame of this pool, else -1.
    int IndexOf(const StreamsDataFrame* frame) const;

    const int m_count;
    std::unique_ptr<StreamsDataFrame[]> m_frames;
    std::unique_ptr<int64_t[]> m_states;
    QOVLock m_lock;
};
