// The edit engine's steps: cueing the deck, the preroll's prediction and
// the handler of each control type, one state at a time.
#include "engine/engineedit.h"

#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/debugprint.h"
#include "system/qovtime.h"

#include <string>

namespace {

// Milliseconds between stopping the deck and reporting the line finished. HandleCaptureFromTape
// passes it to EndStep; the other handlers that use EndStep pass 0.
constexpr int kFinishWaitMs = 500;

int64_t FrameMicroseconds(const QOVTimeBase& timeBase) { return timeBase.FramesToMicroseconds(1, true); }

}  // namespace

// Position and stamp come out of one read, so they belong together; Preroll's prediction relies on
// that pairing. Both outputs are written only on STREAMS_OK, so a caller must check the result
// before using them. The count is narrowed to a signed 32-bit number: 4294967295 comes out as -1.
int EngineEdit::ReadDeckPosition(StreamsLib* deck, const Line& line, int64_t* position, int64_t* stamp) {
    StreamsDataControl read(StreamsDataControl::Command, kCommandQueryPosition);
    read.SetTypeTimeBase(StreamsDataControl::TimeBase, line.timeBase);
    read.SetType64(StreamsDataControl::Speed, 100);
    const int rc = deck->Read(&read);
    if (rc != STREAMS_OK) return rc;
    // The deck's count is a 32-bit frame number.
    *position = int32_t(read.GetType64(StreamsDataControl::Argument));
    *stamp = read.GetType64(StreamsDataControl::Time);
    return STREAMS_OK;
}

// Makes one poll of a moving deck and keeps lastPosition and stillPolls up to date. False means
// that the error is already reported and the state already set to kStateFinished, so the caller
// must leave without setting another state. The fallback text is used when the deck stands still
// but gives no fault of its own.
bool EngineEdit::WatchRollingDeck(Line& line, StreamsLib* deck, int64_t* position, const char* fallback) {
    int64_t stamp = 0;
    std::string fault;
    if (ReadDeckPosition(deck, line, position, &stamp) != STREAMS_OK) {
        // A deck that answers its status says why it cannot be read.
        if (DeckFault(deck, &fault))
            ReportLineError(line, fault.c_str());
        else
            ReportConnectionFailure(line);
        SetState(kStateFinished);
        return false;
    }
    if (*position != line.lastPosition) {
        line.lastPosition = *position;
        line.stillPolls = 0;
        return true;
    }
    // Counts unchanged polls in a row, since a movement sets the count back to 0. Were kStuckPolls
    // 3, the first two unchanged polls would pass and the third would end the line.
    if (++line.stillPolls < kStuckPolls) return true;
    ReportLineError(line, DeckFault(deck, &fault) ? fault.c_str() : fallback);
    SetState(kStateFinished);
    return false;
}

void EngineEdit::BeginEdit(Line& line, StreamsLib* deck) {
    // Set ahead of the checks, so that both early returns leave the line in the error state. Only
    // the path that reaches the end replaces it with kStateGoToPreroll.
    SetState(kStateError);
    StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
    if (deck->Read(&status) != STREAMS_OK) {
        ReportConnectionFailure(line);
        return;
    }
    if (status.GetTypeInt(StreamsDataControl::DeviceStatus) != kDeviceStatusOk) {
        char text[256] = {};
        status.GetTypePath(StreamsDataControl::StatusText).Get(text, sizeof(text));
        ReportLineError(line, text);
        return;
    }
    SetStatusText(kStatusEntry, "Begin edit", line.index);
    SetStatusText(kStatusText, "Begin edit", 0);
    DeckCommand(deck, kCommandConfigure);
    SetState(kStateGoToPreroll);
}

// Sends the deck to the cue point once and does not wait for it. The arrival is polled by
// SeekDeck, one call per step, in kStateSearching.
void EngineEdit::SeekTo(Line& line, StreamsLib* deck) {
    StreamsDataControl seek(StreamsDataControl::Command, kCommandGoTo);
    seek.SetType64(StreamsDataControl::Argument, line.cueTarget);
    seek.SetTypeTimeBase(StreamsDataControl::TimeBase, line.timeBase);
    if (deck->Write(&seek) != STREAMS_OK) {
        ReportConnectionFailure(line);
        SetState(kStateFinished);
        return;
    }
    const std::string text = "Seeking to " + PositionText(line, line.cueTarget);
    SetStatusText(kStatusEntry, text.c_str(), line.index);
    SetStatusText(kStatusText, text.c_str(), 0);
    // No poll has been made since the seek. With -1 here the first frame number from 0 up counts
    // as a movement, so SeekDeck needs at least two equal polls before it takes the deck as
    // parked.
    line.lastPosition = -1;
    line.stillPolls = 0;
    SetState(kStateSearching);
}

// Runs once per step until the deck is parked near the cue target, then puts it in edit mode,
// plays it if asked to and hands over to Preroll. With a target of 1000 and a tolerance of at
// least 1, polls of 998, 1001 and 1001 arrive on the third: the second is close enough but still
// differs from the one before.
void EngineEdit::SeekDeck(Line& line, StreamsLib* deck, bool play) {
    int64_t position = 0;
    // Must be taken before WatchRollingDeck, which overwrites lastPosition with the new reading.
    // Read afterwards, it would equal the position and a deck merely passing the target would
    // count as parked.
    const int64_t before = line.lastPosition;
    if (!WatchRollingDeck(line, deck, &position, "Seek failure")) return;
    SetStatusText(kStatusValue, "", position);
    const int64_t off = EditFramesUntil(position, line.cueTarget, line.day);
    // A deck that parks outside the tolerance also leaves here. Its unchanged polls go on adding
    // up in WatchRollingDeck, which then ends the line with a seek failure.
    if (off > kCueTolerance || off < -kCueTolerance) return;
    // A deck that winds past its target on the way to where it parks has
    // not arrived: told to play there, it would roll from wherever the
    // play caught it. It has arrived once it stays.
    if (position != before) return;
    // Arrived: a parked deck is not stuck.
    line.stillPolls = 0;
    // The preroll starts its own stuck count, so its first reading is not compared with the parked
    // position.
    line.lastPosition = -1;
    deck->Set(&line.settings);
    if (DeckCommand(deck, kCommandEditMode) != STREAMS_OK) {
        ReportConnectionFailure(line);
        SetState(kStateFinished);
        return;
    }
    if (play && DeckCommand(deck, kCommandPlay) != STREAMS_OK) {
        ReportConnectionFailure(line);
        SetState(kStateFinished);
        return;
    }
    // The prediction must rest on this preroll's samples alone, so earlier ones go before Preroll
    // adds its first.
    line.prediction->Clear();
    SetState(kStatePrerolling);
}

// Each step adds one position and its time stamp to the prediction. Once that has enough, the
// predicted time of tape in is worked out and the engine gets a single start command timed against
// it, so the start does not depend on when this step happens to run.
void EngineEdit::Preroll(Line& line, StreamsLib* deck, StreamsLib* engine, bool capture) {
    DeckCommand(deck, kCommandWaitInputVertical);
    int64_t position = 0;
    int64_t stamp = 0;
    // Reads the deck directly and repeats the stuck check below, because WatchRollingDeck does not
    // hand on the stamp that the prediction needs.
    if (ReadDeckPosition(deck, line, &position, &stamp) != STREAMS_OK) {
        std::string fault;
        if (DeckFault(deck, &fault))
            ReportLineError(line, fault.c_str());
        else
            ReportConnectionFailure(line);
        SetState(kStateFinished);
        return;
    }
    ShowPosition(line, "Prerolling", position);
    if (position == line.lastPosition) {
        if (++line.stillPolls >= kStuckPolls) {
            std::string fault;
            ReportLineError(line, DeckFault(deck, &fault) ? fault.c_str() : "Seek failure");
            SetState(kStateFinished);
            return;
        }
    } else {
        line.lastPosition = position;
        line.stillPolls = 0;
    }
    // False means that more samples are needed: the state stays kStatePrerolling and the next step
    // polls again. An unchanged position short of the stuck limit is added as well.
    if (!line.prediction->Add(position, stamp)) return;

    double offset = 0;
    line.settings.QueryTypeDouble(EditSetting::Offset, offset);
    const int64_t edge = line.prediction->PredictStart(offset, line.timeBase);
    // In microseconds, like the edge. At 25 frames a second it is 40000, so for an edge at 2000000
    // a capture is timed at 1980000 and a playback at 1960000.
    const int64_t frame = FrameMicroseconds(line.timeBase);
    StreamsDataControl start;
    if (capture) {
        start.SetType64(StreamsDataControl::Command, kCommandRecord);
        // With TapeTimecode set, the recording is given the tape in point; otherwise it gets -1,
        // as in the plain capture.
        start.SetType64(StreamsDataControl::Argument,
                        line.settings.GetTypeBool(EditSetting::TapeTimecode) ? line.times.in : -1);
        start.SetType64(StreamsDataControl::Limit, line.frameLimit);
        // Half a frame early: the frame that begins at the edge is the first
        // taken, whichever way the prediction misses by less than that.
        start.SetType64(StreamsDataControl::Time, edge - frame / 2);
    } else {
        // In EnginePlayback this command plays from the in point to the out point, and a start
        // time other than 0 makes it read the first frame anew even if a still of it is already on
        // air.
        start.SetType64(StreamsDataControl::Command, kCommandPlayFrom);
        start.SetType64(StreamsDataControl::Limit, line.frameLimit);
        // The playback engine puts its first frame on air one frame after
        // its start time.
        start.SetType64(StreamsDataControl::Time, edge - frame);
        start.SetType64(StreamsDataControl::Speed, 100);
    }
    QOVDebugPrint("EngineEdit: line %d predicted tape in at %lld us\n", line.index, (long long)edge);
    m_predictedEdge = edge;
    if (engine->Write(&start) != STREAMS_OK) {
        ReportLineError(line, "Error");
        // The deck is rolling by now. EndStep stops the engine and the deck for kStateFinished but
        // not for kStateError, so the error state would not do here.
        SetState(kStateFinished);
        return;
    }
    SetState(capture ? kStateCapturingTape : kStateEditing);
}

// The steps that the capture from tape and the edit to tape share. True means the state was dealt
// with and the handler is done for this step; false leaves it to the handler's own switch.
bool EngineEdit::CueStep(Line& line, int state, StreamsLib* deck, StreamsLib* engine, bool capture) {
    switch (state) {
    case kStateUndefined:
        SetState(kStateIdle);
        return true;
    case kStateBeginEdit:
        BeginEdit(line, deck);
        return true;
    case kStateGoToPreroll:
        SeekTo(line, deck);
        return true;
    case kStateSearching:
        // A capture plays the deck; an edit's deck rolls by itself.
        SeekDeck(line, deck, capture);
        return true;
    case kStatePrerolling:
        Preroll(line, deck, engine, capture);
        return true;
    default:
        return false;
    }
}

// Tells whether a capture that has lost frames may stop now. It is called on each poll and keeps
// the last drop count and the time it changed in the line, so the settling time starts again with
// every further drop.
bool EngineEdit::DropsWritten(Line& line, int64_t position, StreamsDataFrameworkStatus& status, bool beforeTail) {
    const int64_t drops = status.GetType64(StreamsDataFrameworkStatus::Drops);
    if (drops <= 0) return false;
    // The frames the card captured after a drop are the tape's, not to be
    // lost without a word: the capture runs on until they are written, so
    // that the file's gaps are the drops counted. That is once the count
    // has held still for a while and every tape frame from tape in to just
    // short of the head is either written or counted as dropped; or once
    // the engine stopped writing, or the line ran out.
    const int64_t now = QOVTime::GetCounterMilliseconds();
    if (drops != line.dropsSeen) {
        line.dropsSeen = drops;
        line.dropsChangedMs = now;
    }
    const int64_t accounted = status.GetType64(StreamsDataFrameworkStatus::FramesWritten) + drops;
    const int64_t passed = EditFramesUntil(line.times.in, position, line.day) + 1;
    // With tape in at 100 and the deck at 149, 50 frames have passed. If 45 are written and 3
    // dropped, 48 are accounted for, which is enough when the allowed lag is 2 or more.
    const bool caughtUp = accounted >= passed - kDropDrainLagFrames;
    const bool settled = now - line.dropsChangedMs >= kDropSettleMs;
    const bool writing = status.GetType64(StreamsDataFrameworkStatus::State) != kEngineStateIdle;
    return (caughtUp && settled) || !writing || !beforeTail;
}

void EngineEdit::ShowPosition(Line& line, const char* what, int64_t position) {
    const std::string text = std::string(what) + " " + PositionText(line, position);
    SetStatusText(kStatusEntry, text.c_str(), line.index);
    SetStatusText(kStatusValue, "", position);
    SetStatusText(kStatusText, text.c_str(), 0);
}

// EnginePlayback reports running from the moment it takes a play, not from the first frame on air,
// so a poll straight after the play does not mistake it for an ended one. A play without loop
// stops being busy once its last frame is on air.
bool EngineEdit::EngineBusy(StreamsLib* engine) {
    StreamsDataFrameworkStatus status;
    engine->Query(&status);
    const int64_t state = status.GetType64(StreamsDataFrameworkStatus::State);
    return state == kEngineStateRunning || state == kEngineStateRecording;
}

// The closing states common to the handlers. Idle changes nothing, and a state that neither the
// handler nor this switch knows gives STREAMS_BAD_DATA.
int EngineEdit::EndStep(Line& line, int state, StreamsLib* deck, StreamsLib* engine, int finishWaitMs) {
    switch (state) {
    case kStateCancel:
        StopEngineAndDeck(line, deck, engine);
        FinishLine(line, "Cancelled", false);
        line.done = true;
        return kContinue;
    case kStateFinished:
        StopEngineAndDeck(line, deck, engine);
        if (finishWaitMs > 0) Pause(finishWaitMs);
        FinishLine(line, "Finished", true);
        line.done = true;
        return kContinue;
    case kStateError:
        FinishLine(line, "Error", false);
        line.done = true;
        return kContinue;
    case kStateIdle:
        return kContinue;
    default:
        return STREAMS_BAD_DATA;
    }
}

int EngineEdit::HandleCaptureFromTape(Line& line, StreamsLib* deck, StreamsLib* engine) {
    // Loaded once, so that CueStep and the switch below judge the same state; a change made
    // meanwhile is taken up by the next step.
    const int state = m_state.load();
    LogState(line.type, state, "");
    if (CueStep(line, state, deck, engine, true)) return kContinue;
    switch (state) {
    case kStateCapturingTape: {
        int64_t position = 0;
        if (!WatchRollingDeck(line, deck, &position, "Seek failure")) break;
        StreamsDataFrameworkStatus status;
        engine->Query(&status);
        const int64_t tail = line.times.out + kCaptureTailFrames;
        // The capture runs on past tape out. With out at 500 and a tail of 10 frames, 509 is still
        // before the tail and 510 is not.
        const bool beforeTail = EditFramesUntil(position, tail, line.day) > 0;
        // Checked before the normal end: at the tail DropsWritten returns true for any drops, so
        // such a capture ends as dropped frames and not as finished.
        if (line.settings.GetTypeBool(EditSetting::StopOnDrops) && DropsWritten(line, position, status, beforeTail)) {
            EngineCommand(engine, kCommandStop);
            line.engineStopped = true;
            SetState(kStateDroppedFrames);
            break;
        }
        if (beforeTail) {
            ShowPosition(line, "Capturing", position);
        } else {
            FinishLine(line, "Finished", true);
            SetState(kStateFinished);
        }
        break;
    }
    // Has its own end instead of going through EndStep, which would report the line as finished.
    case kStateDroppedFrames:
        StopEngineAndDeck(line, deck, engine);
        ReportLineError(line, "Dropped frames");
        line.done = true;
        break;
    default:
        // The deck may still run out its last frames into the card.
        return EndStep(line, state, deck, engine, kFinishWaitMs);
    }
    return kContinue;
}

int EngineEdit::HandleEditToTape(Line& line, StreamsLib* deck, StreamsLib* engine) {
    const int state = m_state.load();
    LogState(line.type, state, "");
    if (CueStep(line, state, deck, engine, false)) return kContinue;
    switch (state) {
    case kStateEditing: {
        int64_t position = 0;
        if (!WatchRollingDeck(line, deck, &position, "Seek failure")) break;
        // The deck ends its edit after tape out by itself; stopped while it
        // is still on tape out, it would not write that frame.
        if (EditFramesUntil(position, line.times.out, line.day) >= 0) {
            ShowPosition(line, "Edit To Tape", position);
        } else {
            EngineCommand(engine, kCommandStop);
            line.engineStopped = true;
            FinishLine(line, "Finished", true);
            SetState(kStateFinished);
        }
        break;
    }
    case kStateCancel:
    case kStateFinished: {
        QOVDebugPrint("EntryInsert EngineEditStateClose\n");
        // Stops the engine and the deck before the edit is closed below. The result can be
        // dropped, as it is kContinue for both of these states.
        EndStep(line, state, deck, engine, 0);
        // The deck's edit is closed: points cleared, auto mode off.
        StreamsDataEdit close;
        close.SetType64(EditSetting::ControlType, kPrintToTape);
        close.SetType64(EditSetting::TrackMask, 0);
        close.SetType64(EditSetting::RateCode, line.settings.GetType64(EditSetting::RateCode));
        close.SetType64(EditSetting::DropFrame, line.settings.GetType64(EditSetting::DropFrame));
        close.SetType64(EditSetting::TapeIn, -1);
        close.SetType64(EditSetting::Duration, 0);
        close.SetType64(EditSetting::TapeEnd, -1);
        deck->Set(&close);
        DeckCommand(deck, kCommandEditMode);
        DeckCommand(deck, kCommandEdit);
        break;
    }
    default:
        return EndStep(line, state, deck, engine, 0);
    }
    return kContinue;
}

// Does not cue the deck or follow its position: the deck records from where it stands, the preroll
// is a plain time span, and the line ends when the engine is no longer busy.
int EngineEdit::HandlePrintToTape(Line& line, StreamsLib* deck, StreamsLib* engine) {
    const int state = m_state.load();
    LogState(line.type, state, "");
    switch (state) {
    case kStateUndefined:
        SetState(kStateIdle);
        break;
    case kStateBeginEdit: {
        deck->Set(&line.settings);
        DeckCommand(deck, kCommandEditMode);
        // The deck starts recording before the preroll is timed, so the tape is already running
        // when the engine begins to play.
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord, StreamsDataControl::Argument, -1);
        deck->Write(&record);
        // Preroll is in seconds here: 5 puts the deadline 5000 ms ahead. The deadline is polled
        // rather than slept through, so a cancel can take effect during the wait.
        line.deadlineMs =
            QOVTime::GetCounterMilliseconds() + line.settings.GetType64(EditSetting::Preroll) * 1000;
        SetStatusText(kStatusEntry, "Prerolling", line.index);
        SetStatusText(kStatusText, "Prerolling", 0);
        SetState(kStateWaitPreroll);
        break;
    }
    case kStateWaitPreroll:
        if (QOVTime::GetCounterMilliseconds() >= line.deadlineMs) SetState(kStateBeginRecording);
        break;
    case kStateBeginRecording:
        EngineCommand(engine, kCommandPlay);
        SetStatusText(kStatusEntry, "Playing", line.index);
        SetStatusText(kStatusText, "Playing", 0);
        SetState(kStateRecording);
        break;
    case kStateRecording: {
        if (!EngineBusy(engine)) SetState(kStateFinished);
        break;
    }
    default:
        return EndStep(line, state, deck, engine, 0);
    }
    return kContinue;
}

int EngineEdit::HandlePlainCapture(Line& line, StreamsLib* deck, StreamsLib* engine) {
    const int state = m_state.load();
    switch (state) {
    case kStateUndefined:
        SetState(kStateIdle);
        break;
    case kStateBeginEdit: {
        const int64_t preroll = line.settings.GetType64(EditSetting::Preroll);
        // Without a preroll no text is shown, but the line still passes through kStateWaitPreroll;
        // its deadline is already reached, so the next step moves on.
        if (preroll != 0) {
            SetStatusText(kStatusEntry, "Prerolling", line.index);
            SetStatusText(kStatusText, "Prerolling", 0);
        }
        DeckCommand(deck, kCommandPlay);
        line.deadlineMs = QOVTime::GetCounterMilliseconds() + preroll * 1000;
        SetState(kStateWaitPreroll);
        break;
    }
    case kStateWaitPreroll:
        if (QOVTime::GetCounterMilliseconds() >= line.deadlineMs) SetState(kStateBeginCapture);
        break;
    case kStateBeginCapture: {
        SetStatusText(kStatusEntry, "Capturing", line.index);
        SetStatusText(kStatusText, "Capturing", 0);
        // Unlike Preroll's start command this one carries no frame limit and no start time. The
        // next state just waits until the engine stops being busy.
        StreamsDataControl record(StreamsDataControl::Command, kCommandRecord, StreamsDataControl::Argument, -1);
        engine->Write(&record);
        SetState(kStateCapturing);
        break;
    }
    case kStateCapturing: {
        if (!EngineBusy(engine)) SetState(kStateFinished);
        break;
    }
    case kStateFinished:
        SetStatusText(kStatusEntry, "Stop", line.index);
        SetStatusText(kStatusText, "Stop", 0);
        StopEngineAndDeck(line, deck, engine);
        line.done = true;
        break;
    case kStateIdle:
        break;
    default:
        // A cancel among them: the run ends, and the line's end stops the
        // engine and the deck first.
        return STREAMS_BAD_DATA;
    }
    return kContinue;
}
