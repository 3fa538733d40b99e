// The platform port to the card driver.
//
// These calls stand one to one for the operating-system calls the card SDK
// makes to the maker's kernel driver: device-interface enumeration by class
// GUID (with the device's instance ID), open by device path, one control
// request (DeviceIoControl with METHOD_BUFFERED), the thread's last error and
// its text, close, auto-reset events, and the "is that process alive" check
// of card ownership. The card SDK includes this header and nothing else of
// driver/. On this platform the simulated driver implements it; a Windows
// build would implement the same calls on SetupDi, CreateFile,
// DeviceIoControl, GetLastError, FormatMessage, CreateEvent and OpenProcess.
//
// Every call may be made from any thread at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The in-memory layout of a Windows GUID (16 bytes, the first three fields
// little-endian), so that it can be copied into a request block as it is.
struct DriverGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const DriverGuid& other) const {
        for (int i = 0; i < 8; ++i) {
            if (data4[i] != other.data4[i]) return false;
        }
        return data1 == other.data1 && data2 == other.data2 && data3 == other.data3;
    }
    bool operator!=(const DriverGuid& other) const { return !(*this == other); }
};
static_assert(sizeof(DriverGuid) == 16, "a GUID is 16 bytes");

// One present device interface of a class, as the enumeration lists it.
struct DriverInterface {
    std::string devicePath;  // what Open takes
    std::string instanceId;  // the device-instance identifier of the device
};

// The values of the system error codes the driver and the port answer.
enum DriverError : uint32_t {
    kDriverSuccess = 0,
    kDriverFileNotFound = 2,
    kDriverInvalidHandle = 6,
    kDriverNotEnoughMemory = 8,
    kDriverNotReady = 21,
    kDriverSharingViolation = 32,
    kDriverNotSupported = 50,
    kDriverInvalidParameter = 87,
    kDriverBufferTooSmall = 122,
    kDriverNoData = 232,
    kDriverTimeout = 1460,
    kDriverDeviceRemoved = 1617,
};

// An opened device. Pointer-sized; kDriverNoHandle when Open failed.
using DriverHandle = intptr_t;
constexpr DriverHandle kDriverNoHandle = -1;

class DriverPort {
public:
    DriverPort() = delete;

    // The present device interfaces of a class, in the driver's order: the
    // index in this list is the board number. An unknown class gives an empty
    // list and true; false only when the enumeration itself fails.
    static bool EnumerateInterfaces(const DriverGuid& interfaceClass,
                                    std::vector<DriverInterface>* interfaces);

    // Opens a device for reading and writing. shareReadWrite off asks for
    // exclusive access. Answers kDriverNoHandle and sets the last error
    // on failure.
    static DriverHandle Open(const std::string& devicePath, bool shareReadWrite, bool overlapped);

    // One control request. The driver sees a copy of the inLen input bytes;
    // on success up to outLen bytes of its answer are copied to out (which
    // may be the same buffer as in) and *bytesReturned tells how many. On
    // failure the answer is false, nothing is copied back and the last error
    // is set. bytesReturned may be null.
    static bool Ioctl(DriverHandle handle, uint32_t controlCode, const void* in, uint32_t inLen,
                      void* out, uint32_t outLen, uint32_t* bytesReturned);

    static bool Close(DriverHandle handle);

    // The calling thread's last error (kDriverSuccess after a call that
    // succeeded) and the text of an error code.
    static uint32_t LastError();
    static std::string ErrorText(uint32_t errorCode);

    // Whether a process of that id exists (the owner check of card
    // ownership). Ids of 0 and below name no process.
    static bool ProcessAlive(int64_t processId);
};

enum class DriverWait {
    kSignalled,
    kTimeout,
    kFailed,  // not a valid event
};

// An auto-reset event: a Wait that returns kSignalled consumes the signal.
// The handle is a small value (a 32-bit id, never reused in a process) that
// is copied freely and fits the 32-bit handle field of a subscription
// request; copies name the same event until one of them is closed.
class DriverEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    DriverEvent() = default;

    // A new event; IsValid() is false when it could not be made.
    static DriverEvent Create(bool initiallySignalled = false);
    static DriverEvent FromId(uint32_t id) { return DriverEvent(id); }

    bool IsValid() const { return m_id != 0; }
    uint32_t Id() const { return m_id; }

    bool Set() const;
    bool Reset() const;
    DriverWait Wait(uint32_t milliseconds) const;
    // Closes the event and clears this handle. A driver that holds the event
    // through a subscription keeps it alive until it lets it go.
    bool Close();

    bool operator==(const DriverEvent& other) const { return m_id == other.m_id; }
    bool operator!=(const DriverEvent& other) const { return m_id != other.m_id; }

private:
    explicit DriverEvent(uint32_t id) : m_id(id) {}
    uint32_t m_id = 0;
};
