// Timecode: a frame count kept against a QOVTimeBase. Hours, minutes,
// seconds and frames exist only at the edges: text for the user, BCD bytes
// for stored media headers, RP 188 words from the card.
//
// Text is four two-digit fields "hh:mm:ss:ff", with ";" before the frames for
// drop frame. Wide text is wchar_t; narrow text is UTF-8 (see widetext.h).
#pragma once

#include "system/qovtime.h"

#include <cstddef>
#include <cstdint>

class QOVTimeCode {
public:
    QOVTimeCode() = default;
    explicit QOVTimeCode(uint32_t count) : m_count(count) {}
    // Parses the text; drop frame when it holds ";" or ".".
    QOVTimeCode(const char* text, const QOVTimeBase& timeBase);
    virtual ~QOVTimeCode() = default;

    uint32_t GetCount() const { return m_count; }
    void SetCount(uint32_t count) { m_count = count; }

    // The count wraps at 24 hours. A time base slower than one frame per
    // second, or with a zero scale or duration, gives four zero fields.
    void QueryHmsf(int* hours, int* minutes, int* seconds, int* frames,
                   const QOVTimeBase& timeBase, bool dropFrame) const;
    // Text form into a buffer of size characters, terminated; a text that
    // does not fit leaves the buffer empty and answers false.
    bool QueryString(wchar_t* text, size_t size, const QOVTimeBase& timeBase, bool dropFrame) const;
    bool QueryString(char* text, size_t size, const QOVTimeBase& timeBase, bool dropFrame) const;
    // Characters the text form needs, terminator included.
    static size_t QueryStringSize() { return 12; }

    // Fields are not range-checked: 75 seconds count as 1:15.
    void SetHmsf(int hours, int minutes, int seconds, int frames,
                 const QOVTimeBase& timeBase, bool dropFrame);
    // Up to four digit groups read from the end: frames, seconds, minutes,
    // hours; any other character separates groups.
    void SetString(const wchar_t* text, const QOVTimeBase& timeBase, bool dropFrame);
    void SetString(const wchar_t* text, const QOVTimeBase& timeBase);
    void SetString(const char* text, const QOVTimeBase& timeBase, bool dropFrame);
    void SetString(const char* text, const QOVTimeBase& timeBase);

    // Four bytes frames, seconds, minutes, hours, each BCD; 0x40 in the
    // frames byte marks drop frame. Above 30 frames per second the frames
    // byte holds the frame pair and bit 7 of the hours byte (at 50) or of
    // the seconds byte (other rates) the odd frame, as SMPTE 12M packs it.
    void QueryBcdBytes(uint8_t bytes[4], const QOVTimeBase& timeBase, bool dropFrame) const;
    void SetBcdBytes(const uint8_t bytes[4], const QOVTimeBase& timeBase);

    // RP 188 words as the card delivers them; the status word is unused. At
    // 50, 59.94 and 60 frames per second the frames field is the frame pair
    // and the field bit picks the frame within it.
    void SetRP188(uint32_t status, uint32_t low, uint32_t high, const QOVTimeBase& timeBase);

    // x + 0.5 truncated.
    static int Round(double x);

private:
    uint32_t m_count = 0;
};

// The timecode of the device nodes, engines and GUI. With the high-rate flag
// set (the default) and a time base of 47.952 frames per second or more
// (rate codes 12 to 16), the count runs at the full rate while the fields
// are read and written at half the rate: the frames field counts frame
// pairs.
class QOVTimeCode2 {
public:
    QOVTimeCode2() = default;
    explicit QOVTimeCode2(uint32_t count) : m_count(count) {}
    // Drop frame when the text holds ";" or ".".
    QOVTimeCode2(const char* text, const QOVTimeBase& timeBase);
    QOVTimeCode2(const char* text, const QOVTimeBase& timeBase, bool dropFrame, uint8_t highRate);
    QOVTimeCode2(const QOVTimeCode2& other) = default;
    virtual ~QOVTimeCode2() = default;

    uint32_t GetCount() const { return m_count; }
    void SetCount(uint32_t count) { m_count = count; }

    void QueryHmsf(int* hours, int* minutes, int* seconds, int* frames,
                   const QOVTimeBase& timeBase, bool dropFrame) const;
    bool QueryString(wchar_t* text, size_t size, const QOVTimeBase& timeBase, bool dropFrame) const;
    bool QueryString(char* text, size_t size, const QOVTimeBase& timeBase, bool dropFrame) const;

    void SetHmsf(int hours, int minutes, int seconds, int frames,
                 const QOVTimeBase& timeBase, bool dropFrame);
    void SetString(const wchar_t* text, const QOVTimeBase& timeBase, bool dropFrame);
    void SetString(const wchar_t* text, const QOVTimeBase& timeBase);
    void SetString(const char* text, const QOVTimeBase& timeBase, bool dropFrame);
    void SetString(const char* text, const QOVTimeBase& timeBase);

    void SetRP188(uint32_t status, uint32_t low, uint32_t high, const QOVTimeBase& timeBase);
    static bool IsRP188DropFrame(uint32_t status, uint32_t low, uint32_t high);
    // Only ";" counts here; "." does not.
    static bool IsDropFrameText(const char* text);

    // Copies the count only: the target keeps its own high-rate flag.
    QOVTimeCode2& operator=(const QOVTimeCode2& other);
    QOVTimeCode2& operator+=(int frames);
    QOVTimeCode2 operator+(int frames) const;
    QOVTimeCode2 operator+(const QOVTimeCode2& other) const;
    // Differences below zero are 0.
    QOVTimeCode2 operator-(const QOVTimeCode2& other) const;
    QOVTimeCode2 operator-(uint32_t frames) const;

private:
    QOVTimeCode2(uint32_t count, uint8_t highRate) : m_count(count), m_highRate(highRate) {}
    // The time base the fields are counted in, and whether counts are pairs.
    bool UsesFramePairs(const QOVTimeBase& timeBase) const;

    uint32_t m_count = 0;
    uint8_t m_highRate = 1;
};
