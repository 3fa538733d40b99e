// Pixel and audio-sample formats named by four-character codes, described by
// one built-in table of 47 rows.
//
// A code is a 32-bit number whose most significant byte is the first
// character ("2vuy" is 0x32767579). Two rows use small numbers instead: 24
// (24-bit RGB) and 32 (32-bit ARGB). The unknown format is four blanks.
#pragma once

#include "streams/values/color.h"
#include "system/mediaformat_pixel.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t StreamsFourccCode(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kFourccUnknown = 0x20202020;

enum StreamsFourccKind { kFourccKindUnknown = 0, kFourccKindVideo = 1, kFourccKindAudio = 2 };
enum StreamsColorModel { kColorModelOther = 0, kColorModelRgb = 1, kColorModelYcc = 2 };
enum StreamsContainerMask { kContainerAvi = 1, kContainerMov = 2, kContainerWav = 4 };

class StreamsFourcc {
public:
    StreamsFourcc() = default;
    explicit StreamsFourcc(uint32_t fourcc) { Set(fourcc); }
    explicit StreamsFourcc(QOVPixelFormat pixelFormat) { SetPixelFormat(pixelFormat.GetNumber()); }
    StreamsFourcc(const StreamsFourcc& other) = default;
    StreamsFourcc& operator=(const StreamsFourcc& other) = default;

    // Keeps the code as given and finds its row; an unknown code answers
    // every table question from row 0. Answers the code.
    uint32_t Set(uint32_t fourcc);

    virtual ~StreamsFourcc() = default;
    // The code FourccFromPixelFormat gives; answers the number.
    virtual int SetPixelFormat(int pixelFormat);
    // The first audio row of that sample size and flags; nothing changes
    // when there is none. Answers the code now held.
    virtual uint32_t SetAudio(int bytesPerSample, int bigEndian, int isFloat);
    virtual uint32_t GetFourcc() const { return m_fourcc; }
    virtual uint32_t GetBaseFourcc() const;
    virtual uint32_t GetUnknownFourcc() const { return kFourccUnknown; }
    virtual int GetPixelFormat() const;
    virtual bool IsKnown() const { return m_index != 0; }
    // Bytes of a line of pixels (or of samples for audio rows). "v210" lines
    // hold whole groups of 48 pixels, 8-bit 4:2:2 lines whole pixel pairs.
    // 0 for a width of no pixels or one whose line would not fit an int.
    virtual int GetRowBytes(int pixels) const;
    virtual int GetGroupPixels() const;
    virtual bool IsBigEndian() const;
    virtual bool IsLittleEndian() const { return !IsBigEndian(); }
    virtual bool IsFloat() const;
    virtual int GetBitsPerPixel() const;
    virtual int GetBitsPerComponent() const;
    virtual bool IsAudio() const { return GetKind() == kFourccKindAudio; }
    virtual bool IsVideo() const { return GetKind() == kFourccKindVideo; }
    // The description into a buffer of size bytes, terminated; false (and
    // an empty buffer) when it does not fit.
    virtual bool GetDescription(char* text, size_t size) const;
    virtual int GetComponentIndex0() const;
    virtual int GetComponentIndex1() const;
    virtual int GetComponentIndex2() const;
    virtual void GetComponentIndices(int* i0, int* i1, int* i2, int* i3) const;
    // Fills count pixels (rounded down to whole groups) with one colour at
    // the levels of the format: studio levels for YCbCr rows (16-235/240,
    // 64-940/960), full scale for RGB. Formats without a pixel writer (4:2:0,
    // "TEXT", audio) are left untouched. Answers the buffer.
    virtual void* FillPixels(void* buffer, int count, const StreamsColor& color) const;
    // Audio rows: count samples of zero bytes. Answers the buffer.
    virtual void* FillSilence(void* buffer, int count) const;
    virtual int GetKind() const;
    virtual int GetColorModel() const;

    static constexpr int kRowCount = 47;

private:
    uint32_t m_fourcc = kFourccUnknown;
    int m_index = 0;
};

// Numbers 10 and 12 count as 2; four blanks when no row has the number.
uint32_t FourccFromPixelFormat(int pixelFormat);
// Rows of a kind (1 video, 2 audio) and the n-th of them (from 0, in table
// order; 0 when there is none).
int FourccCountOfKind(int kind);
uint32_t FourccGetOfKind(int n, int kind);
// Container texts ".avi", "avi", ".mov", "mov", ".wav", "wav", compared
// exactly; any other text has no formats.
int FourccCountForContainer(int kind, const char* container);
uint32_t FourccGetForContainer(int kind, const char* container, int n);
// Codes up to 32 as "%d", larger ones as four characters. Needs a buffer of
// more than 4 bytes; a smaller one is made empty and the answer is false.
bool FourccToText(uint32_t fourcc, char* text, size_t size);
