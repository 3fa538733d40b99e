// Frame-buffer pixel-format numbers (the pixel-format column of the
// four-character-code table) and the helpers for horizontally squeezed
// high-definition rasters.
#pragma once

// Squeeze types: how a stored width is shown.
enum QOVSqueezeType {
    kSqueeze1280To1920 = 1,  // 3/2
    kSqueeze960To1280 = 2,   // 4/3
    kSqueeze1440To1920 = 4,  // 4/3
};

class QOVPixelFormat {
public:
    explicit QOVPixelFormat(int number = 0) : m_number(number) {}
    virtual ~QOVPixelFormat() = default;

    int GetNumber() const { return m_number; }
    void SetNumber(int number) { m_number = number; }

    // True when displayWidth = width x numerator / denominator and the width
    // is a squeezed one: 960 or 1440 (factor 12) or 1280 (factor 10); kind 2
    // when true. A zero denominator answers false with kind and factor 0; an
    // unsqueezed aspect (numerator = denominator) answers false and leaves
    // the outputs untouched.
    static bool IsSqueezedRaster(int width, int displayWidth, int numerator, int denominator,
                                 int* kind, int* factor);
    // Type 1: 1280 <-> 1920; type 2: 1280 -> 960 and 960 -> 1280; type 4:
    // 1440 <-> 1920. Otherwise the width is copied and the answer is false.
    static bool ConvertSqueezedWidth(int squeezeType, int width, int* widthOut);
    // The outputs start as a and b; when a equals b, type 1 gives 3/2 and
    // types 2 and 4 give 4/3.
    static bool QuerySqueezeAspect(int squeezeType, int a, int b, int* numerator, int* denominator);
    // 1920 with 1440 gives type 4, 1920 with 1280 type 1, 1280 with 960 type
    // 2 (kind 2); other pairs false with kind and type 0.
    static bool QuerySqueezeType(int fullWidth, int squeezedWidth, int* kind, int* type);
    // 1920 for 1280x1080 and 1440x1080, 1280 for 960x720, else the width.
    static int GetFullRasterWidth(int width, int height);
    // 10 for 1280x1080, 12 for 1440x1080 and 960x720, else 0.
    static int GetSqueezeFactor(int width, int height);

private:
    int m_number = 0;
};
