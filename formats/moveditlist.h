// The edit list of a track ("elst") as the MOV reader applies it: where the
// track's media begins on the movie's time line and which part of it plays.
//
// The forms read are those other programs write: leading empty edits (the
// track starts that much later) followed by one media edit at normal rate
// (its media start and its length). Media edits after the first are not
// played; the reader logs them. An edit list in another form (a first media
// edit at another rate, a negative media time other than an empty edit's,
// lengths no real file has, a movie without a time scale) is not applied:
// the track reads as if it had none, and the reader says so.
//
// Video: clip frame n is the n-th frame presented. Frames of the leading
// empty edit have no picture: the reader answers them as it answers a frame
// it cannot locate, and the playback engine puts out black with the clip's
// timecode, as for any missing frame. The frames presented are the samples
// whose composition time ("stts" plus "ctts") lies inside the media edit,
// in composition order; one that starts before the edit's start is not
// shown, as other players drop it too. The frame count is the lead plus
// the frames presented (0 when none is).
//
// Sound: clip sample s is the sample presented at s / rate; the leading
// empty edit and everything past the media edit (or the media) is silence.
// The sample count is the lead plus the samples of the media edit that the
// media holds. A track without an edit list presents all of its media from
// the start, as before.
#pragma once

#include "formats/movtrack.h"

#include <cstdint>
#include <vector>

// The part of an edit list the reader applies, in the track's media time
// scale.
struct MovEditWindow {
    bool applied = false;       // false: no edit list, or one not applied
    int64_t lead = 0;           // the leading empty edits
    int64_t mediaStart = 0;     // media time of the first media edit
    int64_t mediaLength = -1;   // its length; -1: to the end of the media
    int64_t ignoredEdits = 0;   // media edits after the first
    const char* refusal = nullptr;  // why an edit list is not applied
};

// The window of a track whose edit durations are in movieTimeScale units.
MovEditWindow MovTrackEditWindow(const MovTrack& track, uint32_t movieTimeScale);

// Clip frames of a video track -> its samples.
class MovFrameMap {
public:
    // Every one of the first `available` samples in decode order, one per
    // frame: the map of a track without an edit list.
    void Identity(int64_t available);
    // The frames the window presents of the first `available` samples.
    void Build(const MovTrack& track, const MovEditWindow& window, int64_t available);

    // The sample of clip frame n; -1 in the lead and past the last frame.
    int64_t Sample(int64_t n) const;
    int64_t Frames() const { return m_count > 0 ? m_lead + m_count : 0; }
    int64_t Lead() const { return m_lead; }

private:
    int64_t m_lead = 0;
    int64_t m_first = 0;
    int64_t m_count = 0;
    // The sample of each frame presented, when they are not the consecutive
    // samples from m_first (reordered frames).
    std::vector<int64_t> m_order;
};

// Clip samples of a sound track -> samples of its PCM media.
struct MovSoundSpan {
    int64_t lead = 0;    // silence before the media
    int64_t first = 0;   // the first media sample presented
    int64_t count = 0;   // media samples presented

    // The span the window presents of a track of mediaSamples samples (its
    // media time scale is its sample rate).
    static MovSoundSpan Of(const MovEditWindow& window, int64_t mediaSamples);
    int64_t Samples() const { return lead + count; }
};
