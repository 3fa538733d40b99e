// Sample-table arithmetic of the MOV reader: sample counts and sizes, the
// offset of each sample when chunks hold several, the PCM layout of sound
// chunks, and the time line that maps a video frame to a caption sample.
//
// Every result is bounded by what the tables and the file can really hold:
// a crafted table never makes these loop past its own entries or allocate
// more than its atom (or the file) could describe.
#pragma once

#include "formats/movtrack.h"
#include "system/qovtime.h"

#include <cstdint>
#include <vector>

// The sum of the "stts" counts; 0 without entries.
int64_t MovTimeSampleCount(const MovTrack& track);
// The fixed size when there is one, else entry n of the size table, else 0.
int64_t MovSampleSize(const MovTrack& track, int64_t n);
// The media time scale and the frame duration of "stts": the first entry's,
// unless there are two or more, the first counts at most one sample and its
// duration differs from the second's (a short first frame), then the
// second's. 30000/1001 for a null track or a zero scale or duration.
QOVTimeBase MovTrackTimeBase(const MovTrack* track);

// Turns the chunk offsets into one offset per sample when a "stsc" entry puts
// more than one sample into a chunk (nothing to do otherwise). The samples
// counted are those of "stts", at most those the size table and a file of
// fileSize bytes can hold. Entries whose first chunk does not rise are
// ignored; chunks before the first entry hold no samples.
void MovSplitChunksIntoSamples(MovTrack& track, int64_t fileSize);

// The per-chunk table of a PCM sound track: the bytes of each chunk
// (channels x samples in the chunk x bytesPerSample) and its offset in the
// track's PCM stream. Answers the track's PCM bytes.
int64_t MovBuildSoundChunkTable(MovTrack& track, int bytesPerSample);

// The "stts" of a track as a time line.
class MovSampleTimeline {
public:
    void Build(const std::vector<MovTimeToSample>& entries);
    void Clear() { m_entries.clear(); }

    enum Result {
        kFound,        // sample and frameInSample are set
        kNoTimeline,   // no entries, no duration, or a zero rate or scale
        kOutside,      // before the first sample, or after the last one ended
    };
    // The sample that is current at the start of video frame `frame` of a
    // rate of frameScale / frameDuration, in a track of time scale
    // trackScale, and the frame's place among the frames that begin during
    // that sample (0 for the first). A last sample of duration 0 lasts on to
    // the end.
    Result Locate(int64_t frame, int64_t frameScale, int64_t frameDuration, int64_t trackScale, int64_t* sample,
                  int64_t* frameInSample) const;

private:
    struct Entry {
        int64_t firstSample;
        int64_t start;       // track time
        int64_t count;
        int64_t duration;
    };
    std::vector<Entry> m_entries;
    bool m_hasDuration = false;
};
