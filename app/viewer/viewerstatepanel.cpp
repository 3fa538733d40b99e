// The fields the viewer's panels share through the bridge: per-mode clip
// records with their transport flags, the transport's speed and shuttle
// tables, and the mode and card selection operations.
#include "app/viewer/viewerstate.h"

#include "streams/records/datacontrol.h"

#include <algorithm>

namespace {

// One row of the shuttle: the present speed in percent and the speed that one step forward or
// backward leads to.
struct ShuttleStep {
    int speed;
    int forward;
    int backward;
};

// Forward from 0 runs 100, 200, 400, 800 and stays at 800; backward mirrors it down to -800.
// Between 100 and -100 a step passes over 0, and no row leads to 0, so stepping alone never stops
// the transport.
constexpr ShuttleStep kShuttleSteps[] = {
    {0, 100, -100},     {100, 200, -100},   {200, 400, 100},     {400, 800, 200},    {800, 800, 400},
    {-100, 100, -200},  {-200, -100, -400}, {-400, -200, -800},  {-800, -400, -800},
};

struct SpeedText {
    int speed;
    const char* text;
};

// Normal speed has no row and falls to kNormalSpeedText. These speeds are the same set as
// kShuttleSpeeds; a speed added to one table only would make the text and the shuttle speed
// disagree.
constexpr SpeedText kSpeedTexts[] = {
    {0, "Stop/Pause"},   {200, "Play 2x"},   {400, "Play 4x"},   {800, "Play 8x"},
    {-100, "Play -1x"},  {-200, "Play -2x"}, {-400, "Play -4x"}, {-800, "Play -8x"},
};
constexpr const char* kNormalSpeedText = "Play 1x";

// 100 is absent because it is the answer for whatever is not listed.
constexpr int kShuttleSpeeds[] = {0, 200, -200, 400, -400, 800, -800, -100};
// Equals the end speeds of kShuttleSteps, and bounds only speeds that have no row there.
constexpr int kMaxShuttle = 800;

// The controls each mode offers when the bridge is made.
QmrViewerState::TransportFlags defaultFlags(QmrViewerMode mode) {
    // Output matches neither test and starts with no control on. The flags not assigned here, such
    // as tapeRecord, shuttle and loopOn, start off in every mode.
    QmrViewerState::TransportFlags flags;
    const bool playback = mode == QmrViewerMode::Playback;
    const bool capture = mode == QmrViewerMode::Capture;
    flags.loopAvailable = playback;
    flags.markIn = flags.markOut = flags.goToIn = flags.backward = flags.stepBackward = playback;
    flags.playPause = flags.stepForward = flags.forward = flags.goToOut = playback;
    flags.record = capture;
    flags.frameGrab = capture || playback;
    flags.logClip = capture;
    flags.showHandle = flags.showMarks = flags.sliderPage = playback;
    return flags;
}

bool validMode(QmrViewerMode mode) { return QMR::isViewerMode(mode); }

// Does no range check of its own: a mode from a caller must pass validMode first, or the index may
// lie outside m_modes.
size_t slot(QmrViewerMode mode) { return size_t(QMR::viewerModeIndex(mode)); }

}  // namespace

// The arm array has no initialiser in the struct, so without this fill its values would be
// indeterminate.
QmrViewerState::PanelFields::PanelFields() {
    timecodes.fill(QStringLiteral("00:00:00:00"));
    audioArm.fill(true);
}

// Three separate atomic stores: a reader on another thread can see a new value beside an old one.
void QmrViewerState::setCapabilities(bool capture, bool play, bool deckPort) {
    m_canCapture.store(capture);
    m_canPlay.store(play);
    m_deckPort.store(deckPort);
}

// Starts from the current selection, so fields not touched here survive, and hands the changed one
// to Set. The lock is recursive and spans both calls, so no other thread's change falls between
// them.
int QmrViewerState::setMode(QmrViewerMode mode) {
    QOVAutoLock lock(&m_lock);
    EngineDataMerrow selection;
    Query(&selection);
    if (mode == QmrViewerMode::Playback) {
        selection.SetType64(EngineDataMerrow::Engine, kEngineKindPlayback);
        selection.SetType64(EngineDataMerrow::DeckDriven, 0);
    } else if (mode == QmrViewerMode::Output) {
        selection.SetType64(EngineDataMerrow::Engine, kEngineKindOutput);
        selection.SetType64(EngineDataMerrow::DeckDriven, 0);
    } else {
        // The deck-driven flag is left as it is here, so applying the capture mode again keeps a
        // deck-driven selection deck-driven.
        selection.SetType64(EngineDataMerrow::Engine, kEngineKindCapture);
    }
    // Each mode returns to its own clip; a mode without a record gets an empty path.
    const QString path = validMode(mode) ? m_modes[slot(mode)].path : QString();
    selection.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath(path.toUtf8().constData()));
    const int result = Set(&selection);
    // Stored after Set and whatever its result, so during Set m_mode still names the mode being
    // left.
    m_mode = mode;
    return result;
}

QmrViewerMode QmrViewerState::mode() const {
    QOVAutoLock lock(&m_lock);
    return m_mode;
}

// Takes the path from the mode's record again, which brings a path written there by storeEditInfo
// or setModeRecord into the selection.
int QmrViewerState::reapplyMode() { return setMode(mode()); }

// Queries first so that the other device settings, such as the squeeze, go back unchanged. The
// index is remembered even if Set fails.
int QmrViewerState::setDeviceIndex(int index) {
    QOVAutoLock lock(&m_lock);
    m_panel.deviceIndex = index;
    StreamsDataDevice settings;
    Query(&settings);
    settings.SetType64(StreamsDataDevice::Board, index);
    settings.SetType64(StreamsDataDevice::AppKey, kAppKey);
    return Set(&settings);
}

int QmrViewerState::deviceIndex() const {
    QOVAutoLock lock(&m_lock);
    return m_panel.deviceIndex;
}

// The mode's record is updated before the selection, so the path is remembered even when Set
// answers an error.
int QmrViewerState::setClipPath(const QString& path) {
    QOVAutoLock lock(&m_lock);
    if (validMode(m_mode)) m_modes[slot(m_mode)].path = path;
    EngineDataMerrow selection;
    Query(&selection);
    selection.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath(path.toUtf8().constData()));
    return Set(&selection);
}

QString QmrViewerState::currentClipPath() const {
    QOVAutoLock lock(&m_lock);
    return validMode(m_mode) ? m_modes[slot(m_mode)].path : QString();
}

// Tells that a path is chosen, not that the file opened.
bool QmrViewerState::hasClip() const { return !currentClipPath().isEmpty(); }

// The change type decides which fields are taken, so an info with only a new mark cannot overwrite
// the rest. An unlisted type changes nothing. Only the record is written here; the selection and
// the engine are not touched.
void QmrViewerState::storeEditInfo(QmrViewerMode mode, const QmrEditInfo& info) {
    if (!validMode(mode)) return;
    QOVAutoLock lock(&m_lock);
    ModeRecord& record = m_modes[slot(mode)];
    switch (info.changeType()) {
        case QmrEditInfo::kChangeLoaded:
            record.markIn = info.markIn();
            record.markOut = info.markOut();
            record.mediaIn = info.mediaIn();
            record.mediaOut = info.mediaOut();
            record.dropFrame = info.isDropFrame();
            record.timeBase = info.timeBase();
            record.path = info.path();
            break;
        case QmrEditInfo::kChangeMarkIn:
            record.markIn = info.markIn();
            break;
        case QmrEditInfo::kChangeMarkOut:
            record.markOut = info.markOut();
            break;
        case QmrEditInfo::kChangeMarkInKeepDuration:
            // The out mark must move before the in mark is replaced. With marks 100 and 250 and a
            // new in of 130, out becomes 250 + 30 = 280 and the length stays 150; in the other
            // order the shift would be 0.
            record.markOut += info.markIn() - record.markIn;
            record.markIn = info.markIn();
            break;
        case QmrEditInfo::kChangeMarks:
            record.markIn = info.markIn();
            record.markOut = info.markOut();
            break;
        case QmrEditInfo::kChangeRate:
            record.dropFrame = info.isDropFrame();
            record.timeBase = info.timeBase();
            break;
        default:
            break;
    }
}

// For an invalid mode info is left untouched. Flags and play offsets are not passed on.
void QmrViewerState::loadEditInfo(QmrViewerMode mode, QmrEditInfo& info) const {
    if (!validMode(mode)) return;
    QOVAutoLock lock(&m_lock);
    const ModeRecord& record = m_modes[slot(mode)];
    info.setMarkIn(record.markIn);
    info.setMarkOut(record.markOut);
    info.setMediaIn(record.mediaIn);
    info.setMediaOut(record.mediaOut);
    info.setDropFrame(record.dropFrame);
    info.setTimeBase(record.timeBase);
    info.setPath(record.path);
    info.setMode(mode);
}

void QmrViewerState::setSpeed(int percent) {
    QOVAutoLock lock(&m_lock);
    m_panel.speed = percent;
}

int QmrViewerState::speed() const {
    QOVAutoLock lock(&m_lock);
    return m_panel.speed;
}

void QmrViewerState::setLastPlayCommand(int command) {
    QOVAutoLock lock(&m_lock);
    m_panel.lastPlayCommand = command;
}

int QmrViewerState::lastPlayCommand() const {
    QOVAutoLock lock(&m_lock);
    return m_panel.lastPlayCommand;
}

// Only direction 1 is forward; every other value steps backward. From 200, forward gives 400 and
// backward 100.
int QmrViewerState::steppedSpeed(int speed, int direction) {
    const bool forward = direction == 1;
    for (const ShuttleStep& step : kShuttleSteps) {
        if (step.speed == speed) return forward ? step.forward : step.backward;
    }
    // A speed without a row is not stepped, only bounded on the side of the direction: forward,
    // 150 stays 150 and 1000 becomes 800.
    return forward ? std::min(speed, kMaxShuttle) : std::max(speed, -kMaxShuttle);
}

// Read and written under one lock, so two steps in quick succession both count.
void QmrViewerState::stepSpeed(int direction) {
    QOVAutoLock lock(&m_lock);
    m_panel.speed = steppedSpeed(m_panel.speed, direction);
}

// Passes a listed speed through and turns anything else into normal speed: -400 stays -400, 150
// becomes 100.
int QmrViewerState::shuttleSpeedOf(int speed) {
    for (int known : kShuttleSpeeds) {
        if (known == speed) return speed;
    }
    return 100;
}

int QmrViewerState::shuttleSpeed() const { return shuttleSpeedOf(speed()); }

QString QmrViewerState::speedTextOf(int speed) {
    for (const SpeedText& entry : kSpeedTexts) {
        if (entry.speed == speed) return QString::fromLatin1(entry.text);
    }
    return QString::fromLatin1(kNormalSpeedText);
}

QString QmrViewerState::speedText() const { return speedTextOf(speed()); }

// The copy is made before the lock is released, so the caller may keep it while the record
// changes. An invalid mode gives a default record.
QmrViewerState::ModeRecord QmrViewerState::modeRecord(QmrViewerMode mode) const {
    QOVAutoLock lock(&m_lock);
    return validMode(mode) ? m_modes[slot(mode)] : ModeRecord();
}

// Replaces the whole record, flags and offsets included. A caller that reads, changes and writes
// back overwrites whatever was stored in between.
void QmrViewerState::setModeRecord(QmrViewerMode mode, const ModeRecord& record) {
    if (!validMode(mode)) return;
    QOVAutoLock lock(&m_lock);
    m_modes[slot(mode)] = record;
}

QmrViewerState::PanelFields QmrViewerState::panelFields() const {
    QOVAutoLock lock(&m_lock);
    return m_panel;
}

// Writes the fields only: a different deviceIndex in here does not switch the card, which takes
// setDeviceIndex.
void QmrViewerState::setPanelFields(const PanelFields& fields) {
    QOVAutoLock lock(&m_lock);
    m_panel = fields;
}

// A command added inside the range is offered to the deck unless it is listed below.
bool QmrViewerState::isDeckCommand(int command) {
    if (command < kCommandGoTo || command > kCommandShuttle) return false;
    switch (command) {
        case kCommandQueryPosition:
        case kCommandQuerySize:
        case kCommandQueryStatus:
        case kCommandSetSpeed:
        case kCommandRecord:
        case kCommandEditMode:
        case kCommandEdit:
        case kCommandEject:
            return false;
        default:
            return true;
    }
}

void QmrViewerState::initialiseModes() {
    for (const QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
        ModeRecord& record = m_modes[slot(mode)];
        record.flags = defaultFlags(mode);
        // Playback has no length until a loaded clip brings its own through storeEditInfo; the
        // other modes start with the default length.
        record.mediaOut = mode == QmrViewerMode::Playback ? 0 : kDefaultMediaOut;
    }
}
