/*
 * Drives a card through the platform driver port: register access, memory maps, DMA, interrupts
 * and event subscriptions each become a request block that Send passes on as one control request.
 * Open picks the board from the enumerated interfaces, or hands over to a remote host, then reads
 * the device id and format bits to work out frame count and frame size. The handle and GUID it
 * stores feed the later local requests, so Open must come first. In the paired requests the get
 * flag acquires (map, lock, subscribe, enable) and the set flag releases. Close sends its releases
 * before it closes the handle, because Send refuses without one.
 */
#include "card/windriverinterface.h"

#include "card/devicefeatures.h"
#include "card/driverblock.h"
#include "system/debugprint.h"
#include "system/qovtime.h"

#include <algorithm>
#include <cstring>

namespace {

// Request Ids.
constexpr uint32_t kRegisterRequest = 0;
constexpr uint32_t kMapRequest = 2;
constexpr uint32_t kInterruptRequest = 3;
constexpr uint32_t kEventRequestOld = 4;
constexpr uint32_t kDmaRequest = 5;
constexpr uint32_t kEventRequest = 11;

// The register fields fill the block to its end: number at 24, value at 28, mask at 32, shift at
// 36.
constexpr size_t kRegisterBlock = 40;
// The documented 40 bytes, grown to carry the 64-bit address at 40.
constexpr size_t kMapBlock = 48;
constexpr size_t kInterruptBlock = 32;
// Has room for the older event form, whose 64-bit pointer takes bytes 32 to 39.
constexpr size_t kEventBlock = 40;
constexpr size_t kDmaBlock = 64;

// Offset 28 of an event request that asks for a count instead of a
// subscription.
constexpr uint32_t kCountQuery = 12;
// Bit of the driver capability word (virtual register 10002) that offers the
// newer event request.
constexpr uint32_t kNewEventForm = 0x2000;

constexpr uint32_t kDeviceIdRegister = 50;
constexpr uint32_t kCapabilityRegister = 10002;
constexpr uint32_t kClearedRegister = 10054;
constexpr uint32_t kDaughterBoardRegister = 10371;

// 8 shifted left by 20 is 8,388,608 bytes, so 16 units make 128 MiB.
constexpr uint32_t kBytesPerMemoryUnit = 8u << 20;

// The order in which Close lets go of the subscribed interrupt types.
constexpr int kCloseOrder[16] = {0, 2, 3, 24, 25, 11, 4, 5, 6, 14, 15, 28, 7, 8, 9, 10};

// A type without an entry answers false and leaves the GUID untouched; Open then fails before it
// enumerates anything.
bool BoardTypeGuid(uint32_t boardType, DriverGuid* guid) {
    switch (boardType) {
    case BOARDTYPE_VLK:
        *guid = {0x3280A641, 0x5159, 0x4F43, {0xB5, 0x5D, 0xE0, 0x5A, 0xBB, 0x47, 0xC3, 0x50}};
        return true;
    case BOARDTYPE_VWN:
        *guid = {0x84963F56, 0x67FC, 0x461C, {0x80, 0x40, 0xCC, 0x89, 0x1B, 0x87, 0x19, 0x5B}};
        return true;
    case BOARDTYPE_OEM2K:
        *guid = {0x2BFA1669, 0x17F7, 0x4CF9, {0x8E, 0x05, 0x50, 0x0B, 0x8C, 0xB8, 0x14, 0x97}};
        return true;
    case BOARDTYPE_JUX2:
        *guid = {0x844B39E5, 0xC98E, 0x45A1, {0x84, 0xDE, 0x3B, 0xAF, 0x3F, 0x4F, 0x9F, 0x14}};
        return true;
    default:
        return false;
    }
}

// Null means the type is not refused by name. Any other unlisted type passes here and, for a local
// board, is stopped by BoardTypeGuid.
const char* RefusalText(uint32_t boardType) {
    switch (boardType) {
    case BOARDTYPE_UNKNOWN: return "Tried to call open with BOARDTYPE_UNKNOWN";
    case BOARDTYPE_MARL: return "Tried to call open with BOARDTYPE_MARL";
    case BOARDTYPE_VESKBRIO: return "Tried to call open with BOARDTYPE_VESKBRIO";
    case BOARDTYPE_VESKGANNET: return "Tried to call open with BOARDTYPE_VESKGANNET";
    default: return nullptr;
    }
}

// The daughter board named in a device-instance identifier: the first "DB"
// followed by "01" to "11" gives 0xDB01 to 0xDB11 (the decimal digits read as
// hexadecimal ones), anything else 0.
uint32_t DaughterBoardNumber(const std::string& instanceId) {
    const size_t at = instanceId.find("DB");
    // Only the first "DB" is tried, and two characters must follow it before they can be read.
    if (at == std::string::npos || at + 4 > instanceId.size()) return 0;
    const char tens = instanceId[at + 2];
    const char units = instanceId[at + 3];
    if (tens < '0' || tens > '9' || units < '0' || units > '9') return 0;
    const int number = (tens - '0') * 10 + (units - '0');
    if (number < 1 || number > 11) return 0;
    // The digits are placed as hexadecimal ones: "DB10" gives 0xDB00 | 0x10 | 0 = 0xDB10, where
    // adding the decimal value 10 would give 0xDB0A.
    return 0xDB00u | uint32_t(tens - '0') << 4 | uint32_t(units - '0');
}

}  // namespace

CJUX2WinDriverInterface::~CJUX2WinDriverInterface() {
    if (m_open) CJUX2WinDriverInterface::Close();
}

// A type's index in kEventSlotTypes is also its index in m_events, so the two arrays must keep the
// same length: type 14 stands at index 11 and uses m_events[11]. Type 1 is not listed and gives
// null.
DriverEvent* CJUX2WinDriverInterface::EventSlot(int type) {
    for (int i = 0; i < 16; ++i) {
        if (kEventSlotTypes[i] == type) return &m_events[i];
    }
    return nullptr;
}

const DriverEvent* CJUX2WinDriverInterface::EventSlot(int type) const {
    return const_cast<CJUX2WinDriverInterface*>(this)->EventSlot(type);
}

// The control code depends on the board type as well as the request id, so m_boardType must be set
// before the first request. After a remote open the handle stays unset, and methods without a
// remote form, such as DmaTransfer, fail here.
bool CJUX2WinDriverInterface::Send(JUX2RequestBlock* block, void* out, uint32_t outLen) {
    if (m_handle == kDriverNoHandle) return false;
    const uint32_t code = JUX2RequestBlock::ControlCode(m_boardType, block->RequestId());
    uint32_t returned = 0;
    if (out) return DriverPort::Ioctl(m_handle, code, block->Data(), block->Size(), out, outLen, &returned);
    // The block is input and output at once: the reply overwrites the request, and callers then
    // read their results from the block's offsets.
    return DriverPort::Ioctl(m_handle, code, block->Data(), block->Size(), block->Data(), block->Size(), &returned);
}

bool CJUX2WinDriverInterface::Open(uint32_t boardNumber, bool displayErrors, uint32_t boardType,
                                   const char* hostName) {
    // An open board with the same 16-bit number is kept as it stands, with the type and settings
    // of its first opening. Another number closes the old board first.
    if (m_open) {
        if (uint16_t(boardNumber) == m_boardNumber) return true;
        Close();
    }
    m_remoteHandle = -1;
    m_handle = kDriverNoHandle;
    m_boardType = boardType;
    m_displayErrors = displayErrors;

    if (const char* refusal = RefusalText(boardType)) {
        Report(refusal);
        return false;
    }

    m_boardNumber = uint16_t(boardNumber);
    uint32_t daughterBoard = 0;
    // A null or empty host name means a local board. A remote one leaves daughterBoard at 0.
    if (hostName && *hostName) {
        if (!OpenRemote(boardNumber, displayErrors, boardType, hostName)) {
            Report("Failed to open board on remote host.");
            return false;
        }
    } else {
        DriverGuid guid{};
        if (!BoardTypeGuid(boardType, &guid)) return false;
        std::vector<DriverInterface> interfaces;
        // The board number is an index into the interfaces of this board type: with two boards
        // found, 0 and 1 are valid and 2 fails.
        if (!DriverPort::EnumerateInterfaces(guid, &interfaces) || m_boardNumber >= interfaces.size()) return false;
        const DriverInterface& chosen = interfaces[m_boardNumber];
        daughterBoard = DaughterBoardNumber(chosen.instanceId);
        m_handle = DriverPort::Open(chosen.devicePath, m_shareMode, m_overlapped);
        if (m_handle == kDriverNoHandle) return false;
        m_devicePath = chosen.devicePath;
        m_interfaces = std::move(interfaces);
        // The GUID goes into each request block, so it has to be in place before the register
        // reads below.
        m_guid = guid;
    }

    m_open = true;
    uint32_t deviceId = 0;
    // A failed read does not fail the open: the id becomes all ones, and the format values below
    // keep their initial 0.
    m_deviceId = ReadRegister(kDeviceIdRegister, &deviceId) ? deviceId : 0xFFFFFFFFu;
    uint32_t geometry = 0, formatLow = 0, formatHigh = 0;
    ReadRegister(0, &geometry, 0x78, 3);
    // The format number is split in the register: mask 0x1E takes its low four bits from bits 1 to
    // 4, and mask 0x40 its fifth bit from bit 6. A high part of 1 and a low part of 2 make 1 * 16
    // + 2 = 18.
    ReadRegister(1, &formatLow, 0x1E, 1);
    ReadRegister(1, &formatHigh, 0x40, 6);
    WriteRegister(kDaughterBoardRegister, daughterBoard);

    m_frameCount = uint32_t(CJUX2GetFrameCount(m_deviceId, int(geometry), int(formatHigh * 16 + formatLow)));
    // Multiplied in 64 bits because 512 units would already be 4 GiB, one more than 32 bits can
    // hold. As an example, 16 units shared by 16 frames give 8 MiB a frame; a frame count of 0
    // gives size 0 instead of a division by zero.
    const uint64_t memory = uint64_t(CJUX2GetFrameBufferMemoryUnits(m_deviceId)) * kBytesPerMemoryUnit;
    m_frameSize = m_frameCount ? uint32_t(memory / m_frameCount) : 0;
    m_frameBuffer = m_frameBufferSecondView = nullptr;
    m_frameBufferSize = 0;
    m_memory1 = m_memory2 = nullptr;
    m_memory1Length = m_memory2Length = 0;
    return true;
}

// Like the overlapped mode below, this is only stored; it takes effect at the next local Open and
// does not change a handle already open.
bool CJUX2WinDriverInterface::SetShareMode(bool share) {
    m_shareMode = share;
    return true;
}

bool CJUX2WinDriverInterface::SetOverlappedMode(bool overlapped) {
    m_overlapped = overlapped;
    return true;
}

bool CJUX2WinDriverInterface::Close() {
    // A remote connection has its own teardown, and none of the local releases below apply to it.
    if (HasRemoteConnection()) return CloseRemote();
    if (!m_open) return true;
    m_devicePath.clear();
    m_interfaces.clear();
    UnmapFrameBuffers();
    // The slot is used without a null check, which holds because kCloseOrder lists the same 16
    // types as kEventSlotTypes. A type added to the order alone would dereference null.
    for (int type : kCloseOrder) {
        DriverEvent* slot = EventSlot(type);
        if (slot->IsValid()) ConfigureSubscription(false, type, slot);
    }
    DmaUnlockAll();
    UnmapMemoryType1();
    // Comes after the unmapping, unsubscribing and unlocking above, since each of them still sends
    // a request through this handle.
    DriverPort::Close(m_handle);
    m_handle = kDriverNoHandle;
    // The driver lets go of a closed handle's subscriptions; an event whose
    // unsubscription failed is closed here rather than outliving the board.
    for (DriverEvent& event : m_events) {
        if (event.IsValid()) event.Close();
    }
    m_remoteHandle = -1;
    m_open = false;
    return true;
}

// Mask and shift travel to the driver and the reply at offset 28 is returned as it comes; nothing
// is masked here. On failure the caller's value stays unchanged, which Open relies on for its
// defaults.
bool CJUX2WinDriverInterface::ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask, uint32_t shift) {
    if (HasRemoteConnection()) return CJUX2DriverInterface::ReadRegister(reg, value, mask, shift);
    if (!value) return false;
    JUX2RequestBlock block(m_guid, kRegisterRequest, JUX2RequestBlock::kFlagGet, kRegisterBlock);
    block.Put32(24, reg);
    block.Put32(32, mask);
    block.Put32(36, shift);
    if (!Send(&block)) {
        Report("ReadRegister failed");
        return false;
    }
    *value = block.Get32(28);
    return true;
}

// Same layout as a read, with the value going in at 28 where a read gets its answer. A failure is
// only returned, not reported.
bool CJUX2WinDriverInterface::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) {
    if (HasRemoteConnection()) return CJUX2DriverInterface::WriteRegister(reg, value, mask, shift);
    JUX2RequestBlock block(m_guid, kRegisterRequest, JUX2RequestBlock::kFlagSet, kRegisterBlock);
    block.Put32(24, reg);
    block.Put32(28, value);
    block.Put32(32, mask);
    block.Put32(36, shift);
    return Send(&block);
}

bool CJUX2WinDriverInterface::ClearVirtualRegister10054() { return WriteRegister(kClearedRegister, 0); }

bool CJUX2WinDriverInterface::ReadRegister10002(uint32_t* value) { return ReadRegister(kCapabilityRegister, value); }

bool CJUX2WinDriverInterface::DmaTransfer(uint32_t engine, bool cardToHost, uint32_t frame, void* hostAddress,
                                          uint32_t offset, uint32_t bytes, bool final) {
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(hostAddress));
    JUX2RequestBlock block(m_guid, kDmaRequest, cardToHost ? JUX2RequestBlock::kFlagGet : JUX2RequestBlock::kFlagSet,
                           kDmaBlock);
    block.Put32(24, engine);
    // The address goes in twice, its low 32 bits here and the whole at 48: 0x123456780 puts
    // 0x23456780 at 28.
    block.Put32(28, uint32_t(address));
    block.Put32(32, frame);
    block.Put32(36, bytes);
    block.Put32(40, offset);
    block.Put64(48, address);
    block.Put8(56, final ? 1 : 0);
    if (!Send(&block)) {
        Report("DmaTransfer failed");
        return false;
    }
    return true;
}

// A lock is a transfer request with engine, frame and offset 0, the get flag, the buffer's length
// and final off. The buffer is listed only once the driver has accepted it, so DmaUnlockAll
// releases just what was locked.
bool CJUX2WinDriverInterface::DmaLock(void* hostAddress, uint32_t length) {
    if (!DmaTransfer(0, true, 0, hostAddress, 0, length, false)) return false;
    m_lockedBuffers.push_back(hostAddress);
    return true;
}

// The counterpart of DmaLock: set flag, length 0 and final on. A refused unlock keeps its entry; a
// buffer locked twice loses one entry per call.
bool CJUX2WinDriverInterface::DmaUnlock(void* hostAddress) {
    if (!DmaTransfer(0, false, 0, hostAddress, 0, 0, true)) return false;
    const auto it = std::find(m_lockedBuffers.begin(), m_lockedBuffers.end(), hostAddress);
    if (it != m_lockedBuffers.end()) m_lockedBuffers.erase(it);
    return true;
}

bool CJUX2WinDriverInterface::DmaUnlockAll() {
    // Works on a copy because DmaUnlock erases from m_lockedBuffers, which would invalidate the
    // loop's iterators.
    const std::vector<void*> locked = m_lockedBuffers;
    for (void* address : locked) DmaUnlock(address);
    // Drops entries whose unlock failed as well, so the list is empty afterwards whatever the
    // driver answered.
    m_lockedBuffers.clear();
    return true;
}

bool CJUX2WinDriverInterface::ConfigureInterrupt(bool enable, int type) {
    JUX2RequestBlock block(m_guid, kInterruptRequest, enable ? JUX2RequestBlock::kFlagGet : JUX2RequestBlock::kFlagSet,
                           kInterruptBlock);
    block.Put32(28, uint32_t(type));
    if (!Send(&block)) {
        Report("ConfigureInterrupt failed");
        return false;
    }
    return true;
}

bool CJUX2WinDriverInterface::MapMemory(uint32_t kind, void** address, uint32_t* length) {
    JUX2RequestBlock block(m_guid, kMapRequest, JUX2RequestBlock::kFlagGet, kMapBlock);
    block.Put8(32, uint8_t(kind));
    if (!Send(&block)) return false;
    uint64_t mapped = block.Get64(40);
    // A 64-bit field of 0 means the address is taken from the 32-bit field at 24 instead.
    if (mapped == 0) mapped = block.Get32(24);
    *address = reinterpret_cast<void*>(uintptr_t(mapped));
    *length = block.Get32(28);
    return true;
}

bool CJUX2WinDriverInterface::UnmapMemory(void** address, uint32_t* length) {
    // Which map an address belongs to is the driver's to know; the kind
    // byte goes along for drivers that want it.
    const uint32_t kind = address == &m_memory1 ? 1 : address == &m_memory2 ? 2 : 0;
    const uint64_t mapped = uint64_t(reinterpret_cast<uintptr_t>(*address));
    JUX2RequestBlock block(m_guid, kMapRequest, JUX2RequestBlock::kFlagSet, kMapBlock);
    block.Put32(24, uint32_t(mapped));
    block.Put8(32, uint8_t(kind));
    block.Put64(40, mapped);
    // The result is kept so that pointer and length can be cleared whether or not the driver
    // agreed; a repeated unmap then finds null and sends nothing.
    const bool ok = Send(&block);
    *address = nullptr;
    *length = 0;
    return ok;
}

bool CJUX2WinDriverInterface::MapFrameBuffers() {
    if (!MapMemory(0, &m_frameBuffer, &m_frameBufferSize)) {
        Report("MapFrameBuffers failed");
        return false;
    }
    m_frameBufferSecondView = m_frameBuffer;
    return true;
}

bool CJUX2WinDriverInterface::UnmapFrameBuffers() {
    if (!m_frameBuffer) return true;
    // Both views are one mapping, so the second pointer is dropped with it and only one unmap
    // request is sent.
    m_frameBufferSecondView = nullptr;
    if (!UnmapMemory(&m_frameBuffer, &m_frameBufferSize)) {
        Report("UnmapFrameBuffers failed");
        return false;
    }
    return true;
}

bool CJUX2WinDriverInterface::MapMemoryType1() { return MapMemory(1, &m_memory1, &m_memory1Length); }

// Nothing mapped counts as success, so Close can call this without asking first.
bool CJUX2WinDriverInterface::UnmapMemoryType1() {
    return m_memory1 ? UnmapMemory(&m_memory1, &m_memory1Length) : true;
}

bool CJUX2WinDriverInterface::MapMemoryType2() { return MapMemory(2, &m_memory2, &m_memory2Length); }

bool CJUX2WinDriverInterface::UnmapMemoryType2() {
    return m_memory2 ? UnmapMemory(&m_memory2, &m_memory2Length) : true;
}

bool CJUX2WinDriverInterface::ConfigureSubscription(bool subscribe, int type, DriverEvent* slot) {
    if (!slot) return false;
    if (subscribe == slot->IsValid()) return true;  // already as asked

    uint32_t capabilities = 0;
    // An unreadable capability word counts as no capabilities, which selects the older request
    // except on BOARDTYPE_JUX2.
    if (!ReadRegister10002(&capabilities)) capabilities = 0;
    const bool newerForm = (capabilities & kNewEventForm) != 0 || m_boardType == BOARDTYPE_JUX2;

    // Subscribing works on a new event that reaches the slot only after the driver accepts it;
    // unsubscribing works on a copy of the slot's event.
    DriverEvent event = subscribe ? DriverEvent::Create(false) : *slot;
    if (!event.IsValid()) {
        Report("ConfigureSubscription failed");
        return false;
    }
    // The older request points at the variable that holds the handle; it
    // must live until the request returns.
    uint32_t handleVariable = event.Id();
    JUX2RequestBlock block(m_guid, newerForm ? kEventRequest : kEventRequestOld,
                           subscribe ? JUX2RequestBlock::kFlagGet : JUX2RequestBlock::kFlagSet, kEventBlock);
    if (newerForm) {
        block.Put32(24, event.Id());
    } else {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(&handleVariable));
        block.Put32(24, uint32_t(address));
        block.Put64(32, address);
    }
    block.Put32(28, uint32_t(type));
    if (!Send(&block)) {
        // Only the event created here is closed. A failed unsubscription leaves the slot valid,
        // and for the object's own slots Close then closes the event.
        if (subscribe) event.Close();
        Report("ConfigureSubscription failed");
        return false;
    }
    if (subscribe) {
        *slot = event;
    } else {
        slot->Close();
    }
    return true;
}

bool CJUX2WinDriverInterface::getInterruptCount(int type, uint32_t* count) {
    if (!count) return false;
    uint32_t capabilities = 0;
    if (!ReadRegister10002(&capabilities)) capabilities = 0;
    JUX2RequestBlock block(m_guid, (capabilities & kNewEventForm) ? kEventRequest : kEventRequestOld,
                           JUX2RequestBlock::kFlagGet, kEventBlock);
    // The count query puts 12 where a subscription has its type and moves the type to 32. The
    // reply overwrites that same field with the count.
    block.Put32(28, kCountQuery);
    block.Put32(32, uint32_t(type));
    if (!Send(&block)) {
        Report("getInterruptCount() failed");
        return false;
    }
    *count = block.Get32(32);
    return true;
}

// False covers a timeout as well as a type without a subscription. The event count rises only when
// the event was really signalled.
bool CJUX2WinDriverInterface::WaitForInterrupt(int type, uint32_t timeoutMs) {
    if (HasRemoteConnection()) return CJUX2DriverInterface::WaitForInterrupt(type, timeoutMs);
    const DriverEvent* slot = EventSlot(type);
    if (!slot || !slot->IsValid()) {
        // Nothing to wait on: take the time the caller was prepared to wait.
        SleepMilliseconds(int(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)));
        return false;
    }
    if (slot->Wait(timeoutMs) != DriverWait::kSignalled) return false;
    BumpEventCount(type);
    return true;
}

// Returns the time asked for, not the time measured.
int CJUX2WinDriverInterface::SleepMilliseconds(int ms) {
    QOVTime::SleepMilliseconds(ms);
    return ms;
}

bool CJUX2WinDriverInterface::DisplayError(const char* text) {
    if (!m_displayErrors) return false;
    // Without a window to show it in, the message goes to the debug output.
    QOVDebugPrint("CJUX2WinDriverInterface: %s", text ? text : "");
    return true;
}
