// One simulated card: its registers and the driver's own registers, the
// vertical-interrupt timing, event subscriptions, flash, frame memory with
// DMA and the four Ringfeed channels, the input generator and the output
// sinks, the RS-422 port, the request trace, and the faults a test
// injected. The card answers the control requests of the port, one at a
// time under its lock, from any thread; frame copies happen with the lock
// released, so the timing thread never waits for one.
#pragma once

#include "driver/driverport.h"
#include "driver/sim/simclient.h"
#include "driver/sim/simclock.h"
#include "driver/sim/simconfig.h"
#include "driver/sim/siminputsource.h"
#include "driver/sim/simmemory.h"
#include "driver/sim/simmutex.h"
#include "driver/sim/simpicture.h"
#include "driver/sim/simring.h"
#include "driver/sim/simserial.h"
#include "driver/sim/simsink.h"
#include "driver/sim/simtiming.h"
#include "driver/sim/simtrace.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimEventObject;
struct SimTransfer;  // a transfer record as the card reads it

class SimCard {
public:
    static constexpr uint32_t kInterruptTypes = 32;

    // The configuration must have passed Validate.
    SimCard(int id, int index, const SimCardConfig& config, const SimClock& clock);
    ~SimCard();

    SimCard(const SimCard&) = delete;
    SimCard& operator=(const SimCard&) = delete;

    // Empty when the configuration can be used, else why not.
    static std::string Validate(const SimCardConfig& config);

    int Id() const { return m_id; }
    uint32_t BoardType() const { return m_config.boardType; }
    uint32_t DeviceId() const { return m_config.deviceId; }
    bool Strict() const { return m_config.strict; }
    const std::string& DevicePath() const { return m_devicePath; }
    const std::string& InstanceId() const { return m_instanceId; }

    // Plugging. A card plugged in again is in its power-on state. The
    // generation tells the handles of an earlier plugging from today's.
    void Unplug();
    void PlugIn();
    bool Present() const;
    uint64_t Generation() const;

    // The clock's mode or scale changed: start or stop the timing thread and
    // let the schedule continue from the clock's present time.
    void StopTiming();
    void StartTiming();

    // One control request, as the port hands it over, from a handle opened
    // in that generation: block is the request block (the input, answered
    // in place), outLen the room the caller gave for the answer, status the
    // separate output of the transfer requests (null for all others).
    // Answers a DriverError.
    uint32_t Request(uint64_t handle, uint64_t generation, uint32_t controlCode,
                     std::vector<uint8_t>* block, uint32_t outLen, std::vector<uint8_t>* status);
    // A handle of this card was closed: its subscriptions end.
    void HandleClosed(uint64_t handle);

    // Manual stepping.
    bool NextDeadline(int64_t* time) const;
    // When the interrupt that many ahead is due (0: the next one).
    bool DeadlineOf(uint64_t interruptsAhead, int64_t* time) const;
    void RaiseNext(int64_t time);

    // Inspection and configuration for tests.
    uint32_t Reg(uint32_t reg);  // brings a finished flash read in
    bool SetVirtualRegister(uint32_t reg, uint32_t value);
    bool SetInput(int input, const SimInputConfig& config);
    bool SetInputSource(int input, SimInputSource* source);
    SimInputSource* InputSource(int input) const;
    uint64_t InterruptCount(uint32_t type) const;
    bool InterruptEnabled(uint32_t type) const;
    size_t Subscribers(uint32_t type) const;
    uint32_t DesignNumber() const;
    SimVideoTiming Timing() const;
    std::vector<std::string> StrictNotes() const;

    // Faults.
    void FailRequest(uint32_t requestId, uint64_t nth, uint64_t count, uint32_t error);
    void DropInterrupts(uint64_t count);
    void StallFlash(int64_t nanoseconds);
    void RefuseSubscription(uint32_t type, uint64_t count, uint32_t error);

    // Frame rings, output sinks (by playout channel 0 or 1), the serial
    // port's far end, the request trace.
    SimRingInfo RingInfo(uint32_t channel) const;
    bool ConfigureSink(uint32_t channel, const SimSinkConfig& config);
    std::vector<SimSinkRecord> SinkRecords(uint32_t channel) const;
    std::vector<SimSinkFrame> SinkFrames(uint32_t channel) const;
    bool SyncSink(uint32_t channel);
    void AttachSerialPeer(SimSerialPeer* peer);
    SimSerialPeer* SerialPeer() const { return m_serial.Peer(); }
    // Manual clock: what the serial line has due up to that time.
    void PumpSerial(int64_t until);
    void SetTracing(bool on);
    std::vector<SimTraceEntry> Trace() const;
    void ClearTrace();
    // CPU time the timing thread used so far (0 without a thread).
    int64_t TimingThreadCpuNanoseconds() const;

    // What runs at the interrupts.
    void AttachClient(SimClient* client);
    void DetachClient(SimClient* client);
    // Not from inside a client's callbacks: the engine asks again after
    // every interrupt anyway.
    void PacingChanged();

private:
    struct Subscription {
        uint64_t handle;
        uint32_t type;
        uint32_t eventId;
        std::shared_ptr<SimEventObject> event;
    };
    struct RequestFault {
        uint64_t skip;   // requests still to let through
        uint64_t count;  // requests to fail after them
        uint32_t error;
    };
    struct SubscriptionFault {
        uint64_t count;
        uint32_t error;
    };

    // Without m_mutex: the output sinks that keep pictures get buffers of the
    // playout rings' picture size ready between interrupts, so that taking
    // a frame at the next one costs a copy and no fresh pages, and the
    // interrupt reaches the host as close to its edge as the hardware's.
    void PrepareSinks();

    // All below with m_mutex held.
    void PowerOn();
    void ResetPhysicalRegisters();
    void StartFlashRead();
    void RaiseInterrupt(SimInterrupt& irq);
    // An interrupt of a type: counted and signalled to its subscribers when
    // the type is enabled (then true).
    bool Deliver(uint32_t type);
    SimPacing Pacing() const;
    void Note(const std::string& text);
    void Retime();
    void UpdateInputRegisters();
    void UpdateFlash();
    uint32_t FlashWord(uint32_t address) const;

    uint32_t Answer(uint64_t handle, uint64_t generation, uint32_t controlCode, std::vector<uint8_t>* block,
                    uint32_t outLen, std::vector<uint8_t>* status, std::unique_lock<SimMutex>& lock);
    uint32_t Dispatch(uint64_t handle, uint32_t requestId, uint32_t flags, std::vector<uint8_t>* block,
                      uint32_t outLen, std::vector<uint8_t>* status, std::unique_lock<SimMutex>& lock);
    void Record(uint64_t handle, uint32_t requestId, uint32_t flags, const std::vector<uint8_t>& block,
                uint32_t result);
    uint32_t RegisterRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen);
    uint32_t ReadRegister(uint32_t reg, uint32_t* value);
    uint32_t WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift);
    uint32_t WritePhysical(uint32_t reg, uint32_t merged);
    uint32_t WriteVirtual(uint32_t reg, uint32_t written, uint32_t merged);
    uint32_t SwitchBitfile(uint32_t bitfile);
    uint32_t InterruptRequest(uint32_t flags, std::vector<uint8_t>* block);
    uint32_t EventRequest(uint64_t handle, uint32_t requestId, uint32_t flags,
                          std::vector<uint8_t>* block, uint32_t outLen);
    uint32_t Subscribe(uint64_t handle, uint32_t type, uint32_t eventId);
    uint32_t Unsubscribe(uint64_t handle, uint32_t type, uint32_t eventId);
    uint32_t BitfileRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen);

    // Frame memory, DMA and the rings (simcardringfeed.cpp).
    uint32_t MapRequest(uint64_t handle, uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen);
    uint32_t DmaRequest(uint64_t handle, uint32_t flags, std::vector<uint8_t>* block,
                        std::unique_lock<SimMutex>& lock);
    uint32_t RingControl(uint32_t flags, std::vector<uint8_t>* block, std::unique_lock<SimMutex>& lock);
    uint32_t RingInit(SimRing& ring, const std::vector<uint8_t>& block, std::unique_lock<SimMutex>& lock);
    uint32_t RingStatus(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen);
    uint32_t RingStamp(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen);
    uint32_t RingTransfer(uint32_t flags, std::vector<uint8_t>* block, std::vector<uint8_t>* status,
                          std::unique_lock<SimMutex>& lock);
    uint32_t CaptureTransfer(SimRing& ring, const SimTransfer& t, std::vector<uint8_t>* status,
                             std::unique_lock<SimMutex>& lock);
    uint32_t PlayoutTransfer(SimRing& ring, const SimTransfer& t, std::vector<uint8_t>* status,
                             std::unique_lock<SimMutex>& lock);
    // Waits until no transfer runs on the ring; false when the card went
    // away meanwhile.
    bool AcquireRing(SimRing& ring, uint64_t generation, std::unique_lock<SimMutex>& lock);
    void ReleaseRing(SimRing& ring);
    void WakePacedClock();
    uint32_t ChannelFrameBuffer(uint32_t fbChannel) const;
    uint32_t AudioChannels(uint32_t fbChannel) const;
    bool AudioEnabled(uint32_t fbChannel) const;
    // Where the frames of the current format in a frame-buffer channel's
    // format lie (frames 0 when they cannot).
    SimRingGeometry CurrentGeometry(uint32_t fbChannel);
    // Room for that many bytes of four-quadrant frames (null: none).
    uint8_t* QuadMemory(uint64_t bytes);
    static uint8_t* FrameAddress(const SimRingGeometry& geometry, uint32_t frame);
    // Space of one frame: its slot, or the frame itself where frames lie
    // back to back.
    static uint64_t FrameSpace(const SimRingGeometry& geometry);
    // Draws a captured slot's picture into card memory when it is not yet
    // there; may release the lock meanwhile.
    void DrawSlot(SimRing& ring, uint32_t frame, std::unique_lock<SimMutex>& lock);
    // At every interrupt.
    void StepRings(const SimInterrupt& irq);
    bool InputFeeds(int input, const SimFrameLayout& layout) const;
    void FillCaptured(const SimRing& ring, int input, SimSlot& slot);
    std::shared_ptr<const SimPictureSource> Picture(const SimFrameLayout& layout, const SimAncConfig& anc);
    // A frame left the air of a playout ring: the sink hears of it.
    void EmitAir(SimRing& ring, const SimAirFrame& air);
    // Register 72 and the bytes of the serial line.
    uint32_t SerialControl() const;
    void SerialArrived(size_t count);

    const int m_id;
    const int m_index;
    const SimCardConfig m_config;
    const SimClock& m_clock;
    DriverGuid m_guid{};
    std::string m_devicePath;
    std::string m_instanceId;
    std::vector<uint8_t> m_flash;

    mutable SimMutex m_mutex;
    bool m_present = true;
    uint64_t m_generation = 1;
    std::vector<uint32_t> m_regs;
    std::map<uint32_t, uint32_t> m_vregs;
    SimInputConfig m_inputs[2];
    uint32_t m_designNumber = 0;
    uint32_t m_enabledInterrupts = 0;  // a bit per interrupt type
    uint64_t m_interruptCounts[kInterruptTypes] = {};
    std::vector<Subscription> m_subscriptions;

    bool m_flashBusy = false;
    int64_t m_flashDue = 0;
    uint32_t m_flashWord = 0;

    std::map<uint32_t, RequestFault> m_requestFaults;
    uint64_t m_dropInterrupts = 0;
    bool m_flashStallForever = false;
    int64_t m_flashStallUntil = 0;
    std::map<uint32_t, SubscriptionFault> m_subscriptionFaults;
    std::deque<std::string> m_notes;

    std::vector<SimClient*> m_clients;

    std::unique_ptr<SimCardMemory> m_memory;
    // Four-quadrant frames, each as large as its frame (kept while the card
    // lives: rings may point into any of them).
    std::vector<std::unique_ptr<SimCardMemory>> m_quadMemory;
    std::vector<uint8_t> m_registerImages[2];  // what memory kinds 1 and 2 map
    struct Map {
        uint64_t handle;
        uint32_t kind;
        uint64_t address;
    };
    std::vector<Map> m_maps;
    struct DmaLock {
        uint64_t handle;
        uint64_t address;
        uint32_t bytes;
    };
    std::vector<DmaLock> m_dmaLocks;
    SimRing m_rings[4] = {SimRing(0), SimRing(1), SimRing(2), SimRing(3)};
    SimCondition m_ringCv;  // a transfer or a drawing finished
    uint64_t m_inputFrames[2] = {};  // frames each input sent since it was set
    SimInputSource* m_inputSources[2] = {};
    SimInputFrame m_sourceFrames[2];  // what each source answered at the last frame start
    std::vector<std::shared_ptr<const SimPictureSource>> m_pictures;
    SimSink m_sinks[2] = {SimSink(0), SimSink(1)};

    bool m_tracing = false;
    std::vector<SimTraceEntry> m_trace;

    // Before the timing engine: the engine's thread reaches the port.
    SimSerialPort m_serial;

    // Last: its thread uses everything above.
    SimTimingEngine m_timing;
};
