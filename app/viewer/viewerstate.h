// The one framework node through which the GUI drives card, clips, engines
// and deck: the viewer owns it, the panels talk to it with records (Set,
// Query, Read, Write) and read the fields they share from it.
//
// It owns the card's device node, the deck's serial node and deck control
// node, the clip node, the current engine (capture or playback) and, while
// a deck-driven operation is selected, the edit engine; it wires them by
// connection slot:
//   engine       Device -> device node, Clip -> clip node,
//                Screen -> the output node (the video screen), Pack -> pack
//   edit engine  Deck -> deck control node, Engine -> engine
//   deck control Serial -> serial node
//
// The card stays taken while board and application key stay: a change of
// engine sets its direction, formats and squeeze and sets its channel up
// again, so the deck link on the card's port never drops at a mode switch.
// A capture's clip is a writer only once recorded into: the record command
// opens it (the capture selection alone never touches a file), the stop
// command finishes it and answers a file that could not be finished. While
// an edit engine exists, its lines own the engine's clip slot.
//
// Routing: the tables in viewerstaterouting.cpp. Acquiring the card and
// rebuilding the chain: viewerstateacquire.cpp. The fields the panels share
// (per-mode clip records and transport flags, deck flags, shuttle tables):
// viewerstatepanel.cpp.
//
// Threads: Query, Set, Read and Write hold the bridge lock (recursive),
// except across a deck request (Read of a deck command, Query of the deck's
// settings or status): the deck node serialises its own line, and a GUI
// call must not queue behind the worker's serial time-out. A deck command
// read holds the line lock instead, which the card's set-up also takes, so
// no question to the deck meets a port being set up again. Open and Close
// run on the GUI thread only. The deck-status worker reads the deck flags
// and a mode's record from its own thread through the accessors, which
// hold the same lock. The bridge never waits on a thread
// that may be waiting on the GUI thread: teardown cancels worker questions
// and refuses new ones while it joins the edit engine.
#pragma once

#include "app/editinfo.h"
#include "app/viewermode.h"
#include "engine/enginedatamerrow.h"
#include "streams/core/streamslib.h"
#include "streams/records/datadevice.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "system/qovlock.h"
#include "system/qovtime.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class StreamsDevice;
class StreamsDataControl;

class QmrViewerState : public StreamsLib {
public:
    // The application's signature, handed to the card at every acquire.
    static constexpr uint32_t kAppKey = StreamsFourccCode("QmrV");
    // Enable, audio and RP 188 timecode.
    static constexpr int64_t kDeviceFeatures = 1 | 4 | 8;
    static constexpr int64_t kSerialBaudRate = 115200;
    // The card serves the deck's line once taken.
    static constexpr int kTakeCard = 1;
    // The clip node's slot for the codec pack.
    static constexpr uint32_t kClipPackConnection = 7;
    // Capability bits of the device's features (StreamsDataDeviceFeatures
    // Capabilities).
    static constexpr int64_t kCapabilityCapture = 0x01;
    static constexpr int64_t kCapabilityPlay = 0x02;
    static constexpr int64_t kCapabilityDeckPort = 0x40;
    // Command 26 on the bridge: cue the output clip (a seek of the engine).
    static constexpr int kCommandCueClip = 26;
    // What a bridge command answers that had nothing to act on (clip
    // release without clip, Close without engine).
    static constexpr int kNothingToDo = 15;
    // Setting up the device for a clip without device or clip.
    static constexpr int kNoDeviceOrClip = 10;

    static constexpr int kAudioArmChannels = 16;
    static constexpr int kTimecodeTexts = 4;
    static constexpr int kTimecodeTextLength = 14;
    static constexpr int64_t kDefaultMediaOut = 5184000;

    // Which transport controls a mode offers.
    struct TransportFlags {
        bool loopAvailable = false;
        bool markIn = false;
        bool markOut = false;
        bool goToIn = false;
        bool backward = false;
        bool stepBackward = false;
        bool playPause = false;
        bool stepForward = false;
        bool forward = false;
        bool goToOut = false;
        bool tapeRecord = false;
        bool record = false;
        bool frameGrab = false;
        bool logClip = false;
        bool shuttle = false;
        bool showHandle = false;
        bool showMarks = false;
        bool sliderPage = false;
        bool loopOn = false;
    };

    // What each viewer mode remembers of its clip.
    struct ModeRecord {
        int64_t markIn = 0;
        int64_t markOut = 0;
        int64_t mediaIn = 0;
        int64_t mediaOut = 0;
        bool dropFrame = false;
        QOVTimeBase timeBase;
        QString path;
        TransportFlags flags;
        // Clip path -> the play position at which it was left in this mode.
        QHash<QString, int64_t> offsets;
    };

    // The fields the viewer's panels share through the bridge.
    struct PanelFields {
        int deviceIndex = -1;
        int speed = 0;
        int lastPlayCommand = 7;
        int value = 5;
        std::array<QString, kTimecodeTexts> timecodes;
        int editOperation = 0;  // 0 insert, 1 assemble
        bool videoArm = true;
        bool preview = false;
        std::array<bool, kAudioArmChannels> audioArm;
        int64_t resumeFrame = 0;
        int engineState = 0;
        int64_t droppedFrames = 0;
        QOVTimeBase deckTimeBase;
        PanelFields();
    };

    // output: the video screen's node (not owned). The card of the device
    // settings (none at first) is not acquired until a device index is set.
    explicit QmrViewerState(StreamsLib* output);
    ~QmrViewerState() override;

    using StreamsLib::Open;
    int Open() override;
    int Close() override;
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // The panels' operations.
    virtual int setMode(QmrViewerMode mode);
    QmrViewerMode mode() const;
    int reapplyMode();
    virtual int setDeviceIndex(int index);
    int deviceIndex() const;
    int setClipPath(const QString& path);
    QString currentClipPath() const;
    bool hasClip() const;
    void storeEditInfo(QmrViewerMode mode, const QmrEditInfo& info);
    void loadEditInfo(QmrViewerMode mode, QmrEditInfo& info) const;
    void setSpeed(int percent);
    int speed() const;
    void setLastPlayCommand(int command);
    int lastPlayCommand() const;
    void stepSpeed(int direction);
    int shuttleSpeed() const;
    QString speedText() const;

    // The shuttle tables.
    static int steppedSpeed(int speed, int direction);
    static int shuttleSpeedOf(int speed);
    static QString speedTextOf(int speed);

    // A mode's record and the shared fields, copied under the bridge lock
    // (any thread); the setters are the GUI's.
    ModeRecord modeRecord(QmrViewerMode mode) const;
    void setModeRecord(QmrViewerMode mode, const ModeRecord& record);
    PanelFields panelFields() const;
    void setPanelFields(const PanelFields& fields);
    bool deckControlActive() const { return m_deckControlActive.load(); }
    void setDeckControlActive(bool active) { m_deckControlActive.store(active); }
    bool deckOnline() const { return m_deckOnline.load(); }
    void setDeckOnline(bool online) { m_deckOnline.store(online); }

    // From the device's capabilities (after a failed acquire: no capture,
    // play, no deck port).
    bool canCapture() const { return m_canCapture.load(); }
    bool canPlay() const { return m_canPlay.load(); }
    bool hasDeckPort() const { return m_deckPort.load(); }

    // The deck-offer rule: commands 1 to 20 but 4, 5, 6, 10 and 13 to 16.
    static bool isDeckCommand(int command);

protected:
    // For stand-ins that own no node (construction acquires nothing either
    // way: the device index starts at none).
    void setCapabilities(bool capture, bool play, bool deckPort);

    // The nodes, made where a test can put stand-ins in their place.
    virtual std::unique_ptr<StreamsDevice> createDevice(int board);
    // The serial node for the card's port, set and opened; its answer in
    // opened.
    virtual std::unique_ptr<StreamsLib> createSerial(int board, int* opened);
    virtual std::unique_ptr<StreamsLib> createControl();
    virtual std::unique_ptr<StreamsLib> createClip();
    virtual std::unique_ptr<StreamsLib> createEngine(bool capture);
    virtual std::unique_ptr<StreamsLib> createEditEngine();

    // The bridge lock (recursive): the panels' accessors and the routing.
    mutable QOVLock m_lock;
    // The deck's line (recursive): a deck request made outside the bridge
    // lock, against the card's set-up, which may restart the port under it.
    // Taken after the bridge lock, never before it.
    mutable QOVLock m_lineLock;

private:
    // Routing (viewerstaterouting.cpp).
    int writeControl(StreamsDataControl* command);
    int writeCaptureControl(StreamsDataControl* command);
    int writeDeckDrivenControl(StreamsDataControl* command);
    int writeOutputControl(StreamsDataControl* command);
    int offerToDeck(StreamsDataControl* command);
    // The deck control node, held for a request made outside the lock.
    std::shared_ptr<StreamsLib> deckNode() const;
    int startEdit(StreamsDataControl* command);
    int forwardSet(StreamsData* record);
    int setSelection(EngineDataMerrow* selection);
    int setDevice(StreamsDataDevice* settings);
    int setFile(StreamsData* request);

    // Per-mode records and flags as the bridge starts.
    void initialiseModes();

    // Acquiring and rebuilding (viewerstateacquire.cpp).
    int acquireDevice();
    int openDeckChain(int board);
    void removeDeckChain();
    void releaseDevice();
    // The engine for the selection's kind and flag (unopened); 3 for a
    // selection that runs none.
    int makeEngine();
    // Everything of the engine side again for the selection.
    int rebuildChain();
    // A plain capture's chain, open and not recording, takes the edit
    // engine beside its capture engine; false when it cannot.
    bool canJoinEditEngine();
    int joinEditEngine(bool pathChanged);
    // The clip of the selection's path; the device set up for the mode and
    // the engine opened on it (a playback clip that does not open: no
    // engine, a black screen).
    int loadClipAndOpen();
    int setUpDeviceForMode();
    int createClipForPath();
    int openEngine();
    int openWriter();
    int releaseClip();
    void wire();
    void rewireForWrite();
    void tearDownEngines();
    bool captureEngine();
    int64_t kind();
    bool deckDriven();

    StreamsLib* m_output;
    StreamsLib* m_pack;
    EngineDataMerrow m_selection;
    StreamsDataDevice m_deviceSettings;
    StreamsDataMedia m_captureMedia;

    std::unique_ptr<StreamsDevice> m_device;
    std::unique_ptr<StreamsLib> m_serial;
    // Shared so a deck request can run outside the bridge lock: the caller
    // holds the node while it waits on the serial line, and a chain removed
    // meanwhile closes it (the node then answers "not mine") without
    // deleting it under the caller.
    std::shared_ptr<StreamsLib> m_control;
    std::unique_ptr<StreamsLib> m_clip;
    std::unique_ptr<StreamsLib> m_engine;
    std::unique_ptr<StreamsLib> m_edit;
    bool m_engineIsCapture = false;
    // The last acquire's deck chain: 0, or why it did not open.
    int m_deckResult = 0;
    // The clip node was opened (a writer only by the record command).
    bool m_clipOpened = false;
    bool m_clipIsWriter = false;
    // A newly made reading clip opens at once.
    bool m_clipOpenFlag = true;
    // The engine side was last built whole: device set up, engine open.
    bool m_chainOpened = false;

    std::atomic<bool> m_canCapture{false};
    std::atomic<bool> m_canPlay{true};
    std::atomic<bool> m_deckPort{false};
    std::atomic<bool> m_deckControlActive{false};
    std::atomic<bool> m_deckOnline{false};

    QmrViewerMode m_mode = QmrViewerMode::Capture;
    std::array<ModeRecord, QMR::kViewerModeCount> m_modes;
    PanelFields m_panel;
};
