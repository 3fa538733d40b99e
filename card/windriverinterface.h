// The local road to a card: the maker's driver reached through the platform
// port (driver/driverport.h). Written once against the port, so it reads as
// it would on Windows: enumerate the board type's device interfaces, open
// the board's device path, send control requests, subscribe events.
//
// While a remote connection is open the register, interrupt-wait, Ringfeed
// and bitfile-information operations defer to the remote forms of
// CJUX2DriverInterface.
#pragma once

#include "card/driverinterface.h"
#include "driver/driverport.h"

#include <cstdint>
#include <string>
#include <vector>

class JUX2RequestBlock;

class CJUX2WinDriverInterface : public CJUX2DriverInterface {
public:
    // The interrupt types that have an event slot.
    static constexpr int kEventSlotTypes[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 24, 25, 28};

    CJUX2WinDriverInterface() = default;
    // Closes the board when it is open.
    ~CJUX2WinDriverInterface() override;

    bool Open(uint32_t boardNumber, bool displayErrors, uint32_t boardType, const char* hostName) override;
    bool SetShareMode(bool share) override;
    bool SetOverlappedMode(bool overlapped) override;
    bool Close() override;

    bool WriteRegister(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) override;
    bool ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) override;
    bool ClearVirtualRegister10054() override;

    bool DmaTransfer(uint32_t engine, bool cardToHost, uint32_t frame, void* hostAddress, uint32_t offset,
                     uint32_t bytes, bool final) override;
    bool DmaUnlockAll() override;
    bool DmaUnlock(void* hostAddress) override;
    bool DmaLock(void* hostAddress, uint32_t length) override;

    bool ConfigureInterrupt(bool enable, int type) override;
    bool MapFrameBuffers() override;
    bool UnmapFrameBuffers() override;
    bool MapMemoryType1() override;
    bool UnmapMemoryType1() override;
    bool MapMemoryType2() override;
    bool UnmapMemoryType2() override;
    bool ConfigureSubscription(bool subscribe, int type, DriverEvent* slot) override;
    bool getInterruptCount(int type, uint32_t* count) override;
    bool WaitForInterrupt(int type, uint32_t timeoutMs) override;

    bool Ringfeed(JUX2RingfeedCommand* command) override;
    bool ReadRegister10002(uint32_t* value) override;
    int SleepMilliseconds(int ms) override;
    bool DriverGetBitFileInformation(JUX2BitFileInformation* information, uint32_t kind) override;
    bool SwitchBitfile(uint32_t deviceId, uint32_t bitfile) override;
    // How many bitfile switches the card took through this object: a caller
    // that set registers before an operation that may switch sees by it
    // whether they may have been lost.
    uint32_t GetBitfileSwitchCount() const { return m_bitfileSwitches; }
    // Shows the text (titled "CJUX2WinDriverInterface") when errors are shown.
    bool DisplayError(const char* text) override;

    // The frame-buffer view of MapFrameBuffers (null and 0 when unmapped).
    void* GetFrameBufferBase() const { return m_frameBuffer; }
    uint32_t GetFrameBufferSize() const { return m_frameBufferSize; }
    // What the model holds for the frame geometry and frame-buffer format
    // found at open: frames in its frame memory and the bytes of each slot.
    uint32_t GetFrameCount() const { return m_frameCount; }
    uint32_t GetFrameSize() const { return m_frameSize; }

protected:
    // The event slot of an interrupt type, or null for a type without one.
    DriverEvent* EventSlot(int type);
    const DriverEvent* EventSlot(int type) const;

private:
    // Sends a block in place, or with a separate output buffer.
    bool Send(JUX2RequestBlock* block, void* out = nullptr, uint32_t outLen = 0);
    bool MapMemory(uint32_t kind, void** address, uint32_t* length);
    bool UnmapMemory(void** address, uint32_t* length);
    bool ReadFlashBitfileInformation(JUX2BitFileInformation* information);
    // The interrupt types this object holds an event for, bit n for type n:
    // what a bitfile switch enables again when the driver cannot say what
    // was enabled.
    uint32_t SubscribedInterruptTypes() const;
    bool TransferRequest(const JUX2RingfeedCommand& command, uint32_t requestId, uint32_t blockSize);
    bool FrameStampRequest(const JUX2RingfeedCommand& command, uint32_t requestId, uint32_t blockSize);
    void ReleaseOpenState();

    DriverHandle m_handle = kDriverNoHandle;
    // The enumeration (device-information set) and the chosen interface's
    // device path, kept from open to close.
    std::vector<DriverInterface> m_interfaces;
    std::string m_devicePath;
    bool m_shareMode = true;
    bool m_overlapped = false;
    DriverGuid m_guid{};

    DriverEvent m_events[16];
    uint32_t m_bitfileSwitches = 0;

    void* m_frameBuffer = nullptr;
    // One mapping serves both views of the frame buffers here.
    void* m_frameBufferSecondView = nullptr;
    uint32_t m_frameBufferSize = 0;
    void* m_memory1 = nullptr;
    uint32_t m_memory1Length = 0;
    void* m_memory2 = nullptr;
    uint32_t m_memory2Length = 0;
    // Host buffers locked for DMA, in locking order.
    std::vector<void*> m_lockedBuffers;

    uint32_t m_frameCount = 0;
    uint32_t m_frameSize = 0;
};
