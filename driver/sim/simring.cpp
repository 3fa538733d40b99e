/*
 * Moves one ring through its states and keeps the queue of slots that frame boundaries and
 * transfers share. At a boundary OnInterrupt must run first, because it finishes a requested stop
 * before StepCapture or StepPlayout moves a frame. In capture the step appends to the queue and
 * TakeCompleted removes; in playout Queue appends and the step removes. Queued frames are thrown
 * away through Discard, whose new epoch lets a transfer notice.
 */
#include "driver/sim/simring.h"

#include "system/byteorder.h"

#include <cstring>

namespace {


}  // namespace

// The epoch counts on instead of being reset, and m_transferBusy stays as it is, since a transfer
// may still be moving bytes with the card's lock released.
void SimRing::PowerOn() {
    m_state = kSimRingIdle;
    m_bounds = false;
    m_first = m_last = 0;
    m_geometry = SimRingGeometry();
    m_slots.clear();
    m_withAudio = m_withTimecode = false;
    Discard();
    m_air = SimAirFrame();
    m_active = 0;
    m_processed = m_dropped = 0;
    m_interrupts = m_audioSamples = 0;
    m_lastInterrupt = m_lastTransfer = 0;
    m_signal = m_underrun = m_overrun = false;
    m_resume = false;
}

void SimRing::Discard() {
    m_queue.clear();
    m_inProgress = -1;
    m_audioCarry.clear();
    ++m_epoch;
}

void SimRing::Init(uint32_t first, uint32_t last, const SimRingGeometry& geometry, bool withAudio,
                   bool withTimecode) {
    m_bounds = true;
    m_first = first;
    m_last = last;
    m_geometry = geometry;
    m_withAudio = withAudio;
    m_withTimecode = withTimecode;
    // Size() reads the bounds set just above, so first must not exceed last. Bounds 10 to 16 give
    // 7 slots, and Slot(10) is element 0.
    m_slots.assign(Size(), SimSlot());
    Discard();
    m_state = kSimRingReady;
    m_active = first;
    m_next = first;
    m_air = SimAirFrame();
    m_shown = false;
    m_resume = false;
    m_processed = m_dropped = 0;
    m_interrupts = m_audioSamples = 0;
    m_signal = m_underrun = m_overrun = false;
}

bool SimRing::AllowsTransfer() const {
    return m_bounds && (m_state == kSimRingReady || m_state == kSimRingStarting ||
                        m_state == kSimRingRunning || m_state == kSimRingPaused);
}

bool SimRing::Start() {
    switch (m_state) {
    case kSimRingIdle:
        // A stopped or aborted ring starts afresh within its bounds.
        if (!m_bounds) return false;
        // Both directions begin at m_first again: capture through m_next, playout because NextFree
        // falls back to m_first once m_shown is false. The counters run on.
        Discard();
        m_next = m_first;
        m_shown = false;
        m_state = kSimRingStarting;
        return true;
    case kSimRingReady:
    case kSimRingPaused:
    case kSimRingStopping:
        // The queue is kept, so playout frames loaded while ready go out first, and a start during
        // a stop cancels the stop.
        m_state = kSimRingStarting;
        m_resume = false;
        return true;
    default:
        return true;  // already starting or running
    }
}

SimAirFrame SimRing::LeaveAir() {
    SimAirFrame left = m_air;
    m_air = SimAirFrame();
    return left;
}

SimAirFrame SimRing::Stop() {
    switch (m_state) {
    case kSimRingStarting:
    case kSimRingRunning:
    case kSimRingPaused:
        // The frame stays on air until the next interrupt, when OnInterrupt hands it back; hence
        // the empty answer here.
        m_state = kSimRingStopping;
        return SimAirFrame();
    case kSimRingStopping:
        return SimAirFrame();
    default:
        m_state = kSimRingIdle;
        return LeaveAir();
    }
}

bool SimRing::Pause(bool resume) {
    if (resume) {
        // Only notes the wish; the next step at a boundary sets the ring running. Resuming a ring
        // that is ready, starting or running changes nothing and still succeeds.
        if (m_state == kSimRingPaused) m_resume = true;
        return m_state != kSimRingIdle && m_state != kSimRingStopping;
    }
    switch (m_state) {
    case kSimRingReady:
    case kSimRingStarting:
    case kSimRingRunning:
    case kSimRingPaused:
        m_state = kSimRingPaused;
        m_resume = false;
        return true;
    default:
        return false;
    }
}

void SimRing::Flush() {
    // Playout keeps its frame on air; capture keeps the frame in progress.
    const int64_t inProgress = m_inProgress;
    // Discard also resets m_inProgress, so the value is saved around the call. Level is therefore
    // 1 or 0 after a flush.
    Discard();
    m_inProgress = inProgress;
}

SimAirFrame SimRing::Abort() {
    m_state = kSimRingIdle;
    m_resume = false;
    Discard();
    return LeaveAir();
}

SimAirFrame SimRing::OnInterrupt(int64_t time) {
    if (!m_bounds) return SimAirFrame();
    ++m_interrupts;
    m_lastInterrupt = time;
    if (m_state != kSimRingStopping) return SimAirFrame();
    // A frame being captured is abandoned; what was captured stays until a
    // flush.
    m_state = kSimRingIdle;
    m_inProgress = -1;
    return LeaveAir();
}

void SimRing::StepCapture(int64_t time, bool inputFrame, const std::function<void(SimSlot&)>& fill) {
    if (m_state == kSimRingStarting) m_state = kSimRingRunning;
    if (m_state == kSimRingPaused && m_resume) {
        m_state = kSimRingRunning;
        m_resume = false;
    }
    // A paused ring passes too, because the frame it had in progress must still be completed
    // below.
    if (m_state != kSimRingRunning && m_state != kSimRingPaused) return;
    if (m_inProgress >= 0) {
        m_queue.push_back(uint32_t(m_inProgress));
        m_inProgress = -1;
    }
    m_signal = inputFrame;
    m_overrun = false;
    if (m_state == kSimRingPaused || !inputFrame) return;
    if (Level() >= Size()) {
        // Full: the older frames stay and the new one is lost.
        ++m_dropped;
        m_overrun = true;
        return;
    }
    const uint32_t frame = m_next;
    // Only a frame that is really started moves m_next on, so a drop leaves no gap in the slot
    // order. With bounds 0 to 6, slot 6 is followed by 0.
    m_next = NextOf(frame);
    m_inProgress = frame;
    m_active = frame;
    ++m_processed;
    SimSlot& slot = Slot(frame);
    slot.stamp = m_processed;
    slot.time = time;
    ++slot.version;
    slot.drawn = false;
    slot.audio.clear();
    fill(slot);
}

SimAirFrame SimRing::StepPlayout(int64_t time) {
    if (m_state == kSimRingStarting) m_state = kSimRingRunning;
    if (m_state == kSimRingPaused && m_resume) {
        m_state = kSimRingRunning;
        m_resume = false;
    }
    if (m_state != kSimRingRunning && m_state != kSimRingPaused) return SimAirFrame();
    // A frame leaves the air at each boundary even when it is repeated: the same slot then goes
    // back with a new time and the repeat mark.
    const SimAirFrame ended = LeaveAir();
    m_underrun = false;
    if (m_state == kSimRingRunning && !m_queue.empty()) {
        m_active = m_queue.front();
        m_queue.pop_front();
        ++m_processed;
        m_shown = true;
        m_air = SimAirFrame{true, m_active, time, false};
    } else if (m_shown) {
        // Nothing queued (or paused): the frame on air stays there.
        if (m_state == kSimRingRunning) {
            // A pause repeats the frame without counting a drop. Before the first frame since the
            // start, nothing is repeated or counted.
            ++m_dropped;
            m_underrun = true;
        }
        m_air = SimAirFrame{true, m_active, time, true};
    }
    return ended;
}

// Only looks: the frame stays queued while it is moved, so Level still counts its slot and capture
// cannot write over it before TakeCompleted.
bool SimRing::OldestCompleted(uint32_t* frame) const {
    if (m_queue.empty() || !IsCapture()) return false;
    *frame = m_queue.front();
    return true;
}

void SimRing::TakeCompleted() {
    if (!m_queue.empty()) m_queue.pop_front();
}

// Follows the newest queued slot, else the one on air, else starts at the first. With bounds 0 to
// 6 and slot 6 queued last, the answer is 0. Whether the ring has room is not checked.
uint32_t SimRing::NextFree() const {
    if (!m_queue.empty()) return NextOf(m_queue.back());
    if (m_shown) return NextOf(m_active);
    return m_first;
}

void SimRing::Queue(uint32_t frame) { m_queue.push_back(frame); }

SimRing::Pace SimRing::Pacing() const {
    if (!m_bounds) return Pace::kNone;
    switch (m_state) {
    // Both states need a boundary to take effect, so they must not hold it up.
    case kSimRingStarting:
    case kSimRingStopping:
        return Pace::kReady;
    case kSimRingRunning:
        if (IsCapture()) {
            // Without an input frame there is nothing to wait for.
            if (!m_signal) return Pace::kNone;
            // The next frame once the consumer took every completed one.
            return m_queue.empty() ? Pace::kReady : Pace::kHold;
        }
        // The next frame once the consumer queued one.
        return m_queue.empty() ? Pace::kHold : Pace::kReady;
    default:
        return Pace::kNone;
    }
}

void SimRing::FillStatus(uint8_t* r) const {
    // Also zeroes the bytes no field covers (20 to 23, 71 and 75 to 79). The record must have room
    // for all 80.
    std::memset(r, 0, 80);
    StoreNative32(r + 0, m_channel);
    StoreNative32(r + 4, m_state);
    StoreNative32(r + 8, m_first);
    StoreNative32(r + 12, m_last);
    StoreNative32(r + 16, m_active);
    // Nanoseconds become units of 100 ns: 1000000 is stored as 10000.
    StoreNative64(r + 24, uint64_t(m_lastInterrupt / 100));
    StoreNative64(r + 32, m_interrupts);
    StoreNative64(r + 40, m_audioSamples);
    StoreNative64(r + 48, uint64_t(m_lastTransfer / 100));
    StoreNative32(r + 56, m_processed);
    StoreNative32(r + 60, m_dropped);
    StoreNative32(r + 64, Level());
    r[68] = m_withAudio ? 1 : 0;
    r[69] = m_withTimecode ? 1 : 0;
    r[70] = IsCapture() && m_signal ? 1 : 0;
    r[72] = m_underrun ? 1 : 0;
    r[73] = m_overrun ? 1 : 0;
    r[74] = m_state == kSimRingPaused ? 1 : 0;
}

SimRingInfo SimRing::Info() const {
    SimRingInfo i;
    i.state = m_state;
    i.initialised = m_bounds;
    i.first = m_first;
    i.last = m_last;
    i.active = m_active;
    i.level = Level();
    i.processed = m_processed;
    i.dropped = m_dropped;
    i.interrupts = m_interrupts;
    i.audioSamples = m_audioSamples;
    i.withAudio = m_withAudio;
    i.withTimecode = m_withTimecode;
    i.signal = m_signal;
    i.underrun = m_underrun;
    i.overrun = m_overrun;
    i.layout = m_geometry.layout;
    i.stride = m_geometry.stride;
    i.frames = m_geometry.frames;
    i.audioCarry = m_audioCarry.size();
    return i;
}
