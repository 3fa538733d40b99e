// Test-pattern generator: draws a whole frame of a test picture into a
// caller's byte vector in one of the pixel formats of the cards' frame
// buffers.
//
// Patterns 0-7 are stored pictures (100 % and 75 % colour bars, ramp,
// multiburst, line sweep, SDI check field, flat field, multi-band) and exist
// for 1920 x 1080, 2048 x 1080, 1280 x 720, 720 x 486, 720 x 576,
// 2048 x 1556, 3840 x 2160 and 4096 x 2160. Patterns 8-15 are synthetic and
// work at any raster: black, white, a white outline, a ramp, a moving ramp, a
// circular zone plate, four colour quadrants and border markers.
//
// Each line is built as 10-bit YCbCr 4:2:2 (the working line) and converted
// once per distinct line; see system/testpatternline.h for the formats.
#pragma once

#include <cstdint>
#include <vector>

class QOVTestPatternGen {
public:
    QOVTestPatternGen();
    virtual ~QOVTestPatternGen();
    QOVTestPatternGen(const QOVTestPatternGen&) = delete;
    QOVTestPatternGen& operator=(const QOVTestPatternGen&) = delete;

    // Stores the line option (the Bayer phase of the raw formats 26-29:
    // 2 GRBG, 3 BGGR, 4 GBRG, anything else RGGB), then draws.
    virtual bool DrawPattern(uint32_t pattern, uint32_t width, uint32_t height, uint32_t pixelFormat,
                             int32_t lineOption, std::vector<uint8_t>& frame);

    // Sizes the vector to the frame (existing bytes are kept, new ones are 0)
    // and draws every line the pattern covers. False, with the vector
    // untouched, for a zero-sized frame or an unknown pixel format; false
    // after sizing for a pattern above 15 or a stored pattern on a raster it
    // does not exist for.
    virtual bool DrawPattern(uint32_t pattern, uint32_t width, uint32_t height, uint32_t pixelFormat,
                             std::vector<uint8_t>& frame);

protected:
    // These draw into the frame that DrawPattern set up.
    virtual bool DrawStoredPattern();
    virtual bool DrawFlat(uint16_t y, uint16_t cb, uint16_t cr);
    virtual bool DrawMultiBand();
    virtual bool DrawRamp();
    virtual bool DrawMovingRamp();
    virtual bool DrawZonePlate();
    virtual bool DrawBorderPattern();
    virtual bool DrawQuadrantPattern();

private:
    // Converts the working line and writes it to lines first .. first +
    // count - 1 (clipped to the picture).
    void EmitLines(uint32_t first, uint32_t count);
    void ConvertLine();
    void WriteLine(uint32_t n);  // the converted line, to line n if it exists
    // Sets pixel j's luma and its chroma sample (Cb for even j, Cr for odd).
    void SetPixel(uint32_t j, uint16_t y, uint16_t chroma);
    void ReleaseLines();

    uint32_t m_pattern = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_lineBytes = 0;
    uint32_t m_totalBytes = 0;
    uint8_t* m_output = nullptr;
    std::vector<uint8_t> m_converted;  // exist only during DrawPattern
    std::vector<uint16_t> m_working;
    double m_amplitude = 0.9;  // of the zone plate
    uint32_t m_pixelFormat = 0;
    int32_t m_lineOption = 1;
};
