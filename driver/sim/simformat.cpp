/*
 * Translates between register values, video-format numbers and timing. SimDeriveTiming unpacks
 * registers 0 and 267 into rate, field structure and raster. In the other direction,
 * SimFormatRegisters and SimInputStatusBits look a format number up in kFormats and pack its row
 * into register bits, either as a card set to that format or as an input receiving it. Rate codes
 * are four bits wide, but the registers hold the top bit apart from the lower three, so the
 * packing and unpacking must stay in step.
 */
#include "driver/sim/simformat.h"

namespace {

struct Rate {
    uint64_t num;
    uint64_t den;
};

bool FrameRate(uint32_t code, Rate* rate) {
    switch (code) {
    case 1: *rate = {60, 1}; return true;
    case 2: *rate = {60000, 1001}; return true;
    case 3: *rate = {30, 1}; return true;
    case 4: *rate = {30000, 1001}; return true;
    case 5: *rate = {25, 1}; return true;
    case 6: *rate = {24, 1}; return true;
    case 7: *rate = {24000, 1001}; return true;
    case 8: *rate = {50, 1}; return true;
    case 13: *rate = {15, 1}; return true;
    case 14: *rate = {15000, 1001}; return true;
    default: return false;
    }
}

// The rates each standard defines: the card's own format table has no other
// combination, so any other is a format the card cannot run.
bool StandardHasRate(uint32_t standard, uint32_t code) {
    switch (standard) {
    // Codes 1, 2 and 8 are refused here because standard 0 reaches those rates differently: code 5
    // with bit 15 set, for example, is doubled to 50 frames in SimDeriveTiming.
    case 0: return code >= 3 && code <= 7;
    case 1: return code == 1 || code == 2 || code == 5 || code == 7 || code == 8;
    case 2: return code == 4 || code == 6 || code == 7;
    case 3: return true;  // 625 lines run at 25 whatever the code says
    case 4: return code >= 1 && code <= 8;
    case 5: return code == 5 || code == 6 || code == 7 || code == 13 || code == 14;
    default: return false;
    }
}

struct Raster {
    uint32_t width;
    uint32_t lines;
    uint32_t vanc;
};

// Cases 0 to 15 cover the whole four-bit geometry field of register 0. The table's geometries 16
// and 17 have no raster here and must first be reduced to 0 and 10.
Raster GeometryRaster(uint32_t geometry) {
    switch (geometry) {
    case 0: return {1920, 1080, 0};
    case 1: return {1280, 720, 0};
    case 2: return {720, 486, 0};
    case 3: return {720, 576, 0};
    case 4: return {1920, 1080, 34};
    case 5: return {2048, 1080, 34};
    case 6: return {720, 486, 22};
    case 7: return {720, 576, 22};
    case 8: return {1920, 1080, 32};
    case 9: return {1280, 720, 20};
    case 10: return {2048, 1080, 0};
    case 11: return {2048, 1556, 0};
    case 12: return {2048, 1556, 32};
    case 13: return {2048, 1080, 32};
    case 14: return {720, 486, 28};
    case 15: return {720, 576, 36};
    default: return {0, 0, 0};
    }
}

struct FormatEntry {
    uint32_t format;
    SimFormatRow row;
};

// Each row reads format, then standard, geometry, rate code, bit 15 and format mode. Some numbers
// differ in the format mode alone, such as 1 and 28, so register 0 does not identify a format
// uniquely.
constexpr FormatEntry kFormats[] = {
    {1, {0, 0, 5, 0, 0}},    {2, {0, 0, 4, 0, 0}},    {3, {0, 0, 3, 0, 0}},
    {4, {1, 1, 2, 0, 1}},    {5, {1, 1, 1, 0, 1}},    {6, {0, 0, 7, 0, 1}},
    {7, {0, 0, 6, 0, 1}},    {8, {4, 0, 4, 0, 1}},    {9, {4, 0, 3, 0, 1}},
    {10, {4, 0, 5, 0, 1}},   {11, {4, 0, 7, 0, 1}},   {12, {4, 0, 6, 0, 1}},
    {13, {4, 10, 7, 0, 1}},  {14, {4, 10, 6, 0, 1}},  {15, {0, 10, 7, 0, 1}},
    {16, {0, 10, 6, 0, 1}},  {17, {1, 1, 8, 0, 1}},   {18, {0, 0, 5, 1, 1}},
    {19, {0, 0, 4, 1, 1}},   {20, {0, 0, 3, 1, 1}},   {21, {1, 1, 7, 0, 1}},
    {22, {1, 1, 5, 0, 1}},   {23, {4, 0, 8, 0, 1}},   {24, {4, 0, 2, 0, 1}},
    {25, {4, 0, 1, 0, 1}},   {26, {4, 10, 5, 0, 1}},  {27, {0, 10, 5, 0, 1}},
    {28, {0, 0, 5, 0, 1}},   {29, {0, 0, 4, 0, 1}},   {30, {0, 0, 3, 0, 1}},
    {32, {2, 2, 4, 0, 0}},   {33, {3, 3, 5, 0, 0}},   {34, {2, 2, 7, 0, 1}},
    {35, {2, 2, 6, 0, 1}},   {36, {2, 2, 4, 0, 1}},   {37, {3, 3, 5, 0, 1}},
    {64, {5, 11, 14, 0, 1}}, {65, {5, 11, 13, 0, 1}}, {66, {5, 11, 7, 0, 1}},
    {67, {5, 11, 6, 0, 1}},  {68, {5, 11, 5, 0, 1}},  {80, {0, 16, 7, 0, 1}},
    {81, {0, 16, 6, 0, 1}},  {82, {0, 16, 5, 0, 1}},  {83, {4, 16, 7, 0, 1}},
    {84, {4, 16, 6, 0, 1}},  {85, {4, 16, 5, 0, 1}},  {86, {0, 17, 7, 0, 1}},
    {87, {0, 17, 6, 0, 1}},  {88, {0, 17, 5, 0, 1}},  {89, {4, 17, 7, 0, 1}},
    {90, {4, 17, 6, 0, 1}},  {91, {4, 17, 5, 0, 1}},  {92, {4, 16, 4, 0, 1}},
    {93, {4, 16, 3, 0, 1}},  {94, {0, 16, 4, 0, 1}},  {95, {0, 16, 3, 0, 1}},
    {96, {4, 17, 4, 0, 1}},  {97, {4, 17, 3, 0, 1}},  {98, {0, 17, 4, 0, 1}},
    {99, {0, 17, 3, 0, 1}},  {100, {4, 16, 8, 0, 1}}, {101, {4, 16, 2, 0, 1}},
    {102, {4, 16, 1, 0, 1}}, {103, {4, 17, 8, 0, 1}}, {104, {4, 17, 2, 0, 1}},
    {105, {4, 17, 1, 0, 1}}, {110, {4, 10, 1, 0, 1}}, {111, {4, 10, 2, 0, 1}},
    {112, {4, 10, 4, 0, 1}}, {113, {4, 10, 3, 0, 1}}, {114, {4, 10, 8, 0, 1}},
};

}  // namespace

// Two invalid timings match whatever their other members hold, as neither raises interrupts. For
// valid ones the rate is not enough: 30 frames of two fields and 60 frames of one both give 60
// interrupts a second, yet they differ in where frames begin.
bool SimVideoTiming::SameSchedule(const SimVideoTiming& other) const {
    if (valid != other.valid) return false;
    if (!valid) return true;
    // Compare the interrupt rates as fractions.
    return InterruptRateNum() * other.InterruptRateDen() ==
               other.InterruptRateNum() * InterruptRateDen() &&
           fieldsPerFrame == other.fieldsPerFrame;
}

SimVideoTiming SimDeriveTiming(uint32_t reg0, uint32_t reg267) {
    SimVideoTiming t;
    // Bit 22 supplies bit 3 of the code: low bits 5 with bit 22 set make code 13, which is 15
    // frames a second.
    t.rateCode = (reg0 & 0x7) | (((reg0 >> 22) & 1) << 3);
    t.geometry = (reg0 >> 3) & 0xF;
    t.standard = (reg0 >> 7) & 0x7;
    t.bit15 = ((reg0 >> 15) & 1) != 0;
    t.quad = ((reg267 >> 3) & 1) != 0;

    // The raster is filled in before the rate is checked, so a timing returned as invalid still
    // carries its width and lines.
    const Raster raster = GeometryRaster(t.geometry);
    t.width = raster.width;
    t.lines = raster.lines;
    t.vancLines = raster.vanc;
    // Only these two geometries have a four-quadrant form: 1920 by 1080 becomes 3840 by 2160. The
    // quad flag itself stays set for the others, with their raster unchanged.
    if (t.quad && (t.geometry == 0 || t.geometry == 10)) {
        t.width *= 2;
        t.lines *= 2;
    }

    if (!StandardHasRate(t.standard, t.rateCode)) return t;
    // Standard 3 keeps this 25 and skips the code lookup; with two fields it gives 50 interrupts a
    // second.
    Rate rate{25, 1};
    if (t.standard != 3 && !FrameRate(t.rateCode, &rate)) return t;
    // Bit 15 on standard 0 turns two fields into one full frame each. Code 4 then gives 60000/1001
    // frames of one field instead of 30000/1001 of two: the interrupt rate is the same, but every
    // interrupt begins a frame.
    const bool doubled = t.standard == 0 && t.bit15;
    t.valid = true;
    t.fieldsPerFrame = (t.standard == 1 || t.standard == 4 || doubled) ? 1 : 2;
    t.frameRateNum = rate.num * (doubled ? 2 : 1);
    t.frameRateDen = rate.den;
    return t;
}

bool SimLookupFormat(uint32_t format, SimFormatRow* row) {
    for (const FormatEntry& e : kFormats) {
        if (e.format == format) {
            *row = e.row;
            return true;
        }
    }
    return false;
}

// Format 4 gives rate code 2, geometry 1 in bits 3-6 and standard 1 in bits 7-9: 2 + 8 + 128 =
// 0x8A. An unknown format returns false with both outputs untouched.
bool SimFormatRegisters(uint32_t format, uint32_t* reg0, bool* quad) {
    SimFormatRow row{};
    if (!SimLookupFormat(format, &row)) return false;
    uint32_t geometry = row.geometry;
    *quad = geometry == 16 || geometry == 17;
    // Geometry 16 would spill out of its four bits into the standard at bit 7, so the
    // four-quadrant forms are told apart by *quad alone. Formats 6 and 80 both give register 0 the
    // value 7.
    if (geometry == 16) geometry = 0;
    if (geometry == 17) geometry = 10;
    *reg0 = (row.rateCode & 7) | ((row.rateCode >> 3) & 1) << 22 | geometry << 3 |
            row.standard << 7 | row.bit15 << 15;
    return true;
}

// Inputs are numbered from 1 here, and any number but 1 or 2 yields 0. The status uses its own
// standard codes: 1080-line signals report 4, or 8 when 2048 wide, and the four-quadrant forms
// report the same as their single-quadrant ones.
uint32_t SimInputStatusBits(uint32_t format, int input) {
    SimFormatRow row{};
    if (!SimLookupFormat(format, &row)) return 0;
    uint32_t code = 0;
    switch (row.standard) {
    case 0:
    case 4: code = (row.geometry == 10 || row.geometry == 17) ? 8 : 4; break;
    case 1: code = 3; break;
    case 2: code = 1; break;
    case 3: code = 2; break;
    case 5: code = 9; break;
    default: return 0;
    }
    uint32_t rate = row.rateCode;
    // Progressive 1080 on the interlaced standard is seen on the wire as
    // progressive frames at twice the code's rate.
    if (row.bit15) {
        switch (rate) {
        case 3: rate = 1; break;
        case 4: rate = 2; break;
        case 5: rate = 8; break;
        default: break;
        }
    }
    const bool progressive = row.standard == 1 || row.standard == 4 || row.bit15;
    // Format 19 on input 1 has standard code 4 and rate 4 turned into 2, and is progressive: 2 +
    // 0x40 + 0x80 = 0xC2. The top bits of the rate and standard codes go to bits 28 and 30.
    if (input == 1) {
        return (rate & 7) | ((rate >> 3) & 1) << 28 | (code & 7) << 4 | ((code >> 3) & 1) << 30 |
               uint32_t(progressive) << 7;
    }
    // The low fields sit eight bits higher than for input 1, so format 19 gives 0xC200, but the
    // top bits move by just one, to 29 and 31. The two inputs' bits do not overlap and can be
    // combined in one register.
    if (input == 2) {
        return (rate & 7) << 8 | ((rate >> 3) & 1) << 29 | (code & 7) << 12 |
               ((code >> 3) & 1) << 31 | uint32_t(progressive) << 15;
    }
    return 0;
}
