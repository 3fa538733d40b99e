// The edit engine on the whole deck chain, as the viewer's bridge wires it:
// a simulated "heron" card on the real-time clock with the simulated VTR on
// its RS-422 port and at its input 1 (genlocked: the deck's frame edges are
// the card's frame boundaries), the card's device node, the serial node on
// the card's port, the deck control node with its status-polling protocol
// node, the capture or playback engine on the device node, and the edit
// engine between the deck control node (connection 1) and the engine
// (connection 2). The test sends what the transport and batch capture send:
// the edit settings and the edit list, then the start command; it judges by
// the deck's record log, the card's output sink and the files written.
#pragma once

#include "card/device2jux2.h"
#include "card/iojuxserial.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "engine/enginecapture.h"
#include "engine/engineedit.h"
#include "engine/engineplayback.h"
#include "streams/clip/streamsclip.h"
#include "streams/factory/streamscontrol.h"
#include "tests/engine/support/editfakes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EditRigConfig {
    int videoFormat = 2;  // framework number: 525i29.97
    int pixelFormat = 2;  // the card's frame buffer: "2vuy"
    // A drop-frame tape whose first minute after midnight labels frames as
    // non-drop-frame counting does too.
    VtrTapeConfig tape{VtrFormat::k2997Drop, VtrLabel{23, 59, 0, 0}, 0};
    int64_t replyLatencyNs = 2000000;
    // Frames of the playout sink kept with their pictures.
    size_t keepFrames = 400;
};

class EditRig {
public:
    EditRig();
    // Closes the edit engine, the engine, the deck chain and the device.
    ~EditRig();

    // The card and deck, the device node (for capture, or for playout), the
    // deck chain; waits until the deck reads "Ok". False (with a test
    // failure) when a step failed.
    bool Open(const EditRigConfig& config, bool playout);
    // The capture engine on the device (EngineCapture when null; the rig
    // owns it), given the clip's description; the edit engine is given the
    // same description for the files it opens.
    bool OpenCapture(EngineCapture* engine = nullptr);
    // The playback engine on the device with the bridge's clip of the file
    // at path, its in and out points the clip's first and last frame.
    bool OpenPlayback(const std::string& path);

    // Opens the edit engine, sends the settings, the list and the start
    // command with the starter's callback, waits for the run's end and
    // closes the edit engine. False when the run did not end in time.
    bool Run(StreamsDataEdit& settings, StreamsDataEdl& list, std::vector<int64_t> lines, int timeoutMs = 60000);

    // Edit settings as the transport fills them for this card and tape.
    void FillSettings(StreamsDataEdit* settings, int type, const std::string& folder);
    // The tape's index of a label text; the frame count of a label on the
    // deck's counting.
    uint64_t TapeIndex(const char* label);
    std::string Entry(int line);
    std::string StatusText();
    QOVTimeBase Rate() const;

    SimCardId card = 0;
    VtrDeck vtr;
    StreamsDevice2Jux2 device;
    StreamsIoJuxSerial serial;
    std::unique_ptr<StreamsControl> control;
    std::unique_ptr<EngineCapture> capture;
    std::unique_ptr<EnginePlayback> playback;
    StreamsClip bridgeClip;
    EngineEdit edit;
    EditStarter starter;

private:
    StreamsDataMedia ClipMedia() const;
    bool WaitDeckReady(int ms);

    EditRigConfig m_config;
    bool m_attached = false;
};

// Writes a clip of `frames` frames in the rig's format whose frame k
// carries the frame-number code firstCode + k, captured from the simulated
// card's own picture source (no deck involved; the simulator is reset
// afterwards). False when it could not.
bool WriteCodedClip(const std::string& path, int videoFormat, int frames, uint32_t firstCode);

// The MOV's start timecode as a frame count at 30000/1001, read by
// libavutil from ffprobe's tag; -1 when there is none.
int64_t FileTimecode(const std::string& path);
