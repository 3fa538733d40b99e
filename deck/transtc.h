// Transport motion in fixed point: a speed, a position in frames with a
// fraction, and a transport timecode that advances by a speed inside an
// optional range. Fractions are in units of 1/65520 of a frame; a speed of
// 65520 is normal play forward. The core's words are 32 bits wide, so are
// these classes' values, whatever the platform's long.
#pragma once

#include <cstdint>

constexpr int32_t kBQWUnit = 65520;

// 65520 x n / d rounded to the nearest (halves away from zero) in 64 bits;
// -1 when the result does not fit in 32 bits or d is 0.
int32_t BQWMulDiv(int32_t a, int32_t b, int32_t d);

class CBQWSpeed {
public:
    CBQWSpeed() : m_value(kBQWUnit) {}
    CBQWSpeed(int32_t v) : m_value(v) {}
    CBQWSpeed(int32_t n, int32_t d) { Set(n, d); }

    void Set(int32_t v) { m_value = v; }
    void Set(int32_t n, int32_t d);
    CBQWSpeed& operator=(const double& x);
    CBQWSpeed& operator=(const CBQWSpeed& other) = default;
    CBQWSpeed(const CBQWSpeed& other) = default;

    int32_t Get() const { return m_value; }
    int32_t Whole() const { return m_value / kBQWUnit; }
    int32_t Frac() const { return m_value % kBQWUnit; }
    int32_t Abs() const;
    // Floor of the value in frames; keeps the remainder 0..65519.
    int32_t Fractionalize();

private:
    int32_t m_value;
};

class CBQWPos {
public:
    CBQWPos() : m_whole(0), m_frac(0) {}
    CBQWPos(int32_t whole, int32_t frac) { Set(whole, frac); }
    CBQWPos(const CBQWSpeed& s) { Set(s); }
    CBQWPos(const CBQWPos& other) = default;

    CBQWPos& Set(int32_t whole, int64_t frac);
    CBQWPos& Set(const CBQWSpeed& s);
    // n / d frames; a zero d leaves the position as it was.
    CBQWPos& SetAsFrac(int32_t n, int32_t d);
    CBQWPos& operator=(const CBQWPos& other);
    CBQWPos& operator=(const CBQWSpeed& s) { return Set(s); }

    int32_t floor() const { return m_whole; }
    int32_t frac() const { return m_frac.Get(); }
    int32_t fracbar() const { return kBQWUnit - 1 - m_frac.Get(); }
    int32_t ceil() const;
    bool IsNeg() const { return m_whole < 0 || m_frac.Get() < 0; }
    bool IsPlus() const { return m_whole > 0 || m_frac.Get() > 0; }
    bool IsZero() const { return m_whole == 0 && m_frac.Get() == 0; }

protected:
    void Normalize() { Set(m_whole, m_frac.Get()); }

private:
    friend class CBQWTransTC;
    int32_t m_whole;
    CBQWSpeed m_frac;
};

class CBQWTransTC {
public:
    CBQWTransTC();

    void SetRange(int32_t a, int32_t b);
    void SetTC(int32_t t);
    void SetTC(const CBQWPos& p);
    int32_t operator=(int32_t t);
    CBQWPos& operator=(const CBQWPos& p);
    CBQWSpeed& operator=(const CBQWSpeed& s);
    CBQWTransTC& operator=(const CBQWTransTC& other);
    CBQWTransTC(const CBQWTransTC& other) = default;
    void SetSpeed(const CBQWSpeed& s);

    int32_t& operator++();
    int32_t& operator--();
    int32_t operator+=(int32_t n);
    int32_t operator-=(int32_t n);

    int32_t GetTC() const { return m_position.m_whole; }
    int32_t GetTC(int32_t& repeat);
    int32_t GetTC(uint32_t& repeat);
    int32_t GetTC(int16_t& repeat);
    int32_t GetTC(uint16_t& repeat);
    int32_t GetIn() const { return m_in; }
    int32_t GetOut() const { return m_out; }
    uint32_t GetDur() const { return uint32_t(m_out) - uint32_t(m_in); }
    int32_t GetIndex() const { return m_index; }
    int32_t GetLSpeed() const { return m_lastSpeed.Get(); }
    void GetCPos(CBQWPos& p) const { p = m_position; }
    void GetCSpeed(CBQWSpeed& s) const { s = m_lastSpeed; }

protected:
    int32_t PlayCount();
    void Modulo();
    void Wrap();
    void Step(int32_t direction, int32_t times);

    int32_t m_in;
    int32_t m_out;
    uint32_t m_duration;
    CBQWPos m_position;
    CBQWSpeed m_lastSpeed;
    bool m_changed;
    int32_t m_index;
    int32_t m_playCount;
};

class CBQWTransTC2 : public CBQWTransTC {
public:
    CBQWTransTC2() = default;
    CBQWTransTC2(const CBQWTransTC2& other) = default;

    CBQWTransTC2& operator=(const CBQWTransTC2& other) {
        CBQWTransTC::operator=(other);
        return *this;
    }
    CBQWPos& operator=(const CBQWPos& p) { return CBQWTransTC::operator=(p); }
    CBQWSpeed& operator=(const CBQWSpeed& s) { return CBQWTransTC::operator=(s); }

    uint32_t In() const { return uint32_t(m_in); }
    uint32_t Out() const { return uint32_t(m_out); }
    uint32_t GetIndex() const { return uint32_t(m_index); }
    int32_t GetLastPlayCount() const { return m_playCount; }
    uint32_t GetRepeat() { return uint32_t(PlayCount()); }
    uint32_t GetClipTC() const { return uint32_t(m_position.floor()) - uint32_t(m_in); }
    void SetClipTC(int32_t t);
    void SetClipTCLimit(int32_t t);
    void SetTCLimit(int32_t t);
    void SetSpeedZero(const CBQWSpeed& s);
};

// A project description that other modules copy whole; nothing in this
// program looks inside it.
class CBKProjectToXML {
public:
    CBKProjectToXML& operator=(const CBKProjectToXML& other);

private:
    uint8_t m_bytes[796] = {};
};
static_assert(sizeof(CBKProjectToXML) == 796, "copied whole by other modules");
