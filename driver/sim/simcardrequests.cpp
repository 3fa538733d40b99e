// The control requests a simulated card answers, and what its register
// writes set in motion.
#include "driver/sim/simcard.h"

#include "driver/sim/simevents.h"
#include "driver/sim/simregisters.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Codes step by 4, so request 9 is 0x221800 + 36 = 0x221824, and the highest one accepted, request
// 18, is 0x221848.
constexpr uint32_t kDirectBase = 0x221800;  // board type 256: base + 4 x request Id
constexpr uint32_t kKsProperty = 0x2F0003;  // the other board types
constexpr uint32_t kHighestRequest = 18;
// The GUID comes first, then the request Id at byte 16 and the flags at byte 20. What belongs to
// the single request starts at byte 24.
constexpr uint32_t kHeaderBytes = 24;
// Get and set are meant literally for registers. For interrupts get enables and set disables, and
// for events get subscribes and set unsubscribes.
constexpr uint32_t kFlagGet = 1;
constexpr uint32_t kFlagSet = 2;
// Shares its field with the interrupt types, so an event request naming 12 is taken as a count
// query and cannot subscribe to type 12.
constexpr uint32_t kCountQuery = 12;
constexpr uint32_t kNewEventForm = 0x2000;

enum RequestId : uint32_t {
    kRegister = 0,
    kMap = 2,
    kInterrupt = 3,
    kEventOld = 4,
    kDma = 5,
    kRingControl = 6,
    kRingStatus = 7,
    kRingStamp = 8,
    kRingTransfer = 9,
    kEvent = 11,
    kBitfileInfo = 17,
};

constexpr uint32_t kRegisterBlock = 40;
constexpr uint32_t kInterruptBlock = 32;
constexpr uint32_t kEventBlock = 40;
constexpr uint32_t kBitfileBlock = 1056;
constexpr uint32_t kBitfileRecord = 1028;

std::string Text(const char* what, uint32_t n) { return what + std::to_string(n); }

}  // namespace

uint32_t SimCard::Request(uint64_t handle, uint64_t generation, uint32_t controlCode,
                          std::vector<uint8_t>* block, uint32_t outLen, std::vector<uint8_t>* status) {
    uint32_t result = kDriverSuccess;
    {
        // A unique_lock, not a plain guard, because it is handed down to the DMA and ring
        // requests, which may release it while they copy. Its scope ends before the serial pump
        // below, which runs without m_mutex.
        std::unique_lock<SimMutex> lock(m_mutex);
        result = Answer(handle, generation, controlCode, block, outLen, status, lock);
    }
    // On the manual clock the serial line takes no time: what the request
    // put on it reaches the far end before the request returns.
    if (m_clock.Mode() == SimClockMode::kManual && m_serial.ManualWork()) m_serial.PumpManual(m_clock.Now());
    return result;
}

// Checks from the outside in: plugging, control code, block size, Id, GUID. A request that fails
// one of these neither uses up an injected fault nor appears in the trace.
uint32_t SimCard::Answer(uint64_t handle, uint64_t generation, uint32_t controlCode, std::vector<uint8_t>* block,
                         uint32_t outLen, std::vector<uint8_t>* status, std::unique_lock<SimMutex>& lock) {
    // Compares the generation too, so a handle from before an unplug stays dead even when the card
    // is present again.
    if (!m_present || generation != m_generation) return kDriverDeviceRemoved;

    // A driver of board type 256 takes the direct codes, the others only the
    // kernel-streaming property request.
    if (m_config.boardType == 256) {
        // The lower bound is tested first because the subtraction is unsigned and would wrap. Code
        // 0x221826 gives offset 38, which is no multiple of 4, and is refused.
        if (controlCode < kDirectBase || (controlCode - kDirectBase) % 4 != 0 ||
            (controlCode - kDirectBase) / 4 > kHighestRequest) {
            return kDriverNotSupported;
        }
    } else if (controlCode != kKsProperty) {
        return kDriverNotSupported;
    }
    if (block->size() < kHeaderBytes) return kDriverBufferTooSmall;
    const uint32_t requestId = LoadNative32(block->data() + 16);
    const uint32_t flags = LoadNative32(block->data() + 20);
    // With direct codes the Id arrives twice, in the code and in the block, and both must agree.
    // The property request carries it in the block alone.
    if (m_config.boardType == 256 && (controlCode - kDirectBase) / 4 != requestId) {
        return kDriverInvalidParameter;
    }
    if (std::memcmp(block->data(), &m_guid, sizeof(m_guid)) != 0) return kDriverInvalidParameter;

    // What the caller sent, before the answer overwrites it.
    const std::vector<uint8_t> sent = m_tracing ? *block : std::vector<uint8_t>();
    uint32_t result = kDriverSuccess;
    const auto fault = m_requestFaults.find(requestId);
    // With skip 2 and count 1, two requests pass and bring skip to 0, the third gets the error
    // without reaching Dispatch, and the entry is erased, so the fourth passes again. The count
    // must start at 1 or more, as it is lowered before it is tested.
    if (fault != m_requestFaults.end() && fault->second.skip == 0) {
        result = fault->second.error;
        if (--fault->second.count == 0) m_requestFaults.erase(fault);
    } else {
        // Lowered before Dispatch, which may release the lock: the map can change meanwhile, so
        // the iterator is not used afterwards.
        if (fault != m_requestFaults.end()) --fault->second.skip;
        result = Dispatch(handle, requestId, flags, block, outLen, status, lock);
    }
    // A successful register request is recorded as answered, so a read shows the value it
    // returned. The others are recorded as sent.
    if (m_tracing) Record(handle, requestId, flags, requestId == kRegister && result == kDriverSuccess ? *block : sent, result);
    return result;
}

// The requests that get the lock may release it and wait or copy. The others run under it from
// start to end, so their changes appear to other threads as one step.
uint32_t SimCard::Dispatch(uint64_t handle, uint32_t requestId, uint32_t flags, std::vector<uint8_t>* block,
                           uint32_t outLen, std::vector<uint8_t>* status, std::unique_lock<SimMutex>& lock) {
    switch (requestId) {
    case kRegister:
        return RegisterRequest(flags, block, outLen);
    case kMap:
        return MapRequest(handle, flags, block, outLen);
    case kInterrupt:
        return InterruptRequest(flags, block);
    case kEventOld:
    case kEvent:
        return EventRequest(handle, requestId, flags, block, outLen);
    case kDma:
        return DmaRequest(handle, flags, block, lock);
    case kRingControl:
        return RingControl(flags, block, lock);
    case kRingStatus:
        return RingStatus(flags, block, outLen);
    case kRingStamp:
        return RingStamp(flags, block, outLen);
    case kRingTransfer:
        return RingTransfer(flags, block, status, lock);
    case kBitfileInfo:
        return BitfileRequest(flags, block, outLen);
    default:
        // 1, 10 and 13 name no request; 12, 14, 15, 16 and 18 are never sent.
        return kDriverNotSupported;
    }
}

void SimCard::Record(uint64_t handle, uint32_t requestId, uint32_t flags, const std::vector<uint8_t>& b,
                     uint32_t result) {
    constexpr size_t kMaxTrace = 1 << 20;
    // A full trace keeps its oldest 1,048,576 entries and drops new ones.
    if (m_trace.size() >= kMaxTrace) return;
    SimTraceEntry e;
    e.handle = handle;
    e.requestId = requestId;
    e.flags = flags;
    e.result = result;
    // Refused requests are recorded as well, and their block may be short; it is even empty when
    // tracing was switched on while Dispatch had released the lock. Words that are not there read
    // as 0.
    auto word = [&b](size_t at) { return b.size() >= at + 4 ? LoadNative32(b.data() + at) : 0u; };
    switch (requestId) {
    case kRegister:
        e.reg = word(24);
        e.value = word(28);
        e.mask = word(32);
        e.shift = word(36);
        break;
    case kMap:
        e.command = b.size() > 32 ? b[32] : 0;
        break;
    case kInterrupt:
    case kEventOld:
    case kEvent:
        e.command = word(28);
        // For a count query this is the interrupt type asked about, not a channel.
        if (e.command == kCountQuery) e.channel = word(32);
        break;
    case kDma:
        e.command = word(24);
        break;
    case kRingTransfer:
        e.command = word(24);
        e.channel = word(28);  // the transfer record's channel
        break;
    default:
        e.command = word(24);
        e.channel = word(28);
        break;
    }
    m_trace.push_back(e);
}

uint32_t SimCard::RegisterRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kRegisterBlock) return kDriverBufferTooSmall;
    const uint32_t reg = LoadNative32(block->data() + 24);
    const uint32_t value = LoadNative32(block->data() + 28);
    const uint32_t mask = LoadNative32(block->data() + 32);
    const uint32_t shift = LoadNative32(block->data() + 36);
    // Shifting a 32-bit value by 32 or more is undefined in C++, and WriteRegister relies on this
    // check.
    if (shift > 31) return kDriverInvalidParameter;
    if (flags == kFlagGet) {
        if (outLen < kRegisterBlock) return kDriverBufferTooSmall;
        uint32_t current = 0;
        const uint32_t error = ReadRegister(reg, &current);
        if (error != kDriverSuccess) return error;
        // The field is returned moved down to bit 0: 0x1234 with mask 0x0F00 and shift 8 answers
        // 2. The rest of the block stays as sent.
        StoreNative32(block->data() + 28, (current & mask) >> shift);
        return kDriverSuccess;
    }
    if (flags == kFlagSet) return WriteRegister(reg, value, mask, shift);
    return kDriverInvalidParameter;
}

uint32_t SimCard::ReadRegister(uint32_t reg, uint32_t* value) {
    using namespace SimReg;
    if (reg < kCount) {
        // Lets a flash read that has come due show its result before the register is looked at.
        if (reg == kFlashCommand || reg == kFlashData) UpdateFlash();
        switch (reg) {
        case kSerialTransmit:
            *value = 0;  // holds nothing to read back
            break;
        case kSerialReceive: {
            // An empty receiver reads as 0, just like a received zero byte, so the value alone
            // does not tell them apart.
            uint8_t byte = 0;
            *value = m_serial.Receive(&byte) ? byte : 0;
            break;
        }
        case kSerialControl:
            *value = SerialControl();
            break;
        default:
            *value = m_regs[reg];
            break;
        }
        return kDriverSuccess;
    }
    if (SimVirtualRegisterKind(reg) == SimVirtualKind::kNone) return kDriverInvalidParameter;
    // Answered from the live mask, which interrupt requests and a bitfile switch change, not from
    // m_vregs.
    if (reg == kEnabledInterrupts) {
        *value = m_enabledInterrupts;
        return kDriverSuccess;
    }
    // Uses find so that reading a register never written gives 0 without adding an entry.
    const auto it = m_vregs.find(reg);
    *value = it == m_vregs.end() ? 0 : it->second;
    return kDriverSuccess;
}

// Replaces the masked field and keeps the other bits. Value 5 with shift 4 and mask 0x70 writes
// 0x50.
uint32_t SimCard::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) {
    const uint32_t written = (value << shift) & mask;
    // The first test finds bits pushed off the top: 0x1F shifted by 28 comes back as 0xF. The
    // second finds bits outside the mask: 9 with shift 4 and mask 0x70 leaves 0x80 over. Either is
    // noted, and the part that fits is still written.
    if ((value << shift) >> shift != value || ((value << shift) & ~mask) != 0) {
        Note(Text("value beyond its field written to register ", reg));
    }
    if (reg < SimReg::kCount) return WritePhysical(reg, (m_regs[reg] & ~mask) | written);
    if (SimVirtualRegisterKind(reg) == SimVirtualKind::kNone) return kDriverInvalidParameter;
    // Passes the field alone as well as the merged word, because command registers act on what was
    // just written and not on older bits.
    return WriteVirtual(reg, written, (m_vregs[reg] & ~mask) | written);
}

uint32_t SimCard::WritePhysical(uint32_t reg, uint32_t merged) {
    using namespace SimReg;
    const uint32_t old = m_regs[reg];
    const uint32_t readOnly = SimReadOnlyMask(reg);
    // Writing read-only bits back unchanged is not noted, so a plain read-modify-write of the
    // whole register stays quiet.
    if ((merged ^ old) & readOnly) Note(Text("write to read-only bits of register ", reg));
    // With old 0xA5, read-only mask 0xF0 and merged 0x3C the register becomes 0xAC.
    const uint32_t value = (old & readOnly) | (merged & ~readOnly);
    if (reg == kSerialTransmit) {
        // One byte a write; lost while the port is off, as on the line.
        if (!m_serial.Enabled()) Note("serial byte written while the port is disabled");
        m_serial.Transmit(uint8_t(value));
        return kDriverSuccess;
    }
    // Stored before the effects below, since Retime and StartFlashRead are not passed the new
    // value.
    m_regs[reg] = value;
    switch (reg) {
    case kSerialControl:
        // The link is up while bit 0 is set; turning it off flushes both
        // FIFOs.
        m_serial.SetEnabled((value & kSerialEnableBit) != 0);
        break;
    case kFormat:
    case kQuadControl:
        Retime();
        break;
    case kFlashCommand:
        if ((merged & 0xFF) == kFlashReadCommand) {
            StartFlashRead();
        } else if ((merged & 0xFF) != 0) {
            Note(Text("flash command ignored: ", merged & 0xFF));
        }
        break;
    default:
        break;
    }
    return kDriverSuccess;
}

uint32_t SimCard::WriteVirtual(uint32_t reg, uint32_t written, uint32_t merged) {
    using namespace SimReg;
    switch (SimVirtualRegisterKind(reg)) {
    case SimVirtualKind::kStorage:
        m_vregs[reg] = merged;
        return kDriverSuccess;
    case SimVirtualKind::kConfigured:
        // Ignored writes still answer success; the note is the trace they leave.
        if (merged != m_vregs[reg]) Note(Text("write to configured driver register ignored: ", reg));
        return kDriverSuccess;
    case SimVirtualKind::kState:
        Note(Text("write to read-only driver register ignored: ", reg));
        return kDriverSuccess;
    case SimVirtualKind::kCommand:
        break;
    case SimVirtualKind::kNone:
        return kDriverInvalidParameter;
    }
    // The reference stays valid while the cases below add entries, because inserting into a
    // std::map does not move the others.
    uint32_t& takes = m_vregs[kTakeCount];
    switch (reg) {
    case kBitfileSwitch:
        return SwitchBitfile(written);
    case kTakeCount:
        if (written == 0) {
            takes = 0;
        } else if (written == 1) {
            ++takes;
        } else {
            Note(Text("take count written with ", written));
        }
        return kDriverSuccess;
    case kGiveBack:
        if (written == 1) {
            // Giving back stops at 1: a count of 3 goes to 2, then 1, and stays there. Reaching 0
            // takes a write of 0 to the take count or a matching owner clear.
            if (takes > 1) --takes;
        } else {
            Note(Text("give-back register written with ", written));
        }
        return kDriverSuccess;
    case kClearOwner:
        // Clears the owner just when the caller names the one on record. Any other value changes
        // nothing and still answers success.
        if (written == m_vregs[kOwnerProcess]) {
            m_vregs[kOwnerProcess] = 0;
            m_vregs[kOwnerKey] = 0;
            takes = 0;
        }
        return kDriverSuccess;
    default:
        return kDriverInvalidParameter;
    }
}

uint32_t SimCard::SwitchBitfile(uint32_t bitfile) {
    // Refused before anything is touched, so a locked card keeps its design, rings and registers.
    if (m_vregs[SimReg::kBitfileLock] & SimReg::kBitfileLockBit) return kDriverNotSupported;
    // A new design comes up from reset: whatever the caller does not
    // restore is lost, and no interrupt stays enabled.
    m_designNumber = bitfile;
    m_vregs[SimReg::kBitfileSwitch] = bitfile;
    for (SimRing& ring : m_rings) ring.PowerOn();
    // Wakes requests waiting for a ring, so that they look at its reset state instead of sleeping
    // on.
    m_ringCv.NotifyAll();
    ResetPhysicalRegisters();
    m_enabledInterrupts = 0;
    // Comes after the register reset, so that the timing follows the new register values.
    Retime();
    return kDriverSuccess;
}

uint32_t SimCard::InterruptRequest(uint32_t flags, std::vector<uint8_t>* block) {
    if (block->size() < kInterruptBlock) return kDriverBufferTooSmall;
    const uint32_t type = LoadNative32(block->data() + 28);
    // Keeps the shift below within 32 bits. Type 3 stands for bit value 8.
    if (type >= kInterruptTypes) return kDriverInvalidParameter;
    if (flags == kFlagGet) {
        m_enabledInterrupts |= 1u << type;
    } else if (flags == kFlagSet) {
        // The mask belongs to the card, not to a handle: disabling a type silences it for the
        // subscribers of every handle.
        m_enabledInterrupts &= ~(1u << type);
    } else {
        return kDriverInvalidParameter;
    }
    return kDriverSuccess;
}

uint32_t SimCard::EventRequest(uint64_t handle, uint32_t requestId, uint32_t flags,
                               std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kEventBlock) return kDriverBufferTooSmall;
    if (requestId == kEventOld && m_config.strict &&
        (m_vregs[SimReg::kCapabilities] & kNewEventForm) != 0) {
        // This driver told the card SDK to use the newer form.
        Note("old-form event request while the new form is offered");
        return kDriverNotSupported;
    }
    const uint32_t selector = LoadNative32(block->data() + 28);
    if (selector == kCountQuery) {
        if (flags != kFlagGet) return kDriverInvalidParameter;
        if (outLen < kEventBlock) return kDriverBufferTooSmall;
        const uint32_t type = LoadNative32(block->data() + 32);
        if (type >= kInterruptTypes) return kDriverInvalidParameter;
        // The count replaces the type in the same field. It is cut to 32 bits, so it wraps to 0
        // after 4,294,967,295.
        StoreNative32(block->data() + 32, uint32_t(m_interruptCounts[type]));
        return kDriverSuccess;
    }
    const uint32_t type = selector;
    if (type >= kInterruptTypes) return kDriverInvalidParameter;
    uint32_t eventId = 0;
    if (requestId == kEvent) {
        eventId = LoadNative32(block->data() + 24);
    } else {
        // The old form points at the caller's variable that holds the handle.
        const uint64_t address = LoadNative64(block->data() + 32);
        if (address == 0) return kDriverInvalidParameter;
        // Read directly through the pointer, so the variable must be in this process and readable
        // during the call. The copy needs no alignment.
        std::memcpy(&eventId, reinterpret_cast<const void*>(uintptr_t(address)), sizeof(eventId));
    }
    if (flags == kFlagGet) return Subscribe(handle, type, eventId);
    if (flags == kFlagSet) return Unsubscribe(handle, type, eventId);
    return kDriverInvalidParameter;
}

uint32_t SimCard::Subscribe(uint64_t handle, uint32_t type, uint32_t eventId) {
    const auto fault = m_subscriptionFaults.find(type);
    // An injected refusal comes before the event lookup, so it is used up even by a request that
    // would have failed anyway.
    if (fault != m_subscriptionFaults.end()) {
        const uint32_t error = fault->second.error;
        if (--fault->second.count == 0) m_subscriptionFaults.erase(fault);
        return error;
    }
    std::shared_ptr<SimEventObject> event = SimEventTable::Get().Find(eventId);
    if (!event) return kDriverInvalidParameter;
    for (const Subscription& s : m_subscriptions) {
        // The handle is left out of the comparison: an event can stand once per type on the whole
        // card, though it may serve several types.
        if (s.type == type && s.eventId == eventId) return kDriverInvalidParameter;
    }
    // Holding the shared pointer keeps the event object alive as long as the subscription.
    m_subscriptions.push_back(Subscription{handle, type, eventId, std::move(event)});
    return kDriverSuccess;
}

uint32_t SimCard::Unsubscribe(uint64_t handle, uint32_t type, uint32_t eventId) {
    const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) {
        // The handle must match here, so one handle cannot end the subscription of another.
        return s.handle == handle && s.type == type && s.eventId == eventId;
    });
    if (it == m_subscriptions.end()) return kDriverInvalidParameter;
    m_subscriptions.erase(it);
    return kDriverSuccess;
}

uint32_t SimCard::BitfileRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kBitfileBlock) return kDriverBufferTooSmall;
    if (flags != kFlagGet) return kDriverInvalidParameter;
    // The answer is 24 + 1028 = 1052 bytes, four fewer than the request block has to have.
    if (outLen < kHeaderBytes + kBitfileRecord) return kDriverBufferTooSmall;
    // Built afresh for each request from the current design number, so a bitfile switch shows in
    // the next answer.
    const std::vector<uint8_t> record = SimMakeBitfileRecord(m_config.bitfile, m_designNumber);
    std::copy(record.begin(), record.end(), block->begin() + kHeaderBytes);
    return kDriverSuccess;
}
