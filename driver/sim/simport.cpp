// The driver port on this platform: the simulated driver.
#include "driver/driverport.h"

#include "driver/sim/simevents.h"
#include "driver/sim/simsystem.h"
#include "driver/simmachine.h"

namespace {

// Each thread has its own value, as one thread's call must not replace the error another is about
// to read. A thread that has made no call reads success.
thread_local uint32_t t_lastError = kDriverSuccess;

// Records the outcome for LastError and reduces it to a bool. A success is recorded too, so
// LastError tells of the thread's latest answered call, not of its latest failure.
bool Answer(uint32_t error) {
    t_lastError = error;
    return error == kDriverSuccess;
}

// The simulator as the port's callers reach it: the machine chosen by the
// environment is built before the first call through the port gets there.
SimSystem& Driver() {
    SimStartMachineFromEnvironment();
    return SimSystem::Get();
}

}  // namespace

bool DriverPort::EnumerateInterfaces(const DriverGuid& interfaceClass,
                                     std::vector<DriverInterface>* interfaces) {
    // Refused before Driver() is reached, so this call does not start the machine.
    if (!interfaces) return Answer(kDriverInvalidParameter);
    return Answer(Driver().Enumerate(interfaceClass, interfaces));
}

DriverHandle DriverPort::Open(const std::string& devicePath, bool shareReadWrite, bool /*overlapped*/) {
    // Every request completes before Ioctl returns, so an overlapped handle
    // behaves as a plain one.
    DriverHandle handle = kDriverNoHandle;
    // The bool is dropped: callers see a failure in the returned handle, which stays
    // kDriverNoHandle unless the driver's Open sets it, and fetch the reason from LastError.
    Answer(Driver().Open(devicePath, shareReadWrite, &handle));
    return handle;
}

bool DriverPort::Ioctl(DriverHandle handle, uint32_t controlCode, const void* in, uint32_t inLen,
                       void* out, uint32_t outLen, uint32_t* bytesReturned) {
    return Answer(Driver().Ioctl(handle, controlCode, in, inLen, out, outLen, bytesReturned));
}

bool DriverPort::Close(DriverHandle handle) { return Answer(Driver().Close(handle)); }

uint32_t DriverPort::LastError() { return t_lastError; }

std::string DriverPort::ErrorText(uint32_t errorCode) {
    switch (errorCode) {
    case kDriverSuccess: return "The operation completed successfully.";
    case kDriverFileNotFound: return "The system cannot find the file specified.";
    case kDriverInvalidHandle: return "The handle is invalid.";
    case kDriverNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kDriverNotReady: return "The device is not ready.";
    case kDriverSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kDriverNotSupported: return "The request is not supported.";
    case kDriverInvalidParameter: return "The parameter is incorrect.";
    case kDriverBufferTooSmall: return "The data area passed to a system call is too small.";
    case kDriverNoData: return "The pipe is being closed.";
    case kDriverTimeout: return "This operation returned because the timeout period expired.";
    case kDriverDeviceRemoved: return "The device has been removed.";
    default: return "Unknown error " + std::to_string(errorCode) + ".";
    }
}

// Does not pass through Answer, so the thread's last error stays as it was.
bool DriverPort::ProcessAlive(int64_t processId) { return Driver().ProcessAlive(processId); }

DriverEvent DriverEvent::Create(bool initiallySignalled) {
    return DriverEvent(SimEventTable::Get().Create(initiallySignalled));
}

// The event itself lives in SimEventTable and is looked up by id on each call; an id the table
// does not find gives false and leaves LastError alone.
bool DriverEvent::Set() const {
    const auto event = SimEventTable::Get().Find(m_id);
    if (!event) return false;
    event->Set();
    return true;
}

bool DriverEvent::Reset() const {
    const auto event = SimEventTable::Get().Find(m_id);
    if (!event) return false;
    event->Reset();
    return true;
}

// An event that is not found gives kFailed, so it cannot be mistaken for a wait that ran out.
DriverWait DriverEvent::Wait(uint32_t milliseconds) const {
    const auto event = SimEventTable::Get().Find(m_id);
    if (!event) return DriverWait::kFailed;
    return event->Wait(milliseconds) ? DriverWait::kSignalled : DriverWait::kTimeout;
}

bool DriverEvent::Close() {
    const bool closed = SimEventTable::Get().Close(m_id);
    // Cleared even when the table reports no close, so this object does not go on using an id it
    // gave up.
    m_id = 0;
    return closed;
}
