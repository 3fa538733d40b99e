// The control requests a simulated card answers, and what its register
// writes set in motion.
#include "driver/sim/simcard.h"

#include "driver/sim/simevents.h"
#include "driver/sim/simregisters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kDirectBase = 0x221800;  // board type 256: base + 4 x request Id
constexpr uint32_t kKsProperty = 0x2F0003;  // the other board types
constexpr uint32_t kHighestRequest = 18;
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kFlagGet = 1;
constexpr uint32_t kFlagSet = 2;
constexpr uint32_t kCountQuery = 12;
constexpr uint32_t kNewEventForm = 0x2000;

enum RequestId : uint32_t {
    kRegister = 0,
    kInterrupt = 3,
    kEventOld = 4,
    kEvent = 11,
    kBitfileInfo = 17,
};

constexpr uint32_t kRegisterBlock = 40;
constexpr uint32_t kInterruptBlock = 32;
constexpr uint32_t kEventBlock = 40;
constexpr uint32_t kBitfileBlock = 1056;
constexpr uint32_t kBitfileRecord = 1028;

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint64_t Get64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }

std::string Text(const char* what, uint32_t n) { return what + std::to_string(n); }

}  // namespace

uint32_t SimCard::Request(uint64_t handle, uint64_t generation, uint32_t controlCode,
                          std::vector<uint8_t>* block, uint32_t outLen, std::vector<uint8_t>* status) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (!m_present || generation != m_generation) return kDriverDeviceRemoved;

    // A driver of board type 256 takes the direct codes, the others only the
    // kernel-streaming property request.
    if (m_config.boardType == 256) {
        if (controlCode < kDirectBase || (controlCode - kDirectBase) % 4 != 0 ||
            (controlCode - kDirectBase) / 4 > kHighestRequest) {
            return kDriverNotSupported;
        }
    } else if (controlCode != kKsProperty) {
        return kDriverNotSupported;
    }
    if (block->size() < kHeaderBytes) return kDriverBufferTooSmall;
    const uint32_t requestId = Get32(*block, 16);
    const uint32_t flags = Get32(*block, 20);
    if (m_config.boardType == 256 && (controlCode - kDirectBase) / 4 != requestId) {
        return kDriverInvalidParameter;
    }
    if (std::memcmp(block->data(), &m_guid, sizeof(m_guid)) != 0) return kDriverInvalidParameter;

    const auto fault = m_requestFaults.find(requestId);
    if (fault != m_requestFaults.end()) {
        if (fault->second.skip > 0) {
            --fault->second.skip;
        } else {
            const uint32_t error = fault->second.error;
            if (--fault->second.count == 0) m_requestFaults.erase(fault);
            return error;
        }
    }
    return Dispatch(handle, requestId, flags, block, outLen, status);
}

uint32_t SimCard::Dispatch(uint64_t handle, uint32_t requestId, uint32_t flags,
                           std::vector<uint8_t>* block, uint32_t outLen, std::vector<uint8_t>*) {
    switch (requestId) {
    case kRegister:
        return RegisterRequest(flags, block, outLen);
    case kInterrupt:
        return InterruptRequest(flags, block);
    case kEventOld:
    case kEvent:
        return EventRequest(handle, requestId, flags, block, outLen);
    case kBitfileInfo:
        return BitfileRequest(flags, block, outLen);
    default:
        // Frame memory, DMA and the Ringfeed requests are not simulated yet;
        // 12, 14, 15, 16 and 18 are never sent.
        return kDriverNotSupported;
    }
}

uint32_t SimCard::RegisterRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kRegisterBlock) return kDriverBufferTooSmall;
    const uint32_t reg = Get32(*block, 24);
    const uint32_t value = Get32(*block, 28);
    const uint32_t mask = Get32(*block, 32);
    const uint32_t shift = Get32(*block, 36);
    if (shift > 31) return kDriverInvalidParameter;
    if (flags == kFlagGet) {
        if (outLen < kRegisterBlock) return kDriverBufferTooSmall;
        uint32_t current = 0;
        const uint32_t error = ReadRegister(reg, &current);
        if (error != kDriverSuccess) return error;
        Put32(block, 28, (current & mask) >> shift);
        return kDriverSuccess;
    }
    if (flags == kFlagSet) return WriteRegister(reg, value, mask, shift);
    return kDriverInvalidParameter;
}

uint32_t SimCard::ReadRegister(uint32_t reg, uint32_t* value) {
    using namespace SimReg;
    if (reg < kCount) {
        if (reg == kFlashCommand || reg == kFlashData) UpdateFlash();
        // The transmit register holds nothing to read back.
        *value = reg == kSerialTransmit ? 0 : m_regs[reg];
        return kDriverSuccess;
    }
    if (SimVirtualRegisterKind(reg) == SimVirtualKind::kNone) return kDriverInvalidParameter;
    const auto it = m_vregs.find(reg);
    *value = it == m_vregs.end() ? 0 : it->second;
    return kDriverSuccess;
}

uint32_t SimCard::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) {
    const uint32_t written = (value << shift) & mask;
    if ((value << shift) >> shift != value || ((value << shift) & ~mask) != 0) {
        Note(Text("value beyond its field written to register ", reg));
    }
    if (reg < SimReg::kCount) return WritePhysical(reg, (m_regs[reg] & ~mask) | written);
    if (SimVirtualRegisterKind(reg) == SimVirtualKind::kNone) return kDriverInvalidParameter;
    return WriteVirtual(reg, written, (m_vregs[reg] & ~mask) | written);
}

uint32_t SimCard::WritePhysical(uint32_t reg, uint32_t merged) {
    using namespace SimReg;
    const uint32_t old = m_regs[reg];
    const uint32_t readOnly = SimReadOnlyMask(reg);
    if ((merged ^ old) & readOnly) Note(Text("write to read-only bits of register ", reg));
    const uint32_t value = (old & readOnly) | (merged & ~readOnly);
    if (reg == kSerialTransmit) return kDriverSuccess;  // no serial line attached
    m_regs[reg] = value;
    switch (reg) {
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
        if (merged != m_vregs[reg]) Note(Text("write to configured driver register ignored: ", reg));
        return kDriverSuccess;
    case SimVirtualKind::kCommand:
        break;
    case SimVirtualKind::kNone:
        return kDriverInvalidParameter;
    }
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
            if (takes > 1) --takes;
        } else {
            Note(Text("give-back register written with ", written));
        }
        return kDriverSuccess;
    case kClearOwner:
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
    if (m_vregs[SimReg::kBitfileLock] & SimReg::kBitfileLockBit) return kDriverNotSupported;
    // A new design comes up from reset: whatever the caller does not
    // restore is lost, and no interrupt stays enabled.
    m_designNumber = bitfile;
    m_vregs[SimReg::kBitfileSwitch] = bitfile;
    ResetPhysicalRegisters();
    m_enabledInterrupts = 0;
    Retime();
    return kDriverSuccess;
}

uint32_t SimCard::InterruptRequest(uint32_t flags, std::vector<uint8_t>* block) {
    if (block->size() < kInterruptBlock) return kDriverBufferTooSmall;
    const uint32_t type = Get32(*block, 28);
    if (type >= kInterruptTypes) return kDriverInvalidParameter;
    if (flags == kFlagGet) {
        m_enabledInterrupts |= 1u << type;
    } else if (flags == kFlagSet) {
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
    const uint32_t selector = Get32(*block, 28);
    if (selector == kCountQuery) {
        if (flags != kFlagGet) return kDriverInvalidParameter;
        if (outLen < kEventBlock) return kDriverBufferTooSmall;
        const uint32_t type = Get32(*block, 32);
        if (type >= kInterruptTypes) return kDriverInvalidParameter;
        Put32(block, 32, uint32_t(m_interruptCounts[type]));
        return kDriverSuccess;
    }
    const uint32_t type = selector;
    if (type >= kInterruptTypes) return kDriverInvalidParameter;
    uint32_t eventId = 0;
    if (requestId == kEvent) {
        eventId = Get32(*block, 24);
    } else {
        // The old form points at the caller's variable that holds the handle.
        const uint64_t address = Get64(*block, 32);
        if (address == 0) return kDriverInvalidParameter;
        std::memcpy(&eventId, reinterpret_cast<const void*>(uintptr_t(address)), sizeof(eventId));
    }
    if (flags == kFlagGet) return Subscribe(handle, type, eventId);
    if (flags == kFlagSet) return Unsubscribe(handle, type, eventId);
    return kDriverInvalidParameter;
}

uint32_t SimCard::Subscribe(uint64_t handle, uint32_t type, uint32_t eventId) {
    const auto fault = m_subscriptionFaults.find(type);
    if (fault != m_subscriptionFaults.end()) {
        const uint32_t error = fault->second.error;
        if (--fault->second.count == 0) m_subscriptionFaults.erase(fault);
        return error;
    }
    std::shared_ptr<SimEventObject> event = SimEventTable::Get().Find(eventId);
    if (!event) return kDriverInvalidParameter;
    for (const Subscription& s : m_subscriptions) {
        if (s.type == type && s.eventId == eventId) return kDriverInvalidParameter;
    }
    m_subscriptions.push_back(Subscription{handle, type, eventId, std::move(event)});
    return kDriverSuccess;
}

uint32_t SimCard::Unsubscribe(uint64_t handle, uint32_t type, uint32_t eventId) {
    const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [&](const Subscription& s) {
        return s.handle == handle && s.type == type && s.eventId == eventId;
    });
    if (it == m_subscriptions.end()) return kDriverInvalidParameter;
    m_subscriptions.erase(it);
    return kDriverSuccess;
}

uint32_t SimCard::BitfileRequest(uint32_t flags, std::vector<uint8_t>* block, uint32_t outLen) {
    if (block->size() < kBitfileBlock) return kDriverBufferTooSmall;
    if (flags != kFlagGet) return kDriverInvalidParameter;
    if (outLen < kHeaderBytes + kBitfileRecord) return kDriverBufferTooSmall;
    const std::vector<uint8_t> record = SimMakeBitfileRecord(m_config.bitfile, m_designNumber);
    std::copy(record.begin(), record.end(), block->begin() + kHeaderBytes);
    return kDriverSuccess;
}
