/*
 * Keeps three curves of 1024 floats and reshapes them in place, so each operation works on the
 * result of the one before and their order matters. The white point scales or caps most operations
 * and should be set before them; the black point is read only by Stretch and Compress. The zone
 * operations blend shadow, midtone and highlight settings with one shared weight table, looked up
 * by an entry's current value and not by its index. Results pass through Limit before they are
 * stored, which the exports rely on when they narrow entries to integers.
 */
#include "convert/imagelut.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int N = StreamsLut::kSize;

// Shadow, midtone and highlight weights over the 10-bit scale; with t = i /
// 1023 they are (1 - t)^2, 2t(1 - t) and t^2, adding up to 1 everywhere.
struct ZoneWeights {
    float w[3][N];
    ZoneWeights() {
        for (int i = 0; i < N; ++i) {
            const float t = float(i) / 1023.0f;
            w[0][i] = (1.0f - t) * (1.0f - t);
            w[1][i] = 2.0f * t * (1.0f - t);
            w[2][i] = t * t;
        }
    }
};

// The table is built once, on the first call, and shared by all StreamsLut objects.
const ZoneWeights& Weights() {
    static const ZoneWeights weights;
    return weights;
}

// The weight index of a curve value: trunc, kept inside the table.
int WeightIndex(float v) {
    // Written as a negated test so that a value that is not a number also ends at index 0.
    if (!(v > 0.0f)) return 0;
    if (v >= float(N - 1)) return N - 1;
    return int(v);
}

// Limits an entry; a value that is not a number becomes lo, so no entry
// ever leaves the range the exports index with.
float Limit(float v, float lo, float hi) {
    if (std::isnan(v)) return lo;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

float ClampPercent(float v) {
    return Limit(v, -100.0f, 100.0f);
}
float ClampUnit(float v) {
    return Limit(v, 0.0f, 1.0f);
}

// The bounds are the largest floats inside the int range; casting anything beyond them would be
// undefined.
int Trunc(float v) {
    return int(Limit(v, -2147483520.0f, 2147483520.0f));
}

// Spreads 256 codes over the 1024 entries with both ends exact: 0 gives 0, 1 gives 4, 128 gives
// 513 and 255 gives 1023.
int Index8(int i) {
    return i * 1023 / 255;
}

}  // namespace

// Works by cases on e = amount / 100. Positive values steepen the curve around the pivot, negative
// ones flatten it towards the pivot, and an amount beyond -100..100 gives 0. With amount 50, pivot
// 511.5 and white 1023, low is 255.75, high is 767.25 and the slope is 2, so 511.5 stays where it
// is.
float LutContrastCurve(float v, float amount, float pivot, float white) {
    const float e = amount * 0.01f;
    if (e == 0.0f) return v;
    if (e > 0.0f && e < 1.0f) {
        // The stretch p / (p - e p) does not depend on p, so a pivot at 0
        // needs no division by it.
        const float low = e * pivot;
        const float f = 1.0f / (1.0f - e);
        const float high = low + white * (1.0f - e);
        if (v <= low) return 0.0f;
        if (v < high) return f * (v - low);
        return white;
    }
    // At full contrast the slope would be infinite, so the curve becomes a step at the pivot.
    if (e == 1.0f) return v < pivot ? 0.0f : white;
    if (e > -1.0f && e < 0.0f) {
        // Adding -e times the pivot keeps the pivot fixed. With amount -50 and pivot 511.5, 0
        // rises to 255.75 and 1023 falls to 767.25.
        const float low = pivot * -e;
        return low + (1.0f + e) * v;
    }
    if (e == -1.0f) return pivot;
    return 0.0f;
}

// Calling Weights here builds the shared table before any zone operation needs it.
StreamsLut::StreamsLut() : m_curves(new float[3 * N]) {
    Weights();
    Reset();
}

StreamsLut::~StreamsLut() {
    delete[] m_curves;
}

// The self check also keeps memcpy from being given overlapping ranges. This table's black point
// stays, so set it separately if a Stretch or Compress follows.
void StreamsLut::Assign(const StreamsLut* other) {
    if (!other || other == this) return;
    SetWhite(other->GetWhite());
    std::memcpy(m_curves, other->m_curves, sizeof(float) * 3 * N);
}

// Touches the curves only; the black and white points keep their values.
void StreamsLut::Reset() {
    for (int c = 0; c < 3; ++c) {
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) curve[i] = float(i);
    }
}

void StreamsLut::SetWhite(float white) {
    m_white = Limit(white, 0.0f, 1023.0f);
}
float StreamsLut::GetWhite() const {
    return m_white;
}
void StreamsLut::SetBlack(float black) {
    m_black = Limit(black, 0.0f, 1023.0f);
}
float StreamsLut::GetBlack() const {
    return m_black;
}

// With black 64 and white 940, 64 goes to 0 and 502 to 512. White itself lands on 1024 and is
// limited to 1023.
void StreamsLut::Stretch() {
    float range = m_white - m_black;
    if (range == 0.0f) range = 1.0f;
    for (int i = 0; i < 3 * N; ++i) m_curves[i] = Limit((m_curves[i] - m_black) * 1024.0f / range, 0.0f, 1023.0f);
}

// The range counts both end points, hence the + 1. With black 64 and white 940 the scale is 877 /
// 1024: 0 goes to 64, and 1023 to about 940.1, limited to 940.
void StreamsLut::Compress() {
    const float scale = (m_white - m_black + 1.0f) / 1024.0f;
    // The points may be set in reverse order, while Limit needs its lower bound first.
    const float lo = m_black < m_white ? m_black : m_white;
    const float hi = m_black < m_white ? m_white : m_black;
    for (int i = 0; i < 3 * N; ++i) m_curves[i] = Limit(m_black + m_curves[i] * scale, lo, hi);
}

void StreamsLut::ScaleChannels(float percentR, float percentG, float percentB) {
    const float f[3] = {percentR / 100.0f, percentG / 100.0f, percentB / 100.0f};
    for (int c = 0; c < 3; ++c) {
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) curve[i] = Limit(curve[i] * f[c], 0.0f, 1023.0f);
    }
}

// The contrast is divided by 100 here and again inside LutContrastCurve, so a value of 5000 gives
// e = 0.5. A brightness of 10000 lifts by 0.4 of the white point.
void StreamsLut::BrightnessContrast(const LutBrightnessContrast& value) {
    const float pivot = m_white < 511.5f ? m_white : 511.5f;
    const float c = value.contrast / 100.0f;
    const float lift = m_white * (value.brightness / 100.0f / 2.5f * 0.01f);
    for (int i = 0; i < 3 * N; ++i) {
        const float v = m_curves[i];
        // With positive contrast the lift goes in before the stretch and is amplified with the
        // picture; otherwise it is added afterwards, so flattening does not shrink it.
        const float out =
            c > 0.0f ? LutContrastCurve(lift + v, c, pivot, m_white) : lift + LutContrastCurve(v, c, pivot, m_white);
        m_curves[i] = Limit(out, 0.0f, 1023.0f);
    }
}

// Builds the transfer per channel so that refBlack maps to 0 and refWhite to W when going to
// linear; the other direction is the inverse. The constants subtracted from each sum are the
// neutral channel values, so a neutral channel leaves the master's setting: 95 + 95 - 95 = 95.
void StreamsLut::LogLin(const LutLogLinParams& p) {
    const float W = Limit(m_white, 0.0f, 1023.0f);
    const bool toLinear = p.mode < 1.0f;
    for (int c = 0; c < 3; ++c) {
        const LutLogLinParams::Channel& ch = p.channel[c];
        const float refBlack = Limit(p.masterBlack + ch.black - 95.0f, 0.0f, W);
        const float refWhite = Limit(p.masterWhite + ch.white - 685.0f, 0.0f, W);
        const float filmGamma = Limit(p.masterFilmGamma + ch.filmGamma - 0.6f, 0.0f, 5.0f);
        const float displayGamma = Limit(p.masterDisplayGamma + ch.displayGamma - 1.0f, 0.0f, 5.0f);
        // A film or display gamma of 0, or a black level equal to the white
        // (no range to map), has no transfer: the curve stays.
        if (filmGamma == 0.0f || displayGamma == 0.0f) continue;
        const float k = 0.002f / filmGamma;
        const float g = displayGamma / 1.7f;
        const float blackLevel = std::pow(std::pow(10.0f, k * (refBlack - refWhite)), g);
        // A black level of exactly 1 would divide by zero below, and one that overflowed would
        // spoil every entry.
        if (!(1.0f - blackLevel != 0.0f) || !std::isfinite(blackLevel)) continue;
        const float gain = W / (1.0f - blackLevel);
        // A white point of 0 leads here. The curve is set to black directly, because the
        // linear-to-log formula divides by gain.
        if (gain == 0.0f) {
            float* curve = Curve(c);
            for (int i = 0; i < N; ++i) curve[i] = 0.0f;
            continue;
        }
        const float offset = gain - W;
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const float v = curve[i];
            float out;
            if (toLinear) {
                out = gain * std::pow(std::pow(10.0f, k * (v - refWhite)), g) - offset;
            } else {
                // When v and offset are both 0 the logarithm is minus infinity; the Limit below
                // turns that into 0.
                out = refWhite + std::log10(std::pow((v + offset) / gain, 1.7f / displayGamma)) / k;
            }
            curve[i] = Limit(out, 0.0f, W);
        }
    }
}

// The power is taken on a scale where 1024 is 1. With p = 20 the exponent is 2, so 512 becomes
// 256.
void StreamsLut::Gamma(float p) {
    const float W = Limit(m_white, 0.0f, 1023.0f);
    const float exponent = p / 10.0f;
    for (int i = 0; i < 3 * N; ++i) m_curves[i] = Limit(1024.0f * std::pow(m_curves[i] / 1024.0f, exponent), 0.0f, W);
}

// The master gain is added to each zone's gain, and the sum is clamped to -100..100 percent. As
// the weights add up to 1, a master of 20 with neutral zones is a flat gain: 500 becomes about
// 600, if the white point allows it.
void StreamsLut::ZoneGain(const LutZoneParams& p) {
    const ZoneWeights& w = Weights();
    for (int c = 0; c < 3; ++c) {
        auto part = [c](const LutZoneParams::Block& b) { return c == 0 ? b.r : c == 1 ? b.g : b.b; };
        const float master = ClampPercent(p.zone[0].all + part(p.zone[0]));
        const float highlights = ClampPercent(p.zone[1].all + part(p.zone[1]) + master);
        const float midtones = ClampPercent(p.zone[2].all + part(p.zone[2]) + master);
        const float shadows = ClampPercent(p.zone[3].all + part(p.zone[3]) + master);
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const float v = curve[i];
            const int t = WeightIndex(v);
            // (v + v g0) W0 + (v + v g1) W1 + (v + v g2) W2 with weights adding up
            // to 1, summed so that gains of 0 give v exactly.
            const float out = v + v * ((shadows * w.w[0][t] + midtones * w.w[1][t] + highlights * w.w[2][t]) / 100.0f);
            curve[i] = Limit(out, 0.0f, m_white);
        }
    }
}

// Runs two passes per curve, first the zone offsets and then the zone contrasts. The pivots are
// neutral at 0.5 on every level: the - 0.5 terms cancel and leave 0.5 * L, which is 511.5 for a
// white point of 1023.
void StreamsLut::ZoneOffsetContrast(const LutGradeParams& p) {
    const ZoneWeights& w = Weights();
    const float L = Limit(m_white, 0.0f, 1023.0f);
    for (int c = 0; c < 3; ++c) {
        const LutGradeParams::Block& whole = p.block[0];
        const float mA = ClampPercent(whole.a + whole.channel[c].a);
        const float mB = ClampPercent(whole.b + whole.channel[c].b);
        const float mC = ClampUnit(whole.channel[c].c - 0.5f + whole.c);
        // Zones in weight order: shadows (block 3), midtones (2), highlights (1).
        float offset[3], amount[3], pivot[3];
        for (int z = 0; z < 3; ++z) {
            const LutGradeParams::Block& b = p.block[3 - z];
            offset[z] = ClampPercent(b.a + b.channel[c].a + mA);
            amount[z] = ClampPercent(b.b + b.channel[c].b + mB);
            // The pivot comes as a fraction; the curve works on the 10-bit
            // scale, so it is taken of the white level (0.5 is mid-grey).
            pivot[z] = ClampUnit((b.c - 0.5f) + (b.channel[c].c - 0.5f) + mC) * L;
        }
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const float v = curve[i];
            const int t = WeightIndex(v);
            // (v + o1) W1 + (v + o2) W2 + (v + o0) W0, summed so that offsets
            // of 0 give v exactly before it is truncated.
            const float x =
                v + m_white * 0.01f * (offset[1] * w.w[1][t] + offset[2] * w.w[2][t] + offset[0] * w.w[0][t]);
            // Entries drop to whole codes before the contrast pass, so even neutral settings turn
            // 300.7 into 300.
            curve[i] = Limit(float(Trunc(Limit(x, 0.0f, L))), 0.0f, L);
        }
        for (int i = 0; i < N; ++i) {
            const float x = curve[i];
            // The weights are looked up again from the shifted value, since the offset may have
            // moved the entry towards another zone.
            const int t = WeightIndex(x);
            const float y = LutContrastCurve(x, amount[1], pivot[1], m_white) * w.w[1][t] +
                            LutContrastCurve(x, amount[2], pivot[2], m_white) * w.w[2][t] +
                            LutContrastCurve(x, amount[0], pivot[0], m_white) * w.w[0][t];
            curve[i] = Limit(y, 0.0f, L);
        }
    }
}

// Gammas and gains are neutral at 1, so the - 1 terms let block, channel and master add up to 1
// when none is changed. Lifts are percentages of the white level: 10 adds 102.3 at white 1023.
void StreamsLut::ZoneGamma(const LutGradeParams& p) {
    const ZoneWeights& w = Weights();
    const float L = Limit(m_white, 0.0f, 1023.0f);
    for (int c = 0; c < 3; ++c) {
        const LutGradeParams::Block& whole = p.block[0];
        const float mGamma = Limit((whole.channel[c].a - 1.0f) + whole.a, 0.0f, 10.0f);
        const float mGain = Limit((whole.channel[c].b - 1.0f) + whole.b, 0.0f, 10.0f);
        const float mLift = ClampPercent(whole.channel[c].c + whole.c);
        float gamma[3], gain[3], lift[3];  // shadows, midtones, highlights
        for (int z = 0; z < 3; ++z) {
            const LutGradeParams::Block& b = p.block[3 - z];
            gamma[z] = Limit((b.a - 1.0f) + (b.channel[c].a - 1.0f) + mGamma, 0.0f, 10.0f);
            gain[z] = Limit((b.b - 1.0f) + (b.channel[c].b - 1.0f) + mGain, 0.0f, 10.0f);
            lift[z] = ClampPercent(b.c + b.channel[c].c + mLift) / 100.0f * L;
        }
        // A base at or below 0 has no real power: it is black. A zone gamma
        // of 0 is the limit of the power: 0 below full scale, 1024 at it.
        auto term = [&](float v, int z) {
            // The factor is 1 / 1024. With gain 1, lift 0 and gamma 2, an entry of 256 gives a
            // base of 0.25, whose square root puts it at 512.
            const float base = (v * gain[z] + lift[z]) * 0.0009765625f;
            if (!(base > 0.0f)) return 0.0f;
            float t;
            if (gamma[z] > 0.0f) {
                t = 1024.0f * std::pow(base, 1.0f / gamma[z]);
            } else {
                // Above full scale the power would grow without bound, so L takes its place; the
                // return below does the same for a power that overflows.
                t = base < 1.0f ? 0.0f : base == 1.0f ? 1024.0f : L;
            }
            return std::isfinite(t) ? t : L;
        };
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const float v = curve[i];
            const int t = WeightIndex(v);
            // T1 W1 + T2 W2 + T0 W0 with W0 = 1 - W1 - W2, so that equal
            // terms (neutral settings) give that term exactly.
            const float shadow = term(v, 0);
            const float out = shadow + (term(v, 1) - shadow) * w.w[1][t] + (term(v, 2) - shadow) * w.w[2][t];
            curve[i] = Limit(out, 0.0f, L);
        }
    }
}

// Turns each percentage into an operand on the 10-bit scale, G as a float and H truncated for the
// integer operations: 50 percent gives 511.5 and 511. Percentages outside 0..100 are limited
// first, so op 11 can only darken. An unlisted op keeps v, but the limit to the white point still
// applies.
void StreamsLut::Arithmetic(const LutArithmetic& value) {
    const float percent[3] = {value.percentR, value.percentG, value.percentB};
    for (int c = 0; c < 3; ++c) {
        const float G = Limit(1023.0f * percent[c] / 100.0f, 0.0f, 1023.0f);
        const int H = int(G);
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const float v = curve[i];
            const int tv = Trunc(v);
            float out = v;
            switch (value.op) {
                case 0: out = float(H & tv); break;
                case 1: out = float(H | tv); break;
                case 2: out = float(H ^ tv); break;
                case 3: out = float(tv + H); break;
                case 4: out = float(tv - H); break;
                case 5: {
                    // Blends towards the inverted curve: 0 percent keeps v, 100 percent gives 1023
                    // - v, and 50 percent makes the curve flat at 511.5.
                    const float J = (1023.0f - G) / 1023.0f;
                    out = (1023.0f - v) * (1.0f - J) + J * v;
                    break;
                }
                case 6: out = v < G ? v : G; break;
                case 7: out = v > G ? v : G; break;
                case 8: out = v < G ? 0.0f : v; break;
                case 9: out = v > G ? 0.0f : v; break;
                case 11: out = v * G / 1023.0f; break;
                default: break;
            }
            curve[i] = Limit(out, 0.0f, m_white);
        }
    }
}

// Mirrors around 1023 and not the white point, then limits to white. With amount 0 and white 940,
// an entry of 0 becomes 1023 and is stored as 940.
void StreamsLut::Invert(const LutInvert& value) {
    const float a = ClampUnit(value.amount / 100.0f);
    for (int c = 0; c < 3; ++c) {
        // Channel 3 selects all curves; a number outside 0..3 matches none and changes nothing.
        if (value.channel != c && value.channel != 3) continue;
        float* curve = Curve(c);
        for (int i = 0; i < N; ++i) curve[i] = Limit((1.0f - a) * (1023.0f - curve[i]) + a * curve[i], 0.0f, m_white);
    }
}

void StreamsLut::ExportBytes(uint8_t* r, uint8_t* g, uint8_t* b) const {
    uint8_t* out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const float* curve = Curve(c);
        // The top entry gives (1023 + 0.5) / 4 = 255.875, truncated to 255, so an entry within the
        // curve range fits a byte.
        for (int i = 0; i < 256; ++i) out[c][i] = uint8_t(Trunc((curve[Index8(i)] + 0.5f) * 0.25f));
    }
}

// Rounds to nearest, unlike ExportInts, which truncates: 700.6 is 701 here and 700 there.
void StreamsLut::ExportInts256(int32_t* r, int32_t* g, int32_t* b) const {
    int32_t* out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const float* curve = Curve(c);
        for (int i = 0; i < 256; ++i) out[c][i] = Trunc(curve[Index8(i)] + 0.5f);
    }
}

void StreamsLut::ExportInts(int32_t* r, int32_t* g, int32_t* b) const {
    int32_t* out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const float* curve = Curve(c);
        for (int i = 0; i < N; ++i) out[c][i] = Trunc(curve[i]);
    }
}

void StreamsLut::ExportShorts(uint16_t* r, uint16_t* g, uint16_t* b) const {
    uint16_t* out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const float* curve = Curve(c);
        for (int i = 0; i < N; ++i) out[c][i] = uint16_t(Trunc(curve[i]));
    }
}

void StreamsLut::ExportInts8(int32_t* r, int32_t* g, int32_t* b) const {
    int32_t* out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        if (!out[c]) continue;
        const float* curve = Curve(c);
        // Truncates before dividing by 4, so results can be one below those of ExportBytes: 1019.6
        // gives 254 here, but 255 with the half added there.
        for (int i = 0; i < N; ++i) out[c][i] = int32_t(uint32_t(Trunc(curve[i])) >> 2);
    }
}

// Writes all three curves or nothing. The shift moves 10-bit codes to the top of 16 bits, so 1023
// becomes 65472.
void StreamsLut::ExportPacked(void* buffer, size_t capacity) const {
    if (!buffer || capacity < 3 * N * sizeof(uint16_t)) return;
    auto* out = static_cast<uint8_t*>(buffer);
    for (int c = 0; c < 3; ++c) {
        const float* curve = Curve(c);
        for (int i = 0; i < N; ++i) {
            const uint16_t v = uint16_t(Trunc(curve[i]) << 6);
            // Copying bytes avoids any alignment demand on the caller's buffer; the values keep
            // the machine's byte order.
            std::memcpy(out + 2 * (c * N + i), &v, 2);
        }
    }
}
