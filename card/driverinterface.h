// The lowest layer of the card SDK: one object per opened card.
//
// CJUX2DriverInterface holds what every road to a card shares (the open
// state, board number and type, device ID, event counters) and the state of
// a connection to a remote card server. Its register, interrupt-wait,
// Ringfeed and bitfile-information operations are the remote road's; the
// local road (card/windriverinterface.h) overrides them and defers to them
// while a remote connection is open.
#pragma once

#include "card/driverrecords.h"
#include "card/remoteclient.h"
#include "driver/driverport.h"

#include <atomic>
#include <cstdint>
#include <string>

class CJUX2DriverInterface {
public:
    CJUX2DriverInterface() = default;
    virtual ~CJUX2DriverInterface();

    CJUX2DriverInterface(const CJUX2DriverInterface&) = delete;
    CJUX2DriverInterface& operator=(const CJUX2DriverInterface&) = delete;

    // The interrupt types that keep an event counter (BumpEventCount).
    static constexpr int kCountedInterruptTypes[8] = {0, 2, 3, 4, 5, 6, 24, 25};
    // The RS-422 port's control register: the bit that says the card has
    // the port, and the bits that switch it on.
    static constexpr uint32_t kSerialControlRegister = 72;
    static constexpr uint32_t kSerialPresentBit = 0x100;
    static constexpr uint32_t kSerialOnBits = 0xC9;

    virtual bool Open(uint32_t boardNumber, bool displayErrors, uint32_t boardType, const char* hostName) = 0;
    virtual bool SetShareMode(bool share) = 0;
    virtual bool SetOverlappedMode(bool overlapped) = 0;
    virtual bool Close() = 0;

    // A read answers (register & mask) >> shift; a write replaces the masked
    // bits with value << shift. Numbers from 10000 up are the driver's own.
    virtual bool WriteRegister(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0);
    virtual bool ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0);
    // Reads every entry; on the first failure stores that entry's register
    // number in *failedRegister and answers false. The remote road reads
    // the whole list in one request, of at most 510 entries.
    virtual bool ReadRegisterMulti(uint32_t count, uint32_t* failedRegister, JUX2RegisterRead* entries);
    virtual bool ClearVirtualRegister10054() = 0;

    virtual bool DmaTransfer(uint32_t engine, bool cardToHost, uint32_t frame, void* hostAddress, uint32_t offset,
                             uint32_t bytes, bool final) = 0;
    virtual bool DmaUnlockAll() = 0;
    virtual bool DmaUnlock(void* hostAddress) = 0;
    virtual bool DmaLock(void* hostAddress, uint32_t length) = 0;

    virtual bool ConfigureInterrupt(bool enable, int type) = 0;
    virtual bool MapFrameBuffers() = 0;
    virtual bool UnmapFrameBuffers() = 0;
    virtual bool MapMemoryType1() = 0;
    virtual bool UnmapMemoryType1() = 0;
    virtual bool MapMemoryType2() = 0;
    virtual bool UnmapMemoryType2() = 0;
    // slot is where the subscription's event lives: filled by a subscription,
    // emptied by an unsubscription.
    virtual bool ConfigureSubscription(bool subscribe, int type, DriverEvent* slot) = 0;
    virtual bool getInterruptCount(int type, uint32_t* count) = 0;
    virtual bool WaitForInterrupt(int type, uint32_t timeoutMs);

    virtual bool Ringfeed(JUX2RingfeedCommand* command);
    virtual bool QueryUnsupported(uint32_t, uint32_t) { return false; }
    virtual bool ReadRegister10002(uint32_t* value) = 0;
    virtual uint32_t GetSlotNumber() { return m_slot; }
    // The local road sleeps and answers the argument; this class answers 0
    // without sleeping.
    virtual int SleepMilliseconds(int) { return 0; }
    virtual bool DriverGetBitFileInformation(JUX2BitFileInformation* information, uint32_t kind);
    virtual bool DriverGetBuildInformation(JUX2BuildInformation* information);
    virtual bool SwitchBitfile(uint32_t deviceId, uint32_t bitfile);
    virtual int GetRemoteProtocolVersion() { return m_remoteVersion; }
    // Shows a failure text to the user when errors are shown; answers whether
    // it did. This class shows nothing.
    virtual bool DisplayError(const char* text);
    virtual bool OpenRemote(uint32_t boardNumber, bool displayErrors, uint32_t boardType, const char* hostName);
    virtual bool CloseRemote();
    virtual void BumpEventCount(int type);
    virtual CJUX2DriverInterface* AsDriverInterface(uint32_t) { return this; }

    bool IsOpen() const { return m_open; }
    uint32_t GetBoardNumber() const { return m_boardNumber; }
    uint32_t GetBoardType() const { return m_boardType; }
    bool HasRemoteConnection() const { return m_remoteHandle != -1; }
    // The count of a type of BumpEventCount (0 for a type without a counter).
    uint32_t GetEventCount(int type) const;

protected:
    void ClearEventCount(int type);
    // Shows a failure text through DisplayError when errors are shown.
    void Report(const char* text) {
        if (m_displayErrors) DisplayError(text);
    }

    bool m_open = false;
    uint16_t m_boardNumber = 0;
    uint32_t m_boardType = BOARDTYPE_UNKNOWN;
    // Register 50 as read at open; -1 when unknown.
    uint32_t m_deviceId = 0xFFFFFFFFu;
    bool m_displayErrors = false;
    uint32_t m_slot = 0;

    // The remote road: the connection, and the handle and version of the
    // board opened through it (-1 and 0 without one).
    JUX2RemoteClient m_remote;
    int64_t m_remoteHandle = -1;
    int m_remoteVersion = 0;

private:
    // Bumped by every thread that waits on an interrupt.
    std::atomic<uint32_t> m_eventCounts[8] = {};
};
