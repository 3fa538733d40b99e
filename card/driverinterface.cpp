#include "card/driverinterface.h"

namespace {

// Index of a type's event counter, or -1.
int CounterIndex(int type) {
    for (int i = 0; i < 8; ++i) {
        if (CJUX2DriverInterface::kCountedInterruptTypes[i] == type) return i;
    }
    return -1;
}

}  // namespace

// The forms below are the remote road's. Without the remote card-access
// client no remote connection can open, so each answers failure, reporting
// the text its remote request reports.

CJUX2DriverInterface::~CJUX2DriverInterface() {
    // No socket is ever opened without the remote client; nothing to close.
    m_remoteSocket = -1;
}

bool CJUX2DriverInterface::WriteRegister(uint32_t, uint32_t, uint32_t, uint32_t) {
    Report("JUX2WriteRegisterRemote failed");
    return false;
}

bool CJUX2DriverInterface::ReadRegister(uint32_t, uint32_t*, uint32_t, uint32_t) {
    Report("JUX2ReadRegisterRemote failed");
    return false;
}

bool CJUX2DriverInterface::ReadRegisterMulti(uint32_t count, uint32_t* failedRegister, JUX2RegisterRead* entries) {
    if (count > 0 && !entries) return false;
    if (HasRemoteConnection()) {
        // One remote request for the whole list; the first entry is where
        // it failed.
        if (failedRegister && count > 0) *failedRegister = entries[0].reg;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!entries[i].value || !ReadRegister(entries[i].reg, entries[i].value, entries[i].mask, entries[i].shift)) {
            if (failedRegister) *failedRegister = entries[i].reg;
            return false;
        }
    }
    return true;
}

bool CJUX2DriverInterface::WaitForInterrupt(int, uint32_t) { return false; }

bool CJUX2DriverInterface::Ringfeed(JUX2RingfeedCommand* command) {
    if (!command) return false;
    // The remote road carries commands 1 to 9 only, and 5, 7 and 8 not at
    // all: those answer false without a request.
    if (command->command >= 1 && command->command <= 9 && command->command != 5 && command->command != 7 &&
        command->command != 8) {
        Report("JUX2RingfeedRemote failed");
    }
    return false;
}

bool CJUX2DriverInterface::DriverGetBitFileInformation(JUX2BitFileInformation*, uint32_t) {
    Report("JUX2DriverGetBitFileInformationRemote failed");
    return false;
}

bool CJUX2DriverInterface::DriverGetBuildInformation(JUX2BuildInformation*) { return false; }

bool CJUX2DriverInterface::SwitchBitfile(uint32_t, uint32_t) { return false; }

bool CJUX2DriverInterface::DisplayError(const char*) { return false; }

bool CJUX2DriverInterface::OpenRemote(uint32_t, bool, uint32_t, const char*) {
    m_remoteHandle = -1;
    return false;
}

bool CJUX2DriverInterface::CloseRemote() {
    m_remoteSocket = -1;
    m_remoteHandle = -1;
    m_remoteVersion = 0;
    m_open = false;
    return true;
}

void CJUX2DriverInterface::BumpEventCount(int type) {
    const int i = CounterIndex(type);
    if (i >= 0) ++m_eventCounts[i];
}

uint32_t CJUX2DriverInterface::GetEventCount(int type) const {
    const int i = CounterIndex(type);
    return i >= 0 ? m_eventCounts[i] : 0;
}

void CJUX2DriverInterface::ClearEventCount(int type) {
    const int i = CounterIndex(type);
    if (i >= 0) m_eventCounts[i] = 0;
}
