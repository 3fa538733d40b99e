// The tape's motion, cues, edits and recording: the state is a function of
// time between commands, worked out up to the moment someone looks.
#include "driver/vtr/vtrdeckimpl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kSecond = 1000000000;
constexpr int64_t kEjectTime = kSecond;

}  // namespace

uint32_t VtrDeck::Impl::LabelsPerSecond() const { return VtrRateOf(format).fps; }

static double FramesPerSecond(VtrFormat format) {
    const VtrRate r = VtrRateOf(format);
    return double(r.num) / r.den;
}

void VtrDeck::Impl::LoadTape(const VtrTapeConfig& config, int64_t time) {
    format = config.format;
    const VtrRate rate = VtrRateOf(format);
    uint32_t frames = config.frames;
    // Zero asks for an hour at the exact rate: 3600 x 30000 / 1001 gives 107892 frames at 29.97.
    if (frames == 0) frames = uint32_t(uint64_t(3600) * rate.num / rate.den);
    // A start on a label drop frame skips (the default 00:58:00;00 is one)
    // stripes from the next label that exists, as a generator preset there
    // would.
    VtrLabel first = config.start;
    uint32_t start = 0;
    // 00:58:00;00 becomes 00:58:00;02. A label that is wrong in another field fails the second try
    // too, and the tape then starts at count 0.
    if (!VtrCountOfLabel(first, format, &start)) {
        first.frames = 2;
        if (!VtrCountOfLabel(first, format, &start)) start = 0;
    }
    const uint32_t day = VtrLabelsPerDay(format);
    tape.assign(frames, VtrTapeFrame());
    for (uint32_t i = 0; i < frames; ++i) {
        VtrTapeFrame& f = tape[i];
        f.label = (start + i) % day;
        f.content = i;
        std::fill(std::begin(f.audio), std::end(f.audio), i);
    }
    tapeIn = true;
    edges.Reset(time, rate.num, rate.den);
    // The rates are compared crosswise, so 60000/2002 would match 30000/1001 without any rounding.
    edges.SetLocked(cardAttached && cardRateNum * rate.den == uint64_t(rate.num) * cardRateDen);
    EndActivities();
    inPoint.reset();
    outPoint.reset();
    motion = VtrMotion::kStop;
    shown = VtrState::kStopped;
    p0 = 0;
    head = 0;
    since = updated = time;
}

void VtrDeck::Impl::Unload() {
    EndActivities();
    tapeIn = false;
    tape.clear();
    motion = VtrMotion::kNone;
    shown = VtrState::kNoTape;
    p0 = 0;
}

// Leaves motion and position alone; callers set those themselves. It also clears the edit phase,
// so Roll has to set its phase after this call.
void VtrDeck::Impl::EndActivities() {
    recording = false;
    edit = VtrEditPhase::kNone;
    preview = false;
    editOnWriting = false;
    editOnEdge.reset();
    editOffEdge.reset();
    writingRun = false;
    cueComplete = false;
}

// Position in frames, fractional while shuttling or cueing. From frame 100 at speed 2 and 25
// frames a second, half a second gives 100 + 2 x 25 x 0.5 = 125. The formulas use p0, since and
// motion together, so whoever changes the motion must read the position first.
double VtrDeck::Impl::PositionAt(int64_t time) const {
    switch (motion) {
    case VtrMotion::kEdges: return double(head);
    case VtrMotion::kSpeed: {
        const double p = p0 + speed * FramesPerSecond(format) * double(time - since) / kSecond;
        return std::clamp(p, 0.0, double(std::max<int64_t>(0, LastFrame())));
    }
    case VtrMotion::kCue: {
        // A cue that takes no time would otherwise divide by zero below.
        if (cueEnd <= since) return cueTarget;
        const double share = std::clamp(double(time - since) / double(cueEnd - since), 0.0, 1.0);
        return p0 + (cueTarget - p0) * share;
    }
    default: return p0;
    }
}

int64_t VtrDeck::Impl::HeadAt(int64_t time) const {
    // The small addition keeps a position that rounding left just under a whole frame, such as
    // 124.9999999, from reading as 124. The inner max keeps the clamp's upper bound from falling
    // below zero.
    return std::clamp<int64_t>(int64_t(std::floor(PositionAt(time) + 1e-6)), 0, std::max<int64_t>(0, LastFrame()));
}

int64_t VtrDeck::Impl::HeadSeenAt(int64_t time) const {
    // The port's thread may come to a request after the card's frame edges
    // have moved the tape on (a loaded machine runs it late): the answer
    // tells where the head was when the request arrived, as a deck's own
    // does. Before the last change of motion the past is not kept.
    if (time >= updated || time < since) return HeadAt(updated);
    if (motion != VtrMotion::kEdges) return HeadAt(time);
    // Counts the edges stepped after the given time and takes them off the head. With lastEdge 50
    // and a time between edges 47 and 48, three were stepped, so head 200 is answered as 197.
    const int64_t steppedSince = lastEdge - (edges.FirstEdgeAfter(time) - 1);
    return std::max<int64_t>(0, head - std::max<int64_t>(0, steppedSince));
}

// Plays out everything due up to time, each event at its own moment rather than at the time of the
// call. The loop looks again after each one because an event may start a motion with events of its
// own: a cue that arrives for an edit starts play, whose edges may be due already. A time before
// the last update changes nothing.
void VtrDeck::Impl::Update(int64_t time) {
    if (time < updated) return;
    for (;;) {
        if (motion == VtrMotion::kEject && ejectEnd <= time) {
            Unload();
            since = ejectEnd;
            continue;
        }
        if (motion == VtrMotion::kEdges) {
            const int64_t k = lastEdge + 1;
            if (edges.EdgeTime(k) <= time) {
                StepEdge(k);
                continue;
            }
        }
        if (motion == VtrMotion::kCue && cueEnd <= time) {
            Arrive(cueEnd);
            continue;
        }
        if (motion == VtrMotion::kSpeed && speed != 0) {
            // Where the moving tape meets its end.
            const double end = speed > 0 ? double(LastFrame()) : 0.0;
            // Distance and speed have the same sign, so the quotient is positive: from frame 50 at
            // speed -1 and 25 frames a second, -50 / -25 is 2 seconds. The time is rounded up so
            // that the stop does not come before the end is reached.
            const double seconds = (end - p0) / (speed * FramesPerSecond(format));
            const int64_t at = since + int64_t(std::ceil(std::max(0.0, seconds) * kSecond));
            if (at <= time) {
                p0 = end;
                since = at;
                motion = VtrMotion::kStop;
                shown = VtrState::kStopped;
                continue;
            }
        }
        break;
    }
    updated = time;
}

// While the tape runs by edges, crash recording is reported before an edit phase, an edit phase
// before an edit-on, and the plain `shown` state last.
VtrState VtrDeck::Impl::StateNow() const {
    switch (motion) {
    case VtrMotion::kNone: return VtrState::kNoTape;
    case VtrMotion::kEject: return VtrState::kEjecting;
    case VtrMotion::kStop: return VtrState::kStopped;
    case VtrMotion::kStill: return VtrState::kStill;
    case VtrMotion::kCue: return edit == VtrEditPhase::kCueing ? VtrState::kEditPreroll : VtrState::kCueing;
    case VtrMotion::kSpeed: return shown;
    case VtrMotion::kEdges:
        if (recording) return VtrState::kRecord;
        switch (edit) {
        case VtrEditPhase::kPreroll: return VtrState::kEditPreroll;
        case VtrEditPhase::kBetween: return preview ? VtrState::kPreview : VtrState::kEditWriting;
        case VtrEditPhase::kPostroll: return VtrState::kEditPostroll;
        default: break;
        }
        if (editOnWriting) return VtrState::kEditWriting;
        return shown;
    }
    return VtrState::kStopped;
}

void VtrDeck::Impl::Stop(int64_t time, bool still) {
    // Read before the motion changes, since HeadAt works from the motion still in force.
    p0 = double(HeadAt(time));
    EndActivities();
    motion = still ? VtrMotion::kStill : VtrMotion::kStop;
    shown = still ? VtrState::kStill : VtrState::kStopped;
    since = time;
}

void VtrDeck::Impl::Play(int64_t time, VtrState as) {
    // A tape already running by edges keeps head and lastEdge, so no edge is lost or stepped
    // twice; just the shown state changes. Otherwise the head starts on a whole frame and takes
    // its first step at the first edge strictly after time.
    if (motion != VtrMotion::kEdges) {
        head = HeadAt(time);
        lastEdge = edges.FirstEdgeAfter(time) - 1;
        servoEdges = 0;
        motion = VtrMotion::kEdges;
        since = time;
    }
    cueComplete = false;
    shown = as;
}

void VtrDeck::Impl::StartSpeed(int64_t time, double v, uint8_t n, uint8_t f, VtrState as) {
    p0 = PositionAt(time);
    cueComplete = false;
    since = time;
    // Speed zero is a still on a whole frame, not a shuttle: Update divides by the speed.
    if (v == 0) {
        p0 = double(HeadAt(time));
        motion = VtrMotion::kStill;
        shown = VtrState::kStill;
        return;
    }
    motion = VtrMotion::kSpeed;
    speed = v;
    speedN = n;
    speedF = f;
    shown = as;
}

void VtrDeck::Impl::StartCue(int64_t time, double target) {
    target = std::clamp(target + options.cueOffset, 0.0, double(LastFrame()));
    p0 = PositionAt(time);
    since = time;
    cueComplete = false;
    if (std::fabs(target - p0) < 1.0) {
        // Within a frame: still at once.
        cueTarget = target;
        Arrive(time);
        return;
    }
    cueTarget = target;
    motion = VtrMotion::kCue;
    const double seconds = std::fabs(target - p0) / (options.cueSpeed * FramesPerSecond(format));
    // 250 frames at cueSpeed 10 and 25 frames a second take 1 second, plus the overhead.
    // PositionAt spreads the movement evenly over the whole span, overhead included.
    cueEnd = time + options.cueOverhead + int64_t(std::llround(seconds * kSecond));
}

void VtrDeck::Impl::Arrive(int64_t time) {
    p0 = cueTarget;
    motion = VtrMotion::kStill;
    shown = VtrState::kStill;
    since = time;
    cueComplete = true;
    // For an edit, arrival runs straight on into preroll. Play sees the still motion set above, so
    // it takes the head from p0 and begins counting edges; it also clears cueComplete again.
    if (edit == VtrEditPhase::kCueing) {
        Play(time, VtrState::kPlay);
        edit = VtrEditPhase::kPreroll;
    }
}

// A preroll that was set counts even when it is zero, while zero in the options means five seconds
// of labels, 150 at 30 a second.
uint32_t VtrDeck::Impl::PrerollFrames() const {
    if (prerollSet) return prerollFrames;
    return options.preroll ? options.preroll : 5 * LabelsPerSecond();
}
uint32_t VtrDeck::Impl::PostrollFrames() const { return options.postroll ? options.postroll : 2 * LabelsPerSecond(); }

// The low 16 bits of the result are audio channels, as WriteFrame reads them. A first byte of 0x51
// with the other two zero means insert on video and channel 0. The insert bit wins over the
// assemble bit. A result of zero means nothing is to be written, and mode may then be left unset.
uint32_t VtrDeck::Impl::PresetTracks(VtrRecordMode* mode) const {
    if (presetLength == 0) return 0;
    const uint8_t d1 = preset[0];
    if (d1 & 0x40) {
        *mode = VtrRecordMode::kInsert;
        uint32_t tracks = (d1 & 0x03) | uint32_t(preset[1]) | uint32_t(preset[2]) << 8;
        if (d1 & 0x10) tracks |= kVtrVideo;
        if (d1 & 0x04) tracks |= kVtrTimecode;
        return tracks;
    }
    if (d1 & 0x20) {
        *mode = VtrRecordMode::kAssemble;
        return kVtrAllTracks;
    }
    return 0;
}

bool VtrDeck::Impl::StartEdit(int64_t time, bool asPreview) {
    VtrRecordMode mode;
    // The out point is exclusive, so it must lie after the in point. The tracks are merely tested
    // here; StepEdge works them out anew at each written edge.
    if (!inPoint || !outPoint || *outPoint <= *inPoint || PresetTracks(&mode) == 0) return false;
    // StartReview rolls over these points again, as a preview, so it writes nothing.
    if (!asPreview) lastEdit = std::make_pair(*inPoint, *outPoint);
    Roll(time, *inPoint, *outPoint, asPreview);
    return true;
}

bool VtrDeck::Impl::StartReview(int64_t time) {
    if (!lastEdit) return false;
    Roll(time, lastEdit->first, lastEdit->second, true);
    return true;
}

bool VtrDeck::Impl::StartPreroll(int64_t time) {
    if (!inPoint) return false;
    // With the edit phase cleared, Arrive leaves the tape still at the preroll point instead of
    // playing on.
    EndActivities();
    StartCue(time, double(std::max<int64_t>(0, *inPoint - int64_t(PrerollFrames()))));
    return true;
}

void VtrDeck::Impl::Step(int64_t time, int direction) {
    const int64_t to = std::clamp<int64_t>(HeadAt(time) + direction, 0, std::max<int64_t>(0, LastFrame()));
    EndActivities();
    p0 = double(to);
    motion = VtrMotion::kStill;
    shown = VtrState::kJog;
    since = time;
}

void VtrDeck::Impl::Roll(int64_t time, int64_t in, int64_t out, bool asPreview) {
    // An in point at 100 with a preroll of 150 frames cues to frame 0, so the preroll is shorter
    // there.
    const double target = double(std::max<int64_t>(0, in - int64_t(PrerollFrames())));
    const double at = PositionAt(time);
    EndActivities();
    preview = asPreview;
    editIn = in;
    editOut = out;
    if (std::fabs(at - target) > 1.0) {
        // StartCue adds cueOffset, so it is taken off here and an edit's cue aims at the target
        // itself.
        StartCue(time, target - options.cueOffset);
        edit = VtrEditPhase::kCueing;
        // StartCue may have arrived at once, if its clamped target was within a frame. The edit
        // phase was not set then, so the arrival is repeated to start the preroll.
        if (motion != VtrMotion::kCue) Arrive(time);
        return;
    }
    p0 = target;
    // Without this, Play would find a tape already running by edges and keep its old head instead
    // of starting from p0.
    motion = VtrMotion::kStill;
    Play(time, VtrState::kPlay);
    edit = VtrEditPhase::kPreroll;
}

void VtrDeck::Impl::EditOnOff(int64_t time, bool on) {
    if (motion != VtrMotion::kEdges || edit != VtrEditPhase::kNone || recording) return;
    // A lead of 1 acts at the next edge; with edge 100 next, a lead of 5 acts at edge 104.
    const int64_t k = edges.FirstEdgeAfter(time) + int64_t(options.editLead) - 1;
    if (on) {
        editOnEdge = k;
    } else {
        editOffEdge = k;
    }
}

void VtrDeck::Impl::WriteFrame(int64_t index, int64_t k, uint32_t tracks, VtrRecordMode mode) {
    if (recInhibit || tracks == 0 || index < 0 || index > LastFrame()) return;
    const uint32_t source = recordSource ? recordSource(k) : 0;
    VtrTapeFrame& f = tape[size_t(index)];
    if (tracks & kVtrVideo) f.content = source;
    for (int c = 0; c < 16; ++c) {
        if (tracks & (1u << c)) f.audio[c] = source;
    }
    if (tracks & kVtrTimecode) {
        const uint32_t day = VtrLabelsPerDay(format);
        // The first frame of a run takes the generator's label, or else the one after the
        // preceding frame's; frame 0 keeps its own. Later frames count on from there, whatever
        // labels the tape held. Whatever begins a new run has to clear writingRun first.
        if (!writingRun) {
            nextLabel = generator ? *generator : (index > 0 ? tape[size_t(index) - 1].label + 1 : f.label) % day;
        }
        f.label = nextLabel;
        nextLabel = (nextLabel + 1) % day;
    }
    if (tracks & kVtrControl) f.control = true;
    writingRun = true;
    VtrRecordEntry entry;
    entry.index = uint64_t(index);
    entry.label = VtrLabelOfCount(f.label, format);
    entry.tracks = tracks;
    entry.mode = mode;
    entry.edge = k;
    // Under genlock this may be an extrapolated time; SettleRecordTimes replaces it once the card
    // has raised the edge.
    entry.time = edges.EdgeTime(k);
    entry.source = source;
    recordLog.push_back(entry);
}

// Walks back from the newest entry, passing over edges the card has not raised and correcting
// those it has. It ends at the first time already right, or at an edge older than the noted ones.
void VtrDeck::Impl::SettleRecordTimes() {
    for (auto it = recordLog.rbegin(); it != recordLog.rend(); ++it) {
        if (edges.IsNoted(it->edge)) {
            const int64_t time = edges.EdgeTime(it->edge);
            if (it->time == time) break;  // and the ones before it too
            it->time = time;
        } else if (!edges.IsAhead(it->edge)) {
            break;
        }
    }
}

// Steps the tape by one frame and does that frame's work. The head moves before anything is
// written, so play from frame 99 first writes frame 100. Update passes the edges one by one, in
// order.
void VtrDeck::Impl::StepEdge(int64_t k) {
    lastEdge = k;
    const int64_t time = edges.EdgeTime(k);
    // Play from the last frame has nothing to step on to, so it stops without writing.
    if (head >= LastFrame()) {
        p0 = double(LastFrame());
        EndActivities();
        motion = VtrMotion::kStop;
        shown = VtrState::kStopped;
        since = time;
        return;
    }
    ++head;
    ++servoEdges;
    // Both switches are tested before the write below: the frame at the on edge is written, the
    // one at the off edge is not.
    if (editOnEdge && k >= *editOnEdge) {
        editOnWriting = true;
        writingRun = false;
        editOnEdge.reset();
    }
    if (editOffEdge && k >= *editOffEdge) {
        editOnWriting = false;
        editOffEdge.reset();
    }
    VtrRecordMode mode = VtrRecordMode::kInsert;
    if (recording) {
        WriteFrame(head, k, kVtrAllTracks, VtrRecordMode::kCrashRecord);
    } else if (edit == VtrEditPhase::kPostroll) {
        // With 60 frames of postroll, set when the head reached the out point, the tape goes still
        // 60 edges later, at out + 60.
        if (--postrollLeft <= 0) {
            Stop(time, true);
            return;
        }
    } else if (edit == VtrEditPhase::kPreroll || edit == VtrEditPhase::kBetween) {
        // The phase changes and the in frame is written at the same edge: in 100 and out 103 write
        // frames 100, 101 and 102.
        if (edit == VtrEditPhase::kPreroll && head >= editIn) edit = VtrEditPhase::kBetween;
        if (edit == VtrEditPhase::kBetween) {
            if (head >= editOut) {
                edit = VtrEditPhase::kPostroll;
                writingRun = false;
                postrollLeft = PostrollFrames();
                if (postrollLeft == 0) Stop(time, true);
            } else if (!preview) {
                const uint32_t tracks = PresetTracks(&mode);
                WriteFrame(head, k, tracks, mode);
            }
        }
    } else if (editOnWriting) {
        const uint32_t tracks = PresetTracks(&mode);
        WriteFrame(head, k, tracks, VtrRecordMode::kEditOn);
    }
    // The motion is tested again because a postroll of zero may have put the tape in still above,
    // and that state must stand.
    if (motion == VtrMotion::kEdges && head >= LastFrame()) {
        // The tape's end: the frame is written, then the tape stops.
        p0 = double(head);
        EndActivities();
        motion = VtrMotion::kStop;
        shown = VtrState::kStopped;
        since = time;
    }
}

void VtrDeck::Impl::StartEject(int64_t time) {
    // The position is held while ejecting; the tape itself is dropped by Update once ejectEnd has
    // passed.
    p0 = double(HeadAt(time));
    EndActivities();
    motion = VtrMotion::kEject;
    shown = VtrState::kEjecting;
    since = time;
    ejectEnd = time + kEjectTime;
}
