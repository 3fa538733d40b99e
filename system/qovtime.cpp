/*
 * Reads the monotonic clock, sleeps in whole milliseconds and does frame-rate arithmetic. The
 * counter is the clock's nanosecond value, and the millisecond and microsecond readings are scaled
 * from it. QOVTimeBase holds a rate as a fraction, matches it against a fixed table to get or set
 * a code, and converts frame counts through ScaleValue. Table searches take the first matching
 * row.
 */
#include "system/qovtime.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <sched.h>

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t MonotonicNanoseconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

void SleepWholeMilliseconds(int ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500,000,000 ns; tv_nsec must stay below one second. nanosleep writes
    // the unslept rest back into req, so the loop resumes instead of starting over.
    timespec req{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0) {
        // interrupted by a signal: sleep the rest
    }
}

int64_t CounterToUnits(int64_t perSecond) {
    const uint64_t counter = uint64_t(QOVTime::GetCounter());
    const uint64_t frequency = uint64_t(QOVTime::GetCounterFrequency());
    if (frequency == 0) return 0;
    // Dividing first keeps the product small: 2,500,000,000 ns gives 2.5, times 1000 is 2500 ms.
    // The fraction is cut off, not rounded.
    return int64_t(double(counter) / double(frequency) * double(perSecond));
}

}  // namespace

int64_t QOVTime::GetTickMilliseconds() {
    return int64_t(uint32_t(uint64_t(MonotonicNanoseconds() / 1000000)));
}

int64_t QOVTime::GetCounter() { return MonotonicNanoseconds(); }

int64_t QOVTime::GetCounterFrequency() { return kNanosPerSecond; }

int64_t QOVTime::GetCounterMilliseconds() { return CounterToUnits(1000); }

int64_t QOVTime::GetCounterMicroseconds() { return CounterToUnits(1000000); }

void QOVTime::SleepMilliseconds(int ms) { SleepWholeMilliseconds(ms); }

void QOVTime::SleepMicroseconds(int us) { SleepWholeMilliseconds(us < 0 ? 0 : us / 1000); }

const QOVTimeBase::RateRow QOVTimeBase::kRateTable[16] = {
    {1, 15000, 1001},  {2, 15000, 1000},  {3, 18000, 1001},  {4, 18000, 1000},
    {5, 19000, 1001},  {6, 19000, 1000},  {7, 24000, 1001},  {8, 24000, 1000},
    {9, 25000, 1000},  {10, 30000, 1001}, {11, 30000, 1000}, {12, 48000, 1001},
    {13, 48000, 1000}, {14, 50000, 1000}, {15, 60000, 1001}, {16, 60000, 1000},
};

QOVTimeBase QOVTimeBase::FromFramesPerSecond(double fps) {
    for (const RateRow& row : kRateTable) {
        // The tolerance is absolute, and for low rates two rows can both fit: 14.992 lies within
        // 0.01 of 15000/1001 and of 15, and the earlier row wins.
        if (std::fabs(fps - double(row.scale) / double(row.duration)) < 0.01) return QOVTimeBase(row.scale, row.duration);
    }
    // A rate outside the table, such as 12.5, becomes 12500/1000.
    return QOVTimeBase(int64_t(std::llround(fps * 1000.0)), 1000);
}

QOVTimeBase::QOVTimeBase()
    : m_scale(30000), m_duration(1001), m_audioRate(48000),
      m_tickRate(QOVTime::GetCounterFrequency()) {}

QOVTimeBase::QOVTimeBase(int64_t scale, int64_t duration)
    : m_scale(scale), m_duration(duration), m_audioRate(48000),
      m_tickRate(QOVTime::GetCounterFrequency()) {}

// The default constructor runs first to fill in the audio and tick rates, which the code does not
// set.
QOVTimeBase::QOVTimeBase(int code) : QOVTimeBase() { SetFrameRateCode(code); }

// Compares the stored terms, not the quotient: 30000/1001 and 60000/2002 are unequal here, though
// IsCloseTo accepts them.
bool QOVTimeBase::operator==(const QOVTimeBase& other) const {
    return m_scale == other.m_scale && m_duration == other.m_duration &&
           m_audioRate == other.m_audioRate && m_tickRate == other.m_tickRate;
}

void QOVTimeBase::SetToDefault() {
    m_scale = 30000;
    m_duration = 1001;
    m_audioRate = 48000;
    m_tickRate = QOVTime::GetCounterFrequency();
}

void QOVTimeBase::SetFrameRate(int64_t scale, int64_t duration) {
    m_scale = scale;
    m_duration = duration;
}

void QOVTimeBase::GetFrameRate(int64_t* scale, int64_t* duration) const {
    if (scale) *scale = m_scale;
    if (duration) *duration = m_duration;
}

double QOVTimeBase::FramesToSeconds(int64_t frames) const {
    // At 30000/1001, 30 frames last 30 * 1001 / 30000 = 1.001 s.
    return double(frames) * double(m_duration) / double(m_scale);
}

float QOVTimeBase::GetFramesPerSecond() const {
    if (m_duration == 0) return 0.0f;
    return float(double(m_scale) / double(m_duration));
}

double QOVTimeBase::GetFramesPerSecondDouble() const {
    if (m_duration == 0) return 0.0;
    return double(m_scale) / double(m_duration);
}

bool QOVTimeBase::IsCloseTo(const QOVTimeBase& other) const {
    // Floating-point division lets a zero scale yield infinity instead of trapping, and the bounds
    // below then reject it.
    const double p1 = double(m_duration) / double(m_scale);
    const double p2 = double(other.m_duration) / double(other.m_scale);
    const double ratio = p1 / p2;
    // NaN and infinities compare false on both bounds.
    return ratio >= 0.9999 && ratio <= 1.0001;
}

bool QOVTimeBase::IsCloseTo(int64_t scale, int64_t duration) const {
    return IsCloseTo(QOVTimeBase(scale, duration));
}

bool QOVTimeBase::IsNonIntegralRate() const {
    if (m_duration == 0) return false;
    // 30000 % 1001 leaves 971, so that rate is non-integral; 25000 % 1000 leaves 0. The check
    // above keeps the modulo from dividing by zero.
    return m_scale % m_duration != 0;
}

int QOVTimeBase::GetFrameRateCode() const {
    for (const RateRow& row : kRateTable) {
        // The relative tolerance of 0.01 % separates 30000/1001 from 30, which differ by 0.1 %,
        // yet gives 30/1 the code of 30000/1000.
        if (IsCloseTo(row.scale, row.duration)) return row.code;
    }
    return 0;
}

void QOVTimeBase::SetFrameRateCode(int code) {
    // An unknown code leaves this rate in place rather than the previous one.
    m_scale = 30000;
    m_duration = 1001;
    for (const RateRow& row : kRateTable) {
        if (row.code == code) {
            m_scale = row.scale;
            m_duration = row.duration;
            return;
        }
    }
}

int64_t QOVTimeBase::FramesToMicroseconds(int64_t frames, bool round) const {
    // Here u is the scale and w is the duration times 1,000,000. One frame at 30000/1001 gives
    // 1,001,000,000 / 30000 = 33366 microseconds.
    return ScaleValue(frames, m_scale, m_duration, 1000000, 1, round, true);
}

int64_t QOVTimeBase::ScaleValue(int64_t value, int64_t A, int64_t B, int64_t C, int64_t D,
                                bool round, bool split) {
    const int64_t u = A * D;
    const int64_t w = B * C;
    // Both terms serve as divisors below, w when rounding and u in the final division.
    if (u == 0 || w == 0) return 0;
    if (round) {
        // Half a result unit, expressed in units of value. With u = 1000 and w = 1, s is 500: 1500
        // becomes 2000 and gives 2, 1499 gives 1, and -1500 gives -2.
        const int64_t s = u / (2 * w);
        value = value > 0 ? value + s : value - s;
    }
    if (!split) return (w * value) / u;
    // Only the remainder is multiplied before dividing. For 30001 frames at 30000/1001, q and r
    // are both 1, giving 1,001,000,000 + 33366 microseconds.
    const int64_t q = value / u;
    const int64_t r = value % u;
    return q * w + (r * w) / u;
}

// The start is on the scale of GetCounterMicroseconds, so an elapsed time is a later reading minus
// it.
QOVTimeLog::QOVTimeLog() : m_name{}, m_start(QOVTime::GetCounterMicroseconds()) {}

QOVTimeLog::QOVTimeLog(const char* /*name*/) : QOVTimeLog() {}
