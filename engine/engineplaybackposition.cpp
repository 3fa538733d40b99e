/*
 * Steps a play position through an inclusive range, and prepares the speed and range values for
 * such stepping. The position keeps its fraction between calls, so slow speeds add up, while
 * landing on an end or being pulled into the range resets it to a whole frame.
 */
#include "engine/engineplaybackposition.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t Rounded(double position) { return int64_t(std::floor(position + 0.5)); }

}  // namespace

int64_t PlaybackNextPosition(PlaybackPosition* p) {
    const int64_t old = Rounded(p->position);
    const double moved = p->position + p->step;
    const int64_t n = Rounded(moved);
    // With step 0.25 from 10.0, 10.25 still reads frame 10 and 10.5 moves on to 11.
    if (n == old) {
        p->position = moved;
        return n;
    }
    if (n < old && n < p->start) {
        if (p->loop) {
            p->position = double(p->end);
            return p->end;
        }
        p->position = double(p->start);
        return old == p->start ? -1 : p->start;
    }
    if (n > old && n > p->end) {
        if (p->loop) {
            p->position = double(p->start);
            return p->start;
        }
        p->position = double(p->end);
        // With end 99 and step 4, 97 first gives 99; the next call gives -1.
        return old == p->end ? -1 : p->end;
    }
    // A position outside the range (play starting before it, or a range
    // that moved) comes into it at the near end.
    if (n < p->start || n > p->end) {
        const int64_t inside = std::min(std::max(n, p->start), p->end);
        p->position = double(inside);
        return inside;
    }
    p->position = moved;
    return n;
}

double PlaybackSpeedFactor(int64_t percent) {
    return double(std::min<int64_t>(std::max<int64_t>(percent, -800), 800)) / 100.0;
}

void PlaybackClampRange(int64_t first, int64_t last, int64_t* in, int64_t* out) {
    if (*out < 0) *out = last;
    // Out is settled first because in is capped by it.
    if (*in < 0) *in = first;
    *out = std::min(std::max(*out, first), last);
    *in = std::min(std::max(*in, first), *out);
}
