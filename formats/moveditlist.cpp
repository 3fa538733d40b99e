/*
 * Turns a track's edit list into a window in the track's media units, and that window into the
 * samples presented. The window is made first; both the video frame map and the sound span are
 * derived from it and fall back to the whole media when it was not applied. Conversions run in 128
 * bits and are narrowed to 64 only after a range check.
 */
#include "formats/moveditlist.h"

#include "formats/movreadtables.h"

#include <algorithm>
#include <utility>

namespace {

using Wide = __int128;

constexpr int64_t kNormalRate = 0x00010000;  // 1.0 in 16.16
constexpr int64_t kEmptyEdit = -1;
// Lengths in media units beyond this (years at any real time scale) come
// from crafted files; frame and sample numbers stay far from overflow.
constexpr Wide kMaxSpan = Wide(1) << 48;

// units of one time scale in another, to the nearest unit as other players
// convert edit durations.
Wide Rescale(Wide units, uint32_t to, uint32_t from) { return (units * to + from / 2) / from; }

MovEditWindow Refused(const char* why) {
    MovEditWindow w;
    w.refusal = why;
    return w;
}

}  // namespace

MovEditWindow MovTrackEditWindow(const MovTrack& track, uint32_t movieTimeScale) {
    const std::vector<MovEditEntry>& list = track.editList;
    if (list.empty()) return MovEditWindow();
    if (movieTimeScale == 0) return Refused("the movie has no time scale");
    if (track.mdhd.timeScale == 0) return Refused("the track has no time scale");

    // At most 2^32 entries of less than 2^63 each: the sum fits.
    Wide lead = 0;
    size_t i = 0;
    // Several leading empty edits add up to one lead, still in movie units; converting the sum
    // once avoids a rounding error for each edit.
    for (; i < list.size() && list[i].mediaTime == kEmptyEdit; ++i) {
        if (list[i].duration < 0) return Refused("an edit's duration is out of range");
        lead += list[i].duration;
    }
    if (i == list.size()) return Refused("it holds no media edit");
    const MovEditEntry& media = list[i];
    if (media.mediaTime < 0 || media.duration < 0) return Refused("its media edit is out of range");
    if (media.rate != kNormalRate) return Refused("its media edit plays at another rate than normal");

    MovEditWindow w;
    // Empty edits after the media edit are not counted, as they drop no media.
    w.ignoredEdits = std::count_if(list.begin() + int64_t(i) + 1, list.end(),
                                   [](const MovEditEntry& e) { return e.mediaTime != kEmptyEdit; });
    // A lead of 500 in a movie scale of 1000 becomes (500 x 24000 + 500) / 1000 = 12000 units of a
    // 24000 track.
    const Wide leadUnits = Rescale(lead, track.mdhd.timeScale, movieTimeScale);
    // A media edit of duration 0 runs to the end of the media.
    const Wide length = media.duration == 0 ? -1 : Rescale(media.duration, track.mdhd.timeScale, movieTimeScale);
    if (leadUnits > kMaxSpan || length > kMaxSpan) return Refused("an edit lasts longer than any movie");
    w.applied = true;
    w.lead = int64_t(leadUnits);
    w.mediaStart = media.mediaTime;
    w.mediaLength = int64_t(length);
    return w;
}

void MovFrameMap::Identity(int64_t available) {
    m_lead = 0;
    m_first = 0;
    m_count = std::max<int64_t>(available, 0);
    m_order.clear();
}

void MovFrameMap::Build(const MovTrack& track, const MovEditWindow& window, int64_t available) {
    // Starting from the plain map also clears the order list of an earlier build, and is the
    // answer when no edit applies.
    Identity(available);
    if (!window.applied) return;
    const int64_t frameDuration = MovTrackTimeBase(&track).GetFrameDuration();
    // The lead goes to the nearest whole frame: 12000 units with frames of 1001 give (12000 + 500)
    // / 1001 = 12.
    m_lead = frameDuration > 0 ? (window.lead + frameDuration / 2) / frameDuration : 0;
    m_count = 0;

    const Wide start = window.mediaStart;
    const Wide end = window.mediaLength < 0 ? Wide(-1) : start + window.mediaLength;
    const auto inside = [&](Wide time) { return time >= start && (end < 0 || time < end); };
    const std::vector<MovCompositionOffset>& ctts = track.compositionOffsets;
    // Composition time and sample of each frame presented; only reordered
    // frames need the list.
    using Frame = std::pair<Wide, int64_t>;
    std::vector<Frame> presented;
    Wide decodeTime = 0;
    int64_t n = 0;
    size_t offsetEntry = 0;
    // Samples left in the current offset run. Once the runs are used up it stays 0, and later
    // samples are presented at their decode time.
    int64_t offsetLeft = ctts.empty() ? 0 : ctts[0].count;
    for (const MovTimeToSample& e : track.timeToSample) {
        for (int64_t k = 0; k < int64_t(e.count) && n < available; ++k, ++n, decodeTime += e.duration) {
            while (offsetLeft == 0 && offsetEntry + 1 < ctts.size()) offsetLeft = ctts[++offsetEntry].count;
            Wide time = decodeTime;
            if (offsetLeft > 0) {
                time += ctts[offsetEntry].offset;
                --offsetLeft;
            }
            if (!inside(time)) continue;
            if (ctts.empty()) {
                // Without offsets the samples inside the edit follow each other, so the first one
                // and a count describe them.
                if (m_count++ == 0) m_first = n;
            } else {
                presented.emplace_back(time, n);
            }
        }
        if (n == available) break;
    }
    if (ctts.empty()) return;

    // Stable, so that samples with equal composition times keep their decode order.
    std::stable_sort(presented.begin(), presented.end(),
                     [](const Frame& a, const Frame& b) { return a.first < b.first; });
    m_count = int64_t(presented.size());
    m_first = presented.empty() ? 0 : presented[0].second;
    bool consecutive = true;
    // Samples 3, 4, 5 need no list; 0, 2, 1 do.
    for (size_t i = 0; i < presented.size() && consecutive; ++i) {
        consecutive = presented[i].second == m_first + int64_t(i);
    }
    if (consecutive) return;
    m_order.reserve(presented.size());
    for (const auto& p : presented) m_order.push_back(p.second);
}

int64_t MovFrameMap::Sample(int64_t n) const {
    if (n < m_lead || n - m_lead >= m_count) return -1;
    const int64_t k = n - m_lead;
    return m_order.empty() ? m_first + k : m_order[size_t(k)];
}

MovSoundSpan MovSoundSpan::Of(const MovEditWindow& window, int64_t mediaSamples) {
    MovSoundSpan s;
    mediaSamples = std::max<int64_t>(mediaSamples, 0);
    if (!window.applied) {
        s.count = mediaSamples;
        return s;
    }
    s.lead = window.lead;
    // A start past the media is pulled back to its end, which leaves 0 samples instead of a
    // negative count. With 1000 samples, start 400 and length 800, the count is min(800, 600) =
    // 600.
    s.first = std::min(window.mediaStart, mediaSamples);
    const int64_t left = mediaSamples - s.first;
    s.count = window.mediaLength < 0 ? left : std::min(window.mediaLength, left);
    return s;
}
