// The picture of the simulated input: colour bars with a moving block, the
// frame number as a code on line 8, and the VANC lines with an optional
// SMPTE 291 ancillary packet, in every frame-buffer format whose layout is
// known (the others get a neutral grey byte pattern).
//
// What is the same in every frame is rendered once per layout; a frame is
// a copy of that with the moving parts patched in.
#pragma once

#include "driver/sim/simconfig.h"
#include "driver/sim/simlayout.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The frame-number code: on picture line 8 (counted below any VANC lines),
// block k (pixels 16k to 16k + 15, k = 0 to 31) shows bit 31 - k of the
// frame number, white for 1 and black for 0.
constexpr uint32_t kSimCodeLine = 8;
constexpr uint32_t kSimCodeBits = 32;
constexpr uint32_t kSimCodeBlockPixels = 16;
// The moving block: 64 x 64 pixels at x = 8 f mod width, centred vertically.
constexpr uint32_t kSimBlockSize = 64;
constexpr uint32_t kSimBlockStep = 8;

class SimPictureSource {
public:
    // The layout must be valid.
    SimPictureSource(const SimFrameLayout& layout, const SimAncConfig& anc);

    SimPictureSource(const SimPictureSource&) = delete;
    SimPictureSource& operator=(const SimPictureSource&) = delete;

    const SimFrameLayout& Layout() const { return m_layout; }
    // Whether this source draws that layout with that packet.
    bool Draws(const SimFrameLayout& layout, const SimAncConfig& anc) const;

    // Writes the layout's pictureBytes of frame number f to dest. Safe from
    // several threads at once; the first call renders the constant picture.
    void Render(uint64_t frameNumber, uint8_t* dest) const;

private:
    void Build() const;
    // Packs a line of palette indices (one per pixel) into stored form.
    void PackLine(const uint8_t* colours, uint8_t* dest) const;
    void PutAncPacket(uint8_t* line) const;

    const SimFrameLayout m_layout;
    const SimAncConfig m_anc;
    std::vector<uint8_t> m_bars;  // palette index of every pixel of a picture line
    mutable std::once_flag m_built;
    mutable std::vector<uint8_t> m_constant;
};
