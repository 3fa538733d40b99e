// The edit engine's node operations, its work loop and the steps every
// line shares: the clip, the status, and the ends of a line.
#include "engine/engineedit.h"

#include "streams/core/messagebox.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "system/debugprint.h"
#include "system/qovresult.h"
#include "system/qovtime.h"
#include "system/timecode.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kPriorityHighest = 3;
// The start command and Close both signal m_wake, so this only bounds how long the idle work
// thread goes without looking at m_state and m_closing again.
constexpr int kStartPollMs = 50;
// Open sleeps in these steps until the thread reports in: with kOpenWaitMs at 3000 that is about
// 300 looks before it gives up.
constexpr int kOpenPollMs = 10;

// Indexed by ControlType, so the order must follow the enum. A value past the end gets an empty
// name: type 5 (plain capture) logs as "".
const char* const kTypeNames[] = {"Undefined", "Print To Tape", "Insert Edit", "Extract From Tape",
                                  "Capture From Tape"};

// Indexed by RunState, one name for each value from 0 to 16. A state added to the enum needs its
// name at the same place here.
const char* const kStateNames[] = {"undefined",      "idle",          "begin edit",    "begin recording",
                                   "recording",      "wait for preroll", "cancel",     "go to preroll",
                                   "searching for preroll", "prerolling", "recording...", "begin capture",
                                   "capturing",      "finished",      "capturing...",  "error",
                                   "dropped frame"};

}  // namespace

EngineEdit::EngineEdit() { SetName("EngineEdit"); }

// Within a destructor the call reaches EngineEdit's own Close, and any derived part is already
// gone. A derived class that overrides handlers the work thread calls must therefore call Close in
// its own destructor.
EngineEdit::~EngineEdit() { Close(); }

// The bound comes from the table's size, and a number outside it yields an empty string, never
// null, so the result can go straight to a %s in the log.
const char* EngineEdit::ControlTypeName(int type) {
    return type >= 0 && type < int(sizeof(kTypeNames) / sizeof(kTypeNames[0])) ? kTypeNames[type] : "";
}

const char* EngineEdit::StateName(int state) {
    return state >= 0 && state < int(sizeof(kStateNames) / sizeof(kStateNames[0])) ? kStateNames[state] : "";
}

EngineEdit::RunState EngineEdit::GetState() { return RunState(m_state.load()); }

int EngineEdit::Open() {
    // The thread object outlives the run it carried: m_thread alone does not mean a run is in
    // progress, only m_thread together with m_threadRunning does.
    if (m_thread && m_threadRunning.load()) return STREAMS_ALREADY;
    if (m_thread) {
        // The run before has ended; its thread is joined before the next.
        m_thread->Stop(-1);
        m_thread.reset();
    }
    const int opened = StreamsLib::Open();
    if (opened != STREAMS_OK) return opened;
    Log("Start work thread\n");
    {
        // This also drops a cancel left from the last run; SetState could not, since it refuses
        // every change while a cancel holds.
        QOVAutoLock lock(&m_stateLock);
        m_state = kStateUndefined;
    }
    m_callback = 0;
    m_context = 0;
    m_closing = false;
    // Close signals this event to wake the old thread. A signal left over would end the new
    // thread's first wait early.
    m_wake.Clear();
    m_thread = std::make_unique<QOVThread>();
    m_thread->Attach(&ThreadBody, this);
    m_thread->SetPriority(kPriorityHighest);
    // Set before the start, so that a Close right after sees a thread to stop.
    m_threadRunning = true;
    m_threadEntered = false;
    if (m_thread->Start() != QOV_SUCCESS) {
        m_threadRunning = false;
        m_thread.reset();
        return STREAMS_REFUSED;
    }
    // Only until the thread runs: the start command comes after Open.
    const int64_t end = QOVTime::GetCounterMilliseconds() + kOpenWaitMs;
    while (!m_threadEntered.load()) {
        // The thread is left in place on a timeout and may still come up later, so the caller has
        // a run to Close even though the answer is not 0.
        if (QOVTime::GetCounterMilliseconds() >= end) return kOpenTimedOut;
        QOVTime::SleepMilliseconds(kOpenPollMs);
    }
    return STREAMS_OK;
}

int EngineEdit::Close() {
    if (m_thread) {
        // Set before the signal, so that the thread finds the flag when it wakes. The flag is also
        // what ends waits that a Finished state alone does not end, see Interrupted.
        m_closing = true;
        {
            // The line stops as Finished, unless a cancel came first.
            QOVAutoLock lock(&m_stateLock);
            if (m_state != kStateCancel) m_state = kStateFinished;
        }
        m_wake.Signal();
        if (m_thread->Stop(kCloseWaitMs) == QOV_SUCCESS) {
            Log("End work thread\n");
        } else {
            Log("End work thread...thread not successfully shut down\n");
            // Nothing kills a thread: the line it runs ends at its next step.
            m_thread->Stop(-1);
        }
        m_thread.reset();
    }
    const int closed = StreamsLib::Close();
    // The status is reset only after the join; earlier, the ending line could still write its last
    // entry and text into it.
    QOVAutoLock lock(&m_recordLock);
    m_status.Reset();
    return closed;
}

// The lock keeps the work thread from copying a half-written record. RunLines copies the list and
// edit settings once at its start, so a Set during a run does not change them for that run; the
// media and clip settings are read again for each capture line, so a Set reaches the next one.
int EngineEdit::Set(StreamsData* record) {
    QOVAutoLock lock(&m_recordLock);
    if (IsRecord(record, "StreamsDataEdit")) return m_edit.Set(record);
    if (IsRecord(record, "StreamsDataEdl")) return m_list.Set(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Set(record);
    if (IsRecord(record, "StreamsDataClip")) return m_clipSettings.Set(record);
    return StreamsLib::Set(record);
}

// The status record is offered here but not in Set: it is written through SetStatus only, and
// callers get its current content under the same lock.
int EngineEdit::Query(StreamsData* record) {
    QOVAutoLock lock(&m_recordLock);
    if (IsRecord(record, "StreamsDataEdit")) return m_edit.Query(record);
    if (IsRecord(record, "StreamsDataEdl")) return m_list.Query(record);
    if (IsRecord(record, "StreamsDataEditStatus")) return m_status.Query(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Query(record);
    if (IsRecord(record, "StreamsDataClip")) return m_clipSettings.Query(record);
    return StreamsLib::Query(record);
}

int EngineEdit::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    switch (record->GetTypeInt(StreamsDataControl::Command)) {
    case kCommandPlay:
    case kCommandStartEdit: {
        // Callback and context go in before the state changes. The work thread leaves its wait as
        // soon as the state is no longer undefined, and its first Notify needs both.
        m_callback = intptr_t(record->GetType64(StreamsDataControl::Callback));
        m_context = record->GetType64(StreamsDataControl::CallbackContext);
        QOVAutoLock lock(&m_stateLock);
        // A cancel that came first stays in force.
        if (m_state != kStateCancel) m_state = kStateBeginEdit;
        break;
    }
    case kCommandStop:
    case kCommandEditDone: {
        QOVAutoLock lock(&m_stateLock);
        if (m_state != kStateCancel) m_state = kStateFinished;
        break;
    }
    case kCommandCancel: {
        QOVAutoLock lock(&m_stateLock);
        m_state = kStateCancel;
        break;
    }
    case kCommandClosing: {
        // Touches the status only; the running line and the state stay as they are. SetStatus uses
        // the line number as the entry's index, with an empty text.
        const int line = int(record->GetType64(StreamsDataControl::Argument));
        SetStatus(kStatusEntry, StreamsPath(), line);
        SetStatus(kStatusText, StreamsPath(), 0);
        break;
    }
    default:
        return STREAMS_NOT_SUPPORTED;
    }
    m_wake.Signal();
    return STREAMS_OK;
}

int EngineEdit::SetState(int state) {
    QOVAutoLock lock(&m_stateLock);
    // Test and change happen under one lock, so a cancel from another thread cannot slip in
    // between and be overwritten by a handler's next state.
    if (m_state == kStateCancel) return 1;
    m_state = state;
    return 0;
}

int64_t EngineEdit::Notify(int64_t message) {
    const auto callback = reinterpret_cast<EngineEditCallback>(m_callback.load());
    // The -1 reads as "no further line" in RunLines, so a run without a callback ends before its
    // first line.
    if (!callback) return -1;
    return callback(message, m_context.load());
}

void EngineEdit::SetStatus(int kind, const StreamsPath& text, int64_t value) {
    QOVAutoLock lock(&m_recordLock);
    switch (kind) {
    case kStatusText:
        m_status.SetTypePath(StreamsDataEditStatus::StatusText, text);
        break;
    case kStatusEntry:
        m_status.SetType64N(StreamsDataEditStatus::EntryValues, value, int(value));
        m_status.SetTypePathN(StreamsDataEditStatus::EntryTexts, text, int(value));
        break;
    case kStatusValue:
        m_status.SetType64(StreamsDataEditStatus::Value, value);
        break;
    default:
        break;
    }
}

void EngineEdit::SetStatusText(int kind, const char* text, int64_t value) {
    SetStatus(kind, StreamsPath(text ? text : ""), value);
}

void EngineEdit::LogState(int type, int state, const char* text) {
    Log("%s %s %s \n", ControlTypeName(type), StateName(state), text ? text : "");
}

void EngineEdit::ReportLineError(Line& line, const char* text) {
    // The flag makes FinishLine leave the error text alone, and RunLines gathers it into anyError
    // so that "Finished" does not replace the text at the end of the run.
    line.failed = true;
    SetStatusText(kStatusEntry, text, line.index);
    SetStatusText(kStatusText, text, 0);
    SetStatusText(kStatusValue, "", -1);
}

void EngineEdit::ReportConnectionFailure(Line& line) { ReportLineError(line, "Connection failure"); }

void EngineEdit::FinishLine(Line& line, const char* text, bool setStatusText) {
    // An error stays the line's entry and the status text.
    if (!line.failed) {
        SetStatusText(kStatusEntry, text, line.index);
        if (setStatusText) SetStatusText(kStatusText, text, 0);
    }
    SetStatusText(kStatusValue, "", -1);
}

// A Finished state set by a stop command does not count here; only a cancel or Close does.
bool EngineEdit::Interrupted() { return m_closing.load() || m_state.load() == kStateCancel; }

bool EngineEdit::Pause(int ms) {
    // The end is fixed once and the remainder computed anew after each wake. With 300 ms asked for
    // and a signal after 100 that is neither a cancel nor Close, the next wait is for the
    // remaining 200.
    const int64_t end = QOVTime::GetCounterMilliseconds() + ms;
    for (;;) {
        if (Interrupted()) return false;
        const int64_t left = end - QOVTime::GetCounterMilliseconds();
        if (left <= 0) return true;
        m_wake.WaitForSignal(int(left));
    }
}

int EngineEdit::DeckCommand(StreamsLib* deck, int command) {
    StreamsDataControl control(StreamsDataControl::Command, command);
    return deck->Write(&control);
}

int EngineEdit::EngineCommand(StreamsLib* engine, int command) {
    StreamsDataControl control(StreamsDataControl::Command, command);
    return engine->Write(&control);
}

void EngineEdit::StopEngineAndDeck(Line& line, StreamsLib* deck, StreamsLib* engine) {
    // The deck is stopped on every call, the engine once per line. EndLine skips both when
    // engineStopped is set, so code that sets the flag elsewhere has to stop the deck itself.
    if (!line.engineStopped) {
        EngineCommand(engine, kCommandStop);
        line.engineStopped = true;
    }
    DeckCommand(deck, kCommandStop);
}

bool EngineEdit::DeckFault(StreamsLib* deck, std::string* text) {
    StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
    // A failed read is not a fault in this sense: the answer is false and text stays untouched,
    // which leaves the caller to use its own wording.
    if (deck->Read(&status) != STREAMS_OK) return false;
    if (status.GetTypeInt(StreamsDataControl::DeviceStatus) == kDeviceStatusOk) return false;
    char buffer[256] = {};
    status.GetTypePath(StreamsDataControl::StatusText).Get(buffer, sizeof(buffer));
    *text = buffer;
    return true;
}

bool EngineEdit::WaitForReadyDeck(StreamsLib* deck) {
    for (;;) {
        if (Interrupted()) return false;
        StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
        const int read = deck->Read(&status);
        if (read != STREAMS_OK || status.GetTypeInt(StreamsDataControl::DeviceStatus) == kDeviceStatusOk) {
            // A deck that cannot be asked is left to the line's own steps,
            // which report the failed connection.
            return true;
        }
        char text[256] = {};
        status.GetTypePath(StreamsDataControl::StatusText).Get(text, sizeof(text));
        StreamsMessageBox box;
        // A Cancel in the box leaves m_state alone. RunLines tells the two cases apart by that:
        // with no cancel state and no closing it reports the device as offline and fails the run.
        if (box.Show(kMessageBoxOkCancel, "Device Notification", text, 0) == kMessageBoxAnswerCancel) return false;
        if (!Pause(kDeckQuestionMs)) return false;
    }
}

StreamsPath EngineEdit::BuildClipPath(StreamsDataEdl& list, int line, StreamsDataEdit& settings) {
    return EditClipPath(list, line, settings);
}

int EngineEdit::OpenLineClip(Line& line, StreamsLib* engine, const StreamsPath& path) {
    const bool write = line.type == kCaptureFromTape || line.type == kPlainCapture;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, path);
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    // The clip gets its path and direction, and for a capture its media description and settings,
    // before Open; the engine sees it only once it is open.
    m_clip.Set(&request);
    if (write) {
        StreamsDataMedia media;
        StreamsDataClip settings;
        {
            // Copied out under the lock and handed to the clip after it is released, so the clip's
            // own work does not hold up a GUI that polls the status.
            QOVAutoLock lock(&m_recordLock);
            media.Set(&m_media);
            settings.Set(&m_clipSettings);
        }
        m_clip.Set(&media);
        m_clip.Set(&settings);
    }
    if (m_clip.Open() != STREAMS_OK) {
        SetStatusText(kStatusText, "Could not open clip", 0);
        return STREAMS_FILE_ERROR;
    }
    // Remembered before the line's clip takes the place, for EndLine to put back. Null means
    // nothing was connected, and EndLine then clears the connection instead.
    m_engineClipBefore = engine->GetConnection(kEngineClipConnection);
    if (engine->SetConnection(&m_clip, kEngineClipConnection) != STREAMS_OK) {
        // The clip is closed here because RunLines returns on this failure without calling
        // EndLine. m_clipConnected is still false, so no later step tries to undo a connection
        // that was not made.
        m_clip.Close();
        SetStatusText(kStatusText, "Could not connect framework", 0);
        return STREAMS_REFUSED;
    }
    m_clipConnected = true;
    return STREAMS_OK;
}

void EngineEdit::EndLine(Line& line, StreamsLib* deck, StreamsLib* engine) {
    // Whatever ended the line, the deck stops and the engine lets go of
    // the clip before the clip goes: its worker may still be reading a
    // frame after the stop, and the change of connection waits for it.
    if (!line.engineStopped) StopEngineAndDeck(line, deck, engine);
    if (m_clipConnected) {
        if (m_engineClipBefore)
            engine->SetConnection(m_engineClipBefore, kEngineClipConnection);
        else
            engine->ClearConnection(kEngineClipConnection);
        m_clipConnected = false;
        m_engineClipBefore = nullptr;
    }
    // Each line overwrites this answer, so the one of the last line run decides whether RunLines
    // closes with the end or the failure message.
    m_keptAnswer = DeckCommand(deck, kCommandResumePolling);
    m_clip.Close();
}

std::string EngineEdit::PositionText(const Line& line, int64_t position) {
    // Positions are wrapped into the day first, since sums such as tape in plus an offset can run
    // past midnight.
    QOVTimeCode code(uint32_t(EditWrapDay(position, line.day)));
    char text[16] = {};
    code.QueryString(text, sizeof(text), line.timeBase, line.times.dropFrame);
    return text;
}

void EngineEdit::ThreadBody(QOVThread*, void* context) {
    auto* self = static_cast<EngineEdit*>(context);
    self->m_threadEntered = true;
    // Exceptions stop here so that m_threadRunning is cleared on this path too; left set, it would
    // make the next Open answer STREAMS_ALREADY.
    try {
        self->EditLoop();
    } catch (...) {
        QOVDebugPrint("exception in thread function\n");
    }
    self->m_threadRunning = false;
}

void EngineEdit::EditLoop() {
    QOVTimeLog timer("Edit Loop");
    SetStatusText(kStatusText, "Begin Edit", 0);
    while (m_state.load() == kStateUndefined && !m_closing.load()) m_wake.WaitForSignal(kStartPollMs);
    // Closed before any start command: no callback has been asked for a line, so none is told of
    // an end.
    if (m_closing.load()) return;

    int type = kUndefined;
    {
        QOVAutoLock lock(&m_recordLock);
        type = int(m_edit.GetType64(EditSetting::ControlType));
    }
    if (type < kPlainCapture) Log("Enter work thread ...%s\n", ControlTypeName(type));
    // Looked up only after the start command, so the nodes may still be connected between Open and
    // the start.
    StreamsLib* deck = GetConnection(Connection::Deck);
    StreamsLib* engine = GetConnection(Connection::Engine);
    const char* missing = nullptr;
    if (!deck) missing = "Error: No VTR connected";
    else if (!engine) missing = "Error: No Framework connected";
    else if (type == kUndefined) missing = "Error: Undefined control type";
    if (missing) {
        // Nothing can run: the starter learns it as a failed run.
        Log("%s\n", missing);
        SetStatusText(kStatusText, missing, 0);
        Notify(kMessageFailed);
        return;
    }

    StreamsDataFramework framework;
    if (engine->Query(&framework) == STREAMS_OK) {
        bool stopOnDrops = false;
        {
            QOVAutoLock lock(&m_recordLock);
            stopOnDrops = m_edit.GetTypeBool(EditSetting::StopOnDrops);
        }
        // The engine's flag has the opposite sense of the setting: stop on drops on gives 0, off
        // gives 1. Query, change and Set leave the record's other properties as the engine had
        // them.
        framework.SetType64(StreamsDataFramework::Flag19, stopOnDrops ? 0 : 1);
        engine->Set(&framework);
    }

    // Starts at STREAMS_OK, so a run in which no line got as far as EndLine still closes with
    // kMessageEnd.
    m_keptAnswer = 0;
    m_runFailed = false;
    RunLines(deck, engine);
}

void EngineEdit::RunLines(StreamsLib* deck, StreamsLib* engine) {
    StreamsDataEdl list;
    StreamsDataEdit settings;
    {
        // The run works on these copies, and the lock is not held while lines run, which can take
        // as long as the tape does.
        QOVAutoLock lock(&m_recordLock);
        list.Set(&m_list);
        settings = m_edit;
    }
    const int count = int(list.GetType64(StreamsDataEdl::EventCount));
    const int type = int(settings.GetType64(EditSetting::ControlType));
    bool anyError = false;
    // The callback picks every line, so lines may come in any order or repeat. With 3 events,
    // answers 0 to 2 run a line; 3 or -1 ends the run.
    int64_t next = Notify(kMessageFirstLine);

    while (next >= 0 && next < count) {
        const int index = int(next);
        // Reset on each pass: unless a step below asks for another line, the loop ends.
        next = -1;
        if (!WaitForReadyDeck(deck)) {
            if (m_state.load() == kStateCancel || m_closing.load()) break;
            SetStatusText(kStatusText, "Error Device offline", 0);
            Notify(kMessageFailed);
            return;
        }
        Log("Begin edit line %d\n", index);

        int64_t enabled = 0;
        // A line whose enable bit cannot be read counts as disabled. Skipping is no error:
        // anyError stays as it was, and the run can still end as "Finished".
        if (settings.GetTypeBool(EditSetting::SkipDisabled) &&
            (settings.QueryType64N(EditSetting::Enabled, enabled, index) != STREAMS_OK || enabled == 0)) {
            Log("skipping\n");
            SetStatusText(kStatusEntry, "skipping to next line", index);
            SetStatusText(kStatusText, "Error skipping to next line", 0);
            next = Notify(kMessageNextLine);
            continue;
        }
        const StreamsPath path = BuildClipPath(list, index, settings);
        if (path.IsEmpty()) {
            Log("Error: bad file name\n");
            SetStatusText(kStatusEntry, "Bad file name", index);
            SetStatusText(kStatusText, "Error bad file name", 0);
            next = Notify(kMessageNextLine);
            continue;
        }
        {
            char text[1024] = {};
            path.Get(text, sizeof(text));
            Log("Clip name: %s\n", text);
        }
        if (type < kPrintToTape || type > kPlainCapture) {
            next = Notify(kMessageNextLine);
            continue;
        }

        Line line;
        line.index = index;
        line.type = type;
        if (settings.QueryTypeTimeBase(EditSetting::TimeBase, line.timeBase) != STREAMS_OK) line.timeBase = QOVTimeBase();
        Log("timebase: %d %d\n", int(line.timeBase.GetFrameTimeScale()), int(line.timeBase.GetFrameDuration()));
        // Print to tape and plain capture may go on without times; their frame limit then stays 0
        // and the tape settings keep what the edit settings held.
        const bool timed = ReadEditLineTimes(list, index, line.timeBase, &line.times);
        if (!timed && (type == kCaptureFromTape || type == kInsertEdit || type == kAssembleEdit)) {
            // These lines cue to tape in and run to tape out: without times
            // that name frames, the deck would be sent to the day's last
            // frame and the line would take a range nobody logged.
            Log("Error: bad tape times\n");
            SetStatusText(kStatusEntry, "Bad tape times", index);
            SetStatusText(kStatusText, "Error bad tape times", 0);
            anyError = true;
            next = Notify(kMessageNextLine);
            continue;
        }
        // Needs the drop-frame flag that ReadEditLineTimes has just filled in, and must come
        // before anything that wraps a position. At 25 frames a second a day is 2,160,000 frames.
        line.day = EditDayFrames(line.timeBase, line.times.dropFrame);
        int64_t tracks = 0;
        list.QueryType64N(StreamsDataEdl::Tracks, tracks, index);
        list.QueryType64N(StreamsDataEdl::RateCode, line.rateCode, index);
        // A copy per line, so the tape points written below do not carry over into the next line.
        line.settings = settings;
        if (timed) {
            line.settings.SetType64(EditSetting::TapeIn, line.times.in);
            // Wrapped because the frame after tape out may belong to the next day: at 25 frames,
            // an out of 2,159,999 plus 1 is 2,160,000, which is frame 0.
            line.settings.SetType64(EditSetting::TapeEnd, EditWrapDay(line.times.out + 1, line.day));
            line.settings.SetType64(EditSetting::Duration, line.times.duration);
            line.settings.SetType64(EditSetting::TrackMask, tracks);
            // A line of 100 frames gets a limit of 100 at rate code 11 and 200 at rate code 12.
            line.frameLimit = line.times.duration * (line.rateCode > 11 ? 2 : 1);
            for (const auto& [label, value] : {std::pair<const char*, int64_t>{"tape in", line.times.in},
                                               {"tape out", line.times.out},
                                               {"tape dur", line.times.duration}}) {
                const std::string text = PositionText(line, value);
                Log("%s: %s\n", label, text.c_str());
            }
        }
        line.cueTarget = EditCueTarget(line.times, settings.GetType64(EditSetting::Preroll), line.timeBase);
        // New for every line, so position readings taken for one tape in cannot enter the mean for
        // another.
        line.prediction = std::make_unique<EditPrediction>(line.times.in, line.day, 2 * EditSecondFrames(line.timeBase));

        // Comes before the deck's polling is suspended, so this early return leaves nothing to
        // resume.
        if (OpenLineClip(line, engine, path) != STREAMS_OK) {
            m_runFailed = true;
            Notify(kMessageFailed);
            return;
        }

        // Replaces the state the line before ended in. If a cancel holds, the call changes nothing
        // and the handler meets the cancel on its first step.
        SetState(kStateBeginEdit);
        // Paired with the resume in EndLine; a new way out of the loop below has to pass through
        // EndLine, or the deck node's polling stays suspended.
        DeckCommand(deck, kCommandSuspendPolling);
        for (;;) {
            int answer = kContinue;
            switch (type) {
            case kPrintToTape: answer = HandlePrintToTape(line, deck, engine); break;
            case kInsertEdit:
            case kAssembleEdit: answer = HandleEditToTape(line, deck, engine); break;
            case kCaptureFromTape: answer = HandleCaptureFromTape(line, deck, engine); break;
            default: answer = HandlePlainCapture(line, deck, engine); break;
            }
            if (line.done || answer != kContinue) {
                if (answer != kContinue) next = -1;
                break;
            }
            // The poll's wait ends early on a cancel, a stop or Close: the
            // handler then takes the new state at once.
            m_wake.WaitForSignal(kHandlerPollMs);
        }
        EndLine(line, deck, engine);
        anyError = anyError || line.failed;

        if (m_state.load() == kStateCancel) {
            Notify(kMessageCancelled);
            SetStatusText(kStatusText, "Cancelled", 0);
            anyError = true;
            QOVAutoLock lock(&m_stateLock);
            // Written directly, as SetState would refuse to leave a cancel. It also keeps the
            // check after the loop from reporting the same cancel twice.
            m_state = kStateUndefined;
            break;
        }
        // A line not marked done left the loop through its handler's answer, and that ends the
        // run.
        if (m_closing.load() || (line.done == false)) break;
        next = Notify(kMessageNextLine);
    }
    // Also catches a cancel that arrives while the callback is choosing the next line, after the
    // last line's own check.
    if (m_state.load() == kStateCancel) {
        // Cancelled before a line began.
        Notify(kMessageCancelled);
        SetStatusText(kStatusText, "Cancelled", 0);
        anyError = true;
    }

    // The closing message follows the deck's answer, not the lines' results: a run with a failed
    // line can end with kMessageEnd, and the error then shows in the status text, which "Finished"
    // does not overwrite.
    if (m_keptAnswer == STREAMS_OK) {
        if (!anyError) SetStatusText(kStatusText, "Finished", 0);
        Notify(kMessageEnd);
    } else {
        Notify(kMessageFailed);
    }
}
