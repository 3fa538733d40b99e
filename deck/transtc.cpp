/*
 * Does the fixed-point arithmetic of transport motion. A position is a whole frame plus a
 * fraction, and CBQWPos::Set carries full frames out of the fraction, which so stays within 0 to
 * 65519. Each step of the transport adds speed times play count to the fraction, lets Set carry,
 * then folds the frame into the range with Wrap. PlayCount tells how often the current frame is
 * shown at slow speeds and keeps its answer until m_changed is set again. SetRange moves nothing
 * by itself: a new range is applied by the next SetTC or step.
 */
#include "deck/transtc.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The core's words wrap at 32 bits; these keep that without the undefined
// behaviour of signed overflow.
int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Rounds towards minus infinity, where the language rounds towards zero: -1 / 65520 gives 0 with a
// remainder of -1, and the correction makes it -1. The remainders taken from it are therefore
// never negative for a positive b. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

constexpr int32_t kHalfFrame = kBQWUnit / 2;

}  // namespace

int32_t BQWMulDiv(int32_t a, int32_t b, int32_t d) {
    if (d == 0) {
        return -1;
    }
    const int64_t p = int64_t(a) * int64_t(b);
    int64_t q = p / d;
    const int64_t r = p % d;
    // Half the divisor or more rounds away from zero: 65520 x 1 / 32 is 2047 with remainder 16,
    // and 2 x 16 reaches 32, so the answer is 2048. The divisor is widened before it is negated
    // because -INT32_MIN does not fit in 32 bits.
    if (2 * (r < 0 ? -r : r) >= (d < 0 ? -int64_t(d) : int64_t(d))) {
        q += ((p < 0) != (d < 0)) ? -1 : 1;
    }
    if (q > INT32_MAX || q < INT32_MIN) {
        return -1;
    }
    return int32_t(q);
}

// ---- CBQWSpeed --------------------------------------------------------------

void CBQWSpeed::Set(int32_t n, int32_t d) { m_value = d == 0 ? 0x7fffffff : BQWMulDiv(kBQWUnit, n, d); }

CBQWSpeed& CBQWSpeed::operator=(const double& x) {
    const double scaled = x * double(kBQWUnit);
    // Clamped before the conversion, since converting a double outside the range of int32_t is
    // undefined. What is left below one unit is cut off, not rounded.
    m_value = scaled >= 2147483647.0 ? INT32_MAX : scaled <= -2147483648.0 ? INT32_MIN : int32_t(scaled);
    return *this;
}

// INT32_MIN comes back as itself, still negative, which is why PlayCount tests for it separately.
int32_t CBQWSpeed::Abs() const { return m_value < 0 ? int32_t(0u - uint32_t(m_value)) : m_value; }

int32_t CBQWSpeed::Fractionalize() {
    const int64_t whole = FloorDiv(m_value, kBQWUnit);
    m_value = int32_t(int64_t(m_value) - whole * kBQWUnit);
    return int32_t(whole);
}

// ---- CBQWPos ----------------------------------------------------------------

CBQWPos& CBQWPos::Set(int32_t whole, int64_t frac) {
    // A negative fraction borrows from the frame: frame 10 with fraction -1 becomes frame 9 with
    // fraction 65519.
    const int64_t carry = FloorDiv(frac, kBQWUnit);
    m_whole = Wrap32(int64_t(whole) + carry);
    m_frac.Set(int32_t(frac - carry * kBQWUnit));
    return *this;
}

CBQWPos& CBQWPos::Set(const CBQWSpeed& s) { return Set(0, s.Get()); }

CBQWPos& CBQWPos::SetAsFrac(int32_t n, int32_t d) {
    if (d == 0) {
        return *this;
    }
    // The remainder times 65520 overflows 32 bits for d above 32768: the
    // product is taken in 64 bits.
    const int64_t whole = int64_t(n) / d;
    // -7 / 2 gives frame -3 and fraction -32760, which Set turns into frame -4 and fraction 32760.
    const int64_t frac = (int64_t(n) % d) * kBQWUnit / d;
    return Set(Wrap32(whole), frac);
}

CBQWPos& CBQWPos::operator=(const CBQWPos& other) {
    if (this != &other) {
        Set(other.m_whole, other.m_frac.Get());
    }
    return *this;
}

int32_t CBQWPos::ceil() const {
    if (m_frac.Get() == 0) {
        return m_whole;
    }
    // Set leaves no negative fraction, so frame -4 with 32760 answers -3.
    return m_frac.Get() < 0 ? Add32(m_whole, -1) : Add32(m_whole, 1);
}

// ---- CBQWTransTC ------------------------------------------------------------

CBQWTransTC::CBQWTransTC()
    : m_in(0), m_out(0), m_duration(0), m_lastSpeed(0), m_changed(true), m_index(0), m_playCount(1) {}

// The ends may come in either order, but -1 as b is kept as the out point even though it is the
// smaller number. Equal ends give a duration of 0, which turns the folding in Wrap off.
void CBQWTransTC::SetRange(int32_t a, int32_t b) {
    if (b == -1 || a < b) {
        m_in = a;
        m_out = b;
        m_duration = uint32_t(b) - uint32_t(a);
    } else {
        m_in = b;
        m_out = a;
        m_duration = uint32_t(a) - uint32_t(b);
    }
}

// Positions just below zero count back from the end of the range; the rest
// fold into [in, in + duration) through an unsigned remainder.
void CBQWTransTC::Wrap() {
    if (m_duration == 0) {
        return;
    }
    int32_t whole = m_position.m_whole;
    // In a range of 0 to 100, frame -1 becomes 99 here.
    if (whole >= -99 && whole <= -1) {
        whole = int32_t(uint32_t(whole) + m_duration);
    }
    // The out point is not part of the range: with 10 to 20, frame 25 gives (25 - 10) % 10 = 5 and
    // lands on 15.
    const uint32_t r = (uint32_t(whole) - uint32_t(m_in)) % m_duration;
    m_position.Set(int32_t(uint32_t(m_in) + r), m_position.m_frac.Get());
    m_changed = true;
}

void CBQWTransTC::Modulo() {
    if (m_duration == 0) {
        return;
    }
    Wrap();
    m_changed = true;
}

void CBQWTransTC::SetTC(int32_t t) {
    m_position.Set(t, 0);
    m_index = 0;
    Wrap();
    m_changed = true;
}

// Keeps the fraction of p, where the overload for a frame number clears it. Both restart the step
// index.
void CBQWTransTC::SetTC(const CBQWPos& p) {
    m_position = p;
    m_changed = true;
    Wrap();
    m_index = 0;
}

int32_t CBQWTransTC::operator=(int32_t t) {
    SetTC(t);
    return m_position.m_whole;
}

CBQWPos& CBQWTransTC::operator=(const CBQWPos& p) {
    SetTC(p);
    return m_position;
}

CBQWSpeed& CBQWTransTC::operator=(const CBQWSpeed& s) {
    m_lastSpeed = s;
    return m_lastSpeed;
}

CBQWTransTC& CBQWTransTC::operator=(const CBQWTransTC& other) {
    if (this != &other) {
        m_in = other.m_in;
        m_out = other.m_out;
        m_duration = uint32_t(m_out) - uint32_t(m_in);
        m_lastSpeed = other.m_lastSpeed;
        m_position = other.m_position;
        m_index = other.m_index;
        m_playCount = other.m_playCount;
        m_changed = other.m_changed;
    }
    return *this;
}

void CBQWTransTC::SetSpeed(const CBQWSpeed& s) {
    m_lastSpeed = s;
    m_changed = true;
    const bool normal = s.Get() == kBQWUnit || s.Get() == -kBQWUnit;
    // Normal speed starts at the frame's edge; other speeds start in its middle, so the first
    // frame at half speed forward is shown once and the following ones twice.
    m_position.Set(m_position.m_whole, normal ? 0 : kHalfFrame);
}

int32_t CBQWTransTC::PlayCount() {
    if (!m_changed) {
        return m_playCount;
    }
    const int32_t speed = m_lastSpeed.Get();
    // Standing still or moving a frame or more per step shows the frame once. This answer bypasses
    // the cache, so m_playCount keeps the last slow-speed count.
    if (speed == 0 || m_lastSpeed.Abs() >= kBQWUnit || speed == INT32_MIN) {
        return 1;
    }
    const int32_t frac = m_position.m_frac.Get();
    // Counts the steps that stay inside the frame, then adds one. At speed 16380 from fraction 0
    // that is 65519 / 16380 = 3, so 4 showings; in reverse the room is the fraction itself.
    const int32_t q = speed > 0 ? (kBQWUnit - 1 - frac) / speed : frac / -speed;
    m_playCount = (q < 0 ? -q : q) + 1;
    m_changed = false;
    return m_playCount;
}

void CBQWTransTC::Step(int32_t direction, int32_t times) {
    // Multiplying by the play count makes one step leave the frame: 16380 x 4 = 65520, exactly one
    // frame. For several times, the count of the starting frame is used throughout.
    const int32_t delta = Mul32(Mul32(m_lastSpeed.Get(), PlayCount()), times);
    const int64_t frac = int64_t(m_position.m_frac.Get()) + (direction > 0 ? int64_t(delta) : -int64_t(delta));
    m_position.Set(m_position.m_whole, frac);
    Wrap();
    // Moves once per call, whatever the number of times.
    m_index = Add32(m_index, direction);
    m_changed = true;
}

int32_t& CBQWTransTC::operator++() {
    Step(1, 1);
    return m_position.m_whole;
}

int32_t& CBQWTransTC::operator--() {
    Step(-1, 1);
    return m_position.m_whole;
}

int32_t CBQWTransTC::operator+=(int32_t n) {
    Step(1, n);
    return m_position.m_whole;
}

int32_t CBQWTransTC::operator-=(int32_t n) {
    Step(-1, n);
    return m_position.m_whole;
}

int32_t CBQWTransTC::GetTC(int32_t& repeat) {
    repeat = PlayCount();
    return m_position.m_whole;
}

int32_t CBQWTransTC::GetTC(uint32_t& repeat) {
    repeat = uint32_t(PlayCount());
    return m_position.m_whole;
}

int32_t CBQWTransTC::GetTC(int16_t& repeat) {
    repeat = int16_t(PlayCount());
    return m_position.m_whole;
}

int32_t CBQWTransTC::GetTC(uint16_t& repeat) {
    // The largest count, 65520 at speed 1 from fraction 0, still fits.
    repeat = uint16_t(PlayCount());
    return m_position.m_whole;
}

// ---- CBQWTransTC2 -----------------------------------------------------------

void CBQWTransTC2::SetClipTC(int32_t t) { SetTC(Add32(t, m_in)); }

// t counts from the in point and only the upper end is clamped: with 100 to 200, t = 150 gives
// 199.
void CBQWTransTC2::SetClipTCLimit(int32_t t) {
    const int32_t at = Add32(t, m_in);
    SetTC(at < m_out ? at : Add32(m_out, -1));
}

// Takes a timecode, not an offset into the clip, and clamps both ends, so no Wrap follows. The
// step index is kept.
void CBQWTransTC2::SetTCLimit(int32_t t) {
    const int32_t at = t >= m_out ? Add32(m_out, -1) : t < m_in ? m_in : t;
    m_position.Set(at, 0);
}

void CBQWTransTC2::SetSpeedZero(const CBQWSpeed& s) {
    m_lastSpeed = s;
    m_changed = true;
    // Other speeds keep the fraction they find, where SetSpeed would move it to the middle of the
    // frame.
    if (s.Get() == kBQWUnit || s.Get() == -kBQWUnit) {
        m_position.Set(m_position.floor(), 0);
    }
}

// ---- CBKProjectToXML --------------------------------------------------------

CBKProjectToXML& CBKProjectToXML::operator=(const CBKProjectToXML& other) {
    // memmove also allows an object to be assigned to itself.
    std::memmove(m_bytes, other.m_bytes, sizeof m_bytes);
    return *this;
}
