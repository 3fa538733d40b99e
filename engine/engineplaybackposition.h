// The play position of the playback engine: how it moves from frame to
// frame at a speed, and where it stops or wraps at the ends of the range.
#pragma once

#include <cstdint>

struct PlaybackPosition {
    // Frame units; whole frames are where it rounds to.
    double position = 0;
    // Frames of the source per frame of the output, signed.
    double step = 1.0;
    // The range, both ends inclusive.
    int64_t start = 0;
    int64_t end = 0;
    bool loop = false;
};

// Moves the position on by its step and answers the frame to read there:
// the same frame again while the rounded position stays (slow play repeats
// frames), the far end of the range when looping past an end, else the end
// itself once. Past an end that was already the last frame answered, -1:
// play has ended.
int64_t PlaybackNextPosition(PlaybackPosition* p);

// A speed in percent of normal play as the step factor: clamped to -800 to
// 800, then divided by 100.
double PlaybackSpeedFactor(int64_t percent);

// The in and out points clamped into the media range first..last: a
// negative point means none (the range's end); out := min(max(out, first),
// last), in := min(max(in, first), out).
void PlaybackClampRange(int64_t first, int64_t last, int64_t* in, int64_t* out);
