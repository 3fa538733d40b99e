/*
 * Fills a frame by building one line of samples at a time and copying it to each row that shows
 * it. DrawPattern checks the size, allocates the line buffers and picks a drawing method; that
 * method fills m_working, ConvertLine turns it into m_converted, and WriteLine places the result
 * in m_output. The drawing methods therefore work only between the setup and ReleaseLines at the
 * end of DrawPattern. A change to m_working reaches the frame only through another ConvertLine.
 */
#include "system/testpattern.h"

#include "system/testpatterndata.h"
#include "system/testpatternline.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

using namespace testpattern;

namespace {

constexpr uint16_t kBlackY = 64;
constexpr uint16_t kWhiteY = 940;
constexpr uint16_t kNeutral = 512;

// Raster standard of a stored pattern; -1 when none exists.
int RasterStandard(uint32_t width, uint32_t height, bool* doubled) {
    *doubled = false;
    // The 2048-wide raster shares the 1920-pixel lines; its last 128 pixels keep the black that
    // DrawPattern puts in the working line.
    if ((width == 1920 || width == 2048) && height == 1080) return 0;
    if (width == 1280 && height == 720) return 1;
    if (width == 720 && height == 486) return 2;
    if (width == 720 && height == 576) return 3;
    if (width == 2048 && height == 1556) return 5;
    if ((width == 3840 || width == 4096) && height == 2160) {
        *doubled = true;
        return 0;
    }
    return -1;
}

}  // namespace

QOVTestPatternGen::QOVTestPatternGen() = default;

QOVTestPatternGen::~QOVTestPatternGen() = default;

bool QOVTestPatternGen::DrawPattern(uint32_t pattern, uint32_t width, uint32_t height, uint32_t pixelFormat,
                                    int32_t lineOption, std::vector<uint8_t>& frame) {
    // The option stays in the object, so later calls to the overload without it use the same
    // value.
    m_lineOption = lineOption;
    return DrawPattern(pattern, width, height, pixelFormat, frame);
}

bool QOVTestPatternGen::DrawPattern(uint32_t pattern, uint32_t width, uint32_t height, uint32_t pixelFormat,
                                    std::vector<uint8_t>& frame) {
    const uint64_t lineBytes = GetPatternRowBytes(pixelFormat, width);
    const uint64_t total = lineBytes * height;
    // The frame size is a 32-bit quantity wherever frames travel.
    if (total == 0 || total > std::numeric_limits<uint32_t>::max()) return false;

    m_pattern = pattern;
    m_width = width;
    m_height = height;
    m_pixelFormat = pixelFormat;
    m_lineBytes = uint32_t(lineBytes);
    m_totalBytes = uint32_t(total);

    try {
        if (frame.size() != total) frame.resize(size_t(total));
        m_converted.assign(PatternConvertedBytes(pixelFormat, width), 0);
        m_working.assign(PatternWorkingSamples(width), 0);
    } catch (const std::exception&) {
        ReleaseLines();
        return false;
    }
    // Taken only after the resize, which may move the storage. The pointer is borrowed from the
    // caller's vector and is dropped in ReleaseLines.
    m_output = frame.data();
    // Black over every pair the buffer holds, past the picture included.
    FillPatternLine(m_working.data(), kBlackY, kNeutral, kNeutral, uint32_t(m_working.size() / 2));

    bool ok = false;
    switch (pattern) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        ok = DrawStoredPattern();
        break;
    case 8:
        ok = DrawFlat(kBlackY, kNeutral, kNeutral);
        break;
    case 9:
        ok = DrawFlat(kWhiteY, kNeutral, kNeutral);
        break;
    case 10:
        ok = DrawMultiBand();
        break;
    case 11:
        DrawRamp();
        ok = true;
        break;
    case 12:
        DrawMovingRamp();
        ok = true;
        break;
    case 13:
        DrawZonePlate();
        ok = true;
        break;
    case 14:
        DrawQuadrantPattern();
        ok = true;
        break;
    case 15:
        DrawBorderPattern();
        ok = true;
        break;
    default:
        break;
    }
    ReleaseLines();
    return ok;
}

void QOVTestPatternGen::ReleaseLines() {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity between calls.
    std::vector<uint8_t>().swap(m_converted);
    std::vector<uint16_t>().swap(m_working);
    m_output = nullptr;
}

void QOVTestPatternGen::ConvertLine() {
    // The matrix is chosen by height, with the same test the quadrant and border patterns use to
    // make their colours, so both directions agree.
    ConvertPatternLine(m_working.data(), m_converted.data(), m_width, m_pixelFormat, PatternUsesBt709(m_height));
}

void QOVTestPatternGen::WriteLine(uint32_t n) {
    if (n < m_height) {
        WritePatternLine(m_pixelFormat, m_lineOption, n, m_width, m_lineBytes, m_output, m_converted.data());
    }
}

void QOVTestPatternGen::EmitLines(uint32_t first, uint32_t count) {
    // A count of 0 is a normal request: the border pattern at height 3 makes two of them. The end
    // is summed in 64 bits so that a large count cannot wrap.
    if (first >= m_height || count == 0) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(first) + count, m_height));
    ConvertLine();
    for (uint32_t n = first; n < end; ++n) WriteLine(n);
}

void QOVTestPatternGen::SetPixel(uint32_t j, uint16_t y, uint16_t chroma) {
    // Pair p occupies samples 4p to 4p + 3 as Cb, Y, Cr, Y. Pixel 5, the second of pair 2, thus
    // writes Cr to sample 10 and luma to 11.
    m_working[2 * size_t(j)] = chroma;
    m_working[2 * size_t(j) + 1] = y;
}

bool QOVTestPatternGen::DrawStoredPattern() {
    bool doubled = false;
    const int standard = RasterStandard(m_width, m_height, &doubled);
    if (standard < 0 || m_pattern >= uint32_t(kStoredPatternCount)) return false;

    const QOVStoredPattern& record = StoredPatterns()[m_pattern];
    const uint32_t storedWidth = StoredLineWidth(standard);
    uint16_t* line = m_working.data();
    for (const QOVStoredPatternSlot& slot : record.slots[standard]) {
        if (!slot.line || slot.last < slot.first || slot.first < 0) continue;
        UnpackV210Line(slot.line, line, storedWidth);
        if (doubled) {
            // The source half of a 4096 line holds 2048 pixels: the 128
            // past the stored 1920 are black, as on the 2048-wide rasters.
            const uint32_t half = m_width / 2;
            if (half > storedWidth) {
                FillPatternLine(line + 2 * size_t(storedWidth), kBlackY, kNeutral, kNeutral, half - storedWidth);
            }
            // Each source pair twice, from the end so no source is overwritten
            // before it is read.
            for (size_t p = m_width / 4; p-- > 0;) {
                // Whole pairs are repeated, so pixels A B become A B A B and the Cb, Cr order
                // holds. Pair 1 moves from samples 4-7 to 8-15; pair 0 comes last, going to 4-7
                // and onto itself.
                for (int k = 3; k >= 0; --k) {
                    line[8 * p + 4 + k] = line[4 * p + k];
                    line[8 * p + k] = line[4 * p + k];
                }
            }
        }
        if (m_pattern == 3 || m_pattern == 4) MaskPatternLine(line, 1, m_width);  // luma-only patterns

        // The last line is inclusive. The sweep band 182-901 has 720 lines; doubled, it starts at
        // 364 and has 1440.
        uint32_t first = uint32_t(slot.first);
        uint32_t count = uint32_t(slot.last - slot.first) + 1;
        if (doubled) {
            first *= 2;
            count *= 2;
        }
        EmitLines(first, count);
    }
    return true;
}

bool QOVTestPatternGen::DrawFlat(uint16_t y, uint16_t cb, uint16_t cr) {
    FillPatternLine(m_working.data(), y, cb, cr, m_width);
    EmitLines(0, m_height);
    return true;
}

bool QOVTestPatternGen::DrawMultiBand() {
    uint16_t* line = m_working.data();
    FillPatternLine(line, kBlackY, kNeutral, kNeutral, m_width);
    line[1] = kWhiteY;
    line[2 * size_t(m_width - 1) + 1] = kWhiteY;
    if (m_height > 2) EmitLines(1, m_height - 2);

    FillPatternLine(line, kWhiteY, kNeutral, kNeutral, m_width);
    EmitLines(0, 1);
    EmitLines(m_height - 1, 1);
    return true;
}

bool QOVTestPatternGen::DrawRamp() {
    uint16_t v = kBlackY;
    // Luma and chroma carry the same value. Pixel 876 reaches 940 and pixel 877 is back at 64, so
    // the ramp repeats every 877 pixels.
    for (uint32_t j = 0; j < m_width; ++j) {
        SetPixel(j, v, v);
        v = v == kWhiteY ? kBlackY : uint16_t(v + 1);
    }
    EmitLines(0, m_height);
    return true;
}

bool QOVTestPatternGen::DrawMovingRamp() {
    // Line i starts at 64 + i mod 876, so lines 876 apart are the same line.
    constexpr uint32_t kPeriod = 876;
    for (uint32_t i = 0; i < std::min(m_height, kPeriod); ++i) {
        // i is at most 875, so v starts no higher than 939 and always meets the equality test for
        // 940.
        uint16_t v = uint16_t(kBlackY + i);
        for (uint32_t j = 0; j < m_width; ++j) {
            SetPixel(j, v, v);
            v = v == kWhiteY ? kBlackY : uint16_t(v + 1);
        }
        ConvertLine();
        for (uint32_t n = i; n < m_height; n += kPeriod) WriteLine(n);
    }
    return true;
}

bool QOVTestPatternGen::DrawZonePlate() {
    // The plate is symmetric about the centre: pixel j equals pixel
    // width - j and line i equals line height - i, bit for bit (dx and dy
    // only change sign, exactly). Each half line is computed once and each
    // line pair converted once.
    const double k = 1.5707963267949 / (double(m_width) + 1.0);
    uint16_t* line = m_working.data();
    for (uint32_t i = 0; i <= m_height / 2; ++i) {
        const double dy = double(i) - double(m_height) * 0.5;
        const double dy2 = dy * dy;
        for (uint32_t j = 0; j <= m_width / 2 && j < m_width; ++j) {
            const double dx = double(j) - double(m_width) * 0.5;
            // With amplitude 0.9 luma runs from 108 to 896 and chroma from 109 to 915. Adding 0.5
            // before the truncating cast rounds correctly only because the sums are positive.
            const double b = std::sin(k * (dy2 + dx * dx));
            SetPixel(j, uint16_t(int(b * 438.0 * m_amplitude + 502.0 + 0.5)),
                     uint16_t(int(b * 448.0 * m_amplitude + 512.0 + 0.5)));
        }
        for (uint32_t j = m_width / 2 + 1; j < m_width; ++j) {
            // At width 1920 pixel 961 copies 959 and pixel 1919 copies 1. Pixel 0 has no twin, as
            // its mirror would be pixel 1920.
            const size_t mirror = m_width - j;
            SetPixel(j, line[2 * mirror + 1], line[2 * mirror]);
        }
        ConvertLine();
        WriteLine(i);
        const uint32_t mirror = m_height - i;
        if (i > 0 && mirror != i) WriteLine(mirror);
    }
    return true;
}

bool QOVTestPatternGen::DrawQuadrantPattern() {
    const bool bt709 = PatternUsesBt709(m_height);
    const uint32_t half = m_width / 2;
    auto fill = [&](const YCbCr10& left, const YCbCr10& right) {
        // Parity comes from the absolute column, so Cb and Cr stay in their places even when the
        // right half starts on an odd pixel.
        for (uint32_t j = 0; j < half; ++j) SetPixel(j, left.y, (j & 1) ? left.cr : left.cb);
        for (uint32_t j = half; j < 2 * half; ++j) SetPixel(j, right.y, (j & 1) ? right.cr : right.cb);
    };
    fill(RgbToYCbCr10(235, 235, 140, bt709), RgbToYCbCr10(187, 235, 235, bt709));
    EmitLines(0, m_height / 2);
    fill(RgbToYCbCr10(140, 235, 140, bt709), RgbToYCbCr10(235, 140, 187, bt709));
    EmitLines(m_height / 2, m_height / 2);
    return true;
}

bool QOVTestPatternGen::DrawBorderPattern() {
    const bool bt709 = PatternUsesBt709(m_height);
    const YCbCr10 red = RgbToYCbCr10(255, 0, 0, bt709);
    const YCbCr10 green = RgbToYCbCr10(0, 255, 0, bt709);
    const YCbCr10 blue = RgbToYCbCr10(0, 0, 255, bt709);
    const YCbCr10 magenta = RgbToYCbCr10(255, 0, 255, bt709);
    uint16_t* line = m_working.data();
    // Rounded up, so an odd width's last pixel is covered: width 5 gives pair 2, width 1920 gives
    // pair 959.
    const size_t lastPair = (size_t(m_width) + 1) / 2 - 1;

    auto magentaMark = [&](size_t pair) {  // the pair's second luma stays black
        line[4 * pair] = magenta.cb;
        line[4 * pair + 1] = magenta.y;
        line[4 * pair + 2] = magenta.cr;
    };
    auto greenMark = [&](size_t pair) {
        line[4 * pair] = green.cb;
        line[4 * pair + 1] = line[4 * pair + 3] = green.y;
        line[4 * pair + 2] = green.cr;
    };

    FillPatternLine(line, kBlackY, kNeutral, kNeutral, m_width);
    magentaMark(0);
    const uint32_t half = m_width / 2;
    // At width 1920 green goes on pair 479 and magenta on pair 480, meeting at the centre. At
    // width 1 half is 0 and half - 1 would wrap.
    if (half > 0) greenMark((half - 1) / 2);
    magentaMark(half / 2);
    greenMark(lastPair);
    const uint32_t blueLine = m_height / 2;
    if (m_height >= 3) {
        EmitLines(1, blueLine - 1);
        EmitLines(blueLine + 1, m_height - 2 - blueLine);
    }

    FillPatternLine(line, blue.y, blue.cb, blue.cr, m_width);
    EmitLines(blueLine, 1);
    // Red last, so that it wins on pictures too short for all three.
    FillPatternLine(line, red.y, red.cb, red.cr, m_width);
    EmitLines(0, 1);
    EmitLines(m_height - 1, 1);
    return true;
}
