// The simulated card driver: the machine's cards behind the driver port
// (driver/driverport.h), and the control interface tests use to set it up,
// step it, look inside and break it. Nothing outside driver/ and tests
// includes this header.
//
// A process starts with one card of the "heron" preset, strict mode off,
// on the real-time clock: what the application sees. Tests call Reset()
// first and add the cards they need (strict by default).
//
// How the simulated driver behaves where a card's documentation leaves it
// open:
//
// Enumeration and handles
// - Each board type's interface class lists the present cards of that type
//   in the order they were added; the index is the board number, so
//   unplugging a card renumbers the later ones of its type.
// - Device paths are "sim://<board type>/<card id>". The instance ID has the
//   form PCI\VEN_5153&DEV_0100&SUBSYS_DB070000\4&00000001&0&00E0, with
//   "DBnn" in the subsystem exactly when the card has a daughter board and
//   only decimal digits in the parts that vary, so "DB" appears nowhere else.
// - Opens are shared; a strict card refuses an exclusive open while another
//   handle is open, and any open while an exclusive one is
//   (kDriverSharingViolation). A card that was unplugged answers every
//   request of its old handles with kDriverDeviceRemoved, also after it is
//   plugged in again (a new device); a closed handle answers
//   kDriverInvalidHandle.
// - Request transport is METHOD_BUFFERED: the card sees a copy of the input
//   (padded with zeros to the output length) and answers in place; the
//   transfer requests 9, 12 and 14 with an output buffer of their own see
//   that buffer's incoming content as the transfer status.
//
// Requests
// - The control code must match the board type (0x221800 + 4 x Id for type
//   256, 0x2F0003 for the others; another code: kDriverNotSupported), the Id
//   of a direct code must equal the Id at block offset 16, and the GUID at
//   offset 0 must be the board type's (kDriverInvalidParameter). A block
//   shorter than the request's size: kDriverBufferTooSmall. Flags other
//   than 1 or 2: kDriverInvalidParameter.
// - Register requests: a shift above 31 is refused; writes to read-only
//   registers or bits succeed and change nothing (as hardware does; a
//   strict card notes them). Registers 0 to 4095 all exist; of the driver's
//   registers only the listed ones (simregisters.h); any other number is
//   kDriverInvalidParameter.
// - The driver registers a configuration sets (10002, 10100, 10121, 10169,
//   10269, 10272, 10273, 10367) are read-only to requests; SetVReg changes
//   them. The command registers act on the written field value ((value <<
//   shift) & mask), whatever was there: 10055 takes 0 (count := 0) or 1
//   (count + 1), 10056 takes 1 (count - 1 while above 1), 10186 clears the
//   owner when it names the owning process; other values are ignored.
//   10050 switches the bitfile: the design number becomes the value,
//   physical registers return to their reset values (register 0 to 0, so no
//   interrupts until the format is set again), every interrupt type is
//   disabled, the driver's registers are kept; refused with
//   kDriverNotSupported while 10100 has bit 0x40000000.
// - 10010 reads which interrupt types are enabled now, bit n for type n,
//   whichever handle enabled them; writes change nothing (a strict card
//   notes them), and neither a configuration nor SetVReg sets it.
// - Events (requests 11 and 4): the count query answers how many type-n
//   interrupts the card delivered since it was plugged in, whichever handle
//   asks. An event may be subscribed once per card and type; unsubscribing
//   takes the handle that subscribed. A strict card refuses request 4 while
//   10002 offers the new form (bit 0x2000): the card SDK never sends it then.
// - Request 17 answers on every card; its design number is the last one
//   switched to (at first the configuration's).
// - Flash: writing 11 to register 58 reads the word at register 59's byte
//   address into register 61; register 58's bit 0x100 stays set 5 us on a
//   running clock (no time on the manual clock). Bytes beyond the 256-byte
//   image read 0xFF, as erased flash; cards without a flash bitfile read
//   erased throughout. The sync word of a generated image starts 48 bytes
//   (the part family's distance) after the end of the four-byte
//   data-length field.
// - Register 232 bit 1 is set while input 2 carries a signal; on the models
//   whose card SDK wants both (the configuration's input2SetsBit0) bit 0 is
//   set with it, and bit 0 otherwise tells a level-B signal on input 1.
// - Model-specific format support is not enforced: any valid standard and
//   rate runs (the card SDK filters by model).
//
// Timing
// - Register 0 resets to 0, an invalid format: a card raises no vertical
//   interrupt until its format is set. Interrupts are due at the exact
//   fraction of the rate (see simtiming.h); the first comes one period after
//   the format becomes valid and begins field 0 (a frame boundary); a change
//   of rate lets the interrupt already due keep its time. 625-line formats
//   run at 25 frames whatever their rate code. Register 21 bit 23 toggles
//   with the fields of interlaced and segmented-frame formats and stays 0
//   for progressive ones; register 18 takes register 14 at every interrupt.
// - A vertical interrupt is counted and signalled only while type 0 is
//   enabled; dropped interrupts (fault) are neither, but still toggle the
//   field and step what runs at the interrupts.
// - Real time: interrupts at the format's rate. Scaled: that many times
//   faster. Manual: no threads; Advance raises interrupts at the times they
//   are due, in time order across cards, and Now() is the stepped time.
//   Paced: while any client paces (SimClient::Pacing), each frame boundary
//   waits until none holds and then comes at once, and the second field
//   follows at once; without a pacing client the card runs at real time.
//   Switching clocks lets each card's next interrupt come one period after
//   the switch; the field sequence goes on. Stepped time starts at
//   CLOCK_MONOTONIC when the manual clock is chosen; going back to a running
//   clock, stamps continue from CLOCK_MONOTONIC, which may lie behind the
//   stepped time.
// - Time stamps are CLOCK_MONOTONIC (the stepped time in manual mode).
//
// Ownership
// - ProcessAlive consults the fake process table while one is set (a
//   process not in it is gone); otherwise kill(pid, 0), alive unless ESRCH.
//   Ids of 0 and below are never alive.
//
// Frame memory, maps and DMA
// - A card's frame memory is memoryUnits x 8 MiB, reserved at once and
//   backed only where written. Request 2 maps kind 0 to its base and size,
//   kinds 1 and 2 to 4096-byte register images; an unmap takes an address
//   the same handle mapped with the same kind. Closing a handle ends its
//   maps and DMA locks.
// - Frame slots: the model's frame count for register 0's geometry code
//   and the channel's frame-buffer format (SimFrameCount, the model's
//   rule) divides the memory; a slot is that share rounded down to 4096
//   bytes, frame n starts at n slots. A frame's size comes from its pixel
//   layout (simlayout.h): lines x pitch, rounded up to 4096.
// - A frame larger than its slot: a strict card refuses InitRingfeed
//   (kDriverInvalidParameter; a wrong table); a tolerant one lays such
//   frames back to back.
// - Four-quadrant frames (3840 and 4096 x 2160) are larger than a slot,
//   which holds one quadrant. They keep the model's frame numbers (0 to the
//   frame count - 1), each with room for the whole frame, in address space
//   reserved when a four-quadrant ring is first set up (not part of the
//   kind-0 map). A frame is stored as the host holds it: 2160 lines of
//   twice the quadrant's pitch, top to bottom, not split by quadrant. So
//   no ring a supported format asks for is refused.
// - Frames carry VANC lines above the picture exactly when register 0's
//   geometry is a VANC form (register 1 bit 31 is kept but not needed).
// - DMA (request 5): engine 0 locks (card-to-host, a byte count) and
//   unlocks (host-to-card, no bytes, final flag) host ranges per handle;
//   engines 1 to 7 copy within one frame's room (its slot, or a
//   four-quadrant frame). A frame number inside a set-up ring has that
//   ring's layout, any other the layout of frame-buffer channel 1 now. A
//   captured frame is drawn into card memory before DMA reads it.
// - Host addresses are the 64-bit fields (request 5 offset 48, transfer
//   record offsets 80 and 88); the 32-bit field at the documented offset
//   must hold their low word (else kDriverInvalidParameter).
//
// Ringfeed channels (requests 6 to 9)
// - Channels 0 and 1 play out through frame-buffer channels 1 and 2
//   (registers 1 and 5), 2 and 3 capture through them; capture channel 2
//   takes input 1, channel 3 input 2. Request 6 takes flags 2, requests 7
//   to 9 flags 1; other channels, flags or commands (commands 7 and 10
//   excepted, which do nothing) are kDriverInvalidParameter.
// - Init (0) is taken in any state: it aborts what runs, fixes the ring's
//   layout from registers 0, 267 and 1 or 5 as they are now, and clears
//   level, counters and audio. It fails for first > last or last beyond
//   the card's frames (kDriverInvalidParameter), without a format or with a
//   frame-buffer format that has no frame (kDriverNotReady), and on a strict
//   card when its frames share memory with a ring that is not idle.
// - Start (1): from 1, 5, 4 or (a ring set up before) 0 to 2, which runs
//   from the next frame boundary; starting from 0 discards what the ring
//   held. A strict card refuses it while register 1/5 bit 0 (1: capture)
//   does not match the channel (kDriverInvalidParameter); a ring never set
//   up is kDriverNotReady.
// - Stop (2): states 2, 3 and 5 go to 4, and to 0 at the next interrupt
//   (field or frame) before its event is signalled; 0 and 1 go to 0 at
//   once. A stopping capture abandons its frame in progress; completed
//   frames stay until a flush (6). Abort (9): 0 and level 0 at once.
// - Pause (3, byte 44 = 0) from 1, 2, 3 or 5 to 5 at once; resume (byte 44
//   = 1) turns 5 into 3 at the next frame boundary (elsewhere it does
//   nothing). A paused capture completes its frame in progress and starts
//   none; a paused playout repeats its frame (not counted as dropped) and
//   keeps its queue. Pause in 0 or 4: kDriverNotReady.
// - Level: capture counts frames started and not transferred, the one in
//   progress included; playout counts queued frames, not the one on air.
//   A capture transfer needs level 2, a playout one level below size - 1.
// - Transfers run one at a time per channel (a second waits for the
//   first); their bytes move with the card's lock released. A flush,
//   abort, new init or bitfile switch meanwhile makes the transfer answer
//   kDriverNotReady. The record is checked before the state: bad fields
//   (sizes, addresses, audio not in 4-byte samples, bottom-up without row
//   bytes, and on a strict card the constant fields and a frame-buffer
//   format other than the channel's, 2vuy and its squeezed forms 9 and 11
//   being one) are kDriverInvalidParameter; then a state without transfers
//   is kDriverNotReady, no completed frame kDriverNoData, a full playout
//   queue kDriverNotReady. Video bytes beyond the frame's room are
//   refused; a capture copies at most the frame's size.
// - The input feeds a capture ring when its raster, frame rate and scan
//   equal the card's (the card's VANC form frames the same picture; 1080p
//   on either standard is one signal) and the ring's layout is still the
//   registers'. Otherwise no frame starts and status byte 70 is 0. An
//   input counts its frames from the SetInput that gave it: frame n shows
//   frame number firstFrame + n, timecode timecodeStart + n at the format's
//   rate (drop frame where configured and the rate is 29.97 or 59.94) and
//   the samples of n's share of a 48 kHz signal. The counter runs at every
//   frame boundary of the card while the input has a signal.
// - An input with a source (SetInputSource) is asked at each frame
//   boundary what it carries: its frame-number code and RP 188 label are
//   the source's (the picture and sound stay the generator's); a source
//   that answers no signal starts no frame.
// - A captured frame's stamp is its capture sequence number (the
//   processed count, from 1); its time the interrupt that began it. Its
//   picture is drawn into card memory when first read (transfer or DMA).
// - Capture audio (ring with audio and register 24/240 bit 31) is made
//   when the frame starts, in the register's channel count. A transfer
//   moves, in whole sample frames, at most its buffer of what earlier
//   transfers left plus this frame's share; the rest waits (at most a
//   second of it). A dropped frame's audio goes with it; flush, abort and
//   init drop what waits. Status word 40 counts sample frames moved.
// - Capture timecode: status words 100 to 108 carry the frame's RP 188
//   words, bit 17 of the first set, when the ring is with timecode and the
//   input carries it; register 29 bit 17 tells the same for frame-buffer
//   channel 1.
// - Playout: a transfer stores the frame value (offset 52) as the slot's
//   stamp, the RP 188 words when the ring is with timecode, and the audio
//   when the ring is with audio and register 24/240 bit 31 is set (channel
//   count: offset 28, else the register's). At a frame boundary of a
//   running ring the next queued frame goes on air; without one the frame
//   on air repeats, counted as dropped once a frame has been shown.
// - The output sink of a playout channel hears of a frame when it leaves
//   the air: at the next frame boundary, or when the ring stops, aborts or
//   is set up anew (so lines written by DMA after the transfer are in it).
//   The record has the time it went on air; its RP 188 words are the
//   slot's when the ring is with timecode and register 0 bit 28 (channel
//   1) or 29 (channel 2) is set, else 0. A repeat carries a frame's time of
//   silence.
// - Paced clock: a running capture ring with a signal holds the next frame
//   boundary while a completed frame waits for its transfer; a running
//   playout ring holds it while nothing is queued; rings starting or
//   stopping let it come at once; paused and idle rings have no say.
//
// Serial port (registers 70 to 72)
// - See simserialpeer.h for the line. Register 72 bit 0 enables the port;
//   clearing it (writing 0 included) flushes both FIFOs and what is on the
//   line, and the peer hears that the link went down. Bits 0x10 (a byte
//   waits) and 0x20 (bytes still to send) are read from the FIFOs. Bytes
//   written to register 70 while the port is off are lost. Register 71
//   pops a byte (0 when none waits). Each byte received raises interrupt
//   type 15 while that type is enabled and register 72 bit 0 is set.
//
// Request trace
// - Off until SetTracing; then every request that reaches a card is
//   recorded (simtrace.h) in order, failures included, up to a million.
#pragma once

#include "driver/driverport.h"
#include "driver/sim/simclient.h"
#include "driver/sim/simclock.h"
#include "driver/sim/simconfig.h"
#include "driver/sim/simformat.h"
#include "driver/sim/siminputsource.h"
#include "driver/sim/simring.h"
#include "driver/sim/simserialpeer.h"
#include "driver/sim/simsink.h"
#include "driver/sim/simtrace.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimCard;

// A card in the simulated machine; 0 names none.
using SimCardId = int;

class SimSystem {
public:
    static SimSystem& Get();

    SimSystem(const SimSystem&) = delete;
    SimSystem& operator=(const SimSystem&) = delete;

    // No cards, no handles, the real-time clock, no faults, the real process
    // table. Events made through the port stay.
    void Reset();
    // 0 when the configuration (or preset name) is refused.
    SimCardId AddCard(const SimCardConfig& config);
    SimCardId AddCard(const std::string& preset);
    // The cards present, in the order they were added, and a card's
    // device ID (0 for an unknown card).
    std::vector<SimCardId> Cards() const;
    uint32_t DeviceId(SimCardId card) const;
    bool Unplug(SimCardId card);
    // The card comes back in its power-on state, as a new device.
    bool Replug(SimCardId card);

    // scale (kScaled only): how many times faster than real time; at least
    // 0.001.
    bool SetClockMode(SimClockMode mode, double scale = 1.0);
    SimClockMode ClockMode() const;
    int64_t Now() const;
    // Manual clock: step until the card (0: the first present card) has
    // raised that many more interrupts; false when its format is invalid.
    bool Advance(uint64_t interrupts, SimCardId card = 0);
    // Manual clock: step the time.
    bool AdvanceTime(int64_t nanoseconds);

    bool SetInput(SimCardId card, int input, const SimInputConfig& config);
    bool SetNoSignal(SimCardId card, int input);
    // What drives an input's frames from now on (null: its own counter); see
    // siminputsource.h. It must outlive its attachment.
    bool SetInputSource(SimCardId card, int input, SimInputSource* source);
    // Null when none is attached.
    SimInputSource* InputSource(SimCardId card, int input) const;

    // A register's value without a read's side effects (0 for an unknown
    // card or register); also the driver's registers (10000 and up).
    uint32_t Reg(SimCardId card, uint32_t reg) const;
    // Sets one of the driver's registers, configured ones included.
    bool SetVReg(SimCardId card, uint32_t reg, uint32_t value);
    uint64_t InterruptCount(SimCardId card, uint32_t type) const;
    bool InterruptEnabled(SimCardId card, uint32_t type) const;
    size_t Subscribers(SimCardId card, uint32_t type) const;
    uint32_t DesignNumber(SimCardId card) const;
    SimVideoTiming Timing(SimCardId card) const;
    // What a strict card tolerated but noted (writes to read-only bits ...).
    std::vector<std::string> StrictNotes(SimCardId card) const;

    // Which process ids are alive, for ProcessAlive.
    void SetProcessTable(const std::map<int64_t, bool>& alive);
    void ClearProcessTable();

    // Faults. The nth request of that Id from now on (1 = the next) and the
    // count - 1 after it fail with the error.
    bool FailRequest(SimCardId card, uint32_t requestId, uint64_t nth, uint32_t error,
                     uint64_t count = 1);
    // The next count vertical interrupts are neither counted nor signalled.
    bool DropInterrupts(SimCardId card, uint64_t count);
    // Flash reads keep the busy bit: for that long, for ever (negative) or
    // no longer (0).
    bool StallFlash(SimCardId card, int64_t nanoseconds);
    // The next count subscriptions of that interrupt type fail with the error.
    bool RefuseSubscription(SimCardId card, uint32_t type, uint32_t error, uint64_t count = 1);

    // What runs at the card's interrupts (it must outlive its attachment and
    // must not call back into the simulator from its callbacks).
    bool AttachClient(SimCardId card, SimClient* client);
    bool DetachClient(SimCardId card, SimClient* client);
    bool PacingChanged(SimCardId card);

    // A Ringfeed channel (0 to 3) as its status record and a little more.
    SimRingInfo RingState(SimCardId card, uint32_t channel) const;
    // The output sink of playout channel 0 or 1: what to keep and where to
    // write it (starts it afresh), the records and kept frames, and a wait
    // until its files are written (false when a write failed).
    bool ConfigureSink(SimCardId card, uint32_t channel, const SimSinkConfig& config);
    std::vector<SimSinkRecord> SinkRecords(SimCardId card, uint32_t channel) const;
    std::vector<SimSinkFrame> SinkFrames(SimCardId card, uint32_t channel) const;
    bool SyncSink(SimCardId card, uint32_t channel);

    // The far end of the card's RS-422 port (null: none). The peer must
    // outlive its attachment; not from the peer's own callbacks.
    bool AttachSerialPeer(SimCardId card, SimSerialPeer* peer);
    SimSerialPeer* SerialPeer(SimCardId card) const;

    // The card's request trace: every request that reached it, in order,
    // while tracing is on.
    bool SetTracing(SimCardId card, bool on);
    std::vector<SimTraceEntry> Trace(SimCardId card) const;
    bool ClearTrace(SimCardId card);

    // CPU time the card's timing thread used so far (0 without one).
    int64_t TimingThreadCpuNanoseconds(SimCardId card) const;

private:
    friend class DriverPort;

    struct Handle {
        std::shared_ptr<SimCard> card;
        uint64_t generation;
        bool exclusive;
    };

    SimSystem();
    ~SimSystem();

    // The port's calls; each answers a DriverError.
    uint32_t Enumerate(const DriverGuid& interfaceClass, std::vector<DriverInterface>* interfaces);
    uint32_t Open(const std::string& devicePath, bool shareReadWrite, DriverHandle* handle);
    uint32_t Ioctl(DriverHandle handle, uint32_t controlCode, const void* in, uint32_t inLen,
                   void* out, uint32_t outLen, uint32_t* bytesReturned);
    uint32_t Close(DriverHandle handle);
    bool ProcessAlive(int64_t processId);

    std::shared_ptr<SimCard> Find(SimCardId card) const;
    void AdvanceTo(int64_t time);
    void ClearLocked();

    mutable std::mutex m_mutex;
    std::mutex m_stepMutex;  // one manual step at a time
    SimClock m_clock;
    std::vector<std::shared_ptr<SimCard>> m_cards;  // in the order they were added
    SimCardId m_nextCard = 1;
    std::map<DriverHandle, Handle> m_handles;
    DriverHandle m_nextHandle = 0x100;
    bool m_processTableSet = false;
    std::map<int64_t, bool> m_processTable;
};
