/*
 * Translates format numbers in both directions, by scanning kVideoRows for video formats and by
 * shifting the number by one for pixel formats. Both constructors pass the card number through
 * FromCard to the framework base class and keep the number itself, so it can still be read when
 * the base class got 0.
 */
#include "card/deviceformatmap.h"

#include <iterator>

namespace {

struct FormatRow {
    int framework;
    int card;
};

// Searched from the first row in both directions. Framework formats 68 and
// 69 have no row; 9, 11, 12, 35, 36, 50 and 51 have a row that names no
// card format, and so has 3 ("525p59.94"), whose only card relative is the
// interlaced 525i29.97.
constexpr FormatRow kVideoRows[] = {
    {0, 0},    {2, 32},   {1, 34},   {3, 0},    {4, 35},   {5, 36},   {6, 37},   {7, 33},   {8, 21},
    {9, 0},    {10, 22},  {11, 0},   {12, 0},   {13, 17},  {14, 4},   {15, 5},   {16, 1},   {17, 2},
    {18, 3},   {19, 6},   {20, 7},   {21, 28},  {22, 29},  {23, 30},  {24, 11},  {25, 12},  {26, 10},
    {27, 8},   {28, 9},   {29, 23},  {29, 18},  {29, 18},  {30, 24},  {30, 19},  {30, 19},  {31, 25},
    {31, 20},  {31, 20},  {32, 15},  {33, 16},  {34, 27},  {35, 0},   {36, 0},   {37, 13},  {38, 14},
    {39, 26},  {40, 112}, {41, 113}, {42, 114}, {43, 111}, {44, 110}, {45, 64},  {46, 65},  {47, 66},
    {48, 67},  {49, 68},  {50, 0},   {51, 0},   {52, 80},  {53, 81},  {54, 82},  {55, 94},  {56, 95},
    {57, 83},  {58, 84},  {59, 85},  {60, 92},  {61, 93},  {62, 100}, {63, 101}, {64, 102}, {65, 86},
    {66, 87},  {67, 88},  {70, 89},  {71, 90},  {72, 91},  {73, 96},  {74, 97},  {75, 103}, {76, 104},
    {77, 105},
};
static_assert(std::size(kVideoRows) == 82, "the video-format map has 82 rows");

constexpr int kPixelRows = 21;

}  // namespace

QOVVideoFormatJux2::QOVVideoFormatJux2(int cardFormat)
    : QOVVideoFormat(FromCard(cardFormat)), m_cardFormat(cardFormat) {}

int QOVVideoFormatJux2::ToCard(int frameworkFormat) {
    if (frameworkFormat < 0 || frameworkFormat >= QOVVideoFormat::kCount) frameworkFormat = 0;
    for (const FormatRow& row : kVideoRows) {
        // Row order picks the answer: 29 has rows for 23, 18 and 18 again, so it gives 23, while
        // FromCard answers 29 for both 23 and 18.
        if (row.framework == frameworkFormat) return row.card;
    }
    return 0;
}

int QOVVideoFormatJux2::FromCard(int cardFormat) {
    for (const FormatRow& row : kVideoRows) {
        // Card format 0 stops at the first row, {0, 0}, so the later rows that name no card format
        // are never returned for it.
        if (row.card == cardFormat) return row.framework;
    }
    return 0;
}

QOVPixelFormatJux2::QOVPixelFormatJux2(int frameBufferFormat)
    : QOVPixelFormat(FromCard(frameBufferFormat)), m_frameBufferFormat(frameBufferFormat) {}

int QOVPixelFormatJux2::ToCard(int pixelFormat) {
    // Pixel format 21 gives 20; 0 and 22 fall outside the rows and give 23.
    return pixelFormat >= 1 && pixelFormat <= kPixelRows ? pixelFormat - 1 : kJUX2NoFrameBufferFormat;
}

int QOVPixelFormatJux2::FromCard(int frameBufferFormat) {
    return frameBufferFormat >= 0 && frameBufferFormat < kPixelRows ? frameBufferFormat + 1 : 0;
}
