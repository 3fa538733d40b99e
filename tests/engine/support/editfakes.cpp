/*
 * Plays a deck and an engine on the clock alone, and answers the edit engine's callback with the
 * lines a test has laid out. Nothing ticks in the background: the deck works out its position, the
 * end of a cue and a tape-out when it is read or commanded, and the engine notices the end of a
 * play when it is queried. Commands change state under the node's own lock and reach the shared
 * event list after that lock is released, so an event hook may ask the node for its state.
 */
#include "tests/engine/support/editfakes.h"

#include "engine/editline.h"
#include "engine/engineedit.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"

void EditEvents::Add(const std::string& event) {
    // The hook is copied under the lock and called after its release, so it can call All, Find or
    // SetHook without waiting on a lock its own thread holds.
    std::function<void(const std::string&)> hook;
    {
        QOVAutoLock lock(&m_lock);
        m_events.push_back(event);
        hook = m_hook;
    }
    if (hook) hook(event);
}

void EditEvents::SetHook(std::function<void(const std::string&)> hook) {
    QOVAutoLock lock(&m_lock);
    m_hook = std::move(hook);
}

std::vector<std::string> EditEvents::All() {
    QOVAutoLock lock(&m_lock);
    return m_events;
}

int EditEvents::Find(const std::string& text, int from) {
    QOVAutoLock lock(&m_lock);
    // A negative from counts as 0, and one past the end finds nothing. To find the next
    // occurrence, pass the last result plus one.
    for (size_t i = size_t(from < 0 ? 0 : from); i < m_events.size(); ++i)
        if (m_events[i] == text) return int(i);
    return -1;
}

FakeDeck::FakeDeck(EditEvents* events, QOVTimeBase rate) : m_events(events), m_rate(rate) { SetName("FakeDeck"); }

int64_t FakeDeck::FrameUs() const { return m_rate.FramesToMicroseconds(1, false); }

// Works out the position from the time passed and moves the state along with it: a finished cue
// becomes the parked frame, and running past tapeOutAt ejects the tape. A negative m_cueTarget
// means that no cue is under way.
void FakeDeck::PositionNow(int64_t* position, int64_t* edge) {
    const int64_t now = QOVTime::GetCounterMicroseconds();
    const int64_t day = EditDayFrames(m_rate, false);
    if (m_cueTarget >= 0) {
        // With 200 ms left the deck reads target - 300, and just before the end target - 100, so a
        // winding deck can't be taken for one that has arrived.
        if (now < m_cueDone) {
            // Winding: somewhere short of the target, and moving.
            *position = EditWrapDay(m_cueTarget - 100 - (m_cueDone - now) / 1000, day);
            *edge = now;
            return;
        }
        m_parked = m_cueTarget;
        m_cueTarget = -1;
    }
    if (!m_rolling) {
        *position = m_parked;
        *edge = now;
        return;
    }
    // Whole frames since the roll began. At 25 fps a frame lasts 40000 us, so 100000 us after the
    // start k is 2, the position is m_rollFrom + 2 and its edge is m_rollStart + 80000.
    const int64_t k = (now - m_rollStart) / FrameUs();
    *position = EditWrapDay(m_rollFrom + k, day);
    *edge = m_rollStart + m_rate.FramesToMicroseconds(k, false);
    // The ejection is noticed only when a position is worked out, and it stays: no command here
    // puts the tape back.
    if (tapeOutAt >= 0 && EditFramesUntil(tapeOutAt, *position, day) > 0) m_ejected = true;
}

int64_t FakeDeck::EdgeOf(int64_t frame) {
    QOVAutoLock lock(&m_lock);
    // m_rollStart outlives a stop, so edges of the last roll can still be asked for. The distance
    // wraps at midnight: in a roll begun 5 frames before the day's end, frame 3 is 8 frames on.
    if (m_rollStart == 0) return 0;
    const int64_t day = EditDayFrames(m_rate, false);
    return m_rollStart + m_rate.FramesToMicroseconds(EditWrapDay(frame - m_rollFrom, day), false);
}

int64_t FakeDeck::Parked() {
    QOVAutoLock lock(&m_lock);
    return m_parked;
}

int64_t FakeDeck::LastEdit(int property) {
    QOVAutoLock lock(&m_lock);
    return m_edit.GetType64(property);
}

int FakeDeck::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataEdit")) return StreamsLib::Set(record);
    {
        QOVAutoLock lock(&m_lock);
        m_edit.Set(record);
    }
    m_events->Add("deck:edit");
    return STREAMS_OK;
}

int FakeDeck::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    const int command = record->GetTypeInt(StreamsDataControl::Command);
    int rc = STREAMS_OK;
    {
        QOVAutoLock lock(&m_lock);
        int64_t position = 0, edge = 0;
        // Brings the state up to date first, so a cue that has run out counts as parked and the
        // branches below start from where the tape is now.
        PositionNow(&position, &edge);
        if (m_cueTarget >= 0 && command != kCommandGoTo) {
            // A transport command ends a cue where the tape is.
            m_cueTarget = -1;
            m_parked = position;
        }
        // A refused command leaves a rolling deck rolling, and it is still logged below.
        if (silent || command == nakCommand) {
            rc = STREAMS_DECK_NOT_SENT;
        } else if (command == kCommandGoTo) {
            m_rolling = false;
            // With Argument 1000 and cueOffset 2 the deck parks at 1002 once cueMs is over. A new
            // cue replaces one that is still winding.
            m_cueTarget = record->GetType64(StreamsDataControl::Argument) + cueOffset;
            m_cueDone = QOVTime::GetCounterMicroseconds() + int64_t(cueMs) * 1000;
        } else if (command == kCommandStop) {
            m_rolling = false;
            m_parked = position;
        } else if (command == kCommandPlay || command == kCommandRecord ||
                   (command == kCommandEditMode && (m_edit.GetType64(StreamsDataEdit::EditMode) == 2 ||
                                                    m_edit.GetType64(StreamsDataEdit::EditMode) == 3))) {
            // A deck already rolling keeps its start frame and time, so a record or edit command
            // after a play doesn't shift the frame edges.
            if (!m_rolling) {
                m_rolling = true;
                m_rollFrom = position;
                m_rollStart = QOVTime::GetCounterMicroseconds();
            }
        }
    }
    m_events->Add("deck:" + std::to_string(command));
    return rc;
}

int FakeDeck::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Read(record);
    const int command = record->GetTypeInt(StreamsDataControl::Command);
    int rc = STREAMS_OK;
    {
        QOVAutoLock lock(&m_lock);
        int64_t position = 0, edge = 0;
        PositionNow(&position, &edge);
        if (command == kCommandQueryPosition) {
            // An ejected tape has no position to give, though the status can still be read.
            if (silent || m_ejected) {
                rc = STREAMS_DECK_NOT_SENT;
            } else {
                record->SetType64(StreamsDataControl::Argument, position);
                record->SetType64(StreamsDataControl::Time, edge);
            }
        } else if (command == kCommandQueryStatus) {
            // Silence outranks an ejected tape, which outranks the code set by the test. The
            // record is filled in even when the call fails.
            const int code = silent ? int(kDeviceStatusOffline) : m_ejected ? int(kDeviceStatusTapeOut) : status.load();
            record->SetType64(StreamsDataControl::DeviceStatus, code);
            record->SetTypePath(StreamsDataControl::StatusText, StreamsPath(StreamsDeviceStatusText(code)));
            if (silent) rc = STREAMS_DECK_NOT_SENT;
        } else {
            rc = STREAMS_NOT_SUPPORTED;
        }
    }
    m_events->Add("deck:read" + std::to_string(command));
    return rc;
}

int FakeEngine::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    const int command = record->GetTypeInt(StreamsDataControl::Command);
    // Command takes and frees the lock itself, so the event goes out with the lock free. Commands
    // it doesn't support are logged too.
    const int rc = Command(command, record);
    m_events->Add("engine:" + std::to_string(command));
    return rc;
}

int FakeEngine::Command(int command, StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    switch (command) {
    case kCommandPlay:
    case kCommandPlayFrom:
    case kCommandRecord: {
        Start start;
        start.command = command;
        start.argument = record->GetType64(StreamsDataControl::Argument);
        start.limit = record->GetType64(StreamsDataControl::Limit);
        start.time = record->GetType64(StreamsDataControl::Time);
        start.speed = record->GetType64(StreamsDataControl::Speed);
        m_starts.push_back(start);
        m_state = command == kCommandRecord ? kEngineStateRecording : kEngineStateRunning;
        // Only a plain play ends by itself, playMs after it began. With 0 the engine runs until it
        // is told to stop.
        m_playEnd = command == kCommandPlay ? QOVTime::GetCounterMilliseconds() + playMs.load() : 0;
        return STREAMS_OK;
    }
    case kCommandStop:
        // Keeps the node connected at this moment, which shows whether the clip was swapped before
        // or after the stop.
        m_clipAtStop = GetConnection(2);
        m_state = kEngineStateIdle;
        return STREAMS_OK;
    default:
        return STREAMS_NOT_SUPPORTED;
    }
}

int FakeEngine::Query(StreamsData* record) {
    QOVAutoLock lock(&m_lock);
    if (IsRecord(record, "StreamsDataFrameworkStatus")) {
        // No timer ends a play: the state turns idle at the first status query at or after
        // m_playEnd.
        if (m_playEnd != 0 && QOVTime::GetCounterMilliseconds() >= m_playEnd) m_state = kEngineStateIdle;
        record->SetType64(StreamsDataFrameworkStatus::State, m_state);
        if (!m_starts.empty()) record->SetType64(StreamsDataFrameworkStatus::Drops, drops.load());
        return STREAMS_OK;
    }
    if (IsRecord(record, "StreamsDataFramework")) {
        // -1 means the flag was never set, and it is reported as 0.
        record->SetType64(StreamsDataFramework::Flag19, framework19 < 0 ? 0 : framework19.load());
        return STREAMS_OK;
    }
    return StreamsLib::Query(record);
}

int FakeEngine::Set(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataFramework")) return StreamsLib::Set(record);
    QOVAutoLock lock(&m_lock);
    framework19 = record->GetType64(StreamsDataFramework::Flag19);
    return STREAMS_OK;
}

int FakeEngine::SetConnection(StreamsLib* node, uint32_t index) {
    if (index == 2) m_events->Add("engine:clip");
    return StreamsLib::SetConnection(node, index);
}

int FakeEngine::ClearConnection(uint32_t index) {
    if (index == 2) m_events->Add("engine:clip");
    return StreamsLib::ClearConnection(index);
}

std::vector<FakeEngine::Start> FakeEngine::Starts() {
    QOVAutoLock lock(&m_lock);
    return m_starts;
}

StreamsLib* FakeEngine::ClipAtStop() {
    QOVAutoLock lock(&m_lock);
    return m_clipAtStop;
}

int64_t EditStarter::Callback(int64_t message, int64_t context) {
    // The context is the starter's address carried as an integer, so the starter must outlive the
    // run.
    auto* self = reinterpret_cast<EditStarter*>(context);
    // Called without the lock, so the hook may use Messages. The message is stored only after the
    // hook returns, so Ended can't turn true while the hook for the last message is still running.
    if (self->onMessage) self->onMessage(message);
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.push_back(message);
    if (message != EngineEdit::kMessageFirstLine && message != EngineEdit::kMessageNextLine) return 0;
    // Lines {5, 9} answer 5, then 9, then -1 to every later request.
    return self->next < self->lines.size() ? self->lines[self->next++] : -1;
}

std::vector<int64_t> EditStarter::Messages() {
    std::lock_guard<std::mutex> guard(lock);
    return messages;
}

bool EditStarter::Ended() {
    std::lock_guard<std::mutex> guard(lock);
    return !messages.empty() &&
           (messages.back() == EngineEdit::kMessageEnd || messages.back() == EngineEdit::kMessageFailed);
}

// Leaves onMessage in place, so a hook set once serves several runs.
void EditStarter::Reset(std::vector<int64_t> lineList) {
    std::lock_guard<std::mutex> guard(lock);
    messages.clear();
    lines = std::move(lineList);
    next = 0;
}
