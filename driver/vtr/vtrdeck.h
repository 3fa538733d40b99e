// A simulated tape deck that speaks the 9-pin protocol: a tape whose
// timecode moves at the real rate, finite wind and cue times, refusals and
// NAKs where a deck gives them, and a log of every frame it wrote. It is a
// serial peer: on a simulated card it sits on the RS-422 port
// (AttachToCard), and VtrPty and VtrLine carry it to a pseudo-terminal or
// an in-process line.
//
// Decisions where the protocol leaves the deck's behaviour open:
// - Data bytes are the bytes after CMD2, first to last. 60 3E answers
//   72 3E 00 d, d the last 41 3E's byte.
// - A gap of more than 10 ms inside a packet discards it and answers NAK
//   0x80 (option: silently). Bytes after the gap begin a new packet.
// - Exactly one reply per complete command, in arrival order; it describes
//   the deck at the moment the command's last byte arrived, and the command
//   takes effect at that moment.
// - An injected NAK or scripted reply stands in for the deck's answer: the
//   command is not carried out. A corrupted checksum or a cut reply damages
//   the reply of a command that was carried out.
// - TIMER MODE SELECT (41 36 1) makes cues, points and their senses count
//   on the CTL timer (frames from the tape's start, labelled non-drop).
// - EDIT PRESET's first byte chooses insert (0x40: video 0x10, timecode
//   0x04, audio by bits with the second and third bytes) or assemble
//   (0x20: every track, timecode and control track); neither is no edit
//   mode. Edits write [in, out): the out point is not written.
// - At 1x (play, recording, an edit's preroll and postroll) the head moves
//   one frame at each edge after the command; a frame is written at the
//   edge where the head reaches it. Any other speed moves the position
//   continuously.
// - Local: senses are answered; group 2 and 4 commands are refused (option:
//   acknowledged and ignored). Without a tape, while ejecting and under a
//   hard error, group 2 commands and the presets that carry a label or take
//   the head's frame are refused; time senses answer 70 0D.
// - REC INHIBIT: recording and edits run their motion and write nothing.
// - Clip commands (group A, 2C 31, 48 14, 4C 14) are refused, as a tape
//   deck does.
// - On a card, the deck's input shows the frame under the head whenever a
//   tape is in and not ejecting (a still or stopped tape repeats its frame);
//   without a tape the input carries no signal. Only 1x is frame-exact.
// - The card's frame rate is read when the deck attaches: the deck
//   genlocks to it while its tape runs at that rate.
// - STANDBY OFF (20 04) stops the tape where it is; the senses answer on.
//   STANDBY ON (20 05) is acknowledged: the drum turns again when the
//   transport needs it. Status byte 1 never shows STANDBY.
// - FRAME STEP (20 14 / 20 24) moves the head one frame and holds it still,
//   shown as JOG and STILL. PREROLL (20 30) cues to the in point less the
//   preroll and parks there. REVIEW (20 41) plays the last auto edit's
//   range as a preview does. SYNC PLAY (20 34) is PLAY.
// - An assemble preset takes every track: a deck given audio channels
//   (VtrOptions::audioChannels) shows them in status byte 5 beside it.
//
// What it answers (anything else: NAK 0x01):
//   system      00 11 device type, 00 0C / 00 1D local disable / enable
//   transport   20 00 stop, 20 01 play, 20 02 record, 20 04 / 20 05 standby
//               off / on, 20 0F eject, 20 10 / 20 20 FF / REW, 20 14 / 20 24
//               frame step, 20 30 preroll, 20 34 sync play, 20 40 preview,
//               20 41 review, 20 42 auto edit, 20 60 / 20 61 / 20 63 EE,
//               20 64 / 20 65 edit off / on, 21/22 x1 jog, x2 var, x3
//               shuttle, 24 31 cue
//   presets     40 10 / 40 11 / 40 15 / 40 20 / 40 21 points, 44 14 - 44 17
//               points by label, 41-43 30 edit preset, 44 31 preroll, 44 04
//               generator, 41 36 timer mode, 40 40 / 40 41 auto mode, 40 37
//               input check, 41 32 - 41 35, 41 37, 41 3E, 40 48, 40 49,
//               41 50, 40 99 (kept)
//   senses      61 0C time, 60 10 / 60 11 points, 61 20 status, 60 2E speed,
//               61 30 preset, 60 31 preroll, 60 3E, 62 23, 60 0A generator
#pragma once

#include "driver/sim/simclient.h"
#include "driver/sim/siminputsource.h"
#include "driver/sim/simmutex.h"
#include "driver/sim/simserialpeer.h"
#include "driver/vtr/vtredges.h"
#include "driver/vtr/vtrtimecode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the transport does; each has its own status bytes.
enum class VtrState {
    kNoTape,
    kEjecting,
    kStopped,
    kStill,
    kPlay,
    kVar,
    kJog,
    kShuttle,
    kCueing,
    kFastForward,
    kRewind,
    kRecord,        // crash record
    kEditPreroll,   // an auto edit or preview before its in point (or cueing to its preroll)
    kEditWriting,   // an auto edit between its points, or EDIT ON writing
    kPreview,       // a preview between its points
    kEditPostroll,
};
const char* VtrStateName(VtrState state);

// Tracks of a tape frame, as a mask: audio channel c (0-15) is bit c.
constexpr uint32_t kVtrAudioTracks = 0xFFFF;
constexpr uint32_t kVtrVideo = 1u << 16;
constexpr uint32_t kVtrTimecode = 1u << 17;
constexpr uint32_t kVtrControl = 1u << 18;
constexpr uint32_t kVtrAllTracks = kVtrAudioTracks | kVtrVideo | kVtrTimecode | kVtrControl;

enum class VtrRecordMode { kInsert, kAssemble, kCrashRecord, kEditOn };

struct VtrTapeConfig {
    VtrFormat format = VtrFormat::k2997Drop;
    VtrLabel start{0, 58, 0, 0};     // label of frame 0 (on a drop-frame tape 00:58:00;02)
    uint32_t frames = 0;             // 0: one hour at the format's rate
};

// One frame of tape.
struct VtrTapeFrame {
    uint32_t label = 0;    // label count at the tape's format (LTC; VITC the same)
    uint32_t content = 0;  // the frame's index on a fresh tape, the source's id once written over
    uint32_t audio[16] = {};
    bool control = true;
};

struct VtrRecordEntry {
    uint64_t index = 0;  // tape frame
    VtrLabel label;      // its label after writing
    uint32_t tracks = 0;
    VtrRecordMode mode = VtrRecordMode::kInsert;
    int64_t edge = 0;    // the edge at which it was written, and its time
    int64_t time = 0;
    uint32_t source = 0;  // the id written (0 when unknown)
};

struct VtrLogEntry {
    bool received = false;      // a packet from the controller, else a reply
    std::vector<uint8_t> bytes;
    int64_t first = 0;          // received: first and last byte; reply: when its first byte was due
    int64_t last = 0;
    int64_t sent = 0;           // reply: when its first byte went out (0 until the line says)
    std::string fault;          // "" or what was injected ("nak", "scripted", "corrupt", "cut", "silent", "time-out")
};

// A command the line faults apply to; -1 matches any.
struct VtrMatch {
    int cmd1 = -1;
    int cmd2 = -1;
};

struct VtrOptions {
    int64_t replyLatency = 2000000;       // ns from the command's last byte, 0 to 500 ms
    int64_t cueOverhead = 300000000;      // ns a cue takes on top of its distance
    double cueSpeed = 50.0;               // times normal
    double windSpeed = 50.0;              // FF and REW
    uint32_t editLead = 8;                // edges from EDIT ON/OFF to its effect
    uint32_t preroll = 0;                 // frames; 0: five seconds
    uint32_t postroll = 0;                // frames; 0: two seconds
    int32_t cueOffset = 0;                // cues park this many frames off their target
    bool recInPreroll = false;            // show REC during an edit's preroll
    bool localAcknowledged = false;       // local: acknowledge and ignore
    bool timeoutSilent = false;           // a cut packet is dropped without NAK
    // Audio channels the deck shows in status byte 5 (bits 0-3) beside an
    // assemble preset, which takes every track; 0: it shows none.
    uint32_t audioChannels = 0;
};

// What a deck may refuse on demand.
struct VtrRefusals {
    bool var = false;
    bool speedSense = false;
    bool cue = false;
    bool userBitsWithTime = false;
    std::vector<int> presetLengths;       // EDIT PRESET lengths refused beyond the deck's own
};

class VtrDeck : public SimSerialPeer, public SimClient, public SimInputSource {
public:
    VtrDeck();
    ~VtrDeck() override;
    VtrDeck(const VtrDeck&) = delete;
    VtrDeck& operator=(const VtrDeck&) = delete;

    // The time control calls and inspection read (the endpoint's clock).
    void UseClock(std::function<int64_t()> now);

    // On a card: the RS-422 port's peer, a client of its interrupts (for
    // genlock) and the source of one of its inputs. Not under the card's lock.
    bool AttachToCard(int card, int input = 1);
    void DetachFromCard();

    // Deck and tape.
    void InsertTape(const VtrTapeConfig& tape);
    void Eject();
    void SetDeviceType(uint16_t word);
    void SetLocal(bool on);
    void SetHardError(bool on);
    void SetTapeTrouble(bool on);
    void SetRecInhibit(bool on);
    void SetUserBits(uint32_t ltc, uint32_t vitc);
    void SetOptions(const VtrOptions& options);
    VtrOptions Options() const;
    void Refuse(const VtrRefusals& refusals);
    // The id written at edge k (default: 0, unknown).
    void SetRecordSource(std::function<uint32_t(int64_t k)> source);

    // Line faults.
    void SetReplyLatency(int64_t nanoseconds);
    void SetSilent(bool silent);
    void NakNext(VtrMatch match, uint8_t error, int count = 1);
    void CorruptNextChecksum(int count = 1);
    void CutNextReply(size_t afterBytes);
    void ReplyNext(VtrMatch match, const std::vector<uint8_t>& bytes, bool addChecksum = true);

    // Inspection, at the clock's present time.
    VtrState State();
    double Position();
    int64_t HeadFrame();
    // The head at a time no earlier than the last one looked at (the tape's
    // state is worked out forwards only).
    int64_t HeadFrameAt(int64_t time);
    int64_t EdgeTime(int64_t k);
    uint32_t TapeFrames() const;
    VtrFormat Format() const;
    VtrLabel LabelOf(uint64_t index) const;
    // False when no frame carries the label.
    bool IndexOf(const VtrLabel& label, uint64_t* index) const;
    VtrTapeFrame Frame(uint64_t index) const;
    std::vector<VtrRecordEntry> RecordLog();
    std::vector<VtrLogEntry> CommandLog() const;
    void ClearLogs();
    // Status bytes 0 to 15 now.
    std::vector<uint8_t> StatusBytes();

    // The line wrote the first byte of the reply due at `due` at `time`.
    void OnReplySent(int64_t due, int64_t time);

    // SimSerialPeer.
    void OnByte(uint8_t byte, int64_t time, SimSerialLink& link) override;
    void OnTimer(int64_t time, SimSerialLink& link) override;
    void OnLink(bool up, int64_t time, SimSerialLink& link) override;
    // SimClient: notes the card's frame boundaries.
    void OnInterrupt(const SimInterrupt& irq) override;
    // SimInputSource: the frame under the head.
    bool OnFrameStart(int64_t time, SimInputFrame* frame) override;

    // CMD1 and CMD2 of every command the deck carries out (its own table;
    // anything else is refused).
    static std::vector<std::pair<uint8_t, uint8_t>> CommandTable();

    // Speed code S(N, f) in multiples of normal, and the code nearest a speed.
    static double SpeedOf(uint8_t n, uint8_t f);
    static void CodeOf(double speed, uint8_t* n, uint8_t* f);

    // The deck's state and its parts (vtrdeckimpl.h).
    struct Impl;

private:
    Impl* m;
};
