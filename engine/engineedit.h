// The edit engine: runs the deck-driven operations (print to tape, insert
// and assemble edits to tape, captures from tape) line by line from an edit
// list, on one work thread of its own.
//
// Connections: the deck control node (commands to the deck, its position
// and status) and the engine that moves the frames: the capture engine for
// captures, the playback engine for output. For each line the edit engine
// opens a clip node of its own, puts it at the engine's clip connection
// for the line and puts back what was there when the line ends.
//
// Commands (Write of a StreamsDataControl, its Command):
//   kCommandPlay, kCommandStartEdit   start; Callback and CallbackContext
//                                     are kept as the notification callback
//   kCommandStop, kCommandEditDone    the running line stops (state Finished)
//   kCommandCancel                    cancel: no later state change undoes it
//   kCommandClosing                   the status entry of line Argument is
//                                     cleared, and the status text
// Set and Query: the edit settings (StreamsDataEdit), the edit list
// (StreamsDataEdl), the capture's media description and clip settings;
// Query also the status (StreamsDataEditStatus), which the GUI polls.
//
// The callback, EngineEditCallback below, is called on the work thread:
// message 1 asks for the first line, 2 for the next one (a negative answer,
// or one at or beyond the list's end, ends the run), 3 reports a cancel,
// then 0 ends the run (also after a cancel), 4 ends it after a failure that
// stopped the run ("Could not open clip", "Could not connect framework",
// "Error Device offline").
//
// Lines. A line is tape in through tape out, both included: n = out - in + 1
// frames. A duration above n moves the out point to in + duration - 1. The
// deck is given out + 1 (edit setting 16), the first frame it must not
// touch, and the capture's frame limit is n (2n at rates above 30 frames a
// second, counted in fields). Edit lists write their out points exclusive
// (a CMX 3600 or ALE out is the first frame not taken), and their readers
// keep the texts as written: whoever builds a line from a list event makes
// its tape out the list's out - 1.
//
// Frame-exact start. While the deck rolls towards tape in, the engine reads
// its position and the time of that reading (the deck node's stamp, the
// frame edge at which the deck was at that position), and predicts the
// frame edge at which the deck reaches tape in as the mean over five
// readings of stamp + frames to go. Only the first reading of a position
// the deck has just moved onto counts: a deck that sat on a position before
// it rolled was there long before the reading. The capture engine is started half a
// frame before that edge, so that it takes the frame that begins there even
// when the prediction misses by up to half a frame either way; the playback
// engine puts its first frame on air one frame after the start time it is
// given (the card needs the frame before), so it is given the edge less one
// frame. Edit setting 10 (offset, frames) calibrates a real deck whose
// stamps run early or late; on a deck that stamps frame edges it is 0.
//
// Midnight. Tape positions are counts of one day; the cue before a line
// that starts within its preroll after midnight is the day's last frame at
// the line's time base (23:59:59:24 at 25 frames), and distances to tape in
// are counted across midnight.
//
// Every way a line ends (finished, cancelled, failed, dropped frames) first
// stops the engine, which answers once it has let go of the clip, then the
// deck, then puts back the engine's clip connection, resumes the deck
// node's polling and only then closes the line's clip. A line that failed
// keeps its error as its entry and as the status text; a cancelled run
// ends with the status text "Cancelled", not "Finished".
//
// Stop on dropped frames (edit setting 19): once the capture engine counts
// drops, the capture runs on until the frames the card captured after them
// are written too (the drop count has held still for kDropSettleMs and the
// frames written and dropped reach to kDropDrainLagFrames short of the
// deck's head), then stops and the line ends "Dropped frames". The file
// keeps its gaps, as many frames as the engine counted, and no frame the
// card delivered is left out.
//
// Watched deck: while the deck cues, rolls towards tape in or runs (edit or
// capture), a position read that fails ends the line with the deck's
// status text when it can still tell one ("Device tape out"), else
// "Connection failure"; a position that has not moved for kStuckPolls polls
// ends it with the deck's status text, else "Seek failure". Every wait of
// the work thread ends at a cancel and at Close, also the repeated question
// about a deck that is not ready, which nobody may be there to answer.
#pragma once

#include "engine/editline.h"
#include "streams/clip/streamsclip.h"
#include "streams/core/streamslib.h"
#include "streams/records/dataclip.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "system/qovevent.h"
#include "system/qovlock.h"
#include "system/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The notification callback of a deck-driven operation: (message, context)
// in, the answer out (the next line for messages 1 and 2).
using EngineEditCallback = int64_t (*)(int64_t message, int64_t context);

// The edit settings the edit engine reads, by what they mean to it.
struct EditSetting {
    enum : int {
        Preroll = StreamsDataEdit::Count,                // seconds
        ControlType = StreamsDataEdit::EditMode,         // EngineEdit::ControlType
        Preview = StreamsDataEdit::Flag4,                // the deck rehearses, writes nothing
        RateCode = StreamsDataEdit::RateCode,            // the deck's, passed back when an edit closes
        DropFrame = StreamsDataEdit::Flag6,              // likewise
        Folder = StreamsDataEdit::ClipName,              // default folder of captured clips
        Extension = StreamsDataEdit::SecondName,         // file extension of captured clips
        Offset = StreamsDataEdit::Seconds,               // frames added to the prediction's lead
        TapeTimecode = StreamsDataEdit::Flag11,          // stamp captured frames with tape in onwards
        SkipDisabled = StreamsDataEdit::Flag12,          // skip lines whose enable bit is off
        Enabled = StreamsDataEdit::Tracks,               // per-line enable bits
        TapeIn = StreamsDataEdit::Frame15,
        TapeEnd = StreamsDataEdit::Frame16,              // tape out + 1
        Duration = StreamsDataEdit::Frame17,
        TrackMask = StreamsDataEdit::Frame18,            // bit 0 video, bit k audio channel k
        StopOnDrops = StreamsDataEdit::Flag19,
        TimeBase = StreamsDataEdit::TimeBase,
    };
};

class EngineEdit : public StreamsLib {
public:
    struct Connection {
        enum : uint32_t {
            Log = 0,
            Deck = 1,    // the deck control node
            Engine = 2,  // the capture or playback engine
        };
    };
    // The engine's connection that the line's clip takes.
    static constexpr uint32_t kEngineClipConnection = 2;

    enum ControlType : int {
        kUndefined = 0,
        kPrintToTape = 1,
        kInsertEdit = 2,
        kAssembleEdit = 3,
        kCaptureFromTape = 4,
        kPlainCapture = 5,
    };

    enum RunState : int32_t {
        kStateUndefined = 0,
        kStateIdle = 1,
        kStateBeginEdit = 2,
        kStateBeginRecording = 3,
        kStateRecording = 4,
        kStateWaitPreroll = 5,
        kStateCancel = 6,
        kStateGoToPreroll = 7,
        kStateSearching = 8,
        kStatePrerolling = 9,
        kStateEditing = 10,
        kStateBeginCapture = 11,
        kStateCapturing = 12,
        kStateFinished = 13,
        kStateCapturingTape = 14,
        kStateError = 15,
        kStateDroppedFrames = 16,
    };

    enum Message : int64_t {
        kMessageEnd = 0,
        kMessageFirstLine = 1,
        kMessageNextLine = 2,
        kMessageCancelled = 3,
        kMessageFailed = 4,
    };

    // Handler answers: go on, or end the run.
    static constexpr int kContinue = 0;
    // Polls of an unmoving deck before a cue or a roll counts as stuck.
    static constexpr int kStuckPolls = 300;
    static constexpr int kHandlerPollMs = 15;
    static constexpr int kDeckQuestionMs = 300;
    static constexpr int kOpenWaitMs = 3000;
    static constexpr int kCloseWaitMs = 2500;
    // Open's answer when the thread did not report that it runs in time.
    static constexpr int kOpenTimedOut = 1;
    // Frames past tape out that a capture from tape keeps running.
    static constexpr int64_t kCaptureTailFrames = 30;
    // Frames from its target within which a cue counts as arrived, once the
    // deck stays there (a deck winding past is not there yet).
    static constexpr int64_t kCueTolerance = 10;
    // Stop on dropped frames: how long the drop count must hold still, and
    // how many frames short of the deck's head the frames written and
    // dropped must reach, before the capture stops.
    static constexpr int64_t kDropSettleMs = 400;
    static constexpr int64_t kDropDrainLagFrames = 4;

    EngineEdit();
    // Closes: the work thread is joined before anything it uses goes.
    ~EngineEdit() override;

    using StreamsLib::Open;
    // Starts the work thread, which waits for the start command, and
    // answers once it runs: 0; 1 when it did not report in time; 2 while a
    // run is in progress. After a finished run the old thread is joined
    // first.
    int Open() override;
    // Stops the running line as Finished, joins the thread and resets the
    // status.
    int Close() override;
    int Set(StreamsData* record) override;
    int Query(StreamsData* record) override;
    int Write(StreamsData* record) override;

    RunState GetState();
    // The frame edge (microseconds of the monotonic clock) at which the
    // last line's prediction put tape in; 0 before any.
    int64_t GetPredictedEdge() const { return m_predictedEdge.load(); }
    // Names of the control types and states, as the log writes them.
    static const char* ControlTypeName(int type);
    static const char* StateName(int state);

    // Per line: what the handlers share.
    struct Line {
        int index = 0;
        int type = kUndefined;
        EditLineTimes times;
        QOVTimeBase timeBase;
        int64_t day = 1;
        int64_t frameLimit = 0;
        int64_t rateCode = 0;  // the list event's (16)
        StreamsDataEdit settings;
        bool done = false;
        bool failed = false;
        bool engineStopped = false;
        int64_t deadlineMs = 0;
        int64_t cueTarget = 0;
        // The watch of a deck that should be moving.
        int64_t lastPosition = -1;
        int stillPolls = 0;
        // Stop on dropped frames: the engine's drop count when it last
        // changed, and when (milliseconds).
        int64_t dropsSeen = 0;
        int64_t dropsChangedMs = 0;
        std::unique_ptr<EditPrediction> prediction;
    };

protected:
    // The work thread's body.
    virtual void EditLoop();
    // Calls the callback; -1 without one.
    virtual int64_t Notify(int64_t message);
    // Under the state lock: sets the state and answers 0, unless a cancel
    // holds it (1).
    virtual int SetState(int state);

    // One step of a line per type; kContinue to go on, anything else ends
    // the run. The line is done when the step marks it so.
    virtual int HandlePlainCapture(Line& line, StreamsLib* deck, StreamsLib* engine);
    virtual int HandleCaptureFromTape(Line& line, StreamsLib* deck, StreamsLib* engine);
    virtual int HandlePrintToTape(Line& line, StreamsLib* deck, StreamsLib* engine);
    virtual int HandleEditToTape(Line& line, StreamsLib* deck, StreamsLib* engine);

    // The clip's path: the line's name in its folder (default: the settings'
    // folder; an empty name is the line number), with the settings'
    // extension. Empty when there is nothing to build from.
    virtual StreamsPath BuildClipPath(StreamsDataEdl& list, int line, StreamsDataEdit& settings);

    enum StatusKind : int { kStatusText = 0, kStatusEntry = 1, kStatusValue = 2 };
    virtual void SetStatus(int kind, const StreamsPath& text, int64_t value);
    virtual void SetStatusText(int kind, const char* text, int64_t value);
    // A line's error: its entry and the status text, value -1; the line
    // counts as failed. The caller chooses the state that follows.
    virtual void ReportLineError(Line& line, const char* text);
    virtual void ReportConnectionFailure(Line& line);

    // Cueing steps shared by captures from tape and edits to tape.
    virtual void BeginEdit(Line& line, StreamsLib* deck);
    virtual void SeekTo(Line& line, StreamsLib* deck);
    virtual void SeekDeck(Line& line, StreamsLib* deck, bool play);
    virtual void Preroll(Line& line, StreamsLib* deck, StreamsLib* engine, bool capture);
    // The states up to the start of the engine, which both share: true
    // when the state was one of them.
    virtual bool CueStep(Line& line, int state, StreamsLib* deck, StreamsLib* engine, bool capture);

    virtual void LogState(int type, int state, const char* text);

private:
    static void ThreadBody(QOVThread* thread, void* context);

    // The deck's position: 0 with the position and its stamp, else the
    // deck's answer.
    int ReadDeckPosition(StreamsLib* deck, const Line& line, int64_t* position, int64_t* stamp);
    // Reads the position of a deck that should be rolling; on a failed
    // read or a deck that has not moved for kStuckPolls polls the line
    // ends with the deck's status text, or the fallback. False then.
    bool WatchRollingDeck(Line& line, StreamsLib* deck, int64_t* position, const char* fallback);
    // The entry, value and status text of a deck that runs: what it does
    // and its position.
    void ShowPosition(Line& line, const char* what, int64_t position);
    // The engine plays or records.
    bool EngineBusy(StreamsLib* engine);
    // The states a handler ends a line in, alike for every type: a cancel,
    // a finish (after stopping engine and deck, and waiting finishWaitMs),
    // an error; idle does nothing. STREAMS_BAD_DATA for any other state,
    // which ends the run.
    int EndStep(Line& line, int state, StreamsLib* deck, StreamsLib* engine, int finishWaitMs);
    // Stop on dropped frames: true once the engine has counted drops and
    // written what the card captured after them (or stopped writing, or the
    // line ran out: beforeTail false).
    bool DropsWritten(Line& line, int64_t position, StreamsDataFrameworkStatus& status, bool beforeTail);
    // The deck's status text when it reports a fault (status not 0).
    bool DeckFault(StreamsLib* deck, std::string* text);
    int DeckCommand(StreamsLib* deck, int command);
    int EngineCommand(StreamsLib* engine, int command);
    // Engine first, once per line, then the deck.
    void StopEngineAndDeck(Line& line, StreamsLib* deck, StreamsLib* engine);
    // The entry (and the status text) of a line that ends, value -1; an
    // error written before stays.
    void FinishLine(Line& line, const char* text, bool setStatusText);
    // Waits, ending early on cancel, stop and Close; false when the run is
    // to stop waiting (cancel or Close).
    bool Pause(int ms);
    bool Interrupted();
    // The deck is asked for its state until it is ready; false when the
    // user cancelled (or the run was cancelled or closed meanwhile).
    bool WaitForReadyDeck(StreamsLib* deck);
    // Opens the line's clip and connects it to the engine: 0, or the
    // run-ending error after its status text.
    int OpenLineClip(Line& line, StreamsLib* engine, const StreamsPath& path);
    void EndLine(Line& line, StreamsLib* deck, StreamsLib* engine);
    void RunLines(StreamsLib* deck, StreamsLib* engine);
    std::string PositionText(const Line& line, int64_t position);

    QOVLock m_recordLock;
    StreamsDataEdit m_edit;
    StreamsDataEdl m_list;
    StreamsDataEditStatus m_status;
    StreamsDataMedia m_media;
    StreamsDataClip m_clipSettings;

    QOVLock m_stateLock;
    std::atomic<int32_t> m_state{kStateUndefined};

    std::atomic<intptr_t> m_callback{0};
    std::atomic<int64_t> m_context{0};

    // Set while the thread's body runs; the event wakes the thread's waits.
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_threadEntered{false};
    std::atomic<bool> m_closing{false};
    QOVEvent m_wake;

    // The line's own clip, and what the engine's clip connection held
    // before it (work thread only).
    StreamsClip m_clip;
    StreamsLib* m_engineClipBefore = nullptr;
    bool m_clipConnected = false;
    // The last answer of the deck's resume-polling command.
    int m_keptAnswer = 0;
    std::atomic<int64_t> m_predictedEdge{0};
    bool m_runFailed = false;

    // Last: joined first, before anything its body uses goes.
    std::unique_ptr<QOVThread> m_thread;
};
