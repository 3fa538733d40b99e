// Translation between the framework's video-format and pixel-format numbers
// (system/mediaformat.h, streams/values/fourcc.h) and the card's video formats and
// frame-buffer formats (card/formattables.h).
//
// Video formats go through one table searched from its first row, in both
// directions, so a framework format with several card forms maps to the
// first of them and a card format shared by several framework formats maps
// back to the first. A framework format the card cannot run maps to card
// format 0, which every caller must treat as "unsupported": "525p59.94" has
// no card form (the card's 525-line formats are interlaced or segmented),
// and taking another 525-line format in its place would run the wrong rate.
//
// Pixel formats map one to one: framework pixel format n (1 to 21) is card
// frame-buffer format n - 1.
#pragma once

#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"

// The card's frame-buffer format number for "none": what a pixel format
// without a card form maps to.
constexpr int kJUX2NoFrameBufferFormat = 23;

class QOVVideoFormatJux2 : public QOVVideoFormat {
public:
    // The framework format of a card video format (0 when it has none).
    explicit QOVVideoFormatJux2(int cardFormat);

    // The card number it was built from.
    int GetCardFormat() const { return m_cardFormat; }

    // Framework -> card: numbers outside 0-77 count as 0; 0 when the
    // framework format has no card form.
    static int ToCard(int frameworkFormat);
    // Card -> framework: 0 when no row names the card format.
    static int FromCard(int cardFormat);

private:
    int m_cardFormat;
};

class QOVPixelFormatJux2 : public QOVPixelFormat {
public:
    // The framework pixel format of a card frame-buffer format (0 when it
    // has none).
    explicit QOVPixelFormatJux2(int frameBufferFormat);

    int GetFrameBufferFormat() const { return m_frameBufferFormat; }

    // Framework -> card: kJUX2NoFrameBufferFormat when it has no card form.
    static int ToCard(int pixelFormat);
    // Card -> framework: 0 when it has none.
    static int FromCard(int frameBufferFormat);

private:
    int m_frameBufferFormat;
};
