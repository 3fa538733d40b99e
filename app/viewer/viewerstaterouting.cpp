// Where each record the panels send goes: Query, Read, Set and Write by
// record class, and engine commands by the selection's kind and flag.
#include "app/services/prompt.h"
#include "app/viewer/viewerstate.h"
#include "card/streamsdevice.h"
#include "engine/enginecapture.h"
#include "streams/records/datacontrol.h"

namespace {

// A null record matches no name, so the routing tests below can be chained without a null check of
// their own.
bool is(StreamsData* record, const char* name) { return record && record->IsName(name); }

// The first failure among answers; "not mine" (3) is no failure.
int firstFailure(int sofar, int answer) {
    // The earliest failure sticks: answers of "not mine", 7 and 9, folded in that order from
    // STREAMS_OK, give 7. An OK or "not mine" before it leaves the result at OK.
    if (sofar != STREAMS_OK) return sofar;
    return answer == STREAMS_NOT_SUPPORTED ? STREAMS_OK : answer;
}

}  // namespace

// Copies the shared pointer under the lock. The caller's copy keeps the deck node alive after the
// lock is let go, even if m_control is replaced meanwhile.
std::shared_ptr<StreamsLib> QmrViewerState::deckNode() const {
    QOVAutoLock lock(&m_lock);
    return m_control;
}

// Answers by filling the caller's record. The deck's protocol records go to the copy from deckNode
// before m_lock is taken, so a slow deck does not hold up other users of the lock; the rest is
// answered under it.
int QmrViewerState::Query(StreamsData* record) {
    if (!record) return STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataProtocolSetting") || is(record, "StreamsDataProtocolStatus")) {
        const std::shared_ptr<StreamsLib> deck = deckNode();
        return deck ? deck->Query(record) : STREAMS_NOT_SUPPORTED;
    }
    QOVAutoLock lock(&m_lock);
    // The caller's record is the destination here: it takes its values from the stored selection.
    if (is(record, "EngineDataMerrow")) return record->Set(&m_selection);
    if (is(record, "StreamsDataDevice")) {
        if (!m_device) {
            // The settings as last known, so a caller's read-modify-write
            // keeps what it did not change.
            record->Set(&m_deviceSettings);
            return STREAMS_NOT_SUPPORTED;
        }
        // Refreshes the stored settings from the card before handing them on. setDevice compares
        // new settings with this same record, so a query also moves the baseline for its change
        // tests.
        m_device->Query(&m_deviceSettings);
        return record->Set(&m_deviceSettings);
    }
    if (is(record, "StreamsDataDeviceFeatures")) return m_device ? m_device->Query(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataPack")) return m_pack ? m_pack->Query(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataWindow")) return m_output ? m_output->Query(record) : STREAMS_NOT_SUPPORTED;
    // Device, pack and window records are answered above without an engine. From here on one must
    // exist, even for records that go to the clip or the edit engine.
    if (!m_engine) return STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataClip") || is(record, "StreamsDataMedia"))
        return m_clip ? m_clip->Query(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataEdit") || is(record, "StreamsDataEdl") || is(record, "StreamsDataEditStatus"))
        return m_edit ? m_edit->Query(record) : STREAMS_NOT_SUPPORTED;
    return m_engine->Query(record);
}

int QmrViewerState::Read(StreamsData* record) {
    if (!record) return STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataControl")) {
        // A question to the deck may wait out a serial time-out: asked
        // outside the bridge lock.
        std::shared_ptr<StreamsLib> deck;
        {
            // This scope ends before m_lineLock is taken, so the two locks are not held together
            // here. The copied pointer keeps the node valid for the wait that follows.
            QOVAutoLock lock(&m_lock);
            if (!m_engine) return STREAMS_NOT_SUPPORTED;
            deck = m_control;
        }
        if (!deck) return STREAMS_NOT_SUPPORTED;
        // Lets one deck read at a time through this path.
        QOVAutoLock line(&m_lineLock);
        return deck->Read(record);
    }
    QOVAutoLock lock(&m_lock);
    if (!m_engine) return STREAMS_NOT_SUPPORTED;
    StreamsLib* target = m_engine.get();
    // A clip or media record with no clip present makes target null and is answered as not
    // supported; it does not fall back to the engine.
    if (is(record, "StreamsDataClip") || is(record, "StreamsDataMedia")) target = m_clip.get();
    return target ? target->Read(record) : STREAMS_NOT_SUPPORTED;
}

// Holds m_lock for the whole call, so setSelection, setDevice, setFile and forwardSet run with it
// held, including when they rebuild the chain.
int QmrViewerState::Set(StreamsData* record) {
    if (!record) return STREAMS_NOT_SUPPORTED;
    QOVAutoLock lock(&m_lock);
    // The cast rests on the class name just tested; keep each test and its cast together.
    if (is(record, "EngineDataMerrow")) return setSelection(static_cast<EngineDataMerrow*>(record));
    if (is(record, "StreamsDataDevice")) return setDevice(static_cast<StreamsDataDevice*>(record));
    if (is(record, "StreamsDataPack")) return m_pack ? m_pack->Set(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataWindow")) return m_output ? m_output->Set(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataProtocolSetting")) return m_control ? m_control->Set(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataFile")) return setFile(record);
    if (is(record, "StreamsDataMedia")) {
        // Media settings are kept even with no engine, and that alone counts as success. With an
        // engine they also go on through forwardSet to the nodes in place.
        m_captureMedia.Set(record);
        if (!m_engine) return STREAMS_OK;
    }
    return forwardSet(record);
}

int QmrViewerState::forwardSet(StreamsData* record) {
    if (!m_engine) return STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataClip") || is(record, "StreamsDataMedia")) {
        int result = STREAMS_OK;
        // Each node present gets the record, even after an earlier one failed, and the first
        // failure is the answer. If the clip says "not mine", the edit engine 5 and the engine OK,
        // the result is 5; if none takes the record, it is OK.
        for (StreamsLib* node : {m_clip.get(), m_edit.get(), m_engine.get()}) {
            if (node) result = firstFailure(result, node->Set(record));
        }
        return result;
    }
    if (is(record, "StreamsDataProtocolStatus")) return m_control ? m_control->Set(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataEdit") || is(record, "StreamsDataEdl"))
        return m_edit ? m_edit->Set(record) : STREAMS_NOT_SUPPORTED;
    return m_engine->Set(record);
}

// Does the least work the change allows: join the edit engine, rebuild the chain, change only the
// clip, or nothing. The old kind, flag and path must be read before m_selection takes the new
// record, or the comparisons would find no change.
int QmrViewerState::setSelection(EngineDataMerrow* selection) {
    const int64_t oldKind = kind();
    const bool oldFlag = deckDriven();
    const StreamsPath oldPath = m_selection.GetTypePath(EngineDataMerrow::ClipPath);
    m_selection.Set(selection);
    const bool kindChanged = kind() != oldKind || deckDriven() != oldFlag;
    const bool pathChanged = !(m_selection.GetTypePath(EngineDataMerrow::ClipPath) == oldPath);
    // Only a capture that stays a capture and has its flag switched on can keep its engine this
    // way. Switching the flag off falls through to the full rebuild.
    if (kind() == oldKind && kind() == kEngineKindCapture && !oldFlag && deckDriven() && canJoinEditEngine())
        return joinEditEngine(pathChanged);
    if (kindChanged || !m_engine) return rebuildChain();
    if (!pathChanged) return STREAMS_OK;
    // A capture engine stays as it is for a new path; only its clip is made again.
    if (m_engineIsCapture) return createClipForPath();
    // The playback engine reads its clip at Open: the same engine, closed,
    // takes the new clip and opens again.
    m_engine->Close();
    m_engine->ClearConnection(EngineCapture::Connection::Clip);
    return loadClipAndOpen();
}

// Three outcomes: a new board or key, or no card held, takes everything down and acquires again; a
// new squeeze alone rebuilds the chain on the same card; other fields are just stored. With no
// card, even unchanged settings try to acquire one.
int QmrViewerState::setDevice(StreamsDataDevice* settings) {
    const int64_t oldBoard = m_deviceSettings.GetType64(StreamsDataDevice::Board);
    const int64_t oldKey = m_deviceSettings.GetType64(StreamsDataDevice::AppKey);
    const int64_t oldSqueeze = m_deviceSettings.GetType64(StreamsDataDevice::Squeeze);
    m_deviceSettings.Set(settings);
    const bool cardChanged = settings->GetType64(StreamsDataDevice::Board) != oldBoard ||
                             settings->GetType64(StreamsDataDevice::AppKey) != oldKey;
    const bool squeezeChanged = settings->GetType64(StreamsDataDevice::Squeeze) != oldSqueeze;
    if (cardChanged || !m_device) {
        // Engines and deck chain go before the card is released, and the old card is released
        // before the new one is acquired.
        tearDownEngines();
        removeDeckChain();
        releaseDevice();
        const int acquired = acquireDevice();
        // Nothing selected yet: the card alone.
        if (!m_device || kind() == 0) return acquired;
        // The chain sets the channel up again for the selection: its answer,
        // unless the deck chain failed.
        const int rebuilt = rebuildChain();
        return m_deckResult != STREAMS_OK ? m_deckResult : rebuilt;
    }
    // The card stays taken: its channel is set up again under a new engine.
    if (squeezeChanged) return rebuildChain();
    return STREAMS_OK;
}

int QmrViewerState::Write(StreamsData* record) {
    if (!record) return STREAMS_NOT_SUPPORTED;
    QOVAutoLock lock(&m_lock);
    if (!m_engine) return STREAMS_NOT_SUPPORTED;
    // The wiring is brought up to date before the record is routed, so it comes ahead of each kind
    // of write below.
    rewireForWrite();
    if (is(record, "StreamsDataClip") || is(record, "StreamsDataMedia"))
        return m_clip ? m_clip->Write(record) : STREAMS_NOT_SUPPORTED;
    if (is(record, "StreamsDataControl")) return writeControl(static_cast<StreamsDataControl*>(record));
    return m_engine->Write(record);
}

// OK means the deck took the command. Not supported covers both no deck and a command that is not
// the deck's; other answers are the deck's own. Runs under the lock Write holds.
int QmrViewerState::offerToDeck(StreamsDataControl* command) {
    if (!m_control || !isDeckCommand(command->GetTypeInt(StreamsDataControl::Command))) return STREAMS_NOT_SUPPORTED;
    return m_control->Write(command);
}

// Capture and output have their own rules for sharing commands with the deck. For other kinds the
// command goes straight to the engine and the deck is not offered it.
int QmrViewerState::writeControl(StreamsDataControl* command) {
    const int64_t k = kind();
    if (k == kEngineKindCapture) return deckDriven() ? writeDeckDrivenControl(command) : writeCaptureControl(command);
    if (k == kEngineKindOutput) return writeOutputControl(command);
    return m_engine->Write(command);
}

int QmrViewerState::writeCaptureControl(StreamsDataControl* command) {
    // The deck's answer is dropped on purpose of the flow: without the flag, the capture engine
    // gets the command as well, whatever the deck said.
    offerToDeck(command);
    const int code = command->GetTypeInt(StreamsDataControl::Command);
    if (code == kCommandRecord) {
        // The writer must be open before the engine is told to record. If it cannot be opened, the
        // engine never sees the command.
        const int opened = openWriter();
        if (opened != STREAMS_OK) return opened;
    }
    // On stop the engine is told first and the clip released after it, since releasing finishes
    // the file. An engine failure outranks a failure to finish.
    const int answer = m_engine->Write(command);
    if (code != kCommandStop || !m_clip || !m_clipOpened) return answer;
    // The engine let go of the clip: finishing the file may still fail.
    const int finished = releaseClip();
    return answer != STREAMS_OK ? answer : finished;
}

// Makes the edit engine on first use and keeps it for later runs. Wiring comes before Open, and
// the command is written only if Open succeeds.
int QmrViewerState::startEdit(StreamsDataControl* command) {
    if (!m_edit) m_edit = createEditEngine();
    wire();
    // Answers 2 while a run is in progress.
    const int opened = m_edit->Open();
    if (opened != STREAMS_OK) return opened;
    return m_edit->Write(command);
}

int QmrViewerState::writeDeckDrivenControl(StreamsDataControl* command) {
    // The preview rate is the screen's, not a transport command: a capture
    // from tape takes it as any capture does (the edit engine never sends it).
    if (command->GetTypeInt(StreamsDataControl::Command) == kCommandSetPreviewRate) return m_engine->Write(command);
    // An answer other than OK, a deck failure included, goes on to the switch, so the edit
    // commands still reach the edit engine. For other commands the deck's answer is returned.
    const int taken = offerToDeck(command);
    if (taken == STREAMS_OK) return STREAMS_OK;
    switch (command->GetTypeInt(StreamsDataControl::Command)) {
        case kCommandStartEdit:
            return startEdit(command);
        case kCommandEditDone:
        case kCommandCancel:
        case kCommandClosing:
            // Unlike a start, these do not create an edit engine: with none there is nothing to
            // end.
            return m_edit ? m_edit->Write(command) : STREAMS_NOT_SUPPORTED;
        default:
            return taken;
    }
}

int QmrViewerState::writeOutputControl(StreamsDataControl* command) {
    const int code = command->GetTypeInt(StreamsDataControl::Command);
    if (!deckDriven()) {
        const int taken = offerToDeck(command);
        if (taken == STREAMS_OK) return STREAMS_OK;
        // Without the flag, what the deck does not take goes to the output engine, except record,
        // which ends here with the deck's answer.
        if (code == kCommandRecord) return taken;
        return m_engine->Write(command);
    }
    if (code == kCommandCueClip) {
        // A cue becomes a go-to with the same argument, sent to the engine without being offered
        // to the deck: cueing to 250 writes a go-to 250.
        StreamsDataControl seek(StreamsDataControl::Command, kCommandGoTo);
        seek.SetType64(StreamsDataControl::Argument, command->GetType64(StreamsDataControl::Argument));
        return m_engine->Write(&seek);
    }
    const int taken = offerToDeck(command);
    if (taken == STREAMS_OK) return STREAMS_OK;
    if (code == kCommandStartEdit) return startEdit(command);
    if (code == kCommandEditDone) return m_edit ? m_edit->Write(command) : STREAMS_NOT_SUPPORTED;
    return taken;
}
