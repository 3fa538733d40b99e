/*
 * Lends out frames from one fixed array and keeps their states in a parallel array, so a frame's
 * address is enough to find its state. A frame normally passes through GetFreeFrame, MarkReady,
 * GetOldestReadyFrame and Release, in that order. Finding and taking a frame happen under one hold
 * of the lock, so two threads cannot get the same one.
 */
#include "engine/captureframepool.h"

EngineFramePool::EngineFramePool(int count)
    : m_count(count > 0 ? count : 0),
      m_frames(new StreamsDataFrame[size_t(m_count)]),
      m_states(new int64_t[size_t(m_count)]()) {}

EngineFramePool::~EngineFramePool() = default;

int EngineFramePool::IndexOf(const StreamsDataFrame* frame) const {
    if (!frame || m_count == 0) return -1;
    const StreamsDataFrame* first = &m_frames[0];
    // Compared as addresses: a frame of another pool is not inside the array.
    const uintptr_t at = reinterpret_cast<uintptr_t>(frame);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(first);
    const uintptr_t end = reinterpret_cast<uintptr_t>(first + m_count);
    // The remainder rejects an address inside a frame: with frames of 100 bytes, offset 200 gives
    // index 2, offset 250 gives -1.
    if (at < begin || at >= end || (at - begin) % sizeof(StreamsDataFrame) != 0) return -1;
    return int((at - begin) / sizeof(StreamsDataFrame));
}

StreamsDataFrame* EngineFramePool::GetFreeFrame() {
    QOVAutoLock lock(&m_lock);
    for (int i = 0; i < m_count; ++i) {
        if (m_states[i] == kFree) {
            m_states[i] = kTaken;
            return &m_frames[i];
        }
    }
    return nullptr;
}

StreamsDataFrame* EngineFramePool::GetOldestReadyFrame() { return GetOldestReadyFrame(nullptr); }

StreamsDataFrame* EngineFramePool::GetOldestReadyFrame(int* stillReady) {
    QOVAutoLock lock(&m_lock);
    int oldest = -1;
    int ready = 0;
    for (int i = 0; i < m_count; ++i) {
        if (m_states[i] != kReady) continue;
        ++ready;
        // On equal sequences the lower index wins.
        if (oldest < 0 || m_frames[i].GetSequence() < m_frames[oldest].GetSequence()) oldest = i;
    }
    if (oldest >= 0) {
        m_states[oldest] = kTaken;
        // The count included the frame just taken: of three ready, two remain.
        --ready;
    }
    if (stillReady) *stillReady = ready;
    return oldest >= 0 ? &m_frames[oldest] : nullptr;
}

void EngineFramePool::MarkReady(StreamsDataFrame* frame) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    // A frame freed in the meantime, as by SetAllStates, must not become ready again.
    if (i >= 0 && m_states[i] == kTaken) m_states[i] = kReady;
}

void EngineFramePool::Release(StreamsDataFrame* frame, int64_t state) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    if (i >= 0) m_states[i] = state;
}

// This also overrides taken frames, so no stage may still be using one.
void EngineFramePool::SetAllStates(int64_t state) {
    QOVAutoLock lock(&m_lock);
    for (int i = 0; i < m_count; ++i) m_states[i] = state;
}

int EngineFramePool::CountInState(int64_t state) {
    QOVAutoLock lock(&m_lock);
    int n = 0;
    for (int i = 0; i < m_count; ++i) n += m_states[i] == state ? 1 : 0;
    return n;
}

int64_t EngineFramePool::GetState(StreamsDataFrame* frame) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    return i >= 0 ? m_states[i] : -1;
}

// Does not mark the frame taken, so GetFreeFrame may still hand it out.
StreamsDataFrame* EngineFramePool::GetFrame(int i) { return i >= 0 && i < m_count ? &m_frames[i] : nullptr; }
