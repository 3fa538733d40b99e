/*
 * Turns a track's run-length tables into sample offsets, sound chunk layouts and a searchable time
 * line. Both chunk functions draw on ChunkWalker for the samples in each chunk, build their result
 * in a local vector and swap it into the track at the end. The time line stands apart: Build must
 * run before Locate, which only searches what Build stored. Products that could outgrow 64 bits
 * are taken in 128 bits, then capped or compared there.
 */
#include "formats/movreadtables.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

using Wide = __int128;

// Sums and positions saturate here, far beyond any real file, so that a
// crafted table cannot wrap them around.
constexpr int64_t kSaturated = int64_t(1) << 62;
// No chunk of PCM data holds more than this.
constexpr int64_t kMaxChunkBytes = int64_t(1) << 40;

// Testing a against the room left under the cap avoids ever forming an overflowing sum. This
// relies on b not being negative, which holds for the sample sizes and chunk byte counts passed
// in.
int64_t SaturatingAdd(int64_t a, int64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

// The "stsc" entries whose first chunk rises from 1 on: an entry applies
// from its first chunk up to the chunk before the next one's.
std::vector<MovSampleToChunk> RisingEntries(const std::vector<MovSampleToChunk>& entries) {
    std::vector<MovSampleToChunk> rising;
    for (const MovSampleToChunk& e : entries) {
        // Chunk numbers start at 1, so 0 is invalid. First chunks 1, 5, 3, 8 keep 1, 5 and 8, and
        // the entry for 5 then covers chunks 5 to 7.
        if (e.firstChunk == 0 || (!rising.empty() && e.firstChunk <= rising.back().firstChunk)) continue;
        rising.push_back(e);
    }
    return rising;
}

// Samples of each chunk in order, walking the rising entries along.
class ChunkWalker {
public:
    explicit ChunkWalker(const std::vector<MovSampleToChunk>& entries) : m_entries(RisingEntries(entries)) {}

    // Samples in chunk l (0-based); chunks are asked in rising order.
    int64_t SamplesIn(int64_t l) {
        while (m_next < m_entries.size() && int64_t(m_entries[m_next].firstChunk) <= l + 1) ++m_next;
        // m_next is one past the entry in force and never moves back, hence the rising order. With
        // entries (chunk 1, 10 samples) and (chunk 4, 6 samples), l = 2 answers 10 and l = 3
        // answers 6.
        return m_next == 0 ? 0 : int64_t(m_entries[m_next - 1].samplesPerChunk);
    }

private:
    std::vector<MovSampleToChunk> m_entries;
    size_t m_next = 0;
};

}  // namespace

int64_t MovTimeSampleCount(const MovTrack& track) {
    int64_t sum = 0;
    for (const MovTimeToSample& e : track.timeToSample) sum += e.count;
    return sum;
}

int64_t MovSampleSize(const MovTrack& track, int64_t n) {
    const MovSampleSizes& s = track.sampleSizes;
    if (s.fixedSize != 0) return s.fixedSize;
    if (n >= 0 && uint64_t(n) < s.sizes.size()) return s.sizes[size_t(n)];
    return 0;
}

QOVTimeBase MovTrackTimeBase(const MovTrack* track) {
    if (!track) return QOVTimeBase(30000, 1001);
    const std::vector<MovTimeToSample>& stts = track->timeToSample;
    int64_t duration = stts.empty() ? 0 : stts[0].duration;
    // Entries {1, 500} and {99, 1001} give 1001, while {2, 500} and {99, 1001} keep 500.
    if (stts.size() >= 2 && stts[0].count <= 1 && stts[0].duration != stts[1].duration) duration = stts[1].duration;
    const int64_t scale = track->mdhd.timeScale;
    if (scale == 0 || duration == 0) return QOVTimeBase(30000, 1001);
    return QOVTimeBase(scale, duration);
}

void MovSplitChunksIntoSamples(MovTrack& track, int64_t fileSize) {
    // With one sample in every chunk the chunk offsets already are the sample offsets. An entry of
    // 0 samples also counts as a difference, since its chunks must yield no offset.
    const bool several = std::any_of(track.sampleToChunk.begin(), track.sampleToChunk.end(),
                                     [](const MovSampleToChunk& e) { return e.samplesPerChunk != 1; });
    if (!several) return;
    const MovSampleSizes& sizes = track.sampleSizes;
    // A fixed size counts its samples in the table's one element; samples
    // of that size beyond the file's bytes cannot be there.
    int64_t bound = 0;
    if (sizes.fixedSize != 0) {
        bound = sizes.sizes.empty() ? 0 : int64_t(sizes.sizes[0]);
        // The claimed count alone could demand a huge reservation below. Samples of 4 bytes in a
        // 1000-byte file are capped at 250.
        bound = std::min<int64_t>(bound, std::max<int64_t>(fileSize, 0) / sizes.fixedSize);
    } else {
        bound = int64_t(sizes.sizes.size());
    }
    const int64_t wanted = std::min(MovTimeSampleCount(track), bound);

    std::vector<int64_t> offsets;
    offsets.reserve(size_t(std::max<int64_t>(wanted, 0)));
    ChunkWalker walker(track.sampleToChunk);
    const int64_t chunks = int64_t(track.chunkOffsets.size());
    for (int64_t l = 0; l < chunks && int64_t(offsets.size()) < wanted; ++l) {
        const int64_t inChunk = walker.SamplesIn(l);
        int64_t at = track.chunkOffsets[size_t(l)];
        for (int64_t s = 0; s < inChunk && int64_t(offsets.size()) < wanted; ++s) {
            offsets.push_back(at);
            // The index is that of the sample just pushed, and it runs on across chunks. A chunk
            // at 100 with samples of 10, 20 and 30 bytes yields 100, 110 and 130.
            at = SaturatingAdd(at, MovSampleSize(track, int64_t(offsets.size()) - 1));
        }
    }
    // From here on the list is per sample while sampleToChunk still describes chunks, so anything
    // that pairs the two, such as MovBuildSoundChunkTable, has to run before this.
    track.chunkOffsets.swap(offsets);
}

int64_t MovBuildSoundChunkTable(MovTrack& track, int bytesPerSample) {
    const int64_t frameBytes = int64_t(track.sampleDescription.channels) * std::max(bytesPerSample, 0);
    std::vector<MovChunkEntry> table(track.chunkOffsets.size());
    ChunkWalker walker(track.sampleToChunk);
    int64_t total = 0;
    for (size_t l = 0; l < table.size(); ++l) {
        const int64_t samples = walker.SamplesIn(int64_t(l));
        const Wide bytes = Wide(samples) * frameBytes;
        table[l].count = bytes > kMaxChunkBytes ? kMaxChunkBytes : int64_t(bytes);
        // Stereo at 2 bytes per sample makes 4 bytes per frame: chunks of 1000 and 500 samples get
        // counts 4000 and 2000, offsets 0 and 4000, and a total of 6000.
        table[l].offset = total;
        total = SaturatingAdd(total, table[l].count);
    }
    track.chunkTable.swap(table);
    return total;
}

void MovSampleTimeline::Build(const std::vector<MovTimeToSample>& entries) {
    m_entries.clear();
    m_hasDuration = false;
    int64_t sample = 0;
    int64_t start = 0;
    for (const MovTimeToSample& e : entries) {
        // Dropping empty entries guarantees that count - 1 in Locate is a valid sample index.
        if (e.count == 0) continue;
        m_entries.push_back(Entry{sample, start, int64_t(e.count), int64_t(e.duration)});
        sample += e.count;
        const Wide span = Wide(e.count) * e.duration;
        start = span > kSaturated - start ? kSaturated : start + int64_t(span);
        if (e.duration != 0) m_hasDuration = true;
    }
}

MovSampleTimeline::Result MovSampleTimeline::Locate(int64_t frame, int64_t frameScale, int64_t frameDuration,
                                                    int64_t trackScale, int64_t* sample,
                                                    int64_t* frameInSample) const {
    constexpr int64_t kLimit = int64_t(1) << 32;
    if (m_entries.empty() || !m_hasDuration || frameScale <= 0 || frameScale > kLimit || frameDuration <= 0 ||
        frameDuration > kLimit || trackScale <= 0 || trackScale > kLimit) {
        return kNoTimeline;
    }
    if (frame < 0 || frame >= kLimit) return kOutside;
    // Times compared as track time x frameScale, so no division rounds.
    const Wide at = Wide(frame) * frameDuration * trackScale;
    // Finds the first entry that starts after the frame; the one before it is current. Among
    // entries with equal starts the last one wins.
    auto after = std::upper_bound(m_entries.begin(), m_entries.end(), at,
                                  [frameScale](Wide t, const Entry& e) { return t < Wide(e.start) * frameScale; });
    if (after == m_entries.begin()) return kOutside;
    const Entry& e = *std::prev(after);
    int64_t k = e.count - 1;
    if (e.duration != 0) {
        const Wide q = (at - Wide(e.start) * frameScale) / (Wide(e.duration) * frameScale);
        if (q > k) return kOutside;
        k = int64_t(q);
    }
    const Wide sampleStart = Wide(e.start) + Wide(k) * e.duration;
    // The first frame that begins at or after the sample's start.
    const Wide perFrame = Wide(trackScale) * frameDuration;
    // Division rounded up. At 30/1 in a track of scale 600 with samples lasting 50, frame 4 falls
    // in sample 1, which starts at 50; (1500 + 599) / 600 gives first frame 3, so the frame's
    // place is 1.
    const Wide first = (sampleStart * frameScale + perFrame - 1) / perFrame;
    *sample = e.firstSample + k;
    *frameInSample = frame - int64_t(first);
    return kFound;
}
