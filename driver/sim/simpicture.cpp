/*
 * Draws test frames in two stages: a constant picture is built once per source, then each frame
 * copies it and repacks the lines that differ. Drawing works on lines of palette indices, one byte
 * a pixel, and PackLine turns these into the bytes of a frame-buffer format with colours computed
 * for the layout's standard. The ancillary packet is the exception: it is patched into the luma of
 * a line already packed. After the first Render the source is only read.
 */
#include "driver/sim/simpicture.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The colours a picture is drawn with.
enum Colour : uint8_t {
    kBlack,
    kWhite,
    // The bars must stay consecutive and in this order: the constructor adds 0 to 6 to kBarWhite,
    // and the rows in MakePalette follow the enum.
    kBarWhite,
    kBarYellow,
    kBarCyan,
    kBarGreen,
    kBarMagenta,
    kBarRed,
    kBarBlue,
    kColours,
};

struct Entry {
    uint16_t y, cb, cr;  // 10-bit studio range
    uint16_t r, g, b;    // 16-bit full scale
};

// The colours in the standard's matrix: BT.601 for 525 and 625 lines,
// BT.709 above.
void MakePalette(uint32_t standard, Entry palette[kColours]) {
    const bool sd = standard == 2 || standard == 3;
    const double kr = sd ? 0.299 : 0.2126;
    const double kb = sd ? 0.114 : 0.0722;
    struct Rgb {
        double r, g, b;
    };
    const Rgb rgb[kColours] = {
        {0, 0, 0},          {1, 1, 1},       {0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75},
        {0, 0.75, 0},       {0.75, 0, 0.75}, {0.75, 0, 0},       {0, 0, 0.75},
    };
    for (int i = 0; i < kColours; ++i) {
        const Rgb& c = rgb[i];
        const double y = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
        // Dividing by 2 (1 - kb) and 2 (1 - kr) brings the colour differences to -0.5 to 0.5. For
        // the yellow bar in BT.709, y is 0.69585, pb -0.375 and pr 0.0344, which gives Y 674, Cb
        // 176 and Cr 543.
        const double pb = (c.b - y) / (2 * (1 - kb));
        const double pr = (c.r - y) / (2 * (1 - kr));
        palette[i].y = uint16_t(std::lround(64 + 876 * y));
        palette[i].cb = uint16_t(std::lround(512 + 896 * pb));
        palette[i].cr = uint16_t(std::lround(512 + 896 * pr));
        palette[i].r = uint16_t(std::lround(65535 * c.r));
        palette[i].g = uint16_t(std::lround(65535 * c.g));
        palette[i].b = uint16_t(std::lround(65535 * c.b));
    }
}

// Rounds to the nearest: 940 becomes 942 >> 2 = 235. Without the limit 1023 would give 256 and
// wrap to 0.
uint8_t To8(uint16_t v10) { return uint8_t(std::min(255, (v10 + 2) >> 2)); }

uint32_t R10kWord(const Entry& e) {
    return uint32_t(e.r >> 6) << 22 | uint32_t(e.g >> 6) << 12 | uint32_t(e.b >> 6) << 2;
}

// One 10-bit word of an ancillary packet: b8 makes b0-b8 even parity, b9
// is its inverse.
uint16_t AncWord(uint8_t v) {
    // 0x61 has three ones, so b8 is 1, b9 is 0 and the word is 0x161.
    int ones = 0;
    for (int i = 0; i < 8; ++i) ones += (v >> i) & 1;
    const uint16_t b8 = uint16_t(ones & 1);
    return uint16_t(v | b8 << 8 | (b8 ^ 1) << 9);
}

// Luma sample i of a v210 line.
void SetV210Luma(uint8_t* line, uint32_t i, uint16_t value) {
    // Within a group of six pixels: (word, shift) of Y0 to Y5.
    static const uint8_t kWord[6] = {0, 1, 1, 2, 3, 3};
    static const uint8_t kShift[6] = {10, 0, 20, 10, 0, 20};
    uint8_t* p = line + (i / 6) * 16 + kWord[i % 6] * 4;
    uint32_t w = LoadLe32(p);
    // Only the ten bits of this sample change; the chroma and other luma sharing the word stay as
    // packed. Sample 7 is in group 1, word 1, shift 0: the word at bytes 20 to 23 of the line.
    w = (w & ~(0x3FFu << kShift[i % 6])) | uint32_t(value & 0x3FF) << kShift[i % 6];
    StoreLe32(p, w);
}

// The formats with luma in the odd bytes, which PutAncPacket counts on; kSimFbYuy2 has it in the
// even ones.
bool Is2vuy(uint32_t fb) {
    return fb == kSimFb2vuy || fb == kSimFbSqueeze1280 || fb == kSimFbSqueeze1440;
}

}  // namespace

SimPictureSource::SimPictureSource(const SimFrameLayout& layout, const SimAncConfig& anc)
    : m_layout(layout), m_anc(anc) {
    // Seven 75% bars across the line; pixels padding the last v210 group
    // are black.
    m_bars.assign((m_layout.width + 5) / 6 * 6, kBlack);
    for (uint32_t x = 0; x < m_layout.width; ++x) {
        // At 1920 pixels x = 274 gives 1918 / 1920 = 0 and x = 275 gives 1, so the first bar is
        // 275 wide; x < width keeps the quotient at 6 or less.
        m_bars[x] = uint8_t(kBarWhite + uint64_t(x) * 7 / m_layout.width);
    }
}

bool SimPictureSource::Draws(const SimFrameLayout& layout, const SimAncConfig& anc) const {
    // Without VANC lines Build never places a packet, so a different one changes nothing in the
    // picture.
    return m_layout == layout && (m_layout.vancLines == 0 || m_anc == anc);
}

// The colours must hold the width rounded up to a multiple of six, since the v210 loop reads whole
// groups: at 1280 pixels the last group starts at 1278 and reads up to 1283.
void SimPictureSource::PackLine(const uint8_t* colours, uint8_t* dest) const {
    Entry palette[kColours];
    MakePalette(m_layout.standard, palette);
    const uint32_t w = m_layout.width;
    // Covers the padding the loops do not reach: at 1280 pixels v210 fills 3424 of 3456 bytes.
    std::memset(dest, 0, m_layout.pitch);
    switch (m_layout.frameBuffer) {
    case kSimFbV210:
        for (uint32_t x = 0; x < w; x += 6) {
            const Entry* p[6];
            for (int i = 0; i < 6; ++i) p[i] = &palette[colours[x + i]];
            uint8_t* o = dest + x / 6 * 16;
            StoreLe32(o, p[0]->cb | uint32_t(p[0]->y) << 10 | uint32_t(p[0]->cr) << 20);
            StoreLe32(o + 4, p[1]->y | uint32_t(p[2]->cb) << 10 | uint32_t(p[2]->y) << 20);
            StoreLe32(o + 8, p[2]->cr | uint32_t(p[3]->y) << 10 | uint32_t(p[4]->cb) << 20);
            StoreLe32(o + 12, p[4]->y | uint32_t(p[4]->cr) << 10 | uint32_t(p[5]->y) << 20);
        }
        break;
    case kSimFb2vuy:
    case kSimFbSqueeze1280:
    case kSimFbSqueeze1440:
    case kSimFbYuy2: {
        const bool yFirst = m_layout.frameBuffer == kSimFbYuy2;
        for (uint32_t x = 0; x < w; x += 2) {
            const Entry& a = palette[colours[x]];
            const Entry& b = palette[colours[x + 1 < w ? x + 1 : x]];
            uint8_t* o = dest + x * 2;
            if (yFirst) {
                o[0] = To8(a.y), o[1] = To8(a.cb), o[2] = To8(b.y), o[3] = To8(a.cr);
            } else {
                o[0] = To8(a.cb), o[1] = To8(a.y), o[2] = To8(a.cr), o[3] = To8(b.y);
            }
        }
        break;
    }
    case kSimFbBgra:
    case kSimFbArgb:
    case kSimFbRgba:
        for (uint32_t x = 0; x < w; ++x) {
            const Entry& e = palette[colours[x]];
            const uint8_t r = uint8_t(e.r >> 8), g = uint8_t(e.g >> 8), b = uint8_t(e.b >> 8);
            uint8_t* o = dest + x * 4;
            if (m_layout.frameBuffer == kSimFbBgra) {
                o[0] = b, o[1] = g, o[2] = r, o[3] = 0xFF;
            } else if (m_layout.frameBuffer == kSimFbArgb) {
                o[0] = 0xFF, o[1] = r, o[2] = g, o[3] = b;
            } else {
                o[0] = r, o[1] = g, o[2] = b, o[3] = 0xFF;
            }
        }
        break;
    case kSimFbR10kBE:
    case kSimFbR10kLE:
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t word = R10kWord(palette[colours[x]]);
            if (m_layout.frameBuffer == kSimFbR10kBE) {
                StoreBe32(dest + x * 4, word);
            } else {
                StoreLe32(dest + x * 4, word);
            }
        }
        break;
    case kSimFbRgb24:
    case kSimFbBgr24:
        for (uint32_t x = 0; x < w; ++x) {
            const Entry& e = palette[colours[x]];
            uint8_t* o = dest + x * 3;
            const uint8_t r = uint8_t(e.r >> 8), g = uint8_t(e.g >> 8), b = uint8_t(e.b >> 8);
            if (m_layout.frameBuffer == kSimFbRgb24) {
                o[0] = r, o[1] = g, o[2] = b;
            } else {
                o[0] = b, o[1] = g, o[2] = r;
            }
        }
        break;
    case kSimFbRgb48:
        for (uint32_t x = 0; x < w; ++x) {
            const Entry& e = palette[colours[x]];
            uint8_t* o = dest + x * 6;
            const uint16_t c[3] = {e.r, e.g, e.b};
            for (int i = 0; i < 3; ++i) StoreBe16(o + 2 * i, c[i]);
        }
        break;
    default:
        break;
    }
}

void SimPictureSource::PutAncPacket(uint8_t* line) const {
    const size_t count = std::min<size_t>(m_anc.payload.size(), 255);
    std::vector<uint16_t> words = {0x000, 0x3FF, 0x3FF, AncWord(m_anc.did), AncWord(m_anc.sdid),
                                   AncWord(uint8_t(count))};
    for (size_t i = 0; i < count; ++i) words.push_back(AncWord(m_anc.payload[i]));
    uint32_t sum = 0;
    // The checksum adds the nine low bits of DID, SDID, count and payload, not the three-word
    // flag. With DID 0x61, SDID 0x01 and no payload, 0x161 + 0x101 + 0x000 = 0x262 is cut to
    // 0x062, and bit 9 as the inverse of bit 8 makes it 0x262.
    for (size_t i = 3; i < words.size(); ++i) sum += words[i] & 0x1FF;
    sum &= 0x1FF;
    words.push_back(uint16_t(sum | ((~sum >> 8) & 1) << 9));
    if (words.size() > m_layout.width) return;  // the line cannot hold it
    for (size_t i = 0; i < words.size(); ++i) {
        if (m_layout.frameBuffer == kSimFbV210) {
            SetV210Luma(line, uint32_t(i), words[i]);
        } else {
            line[2 * i + 1] = uint8_t(words[i]);  // the word's eight data bits
        }
    }
}

void SimPictureSource::Build() const {
    m_constant.assign(m_layout.pictureBytes, 0x80);
    if (!m_layout.known) return;  // a neutral grey byte pattern
    const uint32_t pitch = m_layout.pitch;
    std::vector<uint8_t> black(m_bars.size(), kBlack);
    for (uint32_t v = 0; v < m_layout.vancLines; ++v) {
        uint8_t* line = m_constant.data() + uint64_t(v) * pitch;
        PackLine(black.data(), line);
        const bool ancFormat = m_layout.frameBuffer == kSimFbV210 || Is2vuy(m_layout.frameBuffer);
        // The packet must come after PackLine, which clears the line. Its line is counted from 0
        // at the top VANC line; a number past the last one leaves the frame without a packet.
        if (m_anc.enabled && ancFormat && v == m_anc.line) PutAncPacket(line);
    }
    uint8_t* first = m_constant.data() + uint64_t(m_layout.vancLines) * pitch;
    PackLine(m_bars.data(), first);
    for (uint32_t y = 1; y < m_layout.lines; ++y) std::memcpy(first + uint64_t(y) * pitch, first, pitch);
}

void SimPictureSource::Render(uint64_t frameNumber, uint8_t* dest) const {
    // Threads arriving during the first build wait here until m_constant is complete.
    std::call_once(m_built, [this] { Build(); });
    std::memcpy(dest, m_constant.data(), m_layout.pictureBytes);
    if (!m_layout.known) return;
    const uint32_t pitch = m_layout.pitch;
    uint8_t* picture = dest + uint64_t(m_layout.vancLines) * pitch;
    std::vector<uint8_t> colours = m_bars;

    // The frame number on line 8, most significant bit leftmost.
    for (uint32_t k = 0; k < kSimCodeBits; ++k) {
        // Frame 5 has bits 2 and 0 set, so blocks 29 and 31 are white. Bits of the number above 31
        // are dropped.
        const bool one = (frameNumber >> (kSimCodeBits - 1 - k)) & 1;
        const uint32_t x0 = k * kSimCodeBlockPixels;
        for (uint32_t x = x0; x < x0 + kSimCodeBlockPixels && x < m_layout.width; ++x) {
            colours[x] = one ? kWhite : kBlack;
        }
    }
    // The whole line is packed anew because a v210 group of six pixels can straddle two 16-pixel
    // blocks.
    PackLine(colours.data(), picture + uint64_t(kSimCodeLine) * pitch);

    // The moving block, clipped at the right edge, never over line 8.
    colours = m_bars;
    // At 1920 pixels the block is back at the left edge after 240 frames.
    const uint64_t x0 = frameNumber * kSimBlockStep % m_layout.width;
    for (uint64_t x = x0; x < x0 + kSimBlockSize && x < m_layout.width; ++x) colours[x] = kBlack;
    const uint32_t top = m_layout.lines / 2 - kSimBlockSize / 2;
    uint8_t* line = picture + uint64_t(top) * pitch;
    PackLine(colours.data(), line);
    for (uint32_t y = 1; y < kSimBlockSize; ++y) std::memcpy(line + uint64_t(y) * pitch, line, pitch);
}
