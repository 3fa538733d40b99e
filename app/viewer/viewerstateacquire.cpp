// Acquiring the card with its deck chain, and building, wiring and tearing
// down the engines and the clip.
#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/viewerstate.h"
#include "card/devicefactory.h"
#include "card/iojuxserial.h"
#include "card/streamsdevice.h"
#include "engine/enginecapture.h"
#include "engine/engineedit.h"
#include "engine/engineplayback.h"
#include "streams/clip/autosettings.h"
#include "streams/clip/streamsclip.h"
#include "streams/clip/streamspack.h"
#include "streams/factory/streamscontrol.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/datafile.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataserial.h"
#include "streams/records/datavideoimage.h"

#include <QDebug>

namespace {

// Slots cleared on every node the bridge takes apart.
constexpr uint32_t kSlots = 8;

// Clears slots 0 to 7, which takes in the clip's pack slot (7), the highest slot number the bridge
// names itself. A node wired at a higher slot would need kSlots raised, or it would keep a pointer
// to a node already deleted. Null is accepted.
void clearConnections(StreamsLib* node) {
    if (!node) return;
    for (uint32_t slot = 0; slot < kSlots; ++slot) node->ClearConnection(slot);
}

}  // namespace

// The screen and the codec pack are held as plain pointers and are not owned, so both must outlive
// the bridge. A derived class's create functions are not yet in force while this constructor runs.
QmrViewerState::QmrViewerState(StreamsLib* output) : m_output(output), m_pack(QmrDataSingleton::codecPack()) {
    SetName("QmrViewerState");
    initialiseModes();
    m_captureMedia.SetTypeAudioBase(StreamsDataMedia::Audio, QOVAudioBase(48000, 2, 2, 1, 0, 1));
    if (m_output) m_output->Open();
    // The device index starts at none: this acquires nothing and leaves the
    // capabilities of a failed acquire.
    acquireDevice();
}

// Virtual dispatch stops at this class here, so a derived class's own Close does not run. After an
// explicit Close this second one finds the engines, deck chain and device already null and passes
// over them.
QmrViewerState::~QmrViewerState() { Close(); }

// The factory's node may be null; acquireDevice tests for that and answers STREAMS_REFUSED.
std::unique_ptr<StreamsDevice> QmrViewerState::createDevice(int board) {
    StreamsDeviceFactory factory;
    return std::unique_ptr<StreamsDevice>(factory.CreateDevice(uint32_t(board), StreamsDeviceFactory::kCardNodeFlag));
}

// The node is returned even when its port did not open. The caller judges by the value in opened
// and closes the node through removeDeckChain.
std::unique_ptr<StreamsLib> QmrViewerState::createSerial(int board, int* opened) {
    auto serial = std::make_unique<StreamsIoJuxSerial>();
    StreamsDataSerial port;
    port.SetType64(StreamsDataSerial::Card, board);
    port.SetType64(StreamsDataSerial::BaudRate, kSerialBaudRate);
    serial->Set(&port);
    *opened = serial->OpenDevice(StreamsDeviceFactory::kCardNodeFlag);
    return serial;
}

std::unique_ptr<StreamsLib> QmrViewerState::createControl() {
    return std::make_unique<StreamsControl>(StreamsControl::kSecondGeneration);
}

std::unique_ptr<StreamsLib> QmrViewerState::createClip() { return std::make_unique<StreamsClip>(); }

std::unique_ptr<StreamsLib> QmrViewerState::createEngine(bool capture) {
    if (capture) return std::make_unique<EngineCapture>();
    return std::make_unique<EnginePlayback>();
}

std::unique_ptr<StreamsLib> QmrViewerState::createEditEngine() { return std::make_unique<EngineEdit>(); }

// The screen is opened before the bridge lock is taken. Without a device this tries again to take
// the card and answers that result instead of the screen's. Engines are not built here.
int QmrViewerState::Open() {
    if (!m_output) return STREAMS_NOT_SUPPORTED;
    const int opened = m_output->Open();
    QOVAutoLock lock(&m_lock);
    if (!m_device) return acquireDevice();
    return opened;
}

// Takes everything down from user to used: engines and clip, then the deck chain, then the card
// whose port the chain runs on. The answer tells only whether an engine existed, so releasing just
// a card still gives kNothingToDo.
int QmrViewerState::Close() {
    bool hadEngine = false;
    {
        QOVAutoLock lock(&m_lock);
        hadEngine = m_engine != nullptr;
        tearDownEngines();
        removeDeckChain();
        releaseDevice();
    }
    // Closed after the lock's scope has ended, so the bridge lock is not held by this call while
    // the screen closes.
    if (m_output) m_output->Close();
    return hadEngine ? STREAMS_OK : kNothingToDo;
}

int64_t QmrViewerState::kind() { return m_selection.GetType64(EngineDataMerrow::Engine); }

bool QmrViewerState::deckDriven() { return m_selection.GetType64(EngineDataMerrow::DeckDriven) != 0; }

// A plain output selection also runs on the capture engine; a deck-driven output runs on the
// playback engine. The card's direction follows this answer, not the selection's kind alone.
bool QmrViewerState::captureEngine() {
    return kind() == kEngineKindCapture || (kind() == kEngineKindOutput && !deckDriven());
}

// Creates the node, hands it the request, takes the card, starts it and reads back settings and
// capabilities, then opens the deck chain if there is a port. A chain that fails does not release
// the card: the device stays while the chain's error is answered. The line lock is held
// throughout, so no deck command read runs meanwhile.
int QmrViewerState::acquireDevice() {
    QOVAutoLock line(&m_lineLock);
    const int board = m_deviceSettings.GetTypeInt(StreamsDataDevice::Board);
    if (board >= 0) m_device = createDevice(board);
    if (m_device) {
        StreamsDataDevice request;
        request.SetType64(StreamsDataDevice::Board, board);
        request.SetType64(StreamsDataDevice::AppKey, kAppKey);
        request.SetType64(StreamsDataDevice::Direction,
                          captureEngine() ? kDeviceDirectionCapture : kDeviceDirectionPlayout);
        request.SetType64(StreamsDataDevice::Features, kDeviceFeatures);
        request.SetType64(StreamsDataDevice::Squeeze, m_deviceSettings.GetType64(StreamsDataDevice::Squeeze));
        m_device->Set(&request);
        // A card that cannot be taken drops its node, so the single null test below covers no
        // board, no node and a refused open alike.
        if (m_device->OpenDevice(kTakeCard) != STREAMS_OK) m_device.reset();
    }
    if (!m_device) {
        setCapabilities(false, true, false);
        // The chain's serial node talks through the card's port, so it cannot stay without the
        // card.
        removeDeckChain();
        return STREAMS_REFUSED;
    }
    StreamsDataControl start(StreamsDataControl::Command, kCommandStartDevice);
    int result = m_device->Write(&start);
    // Read back before the deck chain is opened, because openDeckChain derives the deck
    // preferences from these settings.
    m_device->Query(&m_deviceSettings);
    StreamsDataDeviceFeatures features;
    m_device->Query(&features);
    const int64_t capabilities = features.GetType64(StreamsDataDeviceFeatures::Capabilities);
    setCapabilities((capabilities & kCapabilityCapture) != 0, (capabilities & kCapabilityPlay) != 0,
                    (capabilities & kCapabilityDeckPort) != 0);
    m_deckResult = STREAMS_OK;
    // A chain that already exists is kept and counts as a success. One that failed earlier left
    // m_control null, so each new acquire tries it again.
    if (hasDeckPort() && !m_control) m_deckResult = openDeckChain(board);
    if (m_deckResult != STREAMS_OK) result = m_deckResult;
    return result;
}

// Builds from the bottom up: the serial port first, then the control node wired to it, given its
// settings and only then opened. Any failure removes both nodes.
int QmrViewerState::openDeckChain(int board) {
    // Starts as refused, so a createSerial that never writes its answer counts as failed.
    int opened = STREAMS_REFUSED;
    m_serial = createSerial(board, &opened);
    if (m_serial && opened == STREAMS_OK) {
        m_control = createControl();
        m_control->SetConnection(m_serial.get(), StreamsControl::Connection::Serial);
        StreamsDataProtocolSetting setting;
        bool useClipRate = false;
        QMR::applyDeckPreferences(setting, &m_deviceSettings, useClipRate);
        m_control->Set(&setting);
        opened = m_control->Open();
    }
    if (opened != STREAMS_OK) {
        qDebug() << "QmrViewerState: the deck chain did not open:" << opened;
        removeDeckChain();
        // The card reported a port, but without a chain the panels must not offer the deck. The
        // next acquire sets the flag again from the capabilities.
        m_deckPort.store(false);
    }
    return opened;
}

// The control node goes first because it is connected to the serial node. Another holder of the
// shared pointer may keep the control node alive, so its connections are cleared before the serial
// node is deleted. The line lock is recursive, which lets acquireDevice call this while holding
// it.
void QmrViewerState::removeDeckChain() {
    QOVAutoLock line(&m_lineLock);
    if (m_control) {
        m_control->Close();
        clearConnections(m_control.get());
        m_control.reset();
    }
    if (m_serial) {
        m_serial->Close();
        clearConnections(m_serial.get());
        m_serial.reset();
    }
}

// The line lock makes this wait for a deck command read in progress before the port disappears.
void QmrViewerState::releaseDevice() {
    if (!m_device) return;
    QOVAutoLock line(&m_lineLock);
    m_device->Close();
    m_device.reset();
}

// Playback combined with the deck-driven flag has no engine and is refused, as is an unknown kind.
// On refusal m_engine and the flags stay as they were, so rebuildChain tears down first.
int QmrViewerState::makeEngine() {
    const int64_t k = kind();
    const bool known = k == kEngineKindCapture || k == kEngineKindOutput || (k == kEngineKindPlayback && !deckDriven());
    if (!known) return STREAMS_NOT_SUPPORTED;
    m_engineIsCapture = captureEngine();
    m_engine = createEngine(m_engineIsCapture);
    // False only for a deck-driven capture; setFile then leaves even a reading clip unopened.
    m_clipOpenFlag = !(k == kEngineKindCapture && deckDriven());
    return STREAMS_OK;
}

// The old chain is gone before the device and the selection are checked, so a refusal leaves no
// engine running.
int QmrViewerState::rebuildChain() {
    tearDownEngines();
    if (!m_device) return STREAMS_REFUSED;
    const int made = makeEngine();
    if (made != STREAMS_OK) return made;
    return loadClipAndOpen();
}

// m_chainOpened demands that both the device set-up and the engine's opening succeeded, so a
// half-built chain goes through a full rebuild instead.
bool QmrViewerState::canJoinEditEngine() {
    // A writer open is a recording, which a new chain would cut off as the
    // rebuild always did.
    return m_engine && m_engineIsCapture && m_chainOpened && !m_edit && !m_clipOpened;
}

// The deck-driven capture runs the same capture engine on the same channel
// as the plain one: rebuilding would close the card's ring, set the channel
// up again and fill a new engine's frames for nothing (a fifth of a second
// at every batch's start). The way back still builds afresh, so a plain
// capture never inherits what an edit run set on its engine.
int QmrViewerState::joinEditEngine(bool pathChanged) {
    // Set by hand because makeEngine, which normally derives it, is skipped on this path.
    m_clipOpenFlag = false;
    if (pathChanged) createClipForPath();
    // Opens the existing engine again and creates the edit engine beside it. The selection must
    // already be deck-driven, otherwise openEngine makes none.
    return openEngine();
}

// The clip comes first because a playback's card formats are chosen from its media, and the card
// is set up before the engine opens on it. A failed device set-up does not stop the engine from
// opening; if both fail, the engine's error is answered.
int QmrViewerState::loadClipAndOpen() {
    const int clip = createClipForPath();
    if (!m_engineIsCapture && !m_clipOpened) {
        // Nothing to play: no engine, and the screen goes black.
        tearDownEngines();
        if (m_output) {
            StreamsDataVideoImage black;
            m_output->Write(&black);
        }
        // No clip chosen is nothing to fail at; a clip that did not open is.
        return m_selection.GetTypePath(EngineDataMerrow::ClipPath).IsEmpty() ? STREAMS_OK : clip;
    }
    const int device = setUpDeviceForMode();
    const int opened = openEngine();
    m_chainOpened = opened == STREAMS_OK && device == STREAMS_OK;
    return opened != STREAMS_OK ? opened : device;
}

// Starts from the card's present settings, changes direction, squeeze and formats, and starts the
// card again if it accepts them. An early return leaves the card in its former set-up.
int QmrViewerState::setUpDeviceForMode() {
    if (!m_device) return kNoDeviceOrClip;
    // Setting the channel up again may restart the card's port.
    QOVAutoLock line(&m_lineLock);
    StreamsDataDevice settings;
    m_device->Query(&settings);
    settings.SetType64(StreamsDataDevice::Direction,
                       m_engineIsCapture ? kDeviceDirectionCapture : kDeviceDirectionPlayout);
    settings.SetType64(StreamsDataDevice::Squeeze, m_deviceSettings.GetType64(StreamsDataDevice::Squeeze));
    if (m_engineIsCapture) {
        settings.SetType64(StreamsDataDevice::VideoFormat, 0);
    } else {
        if (!m_clip || !m_clipOpened) return kNoDeviceOrClip;
        StreamsAutoSettings automatic;
        StreamsDataMedia media;
        m_clip->Query(&media);
        StreamsDataDeviceFeatures features;
        m_device->Query(&features);
        automatic.Set(&media);
        automatic.Set(&features);
        // The formats just read from the card belong to the previous set-up; they are zeroed so
        // that they do not enter the choice made from clip and card features.
        settings.SetType64(StreamsDataDevice::VideoFormat, 0);
        settings.SetType64(StreamsDataDevice::PixelFormat, 0);
        StreamsDataDevice chosen;
        const int found = automatic.Do(&settings, &chosen);
        if (found != STREAMS_OK) return found;
        settings.Set(&chosen);
    }
    int result = m_device->Set(&settings);
    if (result == STREAMS_OK) {
        StreamsDataControl start(StreamsDataControl::Command, kCommandStartDevice);
        result = m_device->Write(&start);
    }
    // Read back after a refusal too, so m_deviceSettings follows the card and not the request.
    m_device->Query(&m_deviceSettings);
    return result;
}

// Only the capture kind asks for a writer. A plain output runs on the capture engine as well, yet
// its clip is a reading one.
int QmrViewerState::createClipForPath() {
    if (!m_engine) return kNothingToDo;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, m_selection.GetTypePath(EngineDataMerrow::ClipPath));
    const bool write = kind() == kEngineKindCapture;
    request.SetType64(StreamsDataFile::Write, write ? 1 : 0);
    request.SetType64(StreamsDataFile::Read, write ? 0 : 1);
    return setFile(&request);
}

// Replaces the clip whole. A writer is only prepared with the capture's audio format and answers
// STREAMS_OK unopened; a reader opens here if m_clipOpenFlag allows, and its open result is the
// answer.
int QmrViewerState::setFile(StreamsData* request) {
    releaseClip();
    m_clip = createClip();
    m_clip->SetConnection(m_pack, kClipPackConnection);
    m_clip->Set(request);
    m_clipIsWriter = request->GetType64(StreamsDataFile::Write) != 0;
    int result = STREAMS_OK;
    if (m_clipIsWriter) {
        StreamsDataMedia media;
        m_clip->Query(&media);
        QOVAudioBase audio = m_captureMedia.GetTypeAudioBase(StreamsDataMedia::Audio);
        audio.SetSampleFlag(1);
        media.SetTypeAudioBase(StreamsDataMedia::Audio, audio);
        m_clip->Set(&media);
    } else if (m_clipOpenFlag) {
        result = m_clip->Open();
        m_clipOpened = result == STREAMS_OK;
    }
    wire();
    return result;
}

// Calling it again with the writer already open does nothing and answers STREAMS_OK. An empty path
// is refused before any clip is made.
int QmrViewerState::openWriter() {
    const StreamsPath path = m_selection.GetTypePath(EngineDataMerrow::ClipPath);
    if (path.IsEmpty()) return STREAMS_NOT_SUPPORTED;
    if (!m_clip || !m_clipIsWriter) {
        const int made = createClipForPath();
        if (made != STREAMS_OK) return made;
    }
    if (!m_clipOpened) {
        const int opened = m_clip->Open();
        if (opened != STREAMS_OK) return opened;
        m_clipOpened = true;
        // Wiring skipped the clip while it was unopened, so the engine receives it only now.
        wire();
    }
    return STREAMS_OK;
}

int QmrViewerState::releaseClip() {
    if (!m_clip) return kNothingToDo;
    // The slot is cleared only if it holds this clip, since an edit engine may have put another
    // one there.
    if (m_engine && m_engine->GetConnection(EngineCapture::Connection::Clip) == m_clip.get())
        m_engine->ClearConnection(EngineCapture::Connection::Clip);
    // For a recording this is where a file that could not be finished shows up. A clip never
    // opened is not closed and counts as a success.
    const int closed = m_clipOpened ? m_clip->Close() : STREAMS_OK;
    clearConnections(m_clip.get());
    m_clip.reset();
    m_clipOpened = false;
    m_clipIsWriter = false;
    return closed;
}

// Needs m_engine. The first wiring gives the engine its nodes before it opens; the second connects
// the edit engine, which is made even if the engine's open failed.
int QmrViewerState::openEngine() {
    wire();
    const int opened = m_engine->Open();
    if (deckDriven() && !m_edit) {
        m_edit = createEditEngine();
        wire();
    }
    return opened;
}

// May be called repeatedly: it only sets connections whose nodes exist and clears none.
void QmrViewerState::wire() {
    if (m_engine) {
        rewireForWrite();
        // The capture's clip takes its slot only once open; the edit
        // engine's lines own the slot while there is one.
        if (m_clip && m_clipOpened && !m_edit)
            m_engine->SetConnection(m_clip.get(), EngineCapture::Connection::Clip);
    }
    if (m_edit) {
        if (m_control) m_edit->SetConnection(m_control.get(), EngineEdit::Connection::Deck);
        if (m_engine) m_edit->SetConnection(m_engine.get(), EngineEdit::Connection::Engine);
    }
}

// The capture engine's slot names are used for the playback engine too, so both classes must
// number these slots alike.
void QmrViewerState::rewireForWrite() {
    if (!m_engine) return;
    if (m_output) m_engine->SetConnection(m_output, EngineCapture::Connection::Screen);
    if (m_device) m_engine->SetConnection(m_device.get(), EngineCapture::Connection::Device);
    if (m_pack) m_engine->SetConnection(m_pack, EngineCapture::Connection::Pack);
}

// The edit engine drives the other engine and is closed first; the clip goes last, once no engine
// can still use it. Also correct on a chain that is partly built or already gone.
void QmrViewerState::tearDownEngines() {
    // A worker's question may be waiting for the GUI thread, which is here:
    // it is answered Cancel, and so is every new one until the edit engine
    // is joined.
    QmrPrompt::WorkerQuestionsRefused refused;
    m_chainOpened = false;
    if (m_edit) {
        m_edit->Close();
        clearConnections(m_edit.get());
        m_edit.reset();
    }
    if (m_engine) {
        m_engine->Close();
        clearConnections(m_engine.get());
        m_engine.reset();
    }
    releaseClip();
}
