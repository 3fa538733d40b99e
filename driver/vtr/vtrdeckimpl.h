// The inside of VtrDeck, shared by its source files: the line and its
// faults (vtrdeck.cpp), the command set and senses (vtrcommands.cpp), the
// transport, edits and recording (vtrtransport.cpp). Every member function
// runs with the deck's lock held.
#pragma once

#include "driver/vtr/vtrdeck.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Edges of 1x play before the servo reports lock.
constexpr int64_t kServoLockEdges = 10;

// How the tape moves.
enum class VtrMotion {
    kNone,    // no tape
    kEject,
    kStop,
    kStill,
    kEdges,   // 1x: one frame per edge
    kSpeed,   // continuous at a speed
    kCue,     // winding to a target, parks there
};

enum class VtrEditPhase { kNone, kCueing, kPreroll, kBetween, kPostroll };

struct VtrDeck::Impl {
    mutable SimMutex mutex;
    std::function<int64_t()> now;

    // ---- Deck and tape ----
    uint16_t deviceType = 0x2025;
    bool local = false, hardError = false, tapeTrouble = false, recInhibit = false;
    uint32_t ltcUserBits = 0, vitcUserBits = 0;
    VtrOptions options;
    VtrRefusals refusals;
    std::function<uint32_t(int64_t)> recordSource;

    bool tapeIn = false;
    VtrFormat format = VtrFormat::k2997Drop;
    std::vector<VtrTapeFrame> tape;
    VtrEdges edges;
    bool cardAttached = false;
    int cardCard = 0, cardInput = 1;
    uint64_t cardRateNum = 0, cardRateDen = 1;

    // ---- Transport ----
    VtrMotion motion = VtrMotion::kNone;
    VtrState shown = VtrState::kNoTape;  // for kSpeed and kEdges: which of var/jog/... or play/record
    int64_t since = 0;       // time of the last change of motion
    int64_t updated = 0;     // the state is worked out up to this time
    double p0 = 0;           // kSpeed, kCue: position at `since`
    double speed = 0;        // kSpeed: signed multiple of normal
    uint8_t speedN = 0, speedF = 0;  // the code the speed came from
    int64_t head = 0;        // kEdges: the frame under the head
    int64_t lastEdge = 0;    // kEdges: the last edge applied
    int64_t servoEdges = 0;  // edges since 1x began; locked from kServoLockEdges
    double cueTarget = 0;
    int64_t cueEnd = 0;
    bool cueComplete = false;
    int64_t ejectEnd = 0;

    // ---- Edit registers ----
    std::optional<int64_t> inPoint, outPoint;
    std::optional<uint32_t> audioIn, audioOut;  // kept, not used
    uint32_t prerollFrames = 0;  // 0: the default
    bool prerollSet = false;
    uint8_t preset[3] = {};
    int presetLength = 0;
    std::optional<uint32_t> generator;  // label count
    bool timerMode = false;
    bool autoMode = false;
    bool fullEE = false, selectEE = false;
    uint8_t kept3E = 0;

    // Starts the motion of an edit, a preview or a review over [in, out).
    void Roll(int64_t time, int64_t in, int64_t out, bool preview);

    // ---- Edits and recording ----
    VtrEditPhase edit = VtrEditPhase::kNone;
    bool preview = false;
    int64_t editIn = 0, editOut = 0;  // the points the running edit took
    std::optional<std::pair<int64_t, int64_t>> lastEdit;  // the last auto edit's points, for REVIEW
    int64_t postrollLeft = 0;
    bool recording = false;       // crash record
    std::optional<int64_t> editOnEdge, editOffEdge;
    bool editOnWriting = false;
    bool writingRun = false;      // a run of written frames goes on (timecode continues)
    uint32_t nextLabel = 0;
    std::vector<VtrRecordEntry> recordLog;
    // Frames written at an edge the card had not raised yet take its own
    // time once it has (after every Note of an edge).
    void SettleRecordTimes();

    // ---- Line ----
    std::vector<uint8_t> packet;
    int64_t packetFirst = 0, packetLast = 0;
    struct Reply {
        std::vector<uint8_t> bytes;
        int64_t due;
        std::string fault;
    };
    std::deque<Reply> replies;
    int64_t lastReplyDue = 0;
    bool silent = false;
    struct Nak {
        VtrMatch match;
        uint8_t error;
        int count;
    };
    std::vector<Nak> naks;
    int corruptCount = 0;
    std::optional<size_t> cutAfter;
    struct Scripted {
        VtrMatch match;
        std::vector<uint8_t> bytes;
        bool addChecksum;
    };
    std::deque<Scripted> scripted;
    std::vector<VtrLogEntry> commandLog;

    // vtrdeck.cpp: the line.
    void Receive(uint8_t byte, int64_t time, SimSerialLink& link);
    void OnGap(SimSerialLink& link);
    void CompletePacket(SimSerialLink& link);
    void Queue(std::vector<uint8_t> bytes, int64_t from, const std::string& fault, SimSerialLink& link);
    void SendDue(int64_t time, SimSerialLink& link);

    // vtrcommands.cpp: one command, its reply.
    std::vector<uint8_t> Execute(const std::vector<uint8_t>& packet, int64_t time);
    std::vector<uint8_t> Status(int64_t time);
    std::vector<uint8_t> TimeSense(uint8_t which, int64_t time);
    void LabelBytes(int64_t index, bool ctl, uint8_t out[4]) const;
    // A label read from data: false when it cannot exist here.
    bool ReadLabel(const uint8_t* bcd, bool ctl, uint32_t* count) const;
    bool IndexOfCount(uint32_t count, bool ctl, int64_t* index) const;

    // vtrtransport.cpp.
    void Update(int64_t time);
    double PositionAt(int64_t time) const;  // after Update(time)
    // The frame under the head at `time`, also when the state was already
    // worked out past it.
    int64_t HeadSeenAt(int64_t time) const;
    int64_t HeadAt(int64_t time) const;
    VtrState StateNow() const;
    uint32_t LabelsPerSecond() const;
    void LoadTape(const VtrTapeConfig& config, int64_t time);
    void Unload();
    void StartEject(int64_t time);
    void Stop(int64_t time, bool still);
    void Play(int64_t time, VtrState shown);
    void StartSpeed(int64_t time, double speed, uint8_t n, uint8_t f, VtrState shown);
    void StartCue(int64_t time, double target);
    bool StartEdit(int64_t time, bool preview);
    // Cues to the in point less the preroll; false without an in point.
    bool StartPreroll(int64_t time);
    // Plays the last auto edit's range from its preroll, writing nothing;
    // false before any.
    bool StartReview(int64_t time);
    // One frame forward (+1) or back (-1), then still.
    void Step(int64_t time, int direction);
    void EditOnOff(int64_t time, bool on);
    void EndActivities();
    int64_t LastFrame() const { return int64_t(tape.size()) - 1; }
    uint32_t PrerollFrames() const;
    uint32_t PostrollFrames() const;
    uint32_t PresetTracks(VtrRecordMode* mode) const;
    void WriteFrame(int64_t index, int64_t k, uint32_t tracks, VtrRecordMode mode);
    void StepEdge(int64_t k);
    void Arrive(int64_t time);
};
