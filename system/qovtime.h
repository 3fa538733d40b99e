// Clocks, frame-rate values and the interval timer of the base library.
//
// There is one clock in the whole system: CLOCK_MONOTONIC. The "performance
// counter" below is that clock in nanoseconds, so its frequency is 10^9; the
// simulated card stamps its frames with the same clock.
#pragma once

#include <cstdint>

class QOVTime {
public:
    virtual ~QOVTime() = default;

    // Milliseconds of the monotonic clock, truncated to 32 bits and widened,
    // so it wraps like the multimedia timer it stands for (about 49.7 days).
    static int64_t GetTickMilliseconds();
    // Raw counter; 0 when the clock cannot be read.
    static int64_t GetCounter();
    static int64_t GetCounterFrequency();
    static int64_t GetCounterMilliseconds();
    static int64_t GetCounterMicroseconds();
    // Negative values sleep 0 ms (a yield).
    static void SleepMilliseconds(int ms);
    // Sleeps us / 1000 whole milliseconds: anything below 1000 only yields.
    static void SleepMicroseconds(int us);
};

// A frame rate as scale / duration, with the audio sample rate and the
// counter frequency captured at construction. Copied by value everywhere.
class QOVTimeBase {
public:
    QOVTimeBase();
    QOVTimeBase(int64_t scale, int64_t duration);
    explicit QOVTimeBase(int code);
    QOVTimeBase(const QOVTimeBase& other) = default;
    virtual ~QOVTimeBase() = default;

    QOVTimeBase& operator=(const QOVTimeBase& other) = default;
    bool operator==(const QOVTimeBase& other) const;
    bool operator!=(const QOVTimeBase& other) const { return !(*this == other); }

    void SetToDefault();
    void SetFrameRate(int64_t scale, int64_t duration);
    void GetFrameRate(int64_t* scale, int64_t* duration) const;
    int64_t GetFrameTimeScale() const { return m_scale; }
    int64_t GetFrameDuration() const { return m_duration; }
    void SetAudioRate(int64_t rate) { m_audioRate = rate; }
    int64_t GetAudioRate() const { return m_audioRate; }
    int64_t GetTickRate() const { return m_tickRate; }

    double FramesToSeconds(int64_t frames) const;
    float GetFramesPerSecond() const;
    double GetFramesPerSecondDouble() const;

    // Two rates are close when their frame periods lie within 0.01 %.
    bool IsCloseTo(const QOVTimeBase& other) const;
    bool IsCloseTo(int64_t scale, int64_t duration) const;
    bool IsNonIntegralRate() const;

    // Codes 1..16 of the frame-rate table; 0 matches no row.
    int GetFrameRateCode() const;
    // The time base of a rate stored as frames per second (a float in an
    // image header): the table's rate within 0.01 frames per second of it
    // (23.976 is 24000/1001, 29.97 is 30000/1001), else the rate in
    // thousandths, rounded. The caller bounds the rate.
    static QOVTimeBase FromFramesPerSecond(double fps);
    void SetFrameRateCode(int code);

    int64_t FramesToMicroseconds(int64_t frames, bool round) const;

    // value * (B * C) / (A * D) in 64-bit integers. With round, halves go
    // away from zero as long as the result unit is coarser than half the
    // value's unit; with split, the value is divided first so large values
    // keep small intermediate products.
    static int64_t ScaleValue(int64_t value, int64_t A, int64_t B, int64_t C, int64_t D,
                              bool round, bool split);

    struct RateRow {
        int code;
        int64_t scale;
        int64_t duration;
    };
    static const RateRow kRateTable[16];

private:
    int64_t m_scale;
    int64_t m_duration;
    int64_t m_audioRate;
    int64_t m_tickRate;
};

// Interval timer created around work loops; it reports nothing.
class QOVTimeLog {
public:
    QOVTimeLog();
    explicit QOVTimeLog(const char* name);
    virtual ~QOVTimeLog() = default;

    int64_t GetStartMicroseconds() const { return m_start; }

private:
    // Kept in the layout, always empty: a timer's name is not kept.
    [[maybe_unused]] char m_name[64];
    int64_t m_start;
};
