// The deck's line: packets in, one reply per command out after the reply
// time, the faults a test injects; and the deck's control interface.
#include "driver/vtr/vtrdeckimpl.h"

#include "driver/sim/simclock.h"
#include "driver/sim/simsystem.h"

#include <algorithm>
#include <cmath>

namespace {

// A pause longer than this inside a packet ends it.
constexpr int64_t kPacketGap = 10000000;
// Far past the few milliseconds a deck takes: an answer that comes after
// the controller stopped waiting for it, as a loaded host meets one.
constexpr int64_t kMaxLatency = 500000000;

// The sum modulo 256, from the cast: 11 12 04 adds up to 27 in hexadecimal.
uint8_t Checksum(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return uint8_t(sum);
}

// Covers whatever the vector holds at the moment of the call, so it has to come after the last
// data byte and just once.
void AddChecksum(std::vector<uint8_t>* bytes) { bytes->push_back(Checksum(bytes->data(), bytes->size())); }

// A negative command byte in the match accepts any value, so a match with both negative fits every
// packet.
bool Matches(const VtrMatch& m, const std::vector<uint8_t>& packet) {
    return (m.cmd1 < 0 || m.cmd1 == packet[0]) && (m.cmd2 < 0 || m.cmd2 == packet[1]);
}

// A finished packet, checksum included, unlike the replies Execute returns.
std::vector<uint8_t> NakReply(uint8_t error) {
    std::vector<uint8_t> bytes = {0x11, 0x12, error};
    AddChecksum(&bytes);
    return bytes;
}

}  // namespace

const char* VtrStateName(VtrState state) {
    switch (state) {
    case VtrState::kNoTape: return "no tape";
    case VtrState::kEjecting: return "ejecting";
    case VtrState::kStopped: return "stopped";
    case VtrState::kStill: return "still";
    case VtrState::kPlay: return "play";
    case VtrState::kVar: return "var";
    case VtrState::kJog: return "jog";
    case VtrState::kShuttle: return "shuttle";
    case VtrState::kCueing: return "cueing";
    case VtrState::kFastForward: return "fast forward";
    case VtrState::kRewind: return "rewind";
    case VtrState::kRecord: return "record";
    case VtrState::kEditPreroll: return "edit preroll";
    case VtrState::kEditWriting: return "edit writing";
    case VtrState::kPreview: return "preview";
    case VtrState::kEditPostroll: return "edit postroll";
    }
    // Reached when the value is none of the enumerators above; the switch has no default.
    return "?";
}

// ---- The line ----

void VtrDeck::Impl::Receive(uint8_t byte, int64_t time, SimSerialLink& link) {
    // Time is measured from the last byte, not the first, so a slow packet survives as long as no
    // single pause is too long. The cut packet must be closed before the new byte is stored, or
    // that byte would be counted as part of it.
    if (!packet.empty() && time - packetLast > kPacketGap) {
        // The timer that ends a cut packet has not come yet: end it now.
        OnGap(link);
    }
    if (packet.empty()) packetFirst = time;
    packet.push_back(byte);
    packetLast = time;
    // The low four bits of the first byte give the data length; two command bytes and the checksum
    // make the other three. 0x20 completes at three bytes, 0x24 at seven.
    if (packet.size() == size_t(packet[0] & 0x0F) + 3) {
        CompletePacket(link);
    } else {
        // One nanosecond more than the gap, because OnTimer tests for strictly longer. Wakes asked
        // for by earlier bytes still arrive, find too short a pause and leave the packet alone.
        link.WakeAt(time + kPacketGap + 1);
    }
}

// Callers have already found that a packet is open and its pause too long. The NAK is timed from
// the moment the gap ran out, not from this call, so a late timer does not push the reply back by
// its own delay.
void VtrDeck::Impl::OnGap(SimSerialLink& link) {
    VtrLogEntry entry;
    entry.received = true;
    entry.bytes = packet;
    entry.first = packetFirst;
    entry.last = packetLast;
    entry.fault = "time-out";
    commandLog.push_back(entry);
    packet.clear();
    if (!options.timeoutSilent && !silent) Queue(NakReply(0x80), packetLast + kPacketGap, "", link);
}

void VtrDeck::Impl::CompletePacket(SimSerialLink& link) {
    const std::vector<uint8_t> bytes = packet;
    packet.clear();
    const int64_t time = packetLast;
    VtrLogEntry entry;
    entry.received = true;
    entry.bytes = bytes;
    entry.first = packetFirst;
    entry.last = packetLast;
    // A silent deck logs the packet but does not carry it out, and scripted replies and NAKs wait
    // for a later one.
    if (silent) {
        entry.fault = "silent";
        commandLog.push_back(entry);
        return;
    }
    commandLog.push_back(entry);
    std::vector<uint8_t> reply;
    std::string fault;
    // Both searches take the first match in the order the test added them. Nothing is used up
    // here; an entry is spent just in its own branch below, so a packet with a bad checksum leaves
    // both lists untouched.
    const auto scriptedIt = std::find_if(scripted.begin(), scripted.end(),
                                         [&](const Scripted& s) { return Matches(s.match, bytes); });
    const auto nakIt = std::find_if(naks.begin(), naks.end(), [&](const Nak& n) { return Matches(n.match, bytes); });
    if (Checksum(bytes.data(), bytes.size() - 1) != bytes.back()) {
        reply = NakReply(0x04);
    } else if (scriptedIt != scripted.end()) {
        // A scripted reply stands in for the command: Execute is not called and the deck does not
        // act on it. The same holds for an injected NAK.
        reply = scriptedIt->bytes;
        if (scriptedIt->addChecksum) AddChecksum(&reply);
        scripted.erase(scriptedIt);
        fault = "scripted";
    } else if (nakIt != naks.end()) {
        reply = NakReply(nakIt->error);
        // A count of 2 refuses two matching packets; a count of 1 or less refuses one, since the
        // entry is tested after its use.
        if (--nakIt->count <= 0) naks.erase(nakIt);
        fault = "nak";
    } else {
        reply = Execute(bytes, time);
        if (reply.empty()) {
            reply = NakReply(0x01);
        } else {
            AddChecksum(&reply);
        }
    }
    // Applies to whichever reply was chosen above, NAKs included. It comes before the cut, so a
    // reply that suffers both uses up both faults and is logged as cut.
    if (corruptCount > 0) {
        --corruptCount;
        reply.back() = uint8_t(reply.back() + 1);
        fault = "corrupt";
    }
    // A length of zero leaves an empty reply. It still goes through the queue and into the log,
    // but no byte is sent.
    if (cutAfter) {
        reply.resize(std::min(reply.size(), *cutAfter));
        cutAfter.reset();
        fault = "cut";
    }
    Queue(reply, time, fault, link);
}

// A reply is never due before the one queued ahead of it, which keeps the queue in time order as
// SendDue needs. If one is due at 9 ms and the latency then drops to 1 ms, a packet ending at 5 ms
// is answered at 9 ms, not at 6.
void VtrDeck::Impl::Queue(std::vector<uint8_t> bytes, int64_t from, const std::string& fault, SimSerialLink& link) {
    const int64_t due = std::max(from + options.replyLatency, lastReplyDue);
    replies.push_back(Reply{std::move(bytes), due, fault});
    lastReplyDue = due;
    link.WakeAt(due);
}

// Stops at the first reply that is not due yet. The link gets the due time, not the time of this
// call. The log entry is made here with no sending time; OnReplySent fills that in.
void VtrDeck::Impl::SendDue(int64_t time, SimSerialLink& link) {
    while (!replies.empty() && replies.front().due <= time) {
        Reply& r = replies.front();
        if (!r.bytes.empty()) link.Send(r.bytes.data(), r.bytes.size(), r.due);
        VtrLogEntry entry;
        entry.bytes = r.bytes;
        entry.first = entry.last = r.due;
        entry.fault = r.fault;
        commandLog.push_back(entry);
        replies.pop_front();
    }
}

// ---- The peer ----

VtrDeck::VtrDeck() : m(new Impl) { m->now = [] { return SimClock::Monotonic(); }; }

// The card holds plain pointers to this deck, so they are withdrawn before the state behind them
// is deleted.
VtrDeck::~VtrDeck() {
    DetachFromCard();
    delete m;
}

// Due replies are sent in the same call, so with a latency of zero the answer leaves with the
// packet's last byte.
void VtrDeck::OnByte(uint8_t byte, int64_t time, SimSerialLink& link) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->Receive(byte, time, link);
    m->SendDue(time, link);
}

// The due time is the key back to the log entry. Where several replies share one, the first not
// yet marked is taken, so calls in sending order mark them in order. Empty replies are passed over
// because no byte of theirs goes out.
void VtrDeck::OnReplySent(int64_t due, int64_t time) {
    std::lock_guard<SimMutex> lock(m->mutex);
    for (VtrLogEntry& e : m->commandLog) {
        if (!e.received && e.sent == 0 && e.first == due && !e.bytes.empty()) {
            e.sent = time;
            return;
        }
    }
}

// Packet gaps and due replies share one timer, so both are checked at each wake and either may
// find nothing to do.
void VtrDeck::OnTimer(int64_t time, SimSerialLink& link) {
    std::lock_guard<SimMutex> lock(m->mutex);
    if (!m->packet.empty() && time - m->packetLast > kPacketGap) m->OnGap(link);
    m->SendDue(time, link);
}

// A packet half received when the link drops is forgotten without a log entry or a NAK. Replies
// already queued stay.
void VtrDeck::OnLink(bool up, int64_t, SimSerialLink&) {
    std::lock_guard<SimMutex> lock(m->mutex);
    if (!up) m->packet.clear();
}

void VtrDeck::OnInterrupt(const SimInterrupt& irq) {
    if (!irq.frameBoundary) return;
    std::lock_guard<SimMutex> lock(m->mutex);
    // Acts on a change of rate alone; a numerator of zero leaves the known rate as it is.
    if (irq.frameRateNum != 0 && (irq.frameRateNum != m->cardRateNum || irq.frameRateDen != m->cardRateDen)) {
        // The card went over to another format: the deck is genlocked while
        // the card runs at its rate, as both on one house reference are.
        m->cardRateNum = irq.frameRateNum;
        m->cardRateDen = irq.frameRateDen;
        const VtrRate rate = VtrRateOf(m->format);
        // Cross-multiplying compares the two fractions exactly, without rounding: 30000/1001
        // matches itself but not 30/1.
        m->edges.SetLocked(m->cardRateNum * rate.den == uint64_t(rate.num) * m->cardRateDen);
    }
    m->edges.Note(irq.time);
    m->SettleRecordTimes();
}

bool VtrDeck::OnFrameStart(int64_t time, SimInputFrame* frame) {
    std::lock_guard<SimMutex> lock(m->mutex);
    // This frame start is an edge: note it before the tape moves to it.
    m->edges.Note(time);
    m->SettleRecordTimes();
    m->Update(time);
    // True with no signal: the input has an answer for this frame, and the answer is that nothing
    // is playing.
    if (!m->tapeIn || m->motion == VtrMotion::kEject) {
        frame->signal = false;
        return true;
    }
    // A loaded machine delivers the card's frame starts late: another thread
    // may have looked at the deck since and moved the tape past this edge.
    // The input shows the frame under the head at the frame start.
    const VtrTapeFrame& f = m->tape[size_t(m->HeadSeenAt(time))];
    // The picture number and the time code come from separate fields of the tape frame, because an
    // edit can write a label that does not follow from the content.
    frame->signal = true;
    frame->frameNumber = f.content;
    frame->timecodeCount = f.label;
    frame->dropFrame = VtrRateOf(m->format).drop;
    return true;
}

// ---- On a card ----

bool VtrDeck::AttachToCard(int card, int input) {
    SimSystem& sim = SimSystem::Get();
    // The simulator is called outside the deck's lock here and again at the end, because its
    // callbacks, such as OnFrameStart and OnByte, take that same lock.
    const SimVideoTiming timing = sim.Timing(card);
    {
        std::lock_guard<SimMutex> lock(m->mutex);
        m->cardAttached = true;
        m->cardCard = card;
        m->cardInput = input;
        m->cardRateNum = timing.frameRateNum;
        m->cardRateDen = timing.frameRateDen;
        m->now = [] { return SimSystem::Get().Now(); };
        const VtrRate rate = VtrRateOf(m->format);
        m->edges.SetLocked(m->cardRateNum * rate.den == uint64_t(rate.num) * m->cardRateDen);
    }
    // Stops at the first step that fails and leaves the earlier ones in place. The card was noted
    // as attached beforehand, so DetachFromCard will withdraw them.
    return sim.AttachClient(card, this) && sim.SetInputSource(card, input, this) && sim.AttachSerialPeer(card, this);
}

// May be called twice, as the destructor does after an explicit detach; the second call returns at
// once. The deck keeps reading the simulator's clock afterwards.
void VtrDeck::DetachFromCard() {
    int card = 0, input = 0;
    {
        std::lock_guard<SimMutex> lock(m->mutex);
        if (!m->cardAttached) return;
        m->cardAttached = false;
        card = m->cardCard;
        input = m->cardInput;
        m->edges.SetLocked(false);
    }
    SimSystem& sim = SimSystem::Get();
    sim.AttachSerialPeer(card, nullptr);
    sim.SetInputSource(card, input, nullptr);
    sim.DetachClient(card, this);
}

// AttachToCard sets its own clock, so a clock given before attaching is replaced.
void VtrDeck::UseClock(std::function<int64_t()> now) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->now = std::move(now);
}

// ---- Control ----

void VtrDeck::InsertTape(const VtrTapeConfig& tape) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->LoadTape(tape, m->now());
}

void VtrDeck::Eject() {
    std::lock_guard<SimMutex> lock(m->mutex);
    const int64_t now = m->now();
    m->Update(now);
    // Without a tape, or with an eject already running, this does nothing. LOCAL and a hard error
    // do not stop it, unlike the eject command from the line.
    if (m->tapeIn && m->motion != VtrMotion::kEject) m->StartEject(now);
}

// Each setter first moves the deck on to the present, so that the time already passed is worked
// out under the old value and the new one counts from now.
#define VTR_SET(name, type, member)                  \
    void VtrDeck::name(type value) {                 \
        std::lock_guard<SimMutex> lock(m->mutex);    \
        m->Update(m->now());                         \
        m->member = value;                           \
    }
VTR_SET(SetDeviceType, uint16_t, deviceType)
VTR_SET(SetLocal, bool, local)
VTR_SET(SetHardError, bool, hardError)
VTR_SET(SetTapeTrouble, bool, tapeTrouble)
VTR_SET(SetRecInhibit, bool, recInhibit)
VTR_SET(SetSilent, bool, silent)
#undef VTR_SET

void VtrDeck::SetUserBits(uint32_t ltc, uint32_t vitc) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->ltcUserBits = ltc;
    m->vitcUserBits = vitc;
}

void VtrDeck::SetOptions(const VtrOptions& options) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->Update(m->now());
    m->options = options;
    // The latency is held between 0 and half a second here as well as in SetReplyLatency, so
    // neither way in can set a reply due before its packet ended.
    m->options.replyLatency = std::clamp<int64_t>(options.replyLatency, 0, kMaxLatency);
}

VtrOptions VtrDeck::Options() const {
    std::lock_guard<SimMutex> lock(m->mutex);
    return m->options;
}

void VtrDeck::Refuse(const VtrRefusals& refusals) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->refusals = refusals;
}

void VtrDeck::SetRecordSource(std::function<uint32_t(int64_t)> source) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->recordSource = std::move(source);
}

// Affects replies queued from now on; those already waiting keep their due time.
void VtrDeck::SetReplyLatency(int64_t nanoseconds) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->options.replyLatency = std::clamp<int64_t>(nanoseconds, 0, kMaxLatency);
}

void VtrDeck::NakNext(VtrMatch match, uint8_t error, int count) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->naks.push_back(Impl::Nak{match, error, count});
}

// Sets the number of replies still to be spoiled and does not add to it, so a later call replaces
// what was left and 0 cancels it.
void VtrDeck::CorruptNextChecksum(int count) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->corruptCount = count;
}

void VtrDeck::CutNextReply(size_t afterBytes) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->cutAfter = afterBytes;
}

// Used once, for the first packet that matches. Without addChecksum the bytes go out just as
// given, which lets a test send a malformed reply.
void VtrDeck::ReplyNext(VtrMatch match, const std::vector<uint8_t>& bytes, bool addChecksum) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->scripted.push_back(Impl::Scripted{match, bytes, addChecksum});
}

// ---- Inspection ----

VtrState VtrDeck::State() {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->Update(m->now());
    return m->StateNow();
}

// The clock is read once and used for both steps; a second reading could lie past the time the
// deck was moved to.
double VtrDeck::Position() {
    std::lock_guard<SimMutex> lock(m->mutex);
    const int64_t now = m->now();
    m->Update(now);
    return m->PositionAt(now);
}

int64_t VtrDeck::HeadFrame() {
    std::lock_guard<SimMutex> lock(m->mutex);
    const int64_t now = m->now();
    m->Update(now);
    return m->HeadAt(now);
}

int64_t VtrDeck::HeadFrameAt(int64_t time) {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->Update(time);
    // The deck may already have been moved beyond the time asked for. Such a time is raised to the
    // last update, so the answer is then the head's frame at that update.
    return m->HeadAt(std::max(time, m->updated));
}

int64_t VtrDeck::EdgeTime(int64_t k) {
    std::lock_guard<SimMutex> lock(m->mutex);
    return m->edges.EdgeTime(k);
}

uint32_t VtrDeck::TapeFrames() const {
    std::lock_guard<SimMutex> lock(m->mutex);
    return uint32_t(m->tape.size());
}

VtrFormat VtrDeck::Format() const {
    std::lock_guard<SimMutex> lock(m->mutex);
    return m->format;
}

VtrLabel VtrDeck::LabelOf(uint64_t index) const {
    std::lock_guard<SimMutex> lock(m->mutex);
    if (index >= m->tape.size()) return VtrLabel();
    return VtrLabelOfCount(m->tape[index].label, m->format);
}

// Asks for the exact label and takes the first frame that carries it. A label not on the tape
// fails here, where a cue from the line would settle for the nearer end.
bool VtrDeck::IndexOf(const VtrLabel& label, uint64_t* index) const {
    std::lock_guard<SimMutex> lock(m->mutex);
    uint32_t count = 0;
    if (!VtrCountOfLabel(label, m->format, &count)) return false;
    for (size_t i = 0; i < m->tape.size(); ++i) {
        if (m->tape[i].label == count) {
            *index = i;
            return true;
        }
    }
    return false;
}

VtrTapeFrame VtrDeck::Frame(uint64_t index) const {
    std::lock_guard<SimMutex> lock(m->mutex);
    return index < m->tape.size() ? m->tape[index] : VtrTapeFrame();
}

std::vector<VtrRecordEntry> VtrDeck::RecordLog() {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->Update(m->now());
    return m->recordLog;
}

std::vector<VtrLogEntry> VtrDeck::CommandLog() const {
    std::lock_guard<SimMutex> lock(m->mutex);
    return m->commandLog;
}

// An index kept into an earlier CommandLog copy, as vtrsim keeps one, no longer fits after this.
void VtrDeck::ClearLogs() {
    std::lock_guard<SimMutex> lock(m->mutex);
    m->commandLog.clear();
    m->recordLog.clear();
}

std::vector<uint8_t> VtrDeck::StatusBytes() {
    std::lock_guard<SimMutex> lock(m->mutex);
    return m->Status(m->now());
}

// ---- Speed codes ----

namespace {

// Thirty-two codes make a factor of ten: code 64 is 65520 units, or play speed, and code 96 is
// 655200, ten times that. Rounding down to whole units is part of the table, so both conversions
// below must go through it.
double SpeedTable(int n) { return std::floor(65520.0 * std::pow(10.0, n / 32.0 - 2.0)); }

}  // namespace

// The second byte moves in 256ths from one table entry towards the next: code 64 with fraction 128
// lies halfway between 1.0 and about 1.075, near 1.037. Code 0 is a standstill whatever the
// fraction says.
double VtrDeck::SpeedOf(uint8_t n, uint8_t f) {
    if (n == 0) return 0.0;
    const double t = SpeedTable(n), next = SpeedTable(n + 1);
    return (t + f * (next - t) / 256.0) / 65520.0;
}

// The inverse of SpeedOf, to the nearest fraction. Zero and negative speeds both give code 0, so a
// caller with a reverse speed passes its size and keeps the direction elsewhere.
void VtrDeck::CodeOf(double speed, uint8_t* n, uint8_t* f) {
    *n = 0;
    *f = 0;
    if (speed <= 0) return;
    const double units = speed * 65520.0;
    // Starts at 1 because code 0 means standing still: a very slow speed becomes code 1 with
    // fraction 0 and does not stop the tape.
    int code = 1;
    while (code < 254 && SpeedTable(code + 1) <= units) ++code;
    // A speed just below the next entry could round to fraction 256, which does not fit a byte;
    // the clamp holds it at 255. Speeds beyond the table end at code 254 with the same fraction.
    const double t = SpeedTable(code), next = SpeedTable(code + 1);
    *n = uint8_t(code);
    *f = uint8_t(std::clamp(std::lround((units - t) * 256.0 / (next - t)), 0L, 255L));
}
