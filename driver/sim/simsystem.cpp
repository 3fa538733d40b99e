/*
 * Holds the simulated machine's cards and open handles and routes driver calls and test controls
 * to the right SimCard. Most controls look the card up with Find and call it after m_mutex is
 * released; driver calls go through a handle from Open, which ties a card to the generation it had
 * then. On the manual clock, Advance and AdvanceTime both end in AdvanceTo, which moves m_clock
 * from one interrupt to the next. m_stepMutex keeps such steps apart from clock changes and Reset;
 * where both mutexes are held, it is taken before m_mutex.
 */
#include "driver/sim/simsystem.h"

#include "driver/sim/simcard.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <signal.h>

namespace {

// Requests whose output buffer is a transfer status of its own.
bool HasSeparateStatus(uint32_t requestId) {
    return requestId == 9 || requestId == 12 || requestId == 14;
}

}  // namespace

SimSystem& SimSystem::Get() {
    // Built at the first call, which the language makes safe against several threads calling at
    // once.
    static SimSystem system;
    return system;
}

SimSystem::SimSystem() {
    SimCardConfig config;
    SimCardConfig::Preset("heron", &config);
    config.strict = false;
    AddCard(config);
}

SimSystem::~SimSystem() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
}

// The caller holds m_mutex. Cards are unplugged before they are dropped, because a request still
// running or a caller of Find may hold a reference that keeps the object alive beyond the clear.
void SimSystem::ClearLocked() {
    for (const auto& card : m_cards) card->Unplug();
    m_cards.clear();
    m_handles.clear();
}

void SimSystem::Reset() {
    std::lock_guard<std::mutex> step(m_stepMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
    // Card ids start again at 1, but m_nextHandle is left alone, so a handle from before the reset
    // does not come to name a new card.
    m_nextCard = 1;
    m_clock.SetMode(SimClockMode::kRealTime, SimClock::kUnitScale);
    m_processTableSet = false;
    m_processTable.clear();
}

SimCardId SimSystem::AddCard(const SimCardConfig& config) {
    // Checked before an id is drawn, so a refused configuration uses up no number.
    if (!SimCard::Validate(config).empty()) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const SimCardId id = m_nextCard++;
    // The second argument is the card's position in m_cards. Unplugged cards count too, as they
    // stay in the list until ClearLocked.
    auto card = std::make_shared<SimCard>(id, int(m_cards.size()), config, m_clock);
    m_cards.push_back(card);
    card->StartTiming();
    return id;
}

SimCardId SimSystem::AddCard(const std::string& preset) {
    SimCardConfig config;
    if (!SimCardConfig::Preset(preset, &config)) return 0;
    return AddCard(config);
}

// Returns shared ownership, so the card outlives the lock even if Reset runs meanwhile. Unplugged
// cards are found as well, which Replug depends on; an unknown id gives null.
std::shared_ptr<SimCard> SimSystem::Find(SimCardId card) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& c : m_cards) {
        if (c->Id() == card) return c;
    }
    return nullptr;
}

std::vector<SimCardId> SimSystem::Cards() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SimCardId> ids;
    for (const auto& c : m_cards) {
        if (c->Present()) ids.push_back(c->Id());
    }
    return ids;
}

uint32_t SimSystem::DeviceId(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->DeviceId() : 0;
}

bool SimSystem::Unplug(SimCardId card) {
    const auto c = Find(card);
    if (!c || !c->Present()) return false;
    c->Unplug();
    return true;
}

bool SimSystem::Replug(SimCardId card) {
    const auto c = Find(card);
    if (!c || c->Present()) return false;
    c->PlugIn();
    return true;
}

bool SimSystem::SetClockMode(SimClockMode mode, double scale) {
    uint64_t thousandths = SimClock::kUnitScale;
    if (mode == SimClockMode::kScaled) {
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // too.
        if (!(scale >= 0.001) || scale > 1e6) return false;
        // The clock takes the factor as a whole number in units of 1/kUnitScale. Rounding to the
        // nearest keeps a product that falls just under a whole number from losing one.
        thousandths = uint64_t(std::llround(scale * double(SimClock::kUnitScale)));
    }
    std::lock_guard<std::mutex> step(m_stepMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every card stops before the clock changes and starts again after it, so none is timing while
    // the mode switches. Holding m_mutex throughout keeps AddCard from starting a card in between.
    for (const auto& card : m_cards) card->StopTiming();
    m_clock.SetMode(mode, thousandths);
    for (const auto& card : m_cards) card->StartTiming();
    return true;
}

SimClockMode SimSystem::ClockMode() const { return m_clock.Mode(); }

int64_t SimSystem::Now() const { return m_clock.Now(); }

bool SimSystem::Advance(uint64_t interrupts, SimCardId card) {
    if (m_clock.Mode() != SimClockMode::kManual) return false;
    std::shared_ptr<SimCard> target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_cards) {
            // Card 0 matches the first present card in the order of adding; an unplugged card is
            // not stepped.
            if ((card == 0 || c->Id() == card) && c->Present()) {
                target = c;
                break;
            }
        }
    }
    if (!target) return false;
    // Asking for no interrupts succeeds without looking at the format.
    if (interrupts == 0) return true;
    std::lock_guard<std::mutex> step(m_stepMutex);
    int64_t until = 0;
    // DeadlineOf counts from 0: for 1 interrupt it is asked for number 0, the next one due, and
    // for 3 for number 2. AdvanceTo then also raises what other cards have due up to that time.
    if (!target->DeadlineOf(interrupts - 1, &until)) return false;
    AdvanceTo(until);
    return true;
}

bool SimSystem::AdvanceTime(int64_t nanoseconds) {
    if (m_clock.Mode() != SimClockMode::kManual || nanoseconds < 0) return false;
    std::lock_guard<std::mutex> step(m_stepMutex);
    AdvanceTo(m_clock.Now() + nanoseconds);
    return true;
}

// The caller holds m_stepMutex. The card list is copied so that m_mutex is free while the cards
// handle their interrupts.
void SimSystem::AdvanceTo(int64_t time) {
    std::vector<std::shared_ptr<SimCard>> cards;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cards = m_cards;
    }
    // One interrupt is raised a turn and all deadlines are asked for again, since raising one
    // moves that card's next. With card A due every 40 ms, card B every 30 ms and 80 ms to go, the
    // order is B 30, A 40, B 60, A 80.
    for (;;) {
        // The interrupt due first, of any card; ties go to the card added first.
        std::shared_ptr<SimCard> next;
        int64_t due = 0;
        for (const auto& card : cards) {
            int64_t t = 0;
            if (card->NextDeadline(&t) && t <= time && (!next || t < due)) {
                next = card;
                due = t;
            }
        }
        if (!next) break;
        // The clock moves first, so that it shows the due time while the interrupt is handled. A
        // deadline already past is raised late and does not turn the clock back.
        if (due > m_clock.Now()) m_clock.SetManualTime(due);
        next->RaiseNext(due);
    }
    // Covers the rest of the way after the last interrupt, or all of it when none was due.
    if (time > m_clock.Now()) m_clock.SetManualTime(time);
    // The serial lines' timers that fell due meanwhile.
    for (const auto& card : cards) card->PumpSerial(time);
}

bool SimSystem::SetInput(SimCardId card, int input, const SimInputConfig& config) {
    const auto c = Find(card);
    return c && c->SetInput(input, config);
}

bool SimSystem::SetNoSignal(SimCardId card, int input) {
    // A default configuration is what stands for an input without a signal.
    return SetInput(card, input, SimInputConfig());
}

bool SimSystem::SetInputSource(SimCardId card, int input, SimInputSource* source) {
    const auto c = Find(card);
    return c && c->SetInputSource(input, source);
}

SimInputSource* SimSystem::InputSource(SimCardId card, int input) const {
    const auto c = Find(card);
    return c ? c->InputSource(input) : nullptr;
}

// As with the other queries below, an unknown card gives the empty value, which looks the same as
// a register that holds 0.
uint32_t SimSystem::Reg(SimCardId card, uint32_t reg) const {
    const auto c = Find(card);
    return c ? c->Reg(reg) : 0;
}

bool SimSystem::SetVReg(SimCardId card, uint32_t reg, uint32_t value) {
    const auto c = Find(card);
    return c && c->SetVirtualRegister(reg, value);
}

uint64_t SimSystem::InterruptCount(SimCardId card, uint32_t type) const {
    const auto c = Find(card);
    return c ? c->InterruptCount(type) : 0;
}

bool SimSystem::InterruptEnabled(SimCardId card, uint32_t type) const {
    const auto c = Find(card);
    return c && c->InterruptEnabled(type);
}

size_t SimSystem::Subscribers(SimCardId card, uint32_t type) const {
    const auto c = Find(card);
    return c ? c->Subscribers(type) : 0;
}

uint32_t SimSystem::DesignNumber(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->DesignNumber() : 0;
}

SimVideoTiming SimSystem::Timing(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->Timing() : SimVideoTiming();
}

std::vector<std::string> SimSystem::StrictNotes(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->StrictNotes() : std::vector<std::string>();
}

void SimSystem::SetProcessTable(const std::map<int64_t, bool>& alive) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A flag of its own, because an empty table has a meaning: no process is alive.
    m_processTableSet = true;
    m_processTable = alive;
}

void SimSystem::ClearProcessTable() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processTableSet = false;
    m_processTable.clear();
}

bool SimSystem::FailRequest(SimCardId card, uint32_t requestId, uint64_t nth, uint32_t error,
                            uint64_t count) {
    const auto c = Find(card);
    // Success is refused as the error, since a request failing with it would look like one that
    // worked.
    if (!c || error == kDriverSuccess) return false;
    // The card takes the count before the error, the reverse of this method's parameters. Both are
    // plain integers, so the compiler would not object to a swap; RefuseSubscription differs in
    // the same way.
    c->FailRequest(requestId, nth, count, error);
    return true;
}

bool SimSystem::DropInterrupts(SimCardId card, uint64_t count) {
    const auto c = Find(card);
    if (!c) return false;
    c->DropInterrupts(count);
    return true;
}

bool SimSystem::StallFlash(SimCardId card, int64_t nanoseconds) {
    const auto c = Find(card);
    if (!c) return false;
    c->StallFlash(nanoseconds);
    return true;
}

bool SimSystem::RefuseSubscription(SimCardId card, uint32_t type, uint32_t error, uint64_t count) {
    const auto c = Find(card);
    if (!c || error == kDriverSuccess) return false;
    c->RefuseSubscription(type, count, error);
    return true;
}

bool SimSystem::AttachClient(SimCardId card, SimClient* client) {
    const auto c = Find(card);
    // A null client is refused when attaching, while AttachSerialPeer passes null on, where it
    // means no peer.
    if (!c || !client) return false;
    c->AttachClient(client);
    return true;
}

bool SimSystem::DetachClient(SimCardId card, SimClient* client) {
    const auto c = Find(card);
    if (!c) return false;
    c->DetachClient(client);
    return true;
}

bool SimSystem::PacingChanged(SimCardId card) {
    const auto c = Find(card);
    if (!c) return false;
    c->PacingChanged();
    return true;
}

SimRingInfo SimSystem::RingState(SimCardId card, uint32_t channel) const {
    const auto c = Find(card);
    return c ? c->RingInfo(channel) : SimRingInfo();
}

bool SimSystem::ConfigureSink(SimCardId card, uint32_t channel, const SimSinkConfig& config) {
    const auto c = Find(card);
    return c && c->ConfigureSink(channel, config);
}

std::vector<SimSinkRecord> SimSystem::SinkRecords(SimCardId card, uint32_t channel) const {
    const auto c = Find(card);
    return c ? c->SinkRecords(channel) : std::vector<SimSinkRecord>();
}

std::vector<SimSinkFrame> SimSystem::SinkFrames(SimCardId card, uint32_t channel) const {
    const auto c = Find(card);
    return c ? c->SinkFrames(channel) : std::vector<SimSinkFrame>();
}

bool SimSystem::SyncSink(SimCardId card, uint32_t channel) {
    const auto c = Find(card);
    return c && c->SyncSink(channel);
}

bool SimSystem::AttachSerialPeer(SimCardId card, SimSerialPeer* peer) {
    const auto c = Find(card);
    if (!c) return false;
    c->AttachSerialPeer(peer);
    return true;
}

bool SimSystem::SetTracing(SimCardId card, bool on) {
    const auto c = Find(card);
    if (!c) return false;
    c->SetTracing(on);
    return true;
}

SimSerialPeer* SimSystem::SerialPeer(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->SerialPeer() : nullptr;
}

std::vector<SimTraceEntry> SimSystem::Trace(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->Trace() : std::vector<SimTraceEntry>();
}

bool SimSystem::ClearTrace(SimCardId card) {
    const auto c = Find(card);
    if (!c) return false;
    c->ClearTrace();
    return true;
}

int64_t SimSystem::TimingThreadCpuNanoseconds(SimCardId card) const {
    const auto c = Find(card);
    return c ? c->TimingThreadCpuNanoseconds() : 0;
}

// An interface class without present cards is no error: the list comes back empty with
// kDriverSuccess.
uint32_t SimSystem::Enumerate(const DriverGuid& interfaceClass, std::vector<DriverInterface>* interfaces) {
    interfaces->clear();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& card : m_cards) {
        DriverGuid guid{};
        if (!SimBoardTypeGuid(card->BoardType(), &guid) || guid != interfaceClass) continue;
        if (!card->Present()) continue;
        interfaces->push_back(DriverInterface{card->DevicePath(), card->InstanceId()});
    }
    return kDriverSuccess;
}

uint32_t SimSystem::Open(const std::string& devicePath, bool shareReadWrite, DriverHandle* handle) {
    *handle = kDriverNoHandle;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<SimCard> card;
    for (const auto& c : m_cards) {
        if (c->DevicePath() == devicePath && c->Present()) card = c;
    }
    if (!card) return kDriverFileNotFound;
    // Kept in the handle and sent along with its requests, so that the card can tell a handle
    // opened before it was plugged in again.
    const uint64_t generation = card->Generation();
    // Only a strict card keeps exclusive opens exclusive.
    if (card->Strict()) {
        for (const auto& h : m_handles) {
            // Handles of other cards do not matter, nor do those from before a replug: left open,
            // they must not block the new device.
            if (h.second.card != card || h.second.generation != generation) continue;
            // Any handle that gets this far blocks an exclusive open; a shared open is refused
            // just when the existing handle is exclusive.
            if (!shareReadWrite || h.second.exclusive) return kDriverSharingViolation;
        }
    }
    *handle = m_nextHandle;
    // Numbers go 0x100, 0x104, 0x108 and Close does not give them back, so a closed handle is not
    // found again.
    m_nextHandle += 4;
    m_handles.emplace(*handle, Handle{card, generation, !shareReadWrite});
    return kDriverSuccess;
}

uint32_t SimSystem::Ioctl(DriverHandle handle, uint32_t controlCode, const void* in, uint32_t inLen,
                          void* out, uint32_t outLen, uint32_t* bytesReturned) {
    if (bytesReturned) *bytesReturned = 0;
    Handle h;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end()) return kDriverInvalidHandle;
        // The copy holds a reference to the card, so a Close or Reset on another thread cannot
        // destroy it during the request. The lock is released first, since a transfer may wait and
        // other handles must go on working.
        h = it->second;
    }
    if ((!in && inLen > 0) || (!out && outLen > 0)) return kDriverInvalidParameter;

    // The card works on this copy, and the caller's output is written after success alone, so a
    // failed request leaves it as it was.
    std::vector<uint8_t> block(inLen);
    if (inLen > 0) std::memcpy(block.data(), in, inLen);
    // The Id takes bytes 16 to 19. A shorter block keeps this value, which matches no transfer
    // request, and goes the in-place way, where the card judges its length.
    uint32_t requestId = 0xFFFFFFFFu;
    if (inLen >= 20) std::memcpy(&requestId, block.data() + 16, 4);

    // A caller that passes one buffer as both input and output has no separate status, so its
    // request is answered in place.
    if (HasSeparateStatus(requestId) && out != in) {
        std::vector<uint8_t> status(outLen);
        if (outLen > 0) std::memcpy(status.data(), out, outLen);
        const uint32_t error =
            h.card->Request(uint64_t(handle), h.generation, controlCode, &block, outLen, &status);
        if (error != kDriverSuccess) return error;
        if (outLen > 0) std::memcpy(out, status.data(), outLen);
        if (bytesReturned) *bytesReturned = outLen;
        return kDriverSuccess;
    }
    // With 24 bytes in and 64 out the block grows to 64, the last 40 being zeros. An input longer
    // than the output is not cut.
    if (block.size() < outLen) block.resize(outLen, 0);
    const uint32_t error =
        h.card->Request(uint64_t(handle), h.generation, controlCode, &block, outLen, nullptr);
    if (error != kDriverSuccess) return error;
    // The card gets the block by pointer and may change its size, so the copy is bounded by what
    // is there as well as by outLen.
    const uint32_t n = std::min<uint32_t>(outLen, uint32_t(block.size()));
    if (n > 0) std::memmove(out, block.data(), n);
    if (bytesReturned) *bytesReturned = n;
    return kDriverSuccess;
}

uint32_t SimSystem::Close(DriverHandle handle) {
    std::shared_ptr<SimCard> card;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_handles.find(handle);
        if (it == m_handles.end()) return kDriverInvalidHandle;
        card = it->second.card;
        // The handle goes before the card is told, so no new request can start on it meanwhile.
        // HandleClosed runs without m_mutex, and a second Close of the same number finds nothing.
        m_handles.erase(it);
    }
    card->HandleClosed(uint64_t(handle));
    return kDriverSuccess;
}

bool SimSystem::ProcessAlive(int64_t processId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_processTableSet) {
            const auto it = m_processTable.find(processId);
            // An id missing from the table counts as gone, and one of 0 or below is not alive even
            // if the table says so.
            return it != m_processTable.end() && it->second && processId > 0;
        }
    }
    // To kill, 0 and negative ids name process groups, not a process. Ids above INT_MAX could wrap
    // in the cast: with a 32-bit pid_t, 4294967297 would become 1.
    if (processId <= 0 || processId > INT_MAX) return false;
    // Signal 0 checks for the process without sending anything. A failure other than ESRCH, such
    // as EPERM for another user's process, still means that it exists.
    return kill(pid_t(processId), 0) == 0 || errno != ESRCH;
}
