/*
 * Hands a fixed set of frames from stage to stage by setting and clearing bits, without moving or
 * allocating pictures. A stage takes a frame with one of the acquire calls, works on it outside
 * the lock, and gives it back with ReleaseFrame, which can make it ready for the next stage's
 * bits. The choice among waiting frames follows their sequence values, so these must be set before
 * a frame is made ready. A flush cannot take a frame out of a stage's hands, so it leaves a mark
 * that takes effect on release.
 */
#include "engine/playbackqueue.h"

#include "streams/records/datablip.h"
#include "streams/records/datavideoimage.h"

#include <algorithm>

// A negative count gives an empty queue; cast to size_t directly it would ask for an enormous one.
EngineFrameQueue::EngineFrameQueue(int count) : m_slots(size_t(std::max(count, 0))) {
    m_order.reserve(m_slots.size());
    for (Slot& slot : m_slots) {
        slot.frame = std::make_unique<StreamsDataFrame>();
        slot.frame->AddData(new StreamsDataVideoImage, false);
        slot.frame->AddData(new StreamsDataBlip, false);
    }
}

EngineFrameQueue::~EngineFrameQueue() = default;

// Needs no lock, since neither the slots nor their frame pointers change after construction. The
// pointer says nothing about who holds the frame.
StreamsDataFrame* EngineFrameQueue::Frame(int i) const {
    if (i < 0 || i >= Count()) return nullptr;
    return m_slots[size_t(i)].frame.get();
}

int EngineFrameQueue::IndexOf(const StreamsDataFrame* frame) const {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].frame.get() == frame) return int(i);
    }
    return -1;
}

// With requireFree a frame held by any stage is passed over; without it only a hold by the mask's
// own bits counts, so stages can share a frame. On equal sequence values the lower slot wins.
int EngineFrameQueue::OldestReady(uint32_t mask, bool requireFree) const {
    int best = -1;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        if (!(s.ready & mask)) continue;
        if (requireFree ? s.inUse != 0 : (s.inUse & mask) != 0) continue;
        if (best < 0 || s.frame->GetSequence() < m_slots[size_t(best)].frame->GetSequence()) best = int(i);
    }
    return best;
}

StreamsDataFrame* EngineFrameQueue::Acquire(uint32_t mask, bool takeOldest) {
    QOVAutoLock lock(&m_lock);
    for (Slot& s : m_slots) {
        // Only the mask's bits count, so a frame held by or waiting for other stages may be
        // returned. The choice goes by slot, not by sequence value.
        if (((s.inUse | s.ready) & mask) == 0) {
            s.inUse |= mask;
            return s.frame.get();
        }
    }
    if (!takeOldest) return nullptr;
    // Overwriting a frame another stage holds would change it under that
    // stage's hands: only a frame nobody holds is taken.
    const int oldest = OldestReady(mask, true);
    if (oldest < 0) return nullptr;
    Slot& s = m_slots[size_t(oldest)];
    // The ready bits go because the caller will overwrite the frame, and its old content must not
    // be picked up as finished.
    s.ready &= ~mask;
    s.inUse |= mask;
    return s.frame.get();
}

StreamsDataFrame* EngineFrameQueue::AcquireReady(uint32_t mask) {
    QOVAutoLock lock(&m_lock);
    const int oldest = OldestReady(mask, false);
    if (oldest < 0) return nullptr;
    m_slots[size_t(oldest)].inUse |= mask;
    return m_slots[size_t(oldest)].frame.get();
}

StreamsDataFrame* EngineFrameQueue::AcquireReadyNth(uint32_t mask, int n) {
    // Tested before locking, because AcquireReady takes the lock itself.
    if (n <= 0) return AcquireReady(mask);
    QOVAutoLock lock(&m_lock);
    std::vector<int>& ready = m_order;
    ready.clear();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        if ((s.ready & mask) && !(s.inUse & mask)) ready.push_back(int(i));
    }
    if (ready.empty()) return nullptr;
    std::sort(ready.begin(), ready.end(), [this](int a, int b) {
        return m_slots[size_t(a)].frame->GetSequence() < m_slots[size_t(b)].frame->GetSequence();
    });
    // The cap keeps the newest frame available. With 10, 11 and 12 waiting, n = 1 drops 10 and
    // takes 11, while n = 5 is cut to 2, drops 10 and 11 and takes 12.
    const size_t skip = std::min(size_t(n), ready.size() - 1);
    for (size_t k = 0; k < skip; ++k) m_slots[size_t(ready[k])].ready &= ~mask;
    Slot& s = m_slots[size_t(ready[skip])];
    s.inUse |= mask;
    return s.frame.get();
}

void EngineFrameQueue::ReleaseFrame(StreamsDataFrame* frame, uint32_t mask, uint32_t bits, bool set) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    if (i < 0) return;
    Slot& s = m_slots[size_t(i)];
    if (!(s.inUse & mask)) return;
    if (s.discard) {
        s.discard = false;
        s.ready = 0;
    } else if (set) {
        s.ready |= bits;
    } else {
        s.ready &= ~bits;
    }
    s.inUse &= ~mask;
}

void EngineFrameQueue::MarkReady(StreamsDataFrame* frame, uint32_t bits) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    // A frame marked by a flush stays unready, or its old content would come back into play.
    if (i < 0 || m_slots[size_t(i)].discard) return;
    m_slots[size_t(i)].ready |= bits;
}

void EngineFrameQueue::ClearReadyExcept(uint32_t mask, StreamsDataFrame* frame) {
    QOVAutoLock lock(&m_lock);
    for (Slot& s : m_slots) {
        // A frame held only by other stages still loses its ready bits. A null frame exempts none.
        if (s.frame.get() == frame || (s.inUse & mask)) continue;
        s.ready = 0;
    }
}

void EngineFrameQueue::Flush() {
    QOVAutoLock lock(&m_lock);
    for (Slot& s : m_slots) {
        s.ready = 0;
        if (s.inUse) s.discard = true;
    }
}

StreamsDataFrame* EngineFrameQueue::AcquireStamped(uint32_t mask, uint32_t stamp, int64_t* lag) {
    QOVAutoLock lock(&m_lock);
    int best = -1;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        if (!(s.ready & mask) || s.inUse) continue;
        // Distance below the stamp in the stamp's 32-bit order: the card
        // reports the low 32 bits of the sequence value.
        const int64_t distance = int32_t(stamp - uint32_t(uint64_t(s.frame->GetSequence())));
        // Negative means the frame is newer than the stamp. The 32-bit subtraction survives a
        // wrap: stamp 5 and low bits 0xFFFFFFFE give a distance of 7, not a huge negative number.
        if (distance < 0) continue;
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    if (best < 0) return nullptr;
    m_slots[size_t(best)].inUse |= mask;
    if (lag) *lag = bestDistance;
    return m_slots[size_t(best)].frame.get();
}

void EngineFrameQueue::ReleaseThrough(StreamsDataFrame* frame, uint32_t mask) {
    QOVAutoLock lock(&m_lock);
    const int i = IndexOf(frame);
    if (i < 0) return;
    const int64_t limit = frame->GetSequence();
    for (size_t k = 0; k < m_slots.size(); ++k) {
        Slot& s = m_slots[k];
        const bool same = int(k) == i;
        // The given frame is released even when it is not ready for the mask; the others must be
        // ready and no newer. With a limit of 12, a waiting 10 is let go and a 13 stays.
        if (!same && !((s.ready & mask) && s.frame->GetSequence() <= limit)) continue;
        // Another stage's hold on an older frame is not this stage's to end.
        if (!same && (s.inUse & ~mask)) continue;
        s.inUse &= ~mask;
        s.ready &= ~mask;
        if (same) s.discard = false;
    }
}

// The answer is a snapshot and may be out of date as soon as the lock is released. An index
// outside the queue gives 0.
uint32_t EngineFrameQueue::InUseMask(int i) const {
    QOVAutoLock lock(&m_lock);
    return i >= 0 && i < Count() ? m_slots[size_t(i)].inUse : 0;
}

uint32_t EngineFrameQueue::ReadyMask(int i) const {
    QOVAutoLock lock(&m_lock);
    return i >= 0 && i < Count() ? m_slots[size_t(i)].ready : 0;
}

bool EngineFrameQueue::IsDiscardMarked(int i) const {
    QOVAutoLock lock(&m_lock);
    return i >= 0 && i < Count() && m_slots[size_t(i)].discard;
}
