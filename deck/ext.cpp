/*
 * Runs one serial link to a deck and keeps the state that goes with it: the stored settings, the
 * channel thread, a chain of operation steps and a shared status record. Open attaches the sync
 * channel, reads the settings and then starts the thread, while OpenPort uses those settings to
 * choose between a COM port and the host's callbacks. Port calls and status access run under the
 * re-entrant channel lock, so methods holding it can call OpenPort and ClosePort. The chain has a
 * mutex of its own, and callers get copies of its records.
 */
#include "deck/ext.h"

#include "deck/bklog.h"
#include "deck/bqwtimecode.h"
#include "deck/comport.h"
#include "deck/tixmlconfig.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The helper library, looked for beside the program only.
constexpr const char* kHelperLibraryName = "bqw.so";
constexpr const char* kHelperEntryName = "bqwCmd";

// The stored number is at least 4: a last port of 2 is written as 4, a last port of 7 as 7.
void WritePortsFound() {
    int32_t ports = std::max(LastComPort(), 4);
    TiXmlConfig::AccessDword(kConfigProcessStore, kConfigKeyPath, "Ports", &ports, 1);
}

// The final 0 asks AccessDword to read, where 1 writes. A non-zero answer is treated as "value
// missing" by the callers that test it.
int ReadDword(const char* key, const char* name, int32_t* value) {
    return TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 0);
}

// Reads a value; when it is missing the member's present value is stored.
void ReadOrStore(const char* key, const char* name, int32_t* value) {
    if (ReadDword(key, name, value) != 0) {
        TiXmlConfig::AccessDword(kConfigProcessStore, key, name, value, 1);
    }
}

}  // namespace

CExt::CExt(const char* keyPath) {
    // A null key path becomes an empty one, and a path longer than 262 characters is cut to fit
    // with its terminator.
    std::snprintf(m_keyPath, sizeof m_keyPath, "%s", keyPath ? keyPath : "");
    m_timecodeSourceWord = 1;
    LastCommandMs = bkClockMs();
    // Milliseconds become whole microseconds with the fraction dropped: 33.3667 ms would give
    // 33366.
    DeckFrameUs = EditFrameUs = uint32_t(BQWFrameDurationMs(4) * 1000.0);

    char folder[4096];
    if (bkOSModuleFolder(folder, sizeof folder) == 0) {
        // No separator is added between the two parts, so the folder has to come with its own at
        // the end. The helper is optional: without the folder, the file or the library,
        // HelperEntry stays null.
        const std::string path = std::string(folder) + kHelperLibraryName;
        if (bkOSFileExists(path.c_str())) {
            m_helperLibrary = bkLoadLibrary(path.c_str(), 0);
            if (m_helperLibrary) {
                HelperEntry = reinterpret_cast<ExtHelperEntry>(bkGetProcAddress(m_helperLibrary, kHelperEntryName));
            }
        }
    }

    ProbeComPorts(ComPort);
    WritePortsFound();
    // Nothing above this line may call a method that takes the channel lock, since the lock does
    // not exist until here.
    bkCriticalSectionInit(&m_lock);
}

// The thread has to be gone before the port and the lock it uses. ClosePort takes the lock itself,
// so it must run before the lock is deleted. When a derived destructor has already called Close,
// the call here finds no thread and returns at once.
CExt::~CExt() {
    Close();
    ClosePort();
    bkCriticalSectionDelete(&m_lock);
    if (m_sync) {
        ReleaseSyncChannel(m_sync);
    }
}

int CExt::Open(int channelIndex) {
    CDSyncChannel* sync = AcquireSyncChannel(channelIndex + kSyncChannelExternalBase);
    {
        // The pointer is swapped under the lock because Status and StoreStatus use it there;
        // otherwise they could reach a channel that was just released.
        BkSectionLock hold(&m_lock);
        if (m_sync) {
            ReleaseSyncChannel(m_sync);
        }
        m_sync = sync;
    }

    // The settings are in place before a new thread can read them.
    ChannelIndex = channelIndex;
    ReadSettings();
    uint32_t code = kBkStillActive;
    // A thread that ended by itself still leaves its handle here. Its exit code tells the two
    // cases apart: a finished thread is closed and replaced below, a running one is kept, so
    // opening again does not start a second thread.
    if (m_thread != 0 && m_thread != kBkInvalidHandle) {
        bkThreadExitCode(m_thread, &code, "BQWMain");
        if (code != kBkStillActive) {
            bkThreadClose(m_thread, "BQWMain");
            m_thread = 0;
        }
    }
    if (m_thread == 0) {
        // Close leaves this flag at 0, so it is raised before the new thread can look at it.
        m_run = 1;
        m_thread = bkThread(nullptr, 0, &CExt::ThreadProc, this, 0, &m_threadId, "BQWMain");
    }
    UserDataRead = 0;
    // The source is set through the value interface rather than by writing the member, so the
    // handler for that value runs on each Open.
    BQWValueArgs source;
    source.in[0] = TimecodeSource;
    source.inCount = 1;
    ValueSet(kBQWValueTimecodeSource, source);
    return 0;
}

// Most values go through ReadOrStore, which fills a missing entry with the member's present value.
// Members set to a default just before their read do not carry a value over from an earlier Open.
// Those read with plain ReadDword are not written back when missing.
int CExt::ReadSettings() {
    const char* key = m_keyPath;
    ReadDword(key, "ComPort", &ComPort);
    ReadOrStore(key, "BaudRate", &BaudRate);
    ReadOrStore(key, "DataSize", &DataSize);
    ReadOrStore(key, "Parity", &Parity);
    ReadOrStore(key, "StopBits", &StopBits);
    ReadOrStore(key, "EditOn", &EditOnFrames);
    ReadOrStore(key, "EditOff", &EditOffFrames);
    ReadOrStore(key, "PlayDelay", &PlayDelay);
    // Rolls shorter than a second are taken for a setting mistyped in
    // seconds: the defaults replace them.
    ReadOrStore(key, "Preroll", &Preroll);
    // Values 0 to 28 are replaced and 29 is kept: a stored 5 becomes 150, in the member and in the
    // store.
    if (uint32_t(Preroll) < 29) {
        Preroll = 150;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Preroll", &Preroll, 1);
    }
    ReadOrStore(key, "Postroll", &Postroll);
    if (uint32_t(Postroll) < 29) {
        Postroll = 60;
        TiXmlConfig::AccessDword(kConfigProcessStore, key, "Postroll", &Postroll, 1);
    }
    // The phases were stored under older names before; those are read
    // once and kept under the new one.
    const auto phase = [key](const char* name, const char* older, int32_t* member) {
        *member = 0;
        // The names are tried in order: the new one, the older one, then "EditPhase", which both
        // phases share. The result is stored under the new name, so the next read stops at the
        // first step. With none of them present, 0 is stored.
        if (ReadDword(key, name, member) != 0) {
            if (ReadDword(key, older, member) != 0) {
                ReadDword(key, "EditPhase", member);
            }
            TiXmlConfig::AccessDword(kConfigProcessStore, key, name, member, 1);
        }
    };
    phase("EditPhaseInMs", "EditPhaseIn", &EditPhaseInMs);
    EditPhaseInFrames = 0;
    ReadOrStore(key, "EditPhaseInFrames", &EditPhaseInFrames);
    phase("EditPhaseOutMs", "EditPhaseOut", &EditPhaseOutMs);
    EditPhaseOutFrames = 0;
    ReadOrStore(key, "EditPhaseOutFrames", &EditPhaseOutFrames);
    ReadOrStore(key, "Phase", &Phase);
    // The stored setting has the opposite sense of the members: 1 turns both AccurateSeek and
    // DeckSeek off, 0 turns both on.
    int32_t ignoreSeek = 0;
    ReadOrStore(key, "IgnoreVTRSeek", &ignoreSeek);
    AccurateSeek = DeckSeek = ignoreSeek == 0 ? 1 : 0;
    ReadOrStore(key, "SlowNetworkComPort", &SlowNetworkComPort);
    // Any non-zero setting raises both limits, and the store may override them. These two keys are
    // optional and are not created when missing.
    if (SlowNetworkComPort != 0) {
        MaxGetModeMs = 2000;
        MaxGetTimeMs = 1000;
        ReadDword(key, "MaxGetModeMs", &MaxGetModeMs);
        ReadDword(key, "MaxGetTimeMs", &MaxGetTimeMs);
    }
    ForceTCType = 0;
    ReadOrStore(key, "ForceTCType", &ForceTCType);
    AllowTCTypeChange = 0;
    ReadOrStore(key, "AllowTCTypeChange", &AllowTCTypeChange);
    PortRecord = 129;
    ReadOrStore(key, "PortRecord", &PortRecord);
    PortPlay = 1;
    ReadOrStore(key, "PortPlay", &PortPlay);
    // The play port is the default for a missing entry. The current port must equal the play or
    // the record port: with 1 and 129 configured, a stored 5 gives 1. That correction stays in the
    // member and is not written back.
    PortCurrent = PortPlay;
    ReadOrStore(key, "PortCurrent", &PortCurrent);
    if (PortCurrent != PortPlay && PortCurrent != PortRecord) {
        PortCurrent = PortPlay;
    }
    ReadDword(key, "VideoChannels", &VideoChannels);
    ReadDword(key, "AudioChannels", &AudioChannels);
    ReadDword(key, "InfoChannels", &InfoChannels);
    return 0;
}

// The wait below has no limit, so the caller must not hold the channel lock: the thread may need
// it to finish its pass. Without a thread the call does nothing, so it can be repeated.
int CExt::Close() {
    if (m_thread == 0 || m_thread == kBkInvalidHandle) {
        return 0;
    }
    // The thread is asked to stop and waited for: every sleep of it wakes
    // on the request, and a transaction in flight ends within its own
    // time-outs. Killing it there would leave the channel's, the log's or
    // the store's lock held for good.
    m_run = 0;
    bkThreadRequestStop(m_thread);
    if (!bkThreadJoin(m_thread, 100)) {
        bkMessage(kBkCaution, "CAUTION(vExtBase): %s\n", "Thread slow to close, waiting for it (ExtSerial)");
        while (!bkThreadJoin(m_thread, 1000)) {
        }
    }
    bkThreadClose(m_thread, "BQWMain");
    m_thread = 0;
    return 0;
}

// ChannelThread is virtual, so the derived class's body runs if it has one. That is why the object
// must stay whole until the thread has been joined.
unsigned CExt::ThreadProc(void* argument) {
    CExt* channel = static_cast<CExt*>(argument);
    channel->ChannelThread();
    channel->m_run = 1;
    return 0;
}

int CExt::Command(BQWCommand* /*record*/) {
    LastCommandMs = bkClockMs();
    return 0;
}

// Any callback may be null, as each is tested before use. Without an open callback, OpenPort turns
// to a COM port instead of the host.
int CExt::SetHostCallbacks(void* context, ExtHostOpen open, ExtHostClose close, ExtHostFlush flush,
                           ExtHostRead read, ExtHostWrite write) {
    // A transaction in flight finishes with the callbacks it began with.
    BkSectionLock hold(&m_lock);
    m_hostContext = context;
    m_hostOpen = open;
    m_hostClose = close;
    m_hostFlush = flush;
    m_hostRead = read;
    m_hostWrite = write;
    return 0;
}

int CExt::OpenPort() {
    BkSectionLock hold(&m_lock);
    // Whatever was open is closed first, so opening twice neither leaks a COM port nor leaves a
    // host open without its close.
    ClosePort();
    if (ComPort == 0) {
        if (m_hostOpen) {
            const bool open = m_hostOpen(m_hostContext) != 0;
            m_portOpen = open;
            return open ? 0 : 1;
        }
        // Port 0 means the host's port. With no host callback to open it, COM 1 takes its place,
        // and the member changes with it.
        ComPort = 1;
    }
    // Ports above 4 are plain COM ports here: there is no control driver.
    bkTrace("EXT opening com %ld ", long(ComPort));
    m_port = OpenComPort(ComPort);
    if (m_port) {
        SetComPortTimeouts(m_port, 11, 11, 11, 6, 2);
    }
    if (m_port == nullptr) {
        m_portOpen = false;
        bkMessage(kBkWarning, "WARNING(vExtBase): %s\n", "Unable to open ComPort for Ext");
        return 1;
    }
    m_portOpen = true;
    // Any non-zero Parity means odd; even parity cannot be chosen here. If the line settings are
    // refused the port is closed again, so a failed open leaves nothing half set up.
    if (SetComPortSettings(m_port, BaudRate, DataSize, Parity != 0 ? kComParityOdd : kComParityNone, StopBits) != 0) {
        ClosePort();
        return 1;
    }
    // Only the value 1 changes the port's time-outs, although any non-zero value raises the limits
    // in ReadSettings. A failure here is just a warning and the port stays open.
    if (SlowNetworkComPort == 1) {
        bkMessage(kBkCaution, "CAUTION(vExtBase): %s\n", "Reseting ext com timeouts for network control");
        if (SetComPortTimeouts(m_port, 54, 500, 27, 6, 2) != 0) {
            bkMessage(kBkWarning, "WARNING(vExtBase): %s\n", "Unable to set com port time outs");
        }
    }
    return 0;
}

int CExt::ClosePort() {
    BkSectionLock hold(&m_lock);
    // The host's port is closed once for each time it was opened.
    const bool wasOpen = m_portOpen.exchange(false);
    if (ComPort == 0 && m_hostClose && wasOpen) {
        m_hostClose(m_hostContext);
    }
    // A COM port stays open past a switch to the host's port otherwise:
    // the number changes before the port is closed.
    if (m_port) {
        ::ComPort* port = m_port;
        // The member is cleared before the port is closed, so it does not keep a pointer to a
        // closed port.
        m_port = nullptr;
        CloseComPort(port);
    }
    return 0;
}

int CExt::FlushPort(uint32_t flags, uint32_t moreFlags) {
    BkSectionLock hold(&m_lock);
    if (!m_portOpen) {
        return 0;
    }
    if (ComPort == 0 && m_hostFlush) {
        return m_hostFlush(m_hostContext, flags, moreFlags);
    }
    if (m_port) {
        PurgeComPortInput(m_port, flags, moreFlags);
    }
    return 0;
}

// A closed port or a missing callback answers 0, the same as a failed write, and leaves the
// caller's count untouched. ReadPort follows the same rule, so callers should set the count
// beforehand.
int CExt::WritePort(const void* buffer, uint32_t count, uint32_t* done) {
    BkSectionLock hold(&m_lock);
    if (!m_portOpen) {
        return 0;
    }
    if (ComPort == 0) {
        return m_hostWrite ? m_hostWrite(m_hostContext, buffer, count, done) : 0;
    }
    return m_port ? WriteComPort(m_port, buffer, count, done) : 0;
}

int CExt::ReadPort(void* buffer, uint32_t count, uint32_t* done) {
    BkSectionLock hold(&m_lock);
    if (!m_portOpen) {
        return 0;
    }
    if (ComPort == 0) {
        return m_hostRead ? m_hostRead(m_hostContext, buffer, count, done) : 0;
    }
    return m_port ? ReadComPort(m_port, buffer, count, done) : 0;
}

int CExt::SetPortSettings(int32_t port, int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits) {
    BkSectionLock hold(&m_lock);
    const int32_t saved[5] = {ComPort, BaudRate, DataSize, Parity, StopBits};
    // The port is closed while ComPort still holds the old number, because ClosePort calls the
    // host's close only when that number is 0. Changing the number first would leave the host's
    // port open.
    ClosePort();
    ComPort = port;
    BaudRate = baud;
    DataSize = dataBits;
    Parity = parity;
    StopBits = stopBits;
    // When the new settings do not open, all five old values return and the old port is opened
    // again. The answer is 0 in either case, and nothing is written to the store.
    if (OpenPort() != kExtOk) {
        ComPort = saved[0];
        BaudRate = saved[1];
        DataSize = saved[2];
        Parity = saved[3];
        StopBits = saved[4];
        OpenPort();
    }
    return 0;
}

int32_t CExt::SetComPort(int32_t port) {
    BkSectionLock hold(&m_lock);
    const int32_t saved = ComPort;
    ClosePort();
    ComPort = port;
    // A failed open puts the old number back without opening that port again, and the store keeps
    // its earlier entry.
    if (OpenPort() != kExtOk) {
        ComPort = saved;
        return -1;
    }
    // The member is stored rather than the argument, since OpenPort may have turned 0 into 1.
    TiXmlConfig::AccessDword(kConfigProcessStore, m_keyPath, "ComPort", &ComPort, 1);
    return 0;
}

// The ports are probed again only when the caller wants the mask. An empty result is reported as
// 1, so the mask is never 0. The return value is the current port, not a status.
int32_t CExt::GetPorts(int32_t* mask) {
    if (mask) {
        ProbeComPorts(ComPort);
        const uint32_t found = ComPortMask();
        *mask = int32_t(found == 0 ? 1 : found);
    }
    WritePortsFound();
    return ComPort;
}

const BQWValueTable& CExt::ValueTable() const {
    static constexpr BQWValueRow kRows[] = {
        {kBQWValueComPort, kBQWValueComPort, "COM port", BQWValueCall<&CExt::ComPortGet>,
         BQWValueCall<&CExt::ComPortSet>},
        {kBQWValueCutName, kBQWValueCutName + 1, "clip thumbnail", BQWValueNotSupported, nullptr},
    };
    static_assert(BQWRowsInOrder(kRows), "value rows in command order");
    // The table is built once, on the first call, from the settings class's table and these rows.
    static const BQWValueTable kTable = BQWMakeValueTable(&CBQWSettings::ValueTable(), kRows);
    return kTable;
}

int CExt::ComPortGet(int32_t, BQWValueArgs& args) { return GetPorts(args.outCount > 0 ? args.out[0] : nullptr); }
int CExt::ComPortSet(int32_t, BQWValueArgs& args) { return SetComPort(args.in[0]); }

// ---- The chain ---------------------------------------------------------------

int CExt::StartChain(const ExtOperation* steps, int count) {
    // Bad counts are turned away before the lock is taken, so a refused call leaves the running
    // chain and its generation as they were.
    if (steps == nullptr || count < 1 || count > kExtOperationRecords) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(m_opLock);
    for (int i = 0; i < count; ++i) {
        m_records[i] = steps[i];
        // Links point into the member array, not at the caller's steps, which may go away after
        // the call. Three steps give 0 to 1 to 2 to null, and records 3 to 6 are reset below.
        m_records[i].next = i + 1 < count ? &m_records[i + 1] : nullptr;
    }
    for (int i = count; i < kExtOperationRecords; ++i) {
        m_records[i] = ExtOperation();
    }
    m_current = &m_records[0];
    // The number changes with each chain started or cancelled, so two equal readings mean that
    // neither happened in between.
    ++m_generation;
    return 0;
}

void CExt::CancelChain() {
    std::lock_guard<std::mutex> hold(m_opLock);
    // The record is marked done and unlinked as well, so it no longer leads to a further step.
    if (m_current) {
        m_current->code = kExtOpDone;
        m_current->next = nullptr;
    }
    m_current = nullptr;
    ++m_generation;
}

// The copy's next pointer still refers to the shared records, which StartChain can overwrite, so
// it must not be followed without the operation lock. A null argument only asks whether a step is
// current.
bool CExt::CurrentOperation(ExtOperation* copy) {
    std::lock_guard<std::mutex> hold(m_opLock);
    if (m_current == nullptr) {
        return false;
    }
    if (copy) {
        *copy = *m_current;
    }
    return true;
}

uint64_t CExt::ChainGeneration() {
    std::lock_guard<std::mutex> hold(m_opLock);
    return m_generation;
}

// ---- The deck's state ----------------------------------------------------------

BQWCommand CExt::Status() {
    BkSectionLock hold(&m_lock);
    if (m_sync == nullptr) {
        BQWCommand empty{};
        return empty;
    }
    // CopyCommand fills a member that all callers share, so the lock must last until the record
    // has been copied into the return value.
    return *m_sync->CopyCommand(&m_statusCopy);
}

// Before Open there is no sync channel, and the status is dropped.
void CExt::StoreStatus(const BQWCommand& status) {
    BkSectionLock hold(&m_lock);
    if (m_sync) {
        m_sync->StoreCommand(&status);
    }
}

// Each call takes a fresh record, so a position and a state fetched separately may come from
// different moments. Call Status once when they must belong together, as CurrentSpeed does.
uint32_t CExt::DeckPosition() { return uint32_t(Status().Value1); }

int32_t CExt::DeckState() { return Status().Operation; }

int32_t CExt::CurrentSpeed() {
    const BQWCommand status = Status();
    if (status.flags & kBQWFlagSpeed) {
        return status.speed;
    }
    return (status.Operation == kBQWStateMoving || status.Operation == kBQWStateRecording) ? kExtNormalSpeed : 0;
}
