/*
 * Keeps a rectangle's edges in order while they are set, moved and used for clipping. The setters
 * and Offset store raw edges and then call Normalise, and ClipRect relies on that order when it
 * uses the edges as bounds.
 */
#include "streams/values/rect.h"

#include <algorithm>
#include <utility>

namespace {

// Drops the high half: 4294967297 becomes 1.
int32_t Low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

// Added as unsigned because signed overflow is undefined.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Needs lo <= hi, which normalised edges provide.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

StreamsRect::StreamsRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { Set(left, top, right, bottom); }

void StreamsRect::Normalise() {
    if (m_right < m_left) std::swap(m_left, m_right);
    if (m_bottom < m_top) std::swap(m_top, m_bottom);
}

void StreamsRect::Set(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
    Normalise();
}

void StreamsRect::SetHorizontal(int32_t left, int32_t right) {
    m_left = left;
    m_right = right;
    Normalise();
}

void StreamsRect::SetHorizontal(int64_t left, int64_t right) { SetHorizontal(Low32(left), Low32(right)); }

void StreamsRect::SetVertical(int32_t top, int32_t bottom) {
    m_top = top;
    m_bottom = bottom;
    Normalise();
}

void StreamsRect::SetVertical(int64_t top, int64_t bottom) { SetVertical(Low32(top), Low32(bottom)); }

void StreamsRect::Offset(int32_t dx, int32_t dy) {
    m_left = WrappingAdd(m_left, dx);
    m_right = WrappingAdd(m_right, dx);
    m_top = WrappingAdd(m_top, dy);
    m_bottom = WrappingAdd(m_bottom, dy);
    // A wrap can carry one edge past the other: right 2147483647 moved by 1 becomes -2147483648,
    // below left.
    Normalise();
}

void StreamsRect::OffsetVertical(int32_t dy) { Offset(0, dy); }

int64_t StreamsRect::GetWidth() const {
    // Widened before subtracting; the full 32-bit span gives 4294967295.
    const int64_t d = int64_t(m_right) - m_left;
    return d < 0 ? -d : d;
}

int64_t StreamsRect::GetHeight() const {
    const int64_t d = int64_t(m_bottom) - m_top;
    return d < 0 ? -d : d;
}

bool StreamsRect::ClipRect(StreamsRect* other) const {
    if (!other) return false;
    // A rectangle wholly outside collapses onto an edge and answers false, but is changed all the
    // same. Within (0, 0, 1920, 1080), (1900, -10, 2000, 50) becomes (1900, 0, 1920, 50).
    other->m_left = Clamp(other->m_left, m_left, m_right);
    other->m_right = Clamp(other->m_right, m_left, m_right);
    other->m_top = Clamp(other->m_top, m_top, m_bottom);
    other->m_bottom = Clamp(other->m_bottom, m_top, m_bottom);
    return other->m_left != other->m_right && other->m_top != other->m_bottom;
}
