// One Ringfeed channel of a simulated card: a ring of frame slots in card
// memory, its state machine and counters, and what each frame boundary does
// to it. Channels 0 and 1 play out, 2 and 3 capture.
//
// Everything here runs with the card's lock held; the card moves the bytes
// (with its lock released) and feeds the input and the output sink.
#pragma once

#include "driver/sim/simlayout.h"
#include "driver/sim/simpicture.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

enum SimRingStateCode : uint32_t {
    kSimRingIdle = 0,      // no transfers
    kSimRingReady = 1,     // initialised, not started; transfers allowed (a playout transfer pre-loads)
    kSimRingStarting = 2,  // running from the next frame boundary
    kSimRingRunning = 3,
    kSimRingStopping = 4,  // idle from the next interrupt; no transfers
    kSimRingPaused = 5,    // no frames move; transfers allowed
};

// One frame slot: what was captured into it or queued to be played.
struct SimSlot {
    uint32_t stamp = 0;
    int64_t time = 0;  // ns: the interrupt that began the frame (capture) or the transfer (playout)
    uint32_t rp188[3] = {};
    bool timecode = false;  // capture: the input carried timecode with it
    // Capture: the picture, drawn into card memory when first read.
    std::shared_ptr<const SimPictureSource> picture;
    uint64_t frameNumber = 0;
    uint64_t version = 0;  // grows whenever the slot gets a new frame
    bool drawn = true;
    bool drawing = false;
    // Capture: the frame's share of the input audio; playout: the host's.
    std::vector<uint8_t> audio;
    uint32_t audioChannels = 0;
};

// Where a ring's frames lie in card memory. Frame n of the card starts at
// base + n x stride; frames are numbered 0 to frames - 1.
struct SimRingGeometry {
    SimFrameLayout layout;
    uint8_t* base = nullptr;
    uint64_t stride = 0;
    uint32_t frames = 0;
};

// The frame a playout channel put on air, when it leaves the air.
struct SimAirFrame {
    bool valid = false;
    uint32_t slot = 0;
    int64_t time = 0;  // ns: when it went on air
    bool repeat = false;
};

// A ring's state as tests see it (the status record and a little more).
struct SimRingInfo {
    uint32_t state = 0;
    bool initialised = false;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t active = 0;
    uint32_t level = 0;
    uint32_t processed = 0;
    uint32_t dropped = 0;
    uint64_t interrupts = 0;
    uint64_t audioSamples = 0;  // sample frames moved
    bool withAudio = false;
    bool withTimecode = false;
    bool signal = false;
    bool underrun = false;
    bool overrun = false;
    SimFrameLayout layout;
    uint64_t stride = 0;
    uint32_t frames = 0;
    size_t audioCarry = 0;  // captured audio bytes waiting for the next transfer
};

class SimRing {
public:
    explicit SimRing(uint32_t channel) : m_channel(channel) {}

    uint32_t Channel() const { return m_channel; }
    bool IsCapture() const { return m_channel >= 2; }
    // Frame-buffer channel 1 (register 1) for Ringfeed channels 0 and 2,
    // channel 2 (register 5) for 1 and 3.
    uint32_t FrameBufferChannel() const { return m_channel % 2 + 1; }

    // Idle and without bounds, as at power-on; transfers under way are
    // told by the changed epoch.
    void PowerOn();

    void Init(uint32_t first, uint32_t last, const SimRingGeometry& geometry, bool withAudio,
              bool withTimecode);
    bool HasBounds() const { return m_bounds; }
    uint32_t First() const { return m_first; }
    uint32_t Last() const { return m_last; }
    uint32_t Size() const { return m_last - m_first + 1; }
    const SimRingGeometry& Geometry() const { return m_geometry; }
    uint32_t State() const { return m_state; }
    uint32_t Level() const { return uint32_t(m_queue.size()) + (m_inProgress >= 0 ? 1 : 0); }
    bool WithAudio() const { return m_withAudio; }
    bool WithTimecode() const { return m_withTimecode; }
    bool AllowsTransfer() const;
    // Changes whenever queued or captured frames are thrown away.
    uint64_t Epoch() const { return m_epoch; }
    SimSlot& Slot(uint32_t frame) { return m_slots[frame - m_first]; }
    bool Contains(uint32_t frame) const { return m_bounds && frame >= m_first && frame <= m_last; }

    // Commands. Start and Pause answer false where the state refuses them.
    bool Start();
    // Playout: the frame on air leaves it when the stop is immediate.
    SimAirFrame Stop();
    bool Pause(bool resume);
    void Flush();
    SimAirFrame Abort();

    // Every interrupt, before anything else of it. A stop requested
    // completes here; the frame on air then leaves it.
    SimAirFrame OnInterrupt(int64_t time);
    // At a frame boundary, after OnInterrupt: a capture ring completes the
    // frame in progress and, when the input brings a frame (inputFrame) and
    // a slot is free, starts the next one in it (fill sets the slot's
    // content); a full ring counts a drop.
    void StepCapture(int64_t time, bool inputFrame, const std::function<void(SimSlot&)>& fill);
    // At a frame boundary, after OnInterrupt: a playout ring puts the next
    // queued frame on air, or repeats the one on air. Answers the frame that
    // was on air until now.
    SimAirFrame StepPlayout(int64_t time);

    // Transfers, one at a time per ring.
    bool TransferBusy() const { return m_transferBusy; }
    void SetTransferBusy(bool busy) { m_transferBusy = busy; }
    // Capture: the oldest completed frame (false: none).
    bool OldestCompleted(uint32_t* frame) const;
    void TakeCompleted();  // it was moved to the host
    // Playout: the slot the next queued frame goes to.
    uint32_t NextFree() const;
    void Queue(uint32_t frame);
    void NoteTransfer(int64_t time) { m_lastTransfer = time; }
    void CountAudio(uint64_t sampleFrames) { m_audioSamples += sampleFrames; }
    std::vector<uint8_t>& AudioCarry() { return m_audioCarry; }

    // Paced clock: what this ring asks of the next frame boundary.
    enum class Pace { kNone, kReady, kHold };
    Pace Pacing() const;

    // The 80-byte status record.
    void FillStatus(uint8_t* record) const;
    SimRingInfo Info() const;

private:
    uint32_t NextOf(uint32_t frame) const { return frame >= m_last ? m_first : frame + 1; }
    void Discard();  // drop every queued or captured frame
    SimAirFrame LeaveAir();

    const uint32_t m_channel;
    uint32_t m_state = kSimRingIdle;
    bool m_bounds = false;
    uint32_t m_first = 0;
    uint32_t m_last = 0;
    SimRingGeometry m_geometry;
    bool m_withAudio = false;
    bool m_withTimecode = false;
    std::vector<SimSlot> m_slots;

    std::deque<uint32_t> m_queue;  // capture: completed frames, oldest first; playout: queued frames
    int64_t m_inProgress = -1;     // capture: the frame being captured
    uint32_t m_active = 0;         // the slot being captured or on air (status word 16)
    uint32_t m_next = 0;           // capture: where the next frame goes
    bool m_resume = false;         // a resume waits for the next frame boundary
    SimAirFrame m_air;             // playout: the frame on air now
    bool m_shown = false;          // playout: a frame went on air since the start

    uint32_t m_processed = 0;
    uint32_t m_dropped = 0;
    uint64_t m_interrupts = 0;
    uint64_t m_audioSamples = 0;
    int64_t m_lastInterrupt = 0;
    int64_t m_lastTransfer = 0;
    bool m_signal = false;
    bool m_underrun = false;
    bool m_overrun = false;
    bool m_transferBusy = false;
    uint64_t m_epoch = 0;
    std::vector<uint8_t> m_audioCarry;
};
