/*
 * Holds a colour in the range it was set in and converts it only on reading. Set clamps the
 * values, and Get either copies them, maps them linearly within one model, or crosses between RGB
 * and YCbCr through the two 0-1 ranges. The limits of both steps come from one constant table
 * indexed by range number.
 */
#include "streams/values/color.h"

#include <algorithm>

namespace {

struct Range {
    double min[4];
    double max[4];
    bool rgb;
};

// Indexed by StreamsColorRange, so the rows must keep the order of that enum.
const Range kRanges[kColorRangeCount] = {
    {{0, 0, 0, 0}, {255, 255, 255, 255}, true},
    {{0, 0, 0, 0}, {1023, 1023, 1023, 1023}, true},
    {{0, 0, 0, 0}, {65535, 65535, 65535, 65535}, true},
    {{64, 64, 64, 0}, {939, 939, 939, 1023}, true},
    {{0, 0, 0, 0}, {1, 1, 1, 1}, true},
    {{16, 16, 16, 0}, {239, 239, 239, 255}, true},
    {{0, 0, 0, 0}, {255, 255, 255, 255}, false},
    {{0, 0, 0, 0}, {1023, 1023, 1023, 1023}, false},
    {{64, 64, 64, 0}, {959, 939, 939, 1023}, false},
    {{0, 0, 0, 0}, {1, 1, 1, 1}, false},
    {{16, 16, 16, 0}, {239, 234, 234, 255}, false},
};

bool IsRange(int range) { return range >= 0 && range < kColorRangeCount; }

void Clamp(double v[4], int range) {
    const Range& r = kRanges[range];
    for (int i = 0; i < 4; ++i) {
        // Written so that a NaN lands on the minimum too.
        if (!(v[i] >= r.min[i])) v[i] = r.min[i];
        if (v[i] > r.max[i]) v[i] = r.max[i];
    }
}

// Linear map of each component between two ranges of the same model.
void Map(const double in[4], int from, double out[4], int to) {
    const Range& s = kRanges[from];
    const Range& t = kRanges[to];
    for (int i = 0; i < 4; ++i) {
        // From 0-255 to 64-939, the value 51 becomes 64 + 51 x 875 / 255 = 239.
        out[i] = t.min[i] + (in[i] - s.min[i]) * (t.max[i] - t.min[i]) / (s.max[i] - s.min[i]);
    }
}

}  // namespace

StreamsColor::StreamsColor(int c0, int c1, int c2, int range) { Set(c0, c1, c2, 255, range); }

void StreamsColor::Set(double c0, double c1, double c2, double c3, int range) {
    if (!IsRange(range)) return;
    m_c[0] = c0;
    m_c[1] = c1;
    m_c[2] = c2;
    m_c[3] = c3;
    m_range = range;
    Clamp(m_c, m_range);
}

void StreamsColor::Get(double* c0, double* c1, double* c2, double* c3, int range) const {
    if (!IsRange(range)) return;
    double out[4];
    const bool sourceRgb = kRanges[m_range].rgb;
    const bool targetRgb = kRanges[range].rgb;
    if (range == m_range) {
        std::copy(m_c, m_c + 4, out);
    } else if (sourceRgb == targetRgb) {
        Map(m_c, m_range, out, range);
    } else if (sourceRgb) {
        double rgb[4];
        Map(m_c, m_range, rgb, kColorRgbUnit);
        const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        // Grey gives 0.5 for both differences. Pure red gives Cr 0.701 x 0.877 + 0.5 = 1.115,
        // beyond the range, which the final Clamp cuts to the maximum.
        const double ycc[4] = {y, (rgb[2] - y) * 0.492 + 0.5, (rgb[0] - y) * 0.877 + 0.5, rgb[3]};
        Map(ycc, kColorYccUnit, out, range);
    } else {
        double ycc[4];
        Map(m_c, m_range, ycc, kColorYccUnit);
        const double r = ycc[0] + (ycc[2] - 0.5) / 0.877;
        const double b = ycc[0] + (ycc[1] - 0.5) / 0.492;
        // Green is the luma equation solved for G, so it needs r and b before they are clamped.
        const double g = (ycc[0] - 0.299 * r - 0.114 * b) / 0.587;
        double rgb[4] = {r, g, b, ycc[3]};
        Clamp(rgb, kColorRgbUnit);
        Map(rgb, kColorRgbUnit, out, range);
    }
    Clamp(out, range);
    if (c0) *c0 = out[0];
    if (c1) *c1 = out[1];
    if (c2) *c2 = out[2];
    if (c3) *c3 = out[3];
}

void StreamsColor::GetComponents(int range, double* c0, double* c1, double* c2, double* c3) const {
    // Only negative numbers give zeros; 11 and above reach Get, which leaves the outputs
    // untouched.
    if (range < 0) {
        if (c0) *c0 = 0.0;
        if (c1) *c1 = 0.0;
        if (c2) *c2 = 0.0;
        if (c3) *c3 = 0.0;
        return;
    }
    Get(c0, c1, c2, c3, range);
}
