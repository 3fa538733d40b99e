// Transfer curves for the pixel converters: three curves (R, G, B) of 1024
// points on the 10-bit scale, with a black and a white point, operations that
// reshape them in place and exports into 8-, 10- and 16-bit tables.
//
// Entry i of a curve is the output value (0..1023 scale) for input code i.
// All arithmetic is single precision; "trunc" rounds toward zero. Every
// operation leaves every entry a finite number within its limits: an
// operation whose parameters make a divisor zero leaves the curve it cannot
// compute as it was, so the exports never index outside their tables.
#pragma once

#include <cstddef>
#include <cstdint>

// Film log/linear transfer. Neutral channel values: black 95, white 685,
// display gamma 1, film gamma 0.6 (the channel values add to the master's).
struct LutLogLinParams {
    float mode;  // below 1: log to linear, otherwise linear to log
    float masterBlack;
    float masterWhite;
    float masterDisplayGamma;
    float masterFilmGamma;
    float unused;
    struct Channel {
        float black;
        float white;
        float displayGamma;
        float filmGamma;
        float unused[2];
    } channel[3];  // R, G, B
};

// Zone gains in percent. Block 0 is the whole range, 1 the highlights, 2 the
// midtones, 3 the shadows.
struct LutZoneParams {
    int32_t unused;
    struct Block {
        float all;
        float r;
        float g;
        float b;
        float unused[2];
    } zone[4];
};

// Zone grading values A, B, C per block (whole range, highlights, midtones,
// shadows), master and per channel. ZoneOffsetContrast reads A as an offset
// and B as a contrast in percent and C as a pivot around 0.5; ZoneGamma reads
// A as a gamma, B as a gain (both around 1) and C as a lift in percent.
struct LutGradeParams {
    int32_t unused;
    struct Block {
        float a;
        float b;
        float c;
        float unused;
        struct Channel {
            float a;
            float b;
            float c;
            float unused[2];
        } channel[3];
        float reserved;
    } block[4];
};

struct LutArithmetic {
    int32_t op;  // 0 AND, 1 OR, 2 XOR, 3 add, 4 subtract, 5 blend, 6 min, 7 max,
                 // 8 cut below, 9 cut above, 11 scale; others leave entries
    float percentR;
    float percentG;
    float percentB;
};

struct LutInvert {
    int32_t channel;  // 0 R, 1 G, 2 B, 3 all
    float amount;     // percent: 0 inverts, 100 leaves the curve
};

struct LutBrightnessContrast {
    float brightness;
    float contrast;
};

class StreamsLut {
public:
    static constexpr int kSize = 1024;

    // The curves start as the identity, white 1023, black 0.
    StreamsLut();
    virtual ~StreamsLut();

    StreamsLut(const StreamsLut&) = delete;
    StreamsLut& operator=(const StreamsLut&) = delete;

    // The other table's white point and curves (not its black point);
    // nothing for a null table.
    virtual void Assign(const StreamsLut* other);
    // Every curve becomes the identity.
    virtual void Reset();
    // The points are limited to 0..1023.
    virtual void SetWhite(float white);
    virtual float GetWhite() const;
    virtual void SetBlack(float black);
    virtual float GetBlack() const;
    // black..white onto 0..1023 (equal points divide by 1), limited.
    virtual void Stretch();
    // 0..1023 onto black..white, limited.
    virtual void Compress();
    virtual void BrightnessContrast(const LutBrightnessContrast& value);
    virtual void LogLin(const LutLogLinParams& params);
    // 1024 x (v / 1024) ^ (p / 10): p = 10 leaves the curves.
    virtual void Gamma(float p);
    virtual void ZoneGamma(const LutGradeParams& params);
    virtual void ZoneOffsetContrast(const LutGradeParams& params);
    // Each curve times its channel's percentage / 100, limited to 0..1023.
    virtual void ScaleChannels(float percentR, float percentG, float percentB);
    virtual void ZoneGain(const LutZoneParams& params);
    virtual void Arithmetic(const LutArithmetic& value);
    virtual void Invert(const LutInvert& value);

    // Exports; a null output is skipped. i8 = trunc (i x 1023 / 255).
    // Bytes: trunc ((curve[i8] + 0.5) x 0.25).
    virtual void ExportBytes(uint8_t* r, uint8_t* g, uint8_t* b) const;
    // trunc (curve[i8] + 0.5).
    virtual void ExportInts256(int32_t* r, int32_t* g, int32_t* b) const;
    // trunc (curve[i]), 1024 entries.
    virtual void ExportInts(int32_t* r, int32_t* g, int32_t* b) const;
    virtual void ExportShorts(uint16_t* r, uint16_t* g, uint16_t* b) const;
    // trunc (curve[i]) >> 2, 1024 entries.
    virtual void ExportInts8(int32_t* r, int32_t* g, int32_t* b) const;
    // R, G, B curves of 1024 16-bit values each, trunc (curve[i]) << 6;
    // nothing when capacity is below 6144 bytes.
    virtual void ExportPacked(void* buffer, size_t capacity) const;

    // Read access for tests and table builders: channel 0 R, 1 G, 2 B.
    const float* Curve(int channel) const { return m_curves + channel * kSize; }
    float* Curve(int channel) { return m_curves + channel * kSize; }

private:
    float* m_curves;
    float m_white = 1023.0f;
    float m_black = 0.0f;
};

// The contrast stretch around pivot p (0..white scale) that the colour
// operations share; amount in percent, white the table's white point.
float LutContrastCurve(float v, float amount, float pivot, float white);
