/*
 * Plays the part of one card: registers, flash, memory, rings, inputs, serial port and interrupt
 * subscriptions, all kept in the process and moved on by a clock. PowerOn puts them in their
 * starting state, for the constructor and for each PlugIn. On every video interrupt the timing
 * part calls RaiseInterrupt, which updates the status, steps the rings, tells the attached clients
 * and last sets the subscribers' events. m_mutex guards the card's state: helpers such as PowerOn,
 * Retime, Note, Deliver, Pacing and UpdateFlash take no lock and need their caller to hold it.
 * Threads are stopped only after the lock is released, because the serial and sink callbacks take
 * it themselves.
 */
#include "driver/sim/simcard.h"

#include "driver/sim/simevents.h"
#include "driver/sim/simformat.h"
#include "driver/sim/simregisters.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

constexpr size_t kFlashBytes = 256;
constexpr size_t kMaxNotes = 256;
constexpr uint32_t kSerialInterrupt = 15;
// How long a flash read keeps the busy bit set on a running clock.
constexpr int64_t kFlashReadNanoseconds = 5000;
// What memory kinds 1 and 2 map: small images of register state.
constexpr size_t kRegisterImageBytes = 4096;

// The low byte is read as two decimal digits, so 0xDB09 and 0xDB10 pass while 0xDB0A does not. The
// constructor relies on this when it prints the byte into the instance ID. Comparing everything
// above the low byte also refuses wider values such as 0x1DB01.
bool ValidDaughterBoard(uint32_t db) {
    if (db == 0) return true;
    if ((db >> 8) != 0xDB) return false;
    const uint32_t n = db & 0xFF;
    return (n >= 0x01 && n <= 0x09) || n == 0x10 || n == 0x11;
}

}  // namespace

// Answers the first problem found, or an empty text when the configuration can be used. The
// constructor ignores the results of SimBoardTypeGuid and SimMakeFlashImage, so a configuration
// has to pass here before a card is made from it.
std::string SimCard::Validate(const SimCardConfig& c) {
    DriverGuid guid{};
    if (!SimBoardTypeGuid(c.boardType, &guid)) return "board type not 2, 4, 8 or 256";
    if (!ValidDaughterBoard(c.daughterBoard)) return "daughter board not 0 or 0xDB01 to 0xDB11";
    if (c.defaultAudioChannels != 6 && c.defaultAudioChannels != 8 && c.defaultAudioChannels != 16) {
        return "audio channel count not 6, 8 or 16";
    }
    if (c.memoryUnits == 0) return "no frame memory";
    for (const auto& entry : c.virtualRegisters) {
        const SimVirtualKind kind = SimVirtualRegisterKind(entry.first);
        if (kind == SimVirtualKind::kNone) return "no driver register " + std::to_string(entry.first);
        // Registers of this kind report what the card is doing, so they cannot be preset;
        // SetVirtualRegister refuses them too.
        if (kind == SimVirtualKind::kState) return "driver register " + std::to_string(entry.first) + " reports state";
    }
    for (const SimInputConfig& input : c.inputs) {
        SimFormatRow row{};
        if (input.format != 0 && !SimLookupFormat(input.format, &row)) return "unknown input format";
    }
    if (c.flashImage.size() > kFlashBytes) return "flash image larger than 256 bytes";
    // A trial run: the image is built only to learn whether it fits, and the constructor builds it
    // again. A ready-made image takes precedence and skips this.
    if (c.flashBitfile && c.flashImage.empty()) {
        std::vector<uint8_t> image;
        if (!SimMakeFlashImage(c.bitfile, &image)) return "bitfile header does not fit the flash";
    }
    return std::string();
}

// The callbacks given to m_serial and m_timing capture this, so the card must stay at its address
// while they can run. Starting the threads is left to StartTiming.
SimCard::SimCard(int id, int index, const SimCardConfig& config, const SimClock& clock)
    : m_id(id), m_index(index), m_config(config), m_clock(clock),
      m_memory(new SimCardMemory(uint64_t(config.memoryUnits) * kSimMemoryUnitBytes)),
      m_serial(clock, [this](size_t count) { SerialArrived(count); }),
      m_timing(
          m_mutex, clock, [this](SimInterrupt& irq) { RaiseInterrupt(irq); }, [this] { return Pacing(); },
          [this] { PrepareSinks(); }) {
    SimBoardTypeGuid(m_config.boardType, &m_guid);
    m_devicePath = "sim://" + std::to_string(m_config.boardType) + "/" + std::to_string(m_id);
    // Only decimal digits in the variable parts, so that "DB" appears
    // exactly when there is a daughter board.
    char subsystem[16];
    if (m_config.daughterBoard != 0) {
        // 0xDB05 becomes "DB050000".
        std::snprintf(subsystem, sizeof(subsystem), "DB%02X0000", m_config.daughterBoard & 0xFF);
    } else {
        std::snprintf(subsystem, sizeof(subsystem), "00000000");
    }
    char instance[96];
    // The board types print as 0002, 0004, 0008 or 0100, and the card's id keeps two cards of one
    // type apart.
    std::snprintf(instance, sizeof(instance), "PCI\\VEN_5153&DEV_%04X&SUBSYS_%s\\4&%08d&0&00E0",
                  m_config.boardType, subsystem, m_id);
    m_instanceId = instance;

    if (m_config.flashBitfile) {
        if (m_config.flashImage.empty()) {
            SimMakeFlashImage(m_config.bitfile, &m_flash);
        } else {
            m_flash = m_config.flashImage;
            // A short image is filled up with 0xFF, the value FlashWord also gives for bytes past
            // the end. Without flashBitfile the flash stays empty and reads as erased throughout.
            m_flash.resize(kFlashBytes, 0xFF);
        }
    }
    for (int i = 0; i < 2; ++i) m_inputs[i] = m_config.inputs[i];
    for (auto& image : m_registerImages) image.assign(kRegisterImageBytes, 0);

    std::lock_guard<SimMutex> lock(m_mutex);
    PowerOn();
}

// The threads call back into this object, so both must have ended before its members are
// destroyed.
SimCard::~SimCard() {
    m_timing.StopThread();
    m_serial.StopThread();
}

void SimCard::ResetPhysicalRegisters() {
    using namespace SimReg;
    m_regs.assign(kCount, 0);
    m_regs[kOutputTiming] = kOutputTimingReset;
    m_regs[kTimingReadback] = kOutputTimingReset;
    m_regs[kDeviceId] = m_config.deviceId;
    // Without a configured serial number each board gets its own: index 2 gives 1 in the high word
    // and 3 in the low word.
    const uint64_t serial =
        m_config.serial != 0 ? m_config.serial : 0x0000000100000001ull + uint64_t(m_index);
    m_regs[kSerialLow] = uint32_t(serial);
    m_regs[kSerialHigh] = uint32_t(serial >> 32);
    // Six channels are shown by neither bit being set.
    const uint32_t audio = m_config.defaultAudioChannels == 16  ? kAudio16Bit
                           : m_config.defaultAudioChannels == 8 ? kAudio8Bit
                                                                : 0;
    for (uint32_t reg : kAudioControl) {
        m_regs[reg] = audio | (m_config.aesInput ? kAesInputBit : 0);
    }
    if (m_config.variableFrameSize) {
        for (uint32_t reg : kChannelControl) m_regs[reg] = kVariableFrameSizeBit;
    }
    m_regs[kSerialControl] = m_config.hasSerialPort ? kSerialPresentBit : 0;
    // Matches the control register just written, which has no enable bit.
    m_serial.SetEnabled(false);
    m_flashBusy = false;
    UpdateInputRegisters();
}

// Resets what a loss of power would clear. Input signals, flash contents, attached clients, sinks
// and the faults set for tests stay as they are, so they outlast an unplug and a new plug-in.
void SimCard::PowerOn() {
    m_vregs.clear();
    for (const auto& entry : m_config.virtualRegisters) m_vregs[entry.first] = entry.second;
    // Has to follow the filling of m_vregs: it ends in UpdateInputRegisters, which writes the
    // input format over any value there.
    ResetPhysicalRegisters();
    m_designNumber = m_config.bitfile.designNumber;
    m_enabledInterrupts = 0;
    std::fill(std::begin(m_interruptCounts), std::end(m_interruptCounts), 0);
    m_subscriptions.clear();
    for (SimRing& ring : m_rings) ring.PowerOn();
    for (uint64_t& frames : m_inputFrames) frames = 0;
    m_maps.clear();
    m_dmaLocks.clear();
    // Wakes those waiting on a ring so that they look at the reset state.
    m_ringCv.NotifyAll();
    m_timing.Restart();
    // Derives the timing from the format registers, so it must come after their reset.
    Retime();
}

void SimCard::UpdateInputRegisters() {
    using namespace SimReg;
    const SimInputConfig& a = m_inputs[0];
    const SimInputConfig& b = m_inputs[1];
    m_regs[kInputStatus] = SimInputStatusBits(a.format, 1) | SimInputStatusBits(b.format, 2);
    uint32_t levels = 0;
    // Bit 0 stands for level B on input 1, bit 1 for any signal on input 2, and 0x100 for level B
    // on input 2. Both inputs with level B give 0x103. On a card with input2SetsBit0, a signal on
    // input 2 sets bit 0 as well.
    if (a.format != 0 && a.levelB) levels |= 1;
    if (b.format != 0) {
        levels |= 2;
        if (m_config.input2SetsBit0) levels |= 1;
        if (b.levelB) levels |= 0x100;
    }
    m_regs[kInputLevels] = levels;
    // Both registers follow input 1.
    m_vregs[kInputFormatA] = a.format;
    m_vregs[kInputFormat] = a.format;
}

void SimCard::Retime() {
    m_timing.SetTiming(SimDeriveTiming(m_regs[SimReg::kFormat], m_regs[SimReg::kQuadControl]));
}

void SimCard::Note(const std::string& text) {
    if (!m_config.strict) return;
    // The oldest note makes room, so the list holds the latest 256.
    if (m_notes.size() >= kMaxNotes) m_notes.pop_front();
    m_notes.push_back(text);
}

void SimCard::Unplug() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_present = false;
        // Counts the unplugs, so a caller that remembers an earlier number can tell that the card
        // has been away, even if it is present again.
        ++m_generation;
        m_subscriptions.clear();
        m_ringCv.NotifyAll();
    }
    // A thread may be waiting for m_mutex inside a callback; stopping it while holding the lock
    // could wait forever.
    m_timing.StopThread();
    m_serial.StopThread();
}

void SimCard::PlugIn() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_present = true;
        PowerOn();
    }
    // Takes the lock itself, hence outside the block above.
    StartTiming();
}

bool SimCard::Present() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_present;
}

uint64_t SimCard::Generation() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_generation;
}

void SimCard::StopTiming() {
    m_timing.StopThread();
    m_serial.StopThread();
}

void SimCard::StartTiming() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        if (!m_present) return;
        m_timing.Reanchor();
    }
    // With a manual clock no thread runs: RaiseNext and PumpSerial move the card on instead.
    if (m_clock.Mode() != SimClockMode::kManual) {
        m_timing.StartThread();
        m_serial.StartThread();
    }
}

void SimCard::RaiseInterrupt(SimInterrupt& irq) {
    using namespace SimReg;
    // The card may have been unplugged since this interrupt was scheduled.
    if (!m_present) return;
    m_regs[kStatus] = (m_regs[kStatus] & ~kStatusFieldBit) | (irq.field ? kStatusFieldBit : 0);
    // The output timing in effect is reported from this interrupt on.
    m_regs[kTimingReadback] = m_regs[kOutputTiming];
    // A drop is used up only while interrupt 0 is enabled. A lost interrupt still updates the
    // registers, steps the rings and reaches the clients, with delivered off; only the count and
    // the events are left out.
    const bool lost = (m_enabledInterrupts & 1u) && m_dropInterrupts > 0;
    if (lost) --m_dropInterrupts;
    irq.delivered = !lost && (m_enabledInterrupts & 1u);
    // What moves with the video steps before anyone hears of the interrupt.
    StepRings(irq);
    // A client may detach itself from its callback.
    const std::vector<SimClient*> clients = m_clients;
    for (SimClient* client : clients) client->OnInterrupt(irq);
    if (!lost) Deliver(0);
}

bool SimCard::Deliver(uint32_t type) {
    // The range test comes first because type is then used as a shift and as an array index. A
    // disabled interrupt is neither counted nor signalled.
    if (type >= kInterruptTypes || !((m_enabledInterrupts >> type) & 1u)) return false;
    // Counted even when nobody has subscribed.
    ++m_interruptCounts[type];
    for (const Subscription& s : m_subscriptions) {
        if (s.type == type) s.event->Set();
    }
    return true;
}

// One hold from any ring or client decides the answer at once; otherwise one ready outweighs any
// number of none. Rings that are ready and one client that holds therefore give hold.
SimPacing SimCard::Pacing() const {
    SimPacing result = SimPacing::kNone;
    for (const SimRing& ring : m_rings) {
        const SimRing::Pace p = ring.Pacing();
        if (p == SimRing::Pace::kHold) return SimPacing::kHold;
        if (p == SimRing::Pace::kReady) result = SimPacing::kReady;
    }
    for (const SimClient* client : m_clients) {
        const SimPacing p = client->Pacing();
        if (p == SimPacing::kHold) return p;
        if (p == SimPacing::kReady) result = p;
    }
    return result;
}

bool SimCard::NextDeadline(int64_t* time) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    // For an absent card the answer is false and *time is not written.
    return m_present && m_timing.NextDeadline(time);
}

bool SimCard::DeadlineOf(uint64_t interruptsAhead, int64_t* time) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_present && m_timing.DeadlineOf(interruptsAhead, time);
}

void SimCard::RaiseNext(int64_t time) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (m_present) m_timing.RaiseNext(time);
}

// Nothing ends a flash read by itself: it is completed when someone looks, after the due time and
// any stall have passed. Until then the data register keeps its old word, and the new word appears
// together with the cleared busy bit.
void SimCard::UpdateFlash() {
    if (!m_flashBusy) return;
    const int64_t now = m_clock.Now();
    if (m_flashStallForever || now < m_flashStallUntil || now < m_flashDue) return;
    m_flashBusy = false;
    m_regs[SimReg::kFlashCommand] &= ~SimReg::kFlashBusyBit;
    m_regs[SimReg::kFlashData] = m_flashWord;
}

uint32_t SimCard::FlashWord(uint32_t address) const {
    uint8_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Added in 64 bits, so an address near the top of the 32-bit range runs past the end and
        // reads as erased, instead of coming round to byte 0. A read at 254 of a 256-byte image
        // gives two real bytes and two of 0xFF.
        const uint64_t at = uint64_t(address) + i;
        bytes[i] = at < m_flash.size() ? m_flash[size_t(at)] : 0xFF;  // erased
    }
    return LoadLe32(bytes);
}

void SimCard::StartFlashRead() {
    // The word is taken at the start, so changing the address register during the read does not
    // affect it.
    m_flashWord = FlashWord(m_regs[SimReg::kFlashAddress]);
    m_flashBusy = true;
    m_regs[SimReg::kFlashCommand] |= SimReg::kFlashBusyBit;
    const int64_t now = m_clock.Now();
    // On a manual clock the read is due at once, and the call below finishes it unless a stall is
    // set. Otherwise a caller polling the busy bit would wait on a clock that does not move.
    m_flashDue = m_clock.Mode() == SimClockMode::kManual ? now : now + kFlashReadNanoseconds;
    UpdateFlash();
}

uint32_t SimCard::Reg(uint32_t reg) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (reg < SimReg::kCount) {
        // Lets a caller that polls the command register see the read end.
        UpdateFlash();
        return m_regs[reg];
    }
    // Lives in its own member, so it is answered before the virtual registers are searched. A
    // register that was never set reads as 0.
    if (reg == SimReg::kEnabledInterrupts) return m_enabledInterrupts;
    const auto it = m_vregs.find(reg);
    return it == m_vregs.end() ? 0 : it->second;
}

bool SimCard::SetVirtualRegister(uint32_t reg, uint32_t value) {
    const SimVirtualKind kind = SimVirtualRegisterKind(reg);
    if (kind == SimVirtualKind::kNone || kind == SimVirtualKind::kState) return false;
    std::lock_guard<SimMutex> lock(m_mutex);
    m_vregs[reg] = value;
    return true;
}

// Inputs are numbered from 1, and format 0 means no signal. Nothing is changed when the number or
// the format is refused.
bool SimCard::SetInput(int input, const SimInputConfig& config) {
    SimFormatRow row{};
    if (input < 1 || input > 2 || (config.format != 0 && !SimLookupFormat(config.format, &row))) {
        return false;
    }
    std::lock_guard<SimMutex> lock(m_mutex);
    m_inputs[input - 1] = config;
    // A new signal starts at its first frame.
    m_inputFrames[input - 1] = 0;
    UpdateInputRegisters();
    return true;
}

bool SimCard::SetInputSource(int input, SimInputSource* source) {
    if (input < 1 || input > 2) return false;
    std::lock_guard<SimMutex> lock(m_mutex);
    // The bare pointer is kept and not deleted here, so the source must live until it is replaced.
    // The frame held from the previous source is dropped with it.
    m_inputSources[input - 1] = source;
    m_sourceFrames[input - 1] = SimInputFrame();
    return true;
}

SimInputSource* SimCard::InputSource(int input) const {
    if (input < 1 || input > 2) return nullptr;
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_inputSources[input - 1];
}

uint64_t SimCard::InterruptCount(uint32_t type) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return type < kInterruptTypes ? m_interruptCounts[type] : 0;
}

bool SimCard::InterruptEnabled(uint32_t type) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return type < kInterruptTypes && (m_enabledInterrupts >> type) & 1u;
}

size_t SimCard::Subscribers(uint32_t type) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return size_t(std::count_if(m_subscriptions.begin(), m_subscriptions.end(),
                                [type](const Subscription& s) { return s.type == type; }));
}

uint32_t SimCard::DesignNumber() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_designNumber;
}

SimVideoTiming SimCard::Timing() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_timing.Timing();
}

std::vector<std::string> SimCard::StrictNotes() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return std::vector<std::string>(m_notes.begin(), m_notes.end());
}

void SimCard::FailRequest(uint32_t requestId, uint64_t nth, uint64_t count, uint32_t error) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (count == 0 || nth == 0) {
        m_requestFaults.erase(requestId);
    } else {
        // nth counts from 1 and is stored as the number of requests ahead of the fault: 3 is kept
        // as 2. A new fault replaces the earlier one for the same request, and a zero nth or count
        // removes it.
        m_requestFaults[requestId] = RequestFault{nth - 1, count, error};
    }
}

void SimCard::DropInterrupts(uint64_t count) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // Replaces what was left of an earlier count; it does not add to it.
    m_dropInterrupts = count;
}

// Negative stalls without end, 0 lifts the stall, and a positive time runs from now. A read
// already in progress is held up too, since UpdateFlash tests the stall each time.
void SimCard::StallFlash(int64_t nanoseconds) {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_flashStallForever = nanoseconds < 0;
    m_flashStallUntil = nanoseconds > 0 ? m_clock.Now() + nanoseconds : 0;
}

void SimCard::RefuseSubscription(uint32_t type, uint64_t count, uint32_t error) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (count == 0) {
        m_subscriptionFaults.erase(type);
    } else {
        m_subscriptionFaults[type] = SubscriptionFault{count, error};
    }
}

void SimCard::AttachClient(SimClient* client) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) {
        m_clients.push_back(client);
    }
    // The client takes part in Pacing from now on, so the timing has to ask again.
    m_timing.Wake();
}

void SimCard::DetachClient(SimClient* client) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // RaiseInterrupt works on a copy of this list, so a client can remove itself from within its
    // callback without upsetting the loop.
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    m_timing.Wake();
}

void SimCard::PacingChanged() {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_timing.Wake();
}

void SimCard::HandleClosed(uint64_t handle) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // Deliver must no longer set the events of a closed handle.
    m_subscriptions.erase(std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                                         [handle](const Subscription& s) { return s.handle == handle; }),
                          m_subscriptions.end());
    // Its maps and DMA locks go with it.
    m_maps.erase(std::remove_if(m_maps.begin(), m_maps.end(), [handle](const Map& m) { return m.handle == handle; }),
                 m_maps.end());
    m_dmaLocks.erase(std::remove_if(m_dmaLocks.begin(), m_dmaLocks.end(),
                                    [handle](const DmaLock& l) { return l.handle == handle; }),
                     m_dmaLocks.end());
}

SimRingInfo SimCard::RingInfo(uint32_t channel) const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return channel < 4 ? m_rings[channel].Info() : SimRingInfo();
}

bool SimCard::ConfigureSink(uint32_t channel, const SimSinkConfig& config) {
    if (channel > 1) return false;
    // The sink calls go straight to the sink without taking m_mutex; only the channel number is
    // checked here.
    m_sinks[channel].Configure(config);
    return true;
}

std::vector<SimSinkRecord> SimCard::SinkRecords(uint32_t channel) const {
    return channel < 2 ? m_sinks[channel].Records() : std::vector<SimSinkRecord>();
}

std::vector<SimSinkFrame> SimCard::SinkFrames(uint32_t channel) const {
    return channel < 2 ? m_sinks[channel].Frames() : std::vector<SimSinkFrame>();
}

bool SimCard::SyncSink(uint32_t channel) { return channel < 2 && m_sinks[channel].Sync(); }

void SimCard::AttachSerialPeer(SimSerialPeer* peer) {
    m_serial.AttachPeer(peer);
    // Attaching a peer must not leave the serial thread running under a manual clock or on an
    // absent card. Present takes the lock only for its own check, so the stop happens without it.
    if (m_clock.Mode() == SimClockMode::kManual || !Present()) m_serial.StopThread();
}

void SimCard::PumpSerial(int64_t until) { m_serial.PumpManual(until); }

void SimCard::SetTracing(bool on) {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_tracing = on;
}

std::vector<SimTraceEntry> SimCard::Trace() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_trace;
}

void SimCard::ClearTrace() {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_trace.clear();
}

int64_t SimCard::TimingThreadCpuNanoseconds() const { return m_timing.ThreadCpuNanoseconds(); }

uint32_t SimCard::SerialControl() const {
    using namespace SimReg;
    // The data and busy bits are worked out at each read, so whatever is stored in their place is
    // masked off first.
    uint32_t value = m_regs[kSerialControl] & ~(kSerialDataBit | kSerialBusyBit);
    if (m_serial.DataAvailable()) value |= kSerialDataBit;
    if (m_serial.TransmitBusy()) value |= kSerialBusyBit;
    return value;
}

void SimCard::SerialArrived(size_t count) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // One interrupt per byte while the port is enabled.
    if (!m_present || !(m_regs[SimReg::kSerialControl] & SimReg::kSerialEnableBit)) return;
    // Three bytes arriving together raise the interrupt count by 3.
    for (size_t i = 0; i < count; ++i) Deliver(kSerialInterrupt);
}

// Collects the picture sizes under the lock and calls the sinks after releasing it, so that their
// work does not hold up other users of the card. Capture rings and channels above 1 have no sink.
void SimCard::PrepareSinks() {
    size_t bytes[2] = {0, 0};
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        for (const SimRing& ring : m_rings) {
            if (ring.HasBounds() && !ring.IsCapture() && ring.Channel() < 2) {
                bytes[ring.Channel()] = size_t(ring.Geometry().layout.pictureBytes);
            }
        }
    }
    for (uint32_t channel = 0; channel < 2; ++channel) {
        // A size of 0 means that no playing ring has its bounds yet, and that sink is left alone.
        if (bytes[channel] != 0) m_sinks[channel].KeepSpares(bytes[channel]);
    }
}
