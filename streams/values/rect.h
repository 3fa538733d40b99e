// An integer rectangle of rasters, crops and regions, kept normalised
// (left <= right, top <= bottom). A 1920 x 1080 raster is (0, 0, 1920, 1080).
#pragma once

#include <cstdint>

class StreamsRect {
public:
    StreamsRect() = default;
    StreamsRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    StreamsRect(const StreamsRect& other) = default;
    virtual ~StreamsRect() = default;
    StreamsRect& operator=(const StreamsRect& other) = default;

    void Set(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Two edges in either order; both axes are normalised. The 64-bit forms
    // keep the low 32 bits of each value.
    void SetHorizontal(int32_t left, int32_t right);
    void SetHorizontal(int64_t left, int64_t right);
    void SetVertical(int32_t top, int32_t bottom);
    void SetVertical(int64_t top, int64_t bottom);
    // Moves both edges of an axis (32-bit wrap), then normalises.
    void Offset(int32_t dx, int32_t dy);
    void OffsetVertical(int32_t dy);

    int32_t GetLeft() const { return m_left; }
    int32_t GetTop() const { return m_top; }
    int32_t GetRight() const { return m_right; }
    int32_t GetBottom() const { return m_bottom; }
    // 64-bit, so no rectangle's size overflows.
    int64_t GetWidth() const;
    int64_t GetHeight() const;

    // Clamps the other rectangle's edges into this one; true when what is
    // left has both a width and a height.
    bool ClipRect(StreamsRect* other) const;

private:
    void Normalise();

    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};
