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

// The forms below are the remote road's: each is one request to the card
// server of the open remote connection, and answers false without one.

CJUX2DriverInterface::~CJUX2DriverInterface() = default;

bool CJUX2DriverInterface::WriteRegister(uint32_t reg, uint32_t value, uint32_t mask, uint32_t shift) {
    if (m_remote.WriteRegister(reg, value, mask, shift) == kJUX2RemoteOk) return true;
    Report("JUX2WriteRegisterRemote failed");
    return false;
}

bool CJUX2DriverInterface::ReadRegister(uint32_t reg, uint32_t* value, uint32_t mask, uint32_t shift) {
    if (value && m_remote.ReadRegister(reg, mask, shift, value) == kJUX2RemoteOk) return true;
    Report("JUX2ReadRegisterRemote failed");
    return false;
}

bool CJUX2DriverInterface::ReadRegisterMulti(uint32_t count, uint32_t* failedRegister, JUX2RegisterRead* entries) {
    if (count > 0 && !entries) return false;
    if (HasRemoteConnection()) {
        // One request carries the list; a longer one is refused before its
        // entries are even looked at.
        if (count > JUX2RemoteClient::kMaxMultiRead) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!entries[i].value) {
                if (failedRegister) *failedRegister = entries[i].reg;
                return false;
            }
        }
        uint32_t failedIndex = 0;
        const int result = m_remote.ReadRegisterMulti(count, entries, &failedIndex);
        if (result == kJUX2RemoteOk) return true;
        // The server names the entry it failed at; any other failure leaves
        // the whole list unread.
        if (failedRegister && count > 0) {
            *failedRegister = entries[result == kJUX2RemoteReadMultiFailed ? failedIndex : 0].reg;
        }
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

bool CJUX2DriverInterface::WaitForInterrupt(int type, uint32_t timeoutMs) {
    return m_remote.WaitForInterrupt(uint32_t(type), timeoutMs) == kJUX2RemoteOk;
}

bool CJUX2DriverInterface::Ringfeed(JUX2RingfeedCommand* command) {
    if (!command) return false;
    int result = kJUX2RemoteOk;
    switch (command->command) {
    case kJUX2RingfeedStart:
    case kJUX2RingfeedStop:
    case kJUX2RingfeedPause:
    case kJUX2RingfeedFlush:
    case kJUX2RingfeedAbort:
        result = m_remote.RingfeedControl(command->command, command->channel, command->flags[0]);
        break;
    case kJUX2RingfeedStatus:
        if (!command->pointer1) return false;
        result = m_remote.RingfeedStatus(command->channel, static_cast<JUX2RingfeedStatus*>(command->pointer1));
        break;
    default:
        // The protocol carries no frame stamps, transfers or set-up: those
        // answer false without a request.
        return false;
    }
    if (result == kJUX2RemoteOk) return true;
    Report("JUX2RingfeedRemote failed");
    return false;
}

bool CJUX2DriverInterface::DriverGetBitFileInformation(JUX2BitFileInformation* information, uint32_t kind) {
    if (information && m_remote.BitFileInformation(information, kind) == kJUX2RemoteOk) return true;
    Report("JUX2DriverGetBitFileInformationRemote failed");
    return false;
}

bool CJUX2DriverInterface::DriverGetBuildInformation(JUX2BuildInformation* information) {
    // Only a version-3 connection has the request; the client refuses it
    // on any other without sending.
    return information && m_remote.BuildInformation(information) == kJUX2RemoteOk;
}

bool CJUX2DriverInterface::SwitchBitfile(uint32_t, uint32_t) { return false; }

bool CJUX2DriverInterface::DisplayError(const char*) { return false; }

bool CJUX2DriverInterface::OpenRemote(uint32_t boardNumber, bool, uint32_t boardType, const char* hostName) {
    m_remoteHandle = -1;
    m_remoteVersion = 0;
    if (m_remote.Open(hostName, boardNumber, boardType) != kJUX2RemoteOk) return false;
    m_remoteHandle = m_remote.Handle();
    m_remoteVersion = int(m_remote.Version());
    return true;
}

bool CJUX2DriverInterface::CloseRemote() {
    m_remote.Close();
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
    return i >= 0 ? m_eventCounts[i].load() : 0;
}

void CJUX2DriverInterface::ClearEventCount(int type) {
    const int i = CounterIndex(type);
    if (i >= 0) m_eventCounts[i] = 0;
}
