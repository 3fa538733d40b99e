// The deck's command set: one table of the commands it knows, what each
// needs, and its reply; the status bytes and the senses.
#include "driver/vtr/vtrdeckimpl.h"

#include <algorithm>
#include <cmath>

namespace {

using Bytes = std::vector<uint8_t>;
using Impl = VtrDeck::Impl;

// Replies are written here without their checksum, which CompletePacket adds once a handler has
// returned. The low four bits of the first byte count the data bytes that follow the two command
// bytes, so an acknowledgement carries none and goes out as 10 01 11.
const Bytes kAck = {0x10, 0x01};
const Bytes kRefused;  // empty: NAK 0x01

// What a command needs of the deck before it is carried out.
enum Needs : uint32_t {
    kAnswersAlways = 0,  // senses, identity
    kLocalRefuses = 1,   // transport, presets, edits
    kNeedsTape = 2,      // refused without a tape, while ejecting or under a hard error
};

// One row of the table. The data pointer handed to run starts behind the two command bytes, and
// the low four bits of cmd1 say how many bytes may be read there: one for 0x21, two for 0x22, four
// for 0x24. What follows them is the packet's checksum.
struct Command {
    uint8_t cmd1;
    uint8_t cmd2;
    uint32_t needs;
    Bytes (*run)(Impl& d, const uint8_t* data, int64_t time);
};

// Timer counts and durations number frames without gaps, so they are read and written with the
// non-drop labels of the same rate even on a drop-frame tape.
VtrFormat NonDrop(VtrFormat format) { return format == VtrFormat::k2997Drop ? VtrFormat::k2997 : format; }

Bytes WithLabel(uint8_t cmd1, uint8_t cmd2, const uint8_t tc[4]) { return {cmd1, cmd2, tc[0], tc[1], tc[2], tc[3]}; }

// The code bytes travel with the computed speed because the speed sense (60 2E) answers in codes,
// not in a speed.
Bytes Jog(Impl& d, int64_t time, int dir, uint8_t n, uint8_t f, VtrState as) {
    d.EndActivities();
    const double v = n == 0 ? 0.0 : dir * VtrDeck::SpeedOf(n, f);
    d.StartSpeed(time, v, n, f, as);
    return kAck;
}

// The refusal is tested before Jog ends the running activities, so a refused command leaves an
// edit or a cue as it was.
Bytes Var(Impl& d, int64_t time, int dir, uint8_t n, uint8_t f) {
    if (d.refusals.var) return kRefused;
    return Jog(d, time, dir, n, f, VtrState::kVar);
}

// The speed is capped at 50 times play, and a capped command gets its code recomputed so that the
// speed sense matches the motion. Code 119 with fraction 0 means about 52.3 times; it runs at 50
// and is kept as code 118, fraction 92.
Bytes Shuttle(Impl& d, int64_t time, int dir, uint8_t n, uint8_t f) {
    d.EndActivities();
    double v = n == 0 ? 0.0 : std::min(50.0, VtrDeck::SpeedOf(n, f));
    if (v >= 50.0) VtrDeck::CodeOf(50.0, &n, &f);
    d.StartSpeed(time, dir * v, n, f, VtrState::kShuttle);
    return kAck;
}

// The controller sends no speed with these commands, so the code for the speed sense is derived
// from the wind speed in the options. Direction is carried by the sign of the speed and by the
// state, not by the code.
Bytes Wind(Impl& d, int64_t time, int dir) {
    d.EndActivities();
    uint8_t n = 0, f = 0;
    VtrDeck::CodeOf(d.options.windSpeed, &n, &f);
    d.StartSpeed(time, dir * d.options.windSpeed, n, f, dir > 0 ? VtrState::kFastForward : VtrState::kRewind);
    return kAck;
}

// A point or a cue target from a label; false when it cannot exist here.
bool PointOf(Impl& d, const uint8_t* data, int64_t* index) {
    uint32_t count = 0;
    // Both steps must use the same timer mode, or the count from the first would mean another
    // frame in the second. A readable label that lies off the tape is not a failure: IndexOfCount
    // moves it to an end of the tape.
    return d.ReadLabel(data, d.timerMode, &count) && d.IndexOfCount(count, d.timerMode, index);
}

// The point is kept as a tape index, not as a label, so a later change of timer mode changes how
// it is shown but not the frame it marks. A refused label leaves the earlier point in place.
Bytes SetPoint(Impl& d, std::optional<int64_t>* point, const uint8_t* data) {
    int64_t index = 0;
    if (!PointOf(d, data, &index)) return kRefused;
    *point = index;
    return kAck;
}

// Unlike SetPoint this keeps the label's count and does not look it up on the tape, so a label the
// tape does not hold is taken as it is.
Bytes KeepLabel(Impl& d, std::optional<uint32_t>* kept, const uint8_t* data) {
    uint32_t count = 0;
    if (!d.ReadLabel(data, d.timerMode, &count)) return kRefused;
    *kept = count;
    return kAck;
}

// A point that is not set answers with four zero bytes, which a point at label zero can do as
// well. Bits 0x01 and 0x02 of status byte 3 tell a controller which points exist.
Bytes PointSense(Impl& d, uint8_t cmd2, const std::optional<int64_t>& point) {
    uint8_t tc[4] = {};
    if (point) d.LabelBytes(*point, d.timerMode, tc);
    return WithLabel(0x74, cmd2, tc);
}

// One and two data bytes suit any device type, three just type 0x20A0, and a test can refuse
// further lengths. Both checks come before the first write, so a refusal keeps the old preset. The
// whole array is cleared before the copy, since a one-byte preset would otherwise leave the second
// byte of a longer one behind, to be seen in the 61 30 sense.
Bytes Preset(Impl& d, const uint8_t* data, int length) {
    const bool taken = length <= 2 || (length == 3 && d.deviceType == 0x20A0);
    const auto& refused = d.refusals.presetLengths;
    if (!taken || std::find(refused.begin(), refused.end(), length) != refused.end()) return kRefused;
    std::fill(std::begin(d.preset), std::end(d.preset), 0);
    std::copy(data, data + length, d.preset);
    d.presetLength = length;
    return kAck;
}

// Acknowledges commands that have no effect in this simulation; a controller gets its answer and
// the deck's state stays as Execute's update left it.
Bytes Kept(Impl&, const uint8_t*, int64_t) { return kAck; }

// The braces that follow RUN in a row become the body of the lambda. It captures nothing, which is
// what lets it convert to the plain function pointer in Command; state has to come in through d.
#define RUN [](Impl & d, const uint8_t* data, int64_t time) -> Bytes
#define UNUSED (void)d, (void)data, (void)time

// Execute takes the last row that matches, so a pair entered twice would hide its earlier row
// without a word. Rows marked kAnswersAlways also run with no tape or during an eject, so their
// handlers have to cope with that themselves, as the preroll sense does by testing tapeIn.
const Command kCommands[] = {
    {0x00, 0x11, kAnswersAlways, RUN { UNUSED; return {0x12, 0x11, uint8_t(d.deviceType >> 8), uint8_t(d.deviceType)}; }},

    // Transport.
    {0x20, 0x00, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.Stop(time, false); return kAck; }},
    {0x20, 0x01, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.EndActivities(); d.Play(time, VtrState::kPlay); return kAck; }},
    {0x20, 0x02, kLocalRefuses | kNeedsTape, RUN {
         UNUSED;
         d.EndActivities();
         d.Play(time, VtrState::kPlay);
         // Under REC INHIBIT the tape plays and nothing is written.
         d.recording = !d.recInhibit;
         return kAck;
     }},
    {0x20, 0x0F, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.StartEject(time); return kAck; }},
    {0x20, 0x10, kLocalRefuses | kNeedsTape, RUN { UNUSED; return Wind(d, time, 1); }},
    {0x20, 0x20, kLocalRefuses | kNeedsTape, RUN { UNUSED; return Wind(d, time, -1); }},
    {0x20, 0x40, kLocalRefuses | kNeedsTape, RUN { UNUSED; return d.StartEdit(time, true) ? kAck : kRefused; }},
    {0x20, 0x42, kLocalRefuses | kNeedsTape, RUN { UNUSED; return d.StartEdit(time, false) ? kAck : kRefused; }},
    {0x20, 0x60, kLocalRefuses, RUN { UNUSED; d.fullEE = d.selectEE = false; return kAck; }},
    {0x20, 0x61, kLocalRefuses, RUN { UNUSED; d.fullEE = true; d.selectEE = false; return kAck; }},
    {0x20, 0x63, kLocalRefuses, RUN { UNUSED; d.selectEE = true; d.fullEE = false; return kAck; }},
    {0x20, 0x64, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.EditOnOff(time, false); return kAck; }},
    {0x20, 0x65, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.EditOnOff(time, true); return kAck; }},
    {0x21, 0x11, kLocalRefuses | kNeedsTape, RUN { return Jog(d, time, 1, data[0], 0, VtrState::kJog); }},
    {0x21, 0x21, kLocalRefuses | kNeedsTape, RUN { return Jog(d, time, -1, data[0], 0, VtrState::kJog); }},
    {0x22, 0x11, kLocalRefuses | kNeedsTape, RUN { return Jog(d, time, 1, data[0], data[1], VtrState::kJog); }},
    {0x22, 0x21, kLocalRefuses | kNeedsTape, RUN { return Jog(d, time, -1, data[0], data[1], VtrState::kJog); }},
    {0x21, 0x12, kLocalRefuses | kNeedsTape, RUN { return Var(d, time, 1, data[0], 0); }},
    {0x21, 0x22, kLocalRefuses | kNeedsTape, RUN { return Var(d, time, -1, data[0], 0); }},
    {0x22, 0x12, kLocalRefuses | kNeedsTape, RUN { return Var(d, time, 1, data[0], data[1]); }},
    {0x22, 0x22, kLocalRefuses | kNeedsTape, RUN { return Var(d, time, -1, data[0], data[1]); }},
    {0x21, 0x13, kLocalRefuses | kNeedsTape, RUN { return Shuttle(d, time, 1, data[0], 0); }},
    {0x21, 0x23, kLocalRefuses | kNeedsTape, RUN { return Shuttle(d, time, -1, data[0], 0); }},
    {0x22, 0x13, kLocalRefuses | kNeedsTape, RUN { return Shuttle(d, time, 1, data[0], data[1]); }},
    {0x22, 0x23, kLocalRefuses | kNeedsTape, RUN { return Shuttle(d, time, -1, data[0], data[1]); }},
    {0x20, 0x04, kLocalRefuses, RUN {
         UNUSED;
         // Standby off stops the drum: the tape stops where it is.
         if (d.tapeIn && d.motion != VtrMotion::kEject) d.Stop(time, false);
         return kAck;
     }},
    {0x20, 0x05, kLocalRefuses, Kept},  // the drum turns again when the transport needs it
    {0x20, 0x14, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.Step(time, 1); return kAck; }},
    {0x20, 0x24, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.Step(time, -1); return kAck; }},
    {0x20, 0x30, kLocalRefuses | kNeedsTape, RUN { UNUSED; return d.StartPreroll(time) ? kAck : kRefused; }},
    {0x20, 0x34, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.EndActivities(); d.Play(time, VtrState::kPlay); return kAck; }},
    {0x20, 0x41, kLocalRefuses | kNeedsTape, RUN { UNUSED; return d.StartReview(time) ? kAck : kRefused; }},
    {0x24, 0x31, kLocalRefuses | kNeedsTape, RUN {
         int64_t target = 0;
         if (d.refusals.cue || !PointOf(d, data, &target)) return kRefused;
         d.EndActivities();
         d.StartCue(time, double(target));
         return kAck;
     }},

    // Presets and selects.
    {0x40, 0x10, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.inPoint = d.HeadAt(time); return kAck; }},
    {0x40, 0x11, kLocalRefuses | kNeedsTape, RUN { UNUSED; d.outPoint = d.HeadAt(time); return kAck; }},
    {0x40, 0x20, kLocalRefuses, RUN { UNUSED; d.inPoint.reset(); return kAck; }},
    {0x40, 0x21, kLocalRefuses, RUN { UNUSED; d.outPoint.reset(); return kAck; }},
    {0x40, 0x15, kLocalRefuses, RUN { UNUSED; d.outPoint.reset(); return kAck; }},
    {0x44, 0x14, kLocalRefuses | kNeedsTape, RUN { UNUSED; return SetPoint(d, &d.inPoint, data); }},
    {0x44, 0x15, kLocalRefuses | kNeedsTape, RUN { UNUSED; return SetPoint(d, &d.outPoint, data); }},
    {0x44, 0x16, kLocalRefuses | kNeedsTape, RUN { UNUSED; return KeepLabel(d, &d.audioIn, data); }},
    {0x44, 0x17, kLocalRefuses | kNeedsTape, RUN { UNUSED; return KeepLabel(d, &d.audioOut, data); }},
    {0x41, 0x30, kLocalRefuses, RUN { UNUSED; return Preset(d, data, 1); }},
    {0x42, 0x30, kLocalRefuses, RUN { UNUSED; return Preset(d, data, 2); }},
    {0x43, 0x30, kLocalRefuses, RUN { UNUSED; return Preset(d, data, 3); }},
    {0x44, 0x31, kLocalRefuses | kNeedsTape, RUN {
         UNUSED;
         // A duration: a frame count at the tape's rate, never drop frame.
         uint32_t frames = 0;
         if (!d.ReadLabel(data, true, &frames)) return kRefused;
         d.prerollFrames = frames;
         d.prerollSet = true;
         return kAck;
     }},
    {0x44, 0x04, kLocalRefuses | kNeedsTape, RUN {
         UNUSED;
         uint32_t count = 0;
         if (!d.ReadLabel(data, false, &count)) return kRefused;
         d.generator = count;
         return kAck;
     }},
    {0x41, 0x36, kLocalRefuses, RUN { UNUSED; d.timerMode = data[0] == 1; return kAck; }},
    {0x40, 0x40, kLocalRefuses, RUN { UNUSED; d.autoMode = false; return kAck; }},
    {0x40, 0x41, kLocalRefuses, RUN { UNUSED; d.autoMode = true; return kAck; }},
    {0x41, 0x3E, kLocalRefuses, RUN { UNUSED; d.kept3E = data[0]; return kAck; }},
    {0x41, 0x32, kLocalRefuses, Kept},
    {0x41, 0x33, kLocalRefuses, Kept},
    {0x41, 0x34, kLocalRefuses, Kept},
    {0x41, 0x35, kLocalRefuses, Kept},
    {0x41, 0x37, kLocalRefuses, Kept},
    {0x40, 0x48, kLocalRefuses, Kept},
    {0x40, 0x49, kLocalRefuses, Kept},
    {0x41, 0x50, kLocalRefuses, Kept},
    {0x40, 0x99, kLocalRefuses, Kept},
    {0x40, 0x37, kLocalRefuses, Kept},  // input check: the deck shows its input, the tape is untouched

    // System: the deck's own panel locked out and given back; the LOCAL
    // status bit follows the deck's switch, not these.
    {0x00, 0x0C, kAnswersAlways, Kept},
    {0x00, 0x1D, kAnswersAlways, Kept},

    // Senses.
    {0x61, 0x0C, kAnswersAlways, RUN { UNUSED; return d.TimeSense(data[0], time); }},
    {0x60, 0x10, kAnswersAlways, RUN { UNUSED; return PointSense(d, 0x10, d.inPoint); }},
    {0x60, 0x11, kAnswersAlways, RUN { UNUSED; return PointSense(d, 0x11, d.outPoint); }},
    {0x61, 0x20, kAnswersAlways, RUN {
         const Bytes all = d.Status(time);
         const uint32_t first = data[0] >> 4, count = data[0] & 0x0F;
         if (first + count > all.size()) return kRefused;
         Bytes reply = {uint8_t(0x70 + count), 0x20};
         reply.insert(reply.end(), all.begin() + first, all.begin() + first + count);
         return reply;
     }},
    {0x60, 0x2E, kAnswersAlways, RUN {
         UNUSED;
         if (d.refusals.speedSense) return kRefused;
         uint8_t n = 0, f = 0;
         switch (d.motion) {
         // Tape running at play speed has no code from the controller to repeat, so the code of
         // 1.0 is worked out: 64 with fraction 0, sent as 40 00.
         case VtrMotion::kEdges: VtrDeck::CodeOf(1.0, &n, &f); break;
         // The stored code is answered without its direction; a controller finds that in bit 0x04
         // of status byte 2.
         case VtrMotion::kSpeed: n = d.speedN, f = d.speedF; break;
         case VtrMotion::kCue: VtrDeck::CodeOf(d.options.cueSpeed, &n, &f); break;
         // In the remaining motions the answer is code 0, which SpeedOf reads as standing still.
         default: break;
         }
         return {0x72, 0x2E, n, f};
     }},
    {0x61, 0x30, kAnswersAlways, RUN { UNUSED; return {0x72, 0x30, d.preset[0], d.preset[1]}; }},
    {0x60, 0x31, kAnswersAlways, RUN {
         UNUSED;
         uint8_t tc[4] = {};
         if (d.tapeIn) VtrLabelToBcd(VtrLabelOfCount(d.PrerollFrames(), NonDrop(d.format)), false, tc);
         return WithLabel(0x74, 0x31, tc);
     }},
    {0x60, 0x3E, kAnswersAlways, RUN { UNUSED; return {0x72, 0x3E, 0x00, d.kept3E}; }},
    {0x62, 0x23, kAnswersAlways, RUN { UNUSED; return {0x74, 0x23, 0, 0, 0, 0}; }},
    // The generator runs from its internal preset (the last 44 04).
    {0x60, 0x0A, kAnswersAlways, RUN { UNUSED; return {0x71, 0x0A, 0x00}; }},
};

#undef RUN
#undef UNUSED

// The low byte goes first: 0x12345678 is sent as 78 56 34 12.
void PutWord(Bytes* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(word >> (8 * i)));
}

}  // namespace

std::vector<std::pair<uint8_t, uint8_t>> VtrDeck::CommandTable() {
    std::vector<std::pair<uint8_t, uint8_t>> table;
    for (const Command& c : kCommands) table.emplace_back(c.cmd1, c.cmd2);
    return table;
}

// The packet comes from CompletePacket with its checksum still attached and holds at least three
// bytes, so both command bytes can be read without a length test. The deck is first moved on to
// the packet's time, so that the checks below see an eject or a cue that has finished by then.
std::vector<uint8_t> VtrDeck::Impl::Execute(const std::vector<uint8_t>& bytes, int64_t time) {
    Update(time);
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (c.cmd1 == bytes[0] && c.cmd2 == bytes[1]) command = &c;
    }
    // Unknown commands and clip commands alike: a tape deck refuses them.
    if (!command) return kRefused;
    // LOCAL is tested before the tape, so a deck in LOCAL gives the same answer with or without a
    // cassette. With localAcknowledged set the controller gets an acknowledgement although the
    // command is not carried out.
    if ((command->needs & kLocalRefuses) && local) return options.localAcknowledged ? kAck : kRefused;
    if ((command->needs & kNeedsTape) && (!tapeIn || motion == VtrMotion::kEject || hardError)) return kRefused;
    return command->run(*this, bytes.data() + 2, time);
}

// Builds all sixteen status bytes; the 61 20 sense then cuts out a run, with the first byte in the
// high four bits of its data and the count in the low four. Data 0x05 gives bytes 0 to 4 behind 75
// 20, 0xF1 gives the last byte alone, and 0xF2 is refused because it would run past the end.
std::vector<uint8_t> VtrDeck::Impl::Status(int64_t time) {
    Update(time);
    Bytes s(16, 0);
    if (local) s[0] |= 0x01;
    if (hardError) s[0] |= 0x04;
    if (tapeTrouble) s[0] |= 0x08;
    const bool locked = servoEdges >= kServoLockEdges;
    // A speed carries its direction in its sign, but a cue does not, so for a cue the direction
    // comes from where the target lies. A speed of zero counts as forward.
    const bool reverse = (motion == VtrMotion::kSpeed && speed < 0) ||
                         (motion == VtrMotion::kCue && cueTarget < p0);
    // Separates writing within an automatic edit from writing switched on by hand: both reach
    // kEditWriting below, the first showing 0x14 in byte 4 and the second 0x10.
    const bool autoEdit = edit != VtrEditPhase::kNone;
    // The cases assign bytes 1, 2, 4 and 7 outright, so flags that share those bytes have to be
    // added after the switch, as the EE bits in byte 4 are. Byte 0 already holds flags here, which
    // is why the no-tape case adds its bit instead.
    switch (StateNow()) {
    case VtrState::kNoTape: s[0] |= 0x20; break;
    case VtrState::kEjecting: s[1] = 0x10; break;
    case VtrState::kStopped: s[1] = 0x20; break;
    case VtrState::kStill:
        // A frame step holds its frame as a jog at rest does.
        s[2] = uint8_t(0x02 | (cueComplete ? 0x01 : 0) | (shown == VtrState::kJog ? 0x10 : 0));
        break;
    case VtrState::kPlay: s[1] = 0x01; s[2] = locked ? 0x80 : 0; break;
    // Bit 0x04 marks reverse in the variable-speed states and in a cue: var reads 0x88 forwards
    // and 0x8C backwards, shuttle 0xA0 and 0xA4.
    case VtrState::kVar: s[2] = uint8_t(0x88 | (reverse ? 0x04 : 0)); break;
    case VtrState::kJog: s[2] = uint8_t(0x90 | (reverse ? 0x04 : 0)); break;
    case VtrState::kShuttle: s[2] = uint8_t(0xA0 | (reverse ? 0x04 : 0)); break;
    case VtrState::kCueing: s[2] = uint8_t(0x20 | (reverse ? 0x04 : 0)); break;
    case VtrState::kFastForward: s[1] = 0x04; break;
    case VtrState::kRewind: s[1] = 0x08; break;
    case VtrState::kRecord: s[1] = 0x03; s[2] = locked ? 0x80 : 0; s[7] = 0x01; break;
    case VtrState::kEditPreroll:
        // An edit's preroll has two parts under one state: the cue to its starting point, then the
        // run at play speed. The motion tells them apart, and the second part adds bit 0x01 to
        // byte 4, turning 0x02 into 0x03 for a preview and 0x04 into 0x05 for an edit.
        if (motion == VtrMotion::kCue) {
            // Winding to the preroll point: no PREROLL beside SHUTTLE.
            s[2] = uint8_t(0x20 | (reverse ? 0x04 : 0));
            s[4] = preview ? 0x02 : 0x04;
        } else {
            // With recInPreroll the deck already shows record during the run-up, though never for
            // a preview; byte 7 stays clear, as nothing is being written yet.
            s[1] = (options.recInPreroll && !preview) ? 0x03 : 0x01;
            s[2] = locked ? 0x80 : 0;
            s[4] = preview ? 0x03 : 0x05;
        }
        break;
    case VtrState::kEditWriting:
        s[1] = 0x03;
        s[2] = locked ? 0x80 : 0;
        s[4] = autoEdit ? 0x14 : 0x10;
        // Byte 1 shows record even under REC INHIBIT; this byte is the one that tells whether the
        // tape is being written.
        s[7] = recInhibit ? 0 : 0x01;
        break;
    case VtrState::kPreview: s[1] = 0x01; s[2] = locked ? 0x80 : 0; s[4] = 0x02; break;
    case VtrState::kEditPostroll: s[1] = 0x01; s[2] = locked ? 0x80 : 0; s[4] = preview ? 0x02 : 0x04; break;
    }
    if (inPoint) s[3] |= 0x01;
    if (outPoint) s[3] |= 0x02;
    if (autoMode) s[3] |= 0x80;
    if (fullEE) s[4] |= 0x40;
    if (selectEE) s[4] |= 0x80;
    s[5] = preset[0];
    // Bit 0x20 must be set and bit 0x40 clear. The channel count becomes a row of low bits, at
    // most four: preset 0x20 on a deck with two channels shows 0x23, and with four or more 0x2F.
    if ((preset[0] & 0x60) == 0x20 && options.audioChannels > 0) {
        // An assemble preset takes every track: such a deck shows its audio
        // channels beside it.
        s[5] |= uint8_t(((1u << std::min(options.audioChannels, 4u)) - 1) & 0x0F);
    }
    if (recInhibit) s[8] |= 0x01;
    // Set while the head is on the last frame or past it. An ejecting tape is left out.
    if (tapeIn && motion != VtrMotion::kEject && HeadAt(time) >= LastFrame()) s[8] |= 0x10;
    return s;
}

// The second byte of the reply names the kind of time being sent, which need not be the kind asked
// for. Without a tape the answer is 70 0D, an ordinary reply with no data, so the controller does
// not see a NAK.
std::vector<uint8_t> VtrDeck::Impl::TimeSense(uint8_t which, int64_t time) {
    if (!tapeIn || motion == VtrMotion::kEject) return {0x70, 0x0D};
    const int64_t index = HeadSeenAt(time);
    uint8_t tc[4], ctl[4];
    LabelBytes(index, false, tc);
    LabelBytes(index, true, ctl);
    // Sets the choice for request 0x03 below: up to twice play speed it answers as 06, above that
    // as 04. Motions without a speed of their own, a still included, count as 1.0 and so answer
    // 06.
    const double speedNow = motion == VtrMotion::kSpeed ? std::fabs(speed)
                            : motion == VtrMotion::kCue ? options.cueSpeed
                                                        : 1.0;
    // Eight data bytes, four of time and four of user bits, which is why the first byte is 0x78. A
    // test that refuses the pair gets 70 0D in place of it, not a NAK.
    auto timeWithBits = [&](uint8_t cmd2, uint32_t bits) -> Bytes {
        if (refusals.userBitsWithTime) return {0x70, 0x0D};
        Bytes reply = {0x78, cmd2, tc[0], tc[1], tc[2], tc[3]};
        PutWord(&reply, bits);
        return reply;
    };
    // Requests not listed, among them 0x11 and 0x00, end in the default and get the 04 time
    // together with its user bits.
    switch (which) {
    case 0x01: return WithLabel(0x74, 0x04, tc);
    case 0x02: return WithLabel(0x74, 0x06, tc);
    case 0x03: return WithLabel(0x74, speedNow <= 2.0 ? 0x06 : 0x04, tc);
    case 0x04: return WithLabel(0x74, 0x00, ctl);
    case 0x08: return WithLabel(0x74, 0x01, ctl);
    case 0x10: {
        Bytes reply = {0x74, 0x05};
        PutWord(&reply, ltcUserBits);
        return reply;
    }
    case 0x20: {
        Bytes reply = {0x74, 0x07};
        PutWord(&reply, vitcUserBits);
        return reply;
    }
    case 0x12:
    case 0x22: return timeWithBits(0x06, vitcUserBits);
    default: return timeWithBits(0x04, ltcUserBits);
    }
}

// The timer label is made from the tape index itself, the time code label from what is written on
// that frame. On a drop-frame tape striped from zero, index 1800 reads 00:01:00:00 on the timer
// and 00:01:00:02 as time code.
void VtrDeck::Impl::LabelBytes(int64_t index, bool ctl, uint8_t out[4]) const {
    if (ctl) {
        VtrLabelToBcd(VtrLabelOfCount(uint64_t(index), NonDrop(format)), false, out);
        return;
    }
    // An empty tape is handled apart because there is no frame to read. Otherwise the index is
    // held to the tape, so a position past an end shows that end's label.
    const uint32_t count = tape.empty() ? 0 : tape[size_t(std::clamp<int64_t>(index, 0, LastFrame()))].label;
    VtrLabelToBcd(VtrLabelOfCount(count, format), VtrRateOf(format).drop, out);
}

// Fails when the four bytes are not a valid label or when the label has no count in the chosen
// format. Callers turn that into a refusal before they change anything.
bool VtrDeck::Impl::ReadLabel(const uint8_t* bcd, bool ctl, uint32_t* count) const {
    VtrLabel label;
    return VtrLabelFromBcd(bcd, &label) && VtrCountOfLabel(label, ctl ? NonDrop(format) : format, count);
}

bool VtrDeck::Impl::IndexOfCount(uint32_t count, bool ctl, int64_t* index) const {
    if (tape.empty()) return false;
    // A timer count is already an index. One past the end becomes the last frame, so the caller
    // still gets a target.
    if (ctl) {
        *index = std::min<int64_t>(count, LastFrame());
        return true;
    }
    // A freshly striped tape counts on from frame 0; search where an
    // assemble edit wrote other labels.
    const uint32_t day = VtrLabelsPerDay(format);
    // Distance from the first label, going forwards and wrapping at midnight; adding a day first
    // keeps the unsigned subtraction from going below zero. At 25 frames a day has 2160000 labels:
    // with a first label of 2159000, count 500 lies at index 1500.
    const uint32_t delta = (count + day - tape[0].label) % day;
    if (delta < tape.size() && tape[delta].label == count) {
        *index = delta;
        return true;
    }
    // Where an edit has left the same label on several frames, the lowest index wins.
    for (size_t i = 0; i < tape.size(); ++i) {
        if (tape[i].label == count) {
            *index = int64_t(i);
            return true;
        }
    }
    // Off the tape: the nearer end.
    const uint32_t past = delta - uint32_t(tape.size());
    *index = past < day - delta ? LastFrame() : 0;
    // A label that is nowhere on the tape still succeeds. With 1000 frames at 25 per second, a
    // distance of 1500 is 500 past the end and gives the last frame, while a label 100 before the
    // start gives index 0.
    return true;
}
