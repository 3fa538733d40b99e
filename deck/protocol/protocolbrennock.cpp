#include "deck/protocol/protocolbrennock.h"

#include "deck/bklog.h"
#include "deck/bkos.h"
#include "deck/bqwBaseClass/bqwsettings.h"
#include "deck/bqwtimecode.h"
#include "deck/extinterface.h"
#include "deck/protocol/serialdrain.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/qovtime.h"


namespace {

// The control command the deck node takes as "follow the deck's timecode type".
constexpr int kCommandSyncTimecodeType = kCommandConfigure;

constexpr int32_t kForceType = int32_t(0x80000000u);
constexpr uint32_t kStatusFlags = 0x2550;
constexpr uint32_t kPositionFlags = kBQWFlagNode | kStatusFlags;
constexpr uint32_t kCancelFlags = 0x426;
constexpr uint32_t kEditFlags = 0x10010560;
// Source sets of value 7 for the user's timecode type (LTC, VITC, both).
constexpr int32_t kSourceLtc = 1, kSourceVitc = 2, kSourceAny = 7;

// The type that asks the channel to find the deck's own.
constexpr int32_t kTypeFind = 6;

int64_t Percent(int32_t speed) { return int64_t(speed) * 100 / kExtNormalSpeed; }

void SetStatus(StreamsDataControl& control, int status) {
    control.SetType64(StreamsDataControl::DeviceStatus, status);
    control.SetTypePath(StreamsDataControl::StatusText, StreamsPath(StreamsDeviceStatusText(status)));
}

}  // namespace

int32_t ProtocolTimecodeTypeFor(double r, bool drop) {
    if (r < 25) return kTcType24;
    if (r < 29) return kTcType25;
    if (r < 31) return drop ? kTcType2997Drop : kTcType30;
    if (r < 49) return kTcType24;
    if (r < 59) return kTcType25;
    if (r <= 60) return drop ? kTcType2997Drop : kTcType30;
    return 0;
}

bool ProtocolTimeBaseOfType(int32_t type, QOVTimeBase* timeBase, bool* drop) {
    *timeBase = QOVTimeBase();
    *drop = false;
    switch (type & 0xFF) {
    case kTcType24: timeBase->SetFrameRate(24, 1); return true;
    case kTcType30: return true;
    case kTcType2997Drop: case kTcType5994Drop: case kTcType5994Drop2: *drop = true; return true;
    case kTcType25: case kTcType50: timeBase->SetFrameRate(25, 1); return true;
    case kTcType60: timeBase->SetFrameRate(30, 1); return true;
    default: return false;
    }
}

StreamsProtocolBrennock::StreamsProtocolBrennock() { SetName("StreamsProtocolBrennock"); }

StreamsProtocolBrennock::~StreamsProtocolBrennock() { CloseChannel(); }

// ---- Host callbacks ----------------------------------------------------------

int StreamsProtocolBrennock::SerialOpen(void* node) {
    auto* self = static_cast<StreamsProtocolBrennock*>(node);
    StreamsLib* port = self->GetConnection(Connection::Serial);
    self->m_serial = port;
    return port ? 1 : 0;
}

void StreamsProtocolBrennock::SerialClose(void*) {
    // The core's log, where every other word of the deck path goes.
    bkTrace("SerialClose");
}

int StreamsProtocolBrennock::SerialFlush(void* node, uint32_t, uint32_t) {
    DrainSerialPort(static_cast<StreamsProtocolBrennock*>(node)->m_serial.load());
    return 0;
}

int StreamsProtocolBrennock::SerialRead(void* node, void* buffer, uint32_t count, uint32_t* done) {
    StreamsLib* port = static_cast<StreamsProtocolBrennock*>(node)->m_serial.load();
    StreamsDataBuffer record(buffer, count);
    const bool ok = port && port->Read(&record) == STREAMS_OK;
    if (done) *done = ok ? uint32_t(record.GetTransferred()) : 0;
    return ok ? 1 : 0;
}

int StreamsProtocolBrennock::SerialWrite(void* node, const void* buffer, uint32_t count, uint32_t* done) {
    StreamsLib* port = static_cast<StreamsProtocolBrennock*>(node)->m_serial.load();
    StreamsDataBuffer record(const_cast<void*>(buffer), count);
    const bool ok = port && port->Write(&record) == STREAMS_OK;
    if (done) *done = ok ? uint32_t(record.GetLength()) : 0;
    return ok ? 1 : 0;
}

// ---- Sending -----------------------------------------------------------------

uint32_t StreamsProtocolBrennock::Send(BQWCommand& record) { return ExtCommand(m_channel, &record); }

uint32_t StreamsProtocolBrennock::SendOperation(int32_t operation, uint32_t flags) {
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = operation;
    r.flags = flags;
    return Send(r);
}

uint32_t StreamsProtocolBrennock::GetValue(int32_t command, BQWCommand* answer) {
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWGetValue;
    r.flags = kSetValueFlags;
    r.ValueCommand = command;
    const uint32_t result = Send(r);
    if (answer) *answer = r;
    return result;
}

uint32_t StreamsProtocolBrennock::SetValue(int32_t command, int32_t value, uint32_t flags) {
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWSetValue;
    r.flags = flags;
    r.ValueCommand = command;
    r.Value1 = value;
    return Send(r);
}

// ---- Open and close ----------------------------------------------------------

int StreamsProtocolBrennock::Open() {
    QOVAutoLock hold(&m_lock);
    return OpenChannel();
}

int StreamsProtocolBrennock::OpenChannel() {
    if (const int opened = StreamsLib::Open()) return opened;
    if (ExtInit() != 0 || ExtStart() != 0) return STREAMS_NOT_SUPPORTED;
    const int index = ExtCreate(this, SerialOpen, SerialClose, SerialFlush, SerialRead, SerialWrite);
    if (index == -1) return STREAMS_REFUSED;
    m_channel = index;
    // Port 0 sends the channel's bytes through this node's callbacks.
    SetValue(kBQWValueComPort, 0);
    SetValue(kBQWValueTimecodeSource, kSourceLtc);
    // The search runs on while the caller goes on; whatever asks the node
    // next completes it.
    if (StartTypeFind()) {
        m_typeFindDueUs = QOVTime::GetCounterMicroseconds() + int64_t(kTypeFindMilliseconds) * 1000;
    }
    const int32_t type = m_settings.GetTypeInt(StreamsDataProtocolSetting::TimecodeType);
    SetValue(kBQWValueTimecodeSource, type == 0 ? kSourceLtc : type == 1 ? kSourceVitc : kSourceAny);
    StreamsLib* port = GetConnection(Connection::Serial);
    m_serial = port;
    if (port == nullptr) {
        // Nothing could reach the deck; the channel would only keep
        // calling back into a node that is not open.
        m_typeFindDueUs = 0;
        ExtClose(m_channel);
        ExtQuit();
        return STREAMS_REFUSED;
    }
    return STREAMS_OK;
}

void StreamsProtocolBrennock::CloseChannel() {
    if (m_serial.exchange(nullptr) == nullptr) return;
    QOVAutoLock hold(&m_lock);
    m_typeFindDueUs = 0;
    ExtClose(m_channel);
    ExtQuit();
}

int StreamsProtocolBrennock::Close() {
    bkTrace("Close");
    CloseChannel();
    return StreamsLib::Close();
}

int StreamsProtocolBrennock::Do(StreamsData*, StreamsData*) {
    QOVAutoLock hold(&m_lock);
    if (m_serial.load() != nullptr) FinishPendingTypeFind();
    return STREAMS_NOT_SUPPORTED;
}

// ---- Timecode type -------------------------------------------------------------

int StreamsProtocolBrennock::SyncTimecodeType() {
    m_typeFindDueUs = 0;
    if (!StartTypeFind()) return STREAMS_OK;
    QOVTime::SleepMilliseconds(kTypeFindMilliseconds);
    return FinishTypeFind();
}

bool StreamsProtocolBrennock::TypeFindDue() const {
    const int64_t due = m_typeFindDueUs.load();
    return due != 0 && QOVTime::GetCounterMicroseconds() >= due;
}

void StreamsProtocolBrennock::FinishPendingTypeFind() {
    const int64_t due = m_typeFindDueUs.exchange(0);
    if (due == 0) return;
    const int64_t left = due - QOVTime::GetCounterMicroseconds();
    if (left > 0) QOVTime::SleepMilliseconds(int((left + 999) / 1000));
    // Settings that stopped matching the deck in the meantime keep their
    // own rate.
    if (m_settings.GetTypeBool(StreamsDataProtocolSetting::UseClipRate)) FinishTypeFind();
}

bool StreamsProtocolBrennock::StartTypeFind() {
    const QOVTimeBase deckRate = m_settings.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase);
    const bool drop = m_settings.GetTypeBool(StreamsDataProtocolSetting::DropFrame);
    const bool matchDeck = m_settings.GetTypeBool(StreamsDataProtocolSetting::UseClipRate);
    const double r = matchDeck ? 1000.0 : deckRate.GetFramesPerSecondDouble();
    int32_t code = ProtocolTimecodeTypeFor(r, drop);
    const bool find = code == 0;
    if (find) code = kTypeFind;
    SetValue(kBQWValueTimecodeType, code | kForceType);
    return find;
}

int StreamsProtocolBrennock::FinishTypeFind() {
    BQWCommand answer;
    QOVTimeBase timeBase;
    bool dropFrame = false;
    if (int32_t(GetValue(kBQWValueTimecodeType, &answer)) != -1) {
        const int32_t found = answer.Value1 & 0xFF;
        const QOVTimeBase card = m_settings.GetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase);
        if ((found == kTcType30 || found == kTcType2997Drop) &&
            (card.IsCloseTo(24000, 1001) || card.IsCloseTo(24000, 1000))) {
            // A 24-frame card on a deck that shows 30-frame timecode: the
            // tape carries 24-frame material.
            QOVTime::SleepMilliseconds(100);
            SetValue(kBQWValueTimecodeType, kTcType24 | kForceType);
            QOVTime::SleepMilliseconds(100);
            GetValue(kBQWValueTimecodeType, &answer);
        }
        ProtocolTimeBaseOfType(answer.Value1, &timeBase, &dropFrame);
    }
    m_settings.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, timeBase);
    m_settings.SetType64(StreamsDataProtocolSetting::DropFrame, dropFrame ? 1 : 0);
    return STREAMS_OK;
}

// ---- Edit steps ----------------------------------------------------------------

int StreamsProtocolBrennock::GetDeckStatusCode(int32_t* code) {
    int32_t out = kDeviceStatusUnknown;
    const int32_t local = int32_t(GetValue(kBQWValueDeckLocal));
    if (local == -1) {
        out = kDeviceStatusOffline;
    } else if (local == 1) {
        out = kDeviceStatusLocal;
    } else if (local == 0) {
        out = kDeviceStatusOk;
        BQWCommand status;
        BQWInitCommand(&status);
        status.Operation = kBQWStatusCopy;
        if (Send(status) == 0 && status.Operation == kBQWStateNoTape) out = kDeviceStatusTapeOut;
    }
    if (code) *code = out;
    return STREAMS_OK;
}

int StreamsProtocolBrennock::RunEditStep(int64_t kind) {
    int32_t ready = kDeviceStatusUnknown;
    GetDeckStatusCode(&ready);
    if (ready != kDeviceStatusOk) return kProtocolDeckRefused;
    if (kind == 1) {
        SetValue(kBQWValueInPoint, -2);
        SetValue(kBQWValueOutPoint, -2);
        SetValue(kBQWValueEditMode, 0);
        BQWCommand end;
        BQWInitCommand(&end);
        end.Operation = kBQWEndEdit;
        end.flags = kBQWFlagEditSettings | kBQWFlagKeepParams;
        end.Param1 = end.Param2 = end.Param3 = 0;
        Send(end);
        return STREAMS_OK;
    }
    SetValue(kBQWValueEditMode, kind == 2 ? 1 : 2);
    BQWCommand preroll;
    BQWInitCommand(&preroll);
    preroll.Operation = kBQWSetValue;
    preroll.flags = kSetValueFlags;
    preroll.ValueCommand = kBQWValuePreroll;
    preroll.Value1 = preroll.Value2 = int32_t(m_edit.GetType64(StreamsDataEdit::Count));
    Send(preroll);

    const int64_t tracks = m_edit.GetType64(StreamsDataEdit::Frame18);
    BQWCommand edit;
    BQWInitCommand(&edit);
    edit.Operation = kBQWEdit;
    edit.ValueCommand = -1;
    edit.Value1 = edit.Value2 = int32_t(m_edit.GetType64(StreamsDataEdit::Frame15));
    edit.Value3 = int32_t(m_edit.GetType64(StreamsDataEdit::Frame16));
    edit.Param1 = (tracks & 1) ? 1 : 0;
    edit.Param2 = int32_t((tracks >> 1) & 0xFFFF);
    edit.Param3 = 0;
    edit.flags = kEditFlags;
    if (m_edit.GetType64(StreamsDataEdit::Flag4) != 0) edit.flags |= kBQWFlagEditSettings;
    const uint32_t refused = Send(edit);
    QOVTime::SleepMilliseconds(500);
    return refused != 0 ? kProtocolDeckRefused : STREAMS_OK;
}

int StreamsProtocolBrennock::EditStepStatus(int64_t) {
    int32_t ready = kDeviceStatusUnknown;
    GetDeckStatusCode(&ready);
    return ready == kDeviceStatusOk ? STREAMS_OK : kProtocolDeckRefused;
}

// ---- Write ---------------------------------------------------------------------

int StreamsProtocolBrennock::Write(StreamsData* record) {
    int answer = STREAMS_OK;
    {
        QOVAutoLock hold(&m_lock);
        if (m_serial.load() == nullptr || !IsRecord(record, "StreamsDataControl")) return STREAMS_NOT_SUPPORTED;
        FinishPendingTypeFind();
        auto& control = *static_cast<StreamsDataControl*>(record);
        if (control.GetType64(StreamsDataControl::Command) != kCommandCancel) return WriteCommand(control);
        BQWCommand cancel;
        BQWInitCommand(&cancel);
        cancel.Operation = kBQWEndEdit;
        cancel.flags = kCancelFlags;
        cancel.Param1 = cancel.Param2 = cancel.Param3 = 0;
        answer = Send(cancel) != 0 ? kProtocolDeckRefused : STREAMS_OK;
    }
    // The deck gets a second to let the cancelled edit go; nothing else
    // waits for the node meanwhile.
    QOVTime::SleepMilliseconds(1000);
    return answer;
}

bool StreamsProtocolBrennock::DoubleRate(StreamsDataControl& control) {
    return control.GetTypeTimeBase(StreamsDataControl::TimeBase).GetFramesPerSecondDouble() > 30.1;
}

int StreamsProtocolBrennock::WriteCommand(StreamsDataControl& control) {
    BQWCommand r;
    BQWInitCommand(&r);
    switch (control.GetType64(StreamsDataControl::Command)) {
    case kCommandGoTo: {
        int64_t frame = control.GetType64(StreamsDataControl::Argument);
        if (DoubleRate(control)) frame /= 2;
        r.Operation = kBQWCue;
        r.flags = kBQWFlagValue1;
        r.Value1 = int32_t(frame);
        break;
    }
    case kCommandPlay:
    case kCommandPlayFrom: r.Operation = kBQWPlay; break;
    case kCommandPause:
        r.Operation = kBQWPlay;
        r.flags = kBQWFlagSpeed;
        r.speed = 0;
        break;
    case kCommandStop: r.Operation = kBQWStop; break;
    case kCommandRecord: r.Operation = kBQWRecord; break;
    case kCommandEditMode: {
        const int64_t kind = m_edit.GetType64(StreamsDataEdit::EditMode);
        if (kind >= 1 && kind <= 3) return RunEditStep(kind);
        if (kind == 4 || kind == 5) return EditStepStatus(kind);
        return STREAMS_OK;
    }
    case kCommandEdit: {
        const int64_t kind = m_edit.GetType64(StreamsDataEdit::EditMode);
        if (kind < 1 || kind > 3) return STREAMS_OK;
        r.Operation = kBQWSetValue;
        r.flags = kSetValueFlags;
        r.ValueCommand = kBQWValueAutoMode;
        r.Value1 = 0;
        break;
    }
    case kCommandEject: r.Operation = kBQWEject; break;
    case kCommandRewind:
    case kCommandFastForward:
        r.Operation = kBQWPlay;
        r.flags = kBQWFlagSpeed;
        r.speed = 10 * kExtNormalSpeed * (control.GetType64(StreamsDataControl::Command) == kCommandRewind ? -1 : 1);
        break;
    case kCommandStep: {
        BQWCommand status;
        BQWInitCommand(&status);
        status.Operation = kBQWStatusCopy;
        if (Send(status) != 0) return kProtocolDeckRefused;
        r.Operation = kBQWCue;
        r.flags = kBQWFlagValue1;
        r.Value1 = int32_t(status.Value1 + control.GetType64(StreamsDataControl::Argument));
        break;
    }
    case kCommandShuttle:
        r.Operation = kBQWPlay;
        r.flags = kBQWFlagSpeed;
        r.speed = int32_t(control.GetType64(StreamsDataControl::Speed) * kExtNormalSpeed / 100);
        break;
    case kCommandSyncTimecodeType: SyncTimecodeType(); return STREAMS_OK;
    default: return STREAMS_NOT_SUPPORTED;
    }
    return Send(r) != 0 ? kProtocolDeckRefused : STREAMS_OK;
}

// ---- Read and Query --------------------------------------------------------------

namespace {

// The core's clock and the monotonic clock read as one moment. A thread
// taken off its core between the two reads would put them apart by as long
// as it waited, and every time converted with the pair would be off by as
// much: the pair is read between two reads of the monotonic clock, and the
// closest of a few tries is kept.
struct ClockPair {
    uint64_t coreMs = 0;
    int64_t nowUs = 0;
};

ClockPair ReadClocks() {
    constexpr int kTries = 4;
    constexpr int64_t kCloseEnoughUs = 200;
    ClockPair best;
    int64_t bestSpread = INT64_MAX;
    for (int i = 0; i < kTries && bestSpread > kCloseEnoughUs; ++i) {
        const int64_t before = int64_t(bkTimeUs());
        const uint64_t coreMs = bkClockMs();
        const int64_t spread = int64_t(bkTimeUs()) - before;
        if (spread < bestSpread) {
            bestSpread = spread;
            best.coreMs = coreMs;
            best.nowUs = before;
        }
    }
    return best;
}

}  // namespace

int64_t StreamsProtocolBrennock::StampMicroseconds(int32_t coreMs) {
    // The stamp is the core clock's low 32 bits from the last 49 days: its
    // age is the 32-bit difference, whatever the core clock's offset.
    const ClockPair clocks = ReadClocks();
    const uint32_t age = uint32_t(clocks.coreMs) - uint32_t(coreMs);
    const int64_t when = clocks.nowUs - int64_t(age) * 1000;
    return when > 0 ? when : 0;
}

namespace {
// A read's time is whole milliseconds; the longest deck frame is 24 fps.
constexpr int64_t kStampSlackUs = 2000;
constexpr int64_t kDeckFrameMaxUs = 1000000 / 23;
}  // namespace

int64_t StreamsProtocolBrennock::PositionStamp(const BQWCommand& status) {
    // Callers time to the frame from the stamp (the edit engine starts its
    // engines at the edge where the deck reaches tape in); a read's time
    // falls anywhere in the frame it saw, up to a frame after its edge.
    CExt* channel = ExtChannel(m_channel);
    uint64_t startUs = 0;
    if (channel == nullptr || !channel->FrameStart(uint32_t(status.Value1), &startUs)) {
        return StampMicroseconds(status.ValueCommand);
    }
    // The core's clock in microseconds to the monotonic clock: whole
    // milliseconds apart (none on the core's own clock).
    const ClockPair clocks = ReadClocks();
    const int64_t offsetMs = (clocks.nowUs - int64_t(clocks.coreMs) * 1000) / 1000;
    const int64_t when = int64_t(startUs) + offsetMs * 1000;
    // The frame began at most a frame before the read that saw it (the
    // caller's rate may count fields; the deck's frame is the longer).
    const int64_t read = StampMicroseconds(status.ValueCommand);
    if (when > read + kStampSlackUs || when < read - kDeckFrameMaxUs - kStampSlackUs) return read;
    return when > 0 ? when : 0;
}

int StreamsProtocolBrennock::Read(StreamsData* record) {
    QOVAutoLock hold(&m_lock);
    if (m_serial.load() == nullptr || !IsRecord(record, "StreamsDataControl")) return STREAMS_NOT_SUPPORTED;
    FinishPendingTypeFind();
    auto& control = *static_cast<StreamsDataControl*>(record);
    switch (control.GetType64(StreamsDataControl::Command)) {
    case kCommandQueryPosition: return ReadPosition(control);
    case kCommandQueryStatus: return ReadStatus(control);
    default: return STREAMS_NOT_SUPPORTED;
    }
}

int StreamsProtocolBrennock::ReadPosition(StreamsDataControl& control) {
    control.SetType64(StreamsDataControl::Argument, 0);
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWStatusCopy;
    r.reserved = 0;
    r.flags = kPositionFlags;
    if (control.GetType64(StreamsDataControl::Speed) == 100) r.flags |= kBQWFlagReadTimeFirst;
    if (Send(r) != 0) return kProtocolDeckRefused;
    const int64_t frames = int64_t(r.Value1) * (DoubleRate(control) ? 2 : 1);
    control.SetType64(StreamsDataControl::Argument, frames);
    control.SetType64(StreamsDataControl::Time, PositionStamp(r));
    return STREAMS_OK;
}

int StreamsProtocolBrennock::ReadStatus(StreamsDataControl& control) {
    // Callers read this status to decide whether a job may begin, so the
    // deck is asked its local switch now; the status copy taken after it is
    // that answer's. A query the deck did not answer (a reply lost or late on
    // a busy line) is asked once more; a deck that answers neither leaves the
    // failed read in the copy, which is not ready.
    uint32_t local = GetValue(kBQWValueDeckLocal);
    if (local == uint32_t(-1)) local = GetValue(kBQWValueDeckLocal);
    BQWCommand r;
    BQWInitCommand(&r);
    r.Operation = kBQWStatusCopy;
    r.flags = kStatusFlags;
    if (Send(r) != 0) {
        SetStatus(control, kDeviceStatusOffline);
        control.SetType64(StreamsDataControl::Speed, 0);
        control.SetType64(StreamsDataControl::Argument, 0);
        return kProtocolDeckRefused;
    }
    const int64_t position = int64_t(r.Value1) * (DoubleRate(control) ? 2 : 1);
    int64_t percent = 0;
    int status = kDeviceStatusOk;
    switch (r.Operation) {
        case kBQWStateStopped:
        case kBQWStateStill:
        case kBQWStateRecording:
        case kBQWStateStandby:
        case kBQWStateCued: break;
        case kBQWStateMoving: percent = Percent(r.speed); break;
        case kBQWStateNoTape: status = kDeviceStatusTapeOut; break;
        default: status = kDeviceStatusHardError; break;
    }
    control.SetType64(StreamsDataControl::Time, PositionStamp(r));
    if (local != uint32_t(-1) && local != 0) status = kDeviceStatusLocal;

    // Matching the deck, the channel finds the type from the deck itself
    // once the link is up; forcing the rate stored before that (the
    // default, when Open came before the link) would override what it finds.
    if (!m_settings.GetTypeBool(StreamsDataProtocolSetting::UseClipRate)) {
        const QOVTimeBase deckRate = m_settings.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase);
        const int32_t wanted = ProtocolTimecodeTypeFor(deckRate.GetFramesPerSecondDouble(),
                                                       m_settings.GetTypeBool(StreamsDataProtocolSetting::DropFrame));
        BQWCommand type;
        GetValue(kBQWValueTimecodeType, &type);
        if (wanted != 0 && (type.Value1 & 0xFF) != wanted) SetValue(kBQWValueTimecodeType, wanted | kForceType);
    }

    SetStatus(control, status);
    if (status == kDeviceStatusHardError && r.Operation != kBQWStateNotAvailable) {
        control.SetTypePath(StreamsDataControl::StatusText, StreamsPath("Unknown error"));
    }
    control.SetType64(StreamsDataControl::Speed, percent);
    control.SetType64(StreamsDataControl::Argument, position);
    return STREAMS_OK;
}

int32_t StreamsProtocolBrennock::DeckLocalAsPolled() {
    // The time base and transport state a caller wants with it come from
    // the channel's status as the poll last read it; while that reading is
    // recent, the deck is not asked again for its local switch.
    CExt* channel = ExtChannel(m_channel);
    const uint64_t now = bkTimeUs();
    const int local = channel ? channel->LocalSince(now > kPolledStatusFreshUs ? now - kPolledStatusFreshUs : 0) : -1;
    return local >= 0 ? local : int32_t(GetValue(kBQWValueDeckLocal));
}

int StreamsProtocolBrennock::Query(StreamsData* record) {
    QOVAutoLock hold(&m_lock);
    if (m_serial.load() == nullptr) return STREAMS_NOT_SUPPORTED;
    FinishPendingTypeFind();
    if (IsRecord(record, "StreamsDataProtocolStatus")) {
        BQWCommand r;
        BQWInitCommand(&r);
        r.Operation = kBQWStatusCopy;
        r.flags = kPositionFlags;
        if (Send(r) != 0) return kProtocolDeckRefused;
        record->SetType64(StreamsDataProtocolStatus::StatusTextCount, 1);
        int64_t transport = kTransportUnknown;
        int status = kDeviceStatusOk;
        const char* text = nullptr;
        switch (r.Operation) {
        case kBQWStateStopped: case kBQWStateStandby: transport = kTransportStopped; break;
        case kBQWStateMoving: transport = kTransportPlaying; break;
        case kBQWStateRecording: transport = kTransportRecording; break;
        case kBQWStateStill: case kBQWStateCued: break;
        case kBQWStateNoTape: status = kDeviceStatusTapeOut; break;
        case kBQWStateNotAvailable: status = kDeviceStatusHardError; break;
        default: status = kDeviceStatusHardError; text = "Unknown error"; break;
        }
        if (DeckLocalAsPolled() == 1) status = kDeviceStatusLocal, text = nullptr;
        record->SetTypePathN(StreamsDataProtocolStatus::StatusTexts,
                             StreamsPath(text ? text : StreamsDeviceStatusText(status)), 0);
        record->SetType64(StreamsDataProtocolStatus::QueryResult, transport);
        record->SetType64(StreamsDataProtocolStatus::DeviceStatus, status);
        // Callers convert positions and seeks at the rate the channel counts
        // the deck's timecode in: its type, found from the deck's identity
        // and its timecode's drop-frame flag (or forced from the settings).
        BQWCommand type;
        QOVTimeBase timeBase;
        bool drop = false;
        if (int32_t(GetValue(kBQWValueTimecodeType, &type)) != -1 &&
            ProtocolTimeBaseOfType(type.Value1, &timeBase, &drop)) {
            record->SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, timeBase);
        }
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataProtocolSetting")) {
        int result = STREAMS_OK;
        if (m_settings.GetTypeBool(StreamsDataProtocolSetting::UseClipRate)) {
            BQWCommand type;
            const int32_t answer = int32_t(GetValue(kBQWValueTimecodeType, &type));
            QOVTimeBase timeBase;
            bool drop = false;
            if (answer == -1 || ProtocolTimeBaseOfType(type.Value1, &timeBase, &drop)) {
                m_settings.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, timeBase);
                m_settings.SetType64(StreamsDataProtocolSetting::DropFrame, drop ? 1 : 0);
            } else {
                result = STREAMS_NOT_SUPPORTED;
            }
        }
        m_settings.Query(record);
        return result;
    }
    return StreamsProtocol::Query(record);
}
