// The video format: derived from register 0 (and the format mode) and set
// from the per-format table; frame geometry, frame-buffer formats, channel
// direction, VANC and the formats detected on the inputs.
#include "card/card.h"

#include "card/devicefeatures.h"
#include "card/formattables.h"

namespace {

constexpr uint32_t kFormatRegister = 0;
constexpr uint32_t kInputLevelRegister = 232;
constexpr uint32_t kFormatModeRegister = 10260;

// Geometries of the 2048-wide 1080-line rasters (plain and with VANC).
bool Is2048Wide1080(int g) { return g == 5 || g == 10 || g == 13; }

// GetVideoFormat passes the standard it has just read, so the case numbers have to follow the
// values of the standards.
const char* UnsupportedRateText(int standard) {
    switch (standard) {
    case 0: return "Unsupported standard 1080 frame rate requested.";
    case 1: return "Unsupported 720 frame rate requested.";
    case 2: return "Unsupported 525 frame rate requested.";
    case 3: return "Unsupported 625 frame rate requested.";
    case 4: return "Unsupported 1080p frame rate requested.";
    case 5: return "Unsupported 2K frame rate requested.";
    default: return "Unsupported video standard requested.";
    }
}

// The format of standard s, geometry g, rate code r, bit 15 b and format
// mode m; 0 for a combination no format has.
int DeriveFormat(int s, int g, int r, int b, int m) {
    // Maps the register fields to a format number. Where several fields matter, the order of the
    // tests decides: bit 15 beats geometry, and geometry beats the format mode. At 1080 rate 5,
    // geometry 10 gives 27, but with bit 15 set the result is 18 whatever the geometry.
    switch (s) {
    case kJUX2Standard1080:
        switch (r) {
        // Rates 3 and 4 have no 2048-wide case, so geometry 10 gives the same format as geometry 0
        // here.
        case 3: return b ? 20 : g == 16 ? 95 : g == 17 ? 99 : m ? 30 : 3;
        case 4: return b ? 19 : g == 16 ? 94 : g == 17 ? 98 : m ? 29 : 2;
        case 5: return b ? 18 : Is2048Wide1080(g) ? 27 : g == 16 ? 82 : g == 17 ? 88 : m ? 28 : 1;
        case 6: return Is2048Wide1080(g) ? 16 : g == 16 ? 81 : g == 17 ? 87 : 7;
        case 7: return Is2048Wide1080(g) ? 15 : g == 16 ? 80 : g == 17 ? 86 : 6;
        default: return 0;
        }
    case kJUX2Standard720:
        switch (r) {
        case 1: return 5;
        case 2: return 4;
        case 5: return 22;
        case 7: return 21;
        case 8: return 17;
        default: return 0;
        }
    case kJUX2Standard525:
        switch (r) {
        case 4: return m ? 36 : 32;
        case 6: return 35;
        case 7: return 34;
        default: return 0;
        }
    case kJUX2Standard625:
        // The rate is not looked at for this standard, unlike in DetectInputFormat, which accepts
        // 625 lines at rate 5 alone.
        return m ? 37 : 33;
    case kJUX2Standard1080p: {
        // Columns: other geometry, 2048 wide, 3840 quad, 4096 quad.
        static const int kByRate[9][4] = {
            {0, 0, 0, 0},         {25, 110, 102, 105}, {24, 111, 101, 104}, {9, 113, 93, 97},  {8, 112, 92, 96},
            {10, 26, 85, 91},     {12, 14, 84, 90},    {11, 13, 83, 89},    {23, 114, 100, 103},
        };
        // Guards the table index. The first two columns hold the same numbers as kNarrow and kWide
        // in DetectInputFormat, so a change to one belongs in the other. Rate 5 with geometry 10
        // takes row 5, column 1: format 26.
        if (r < 1 || r > 8) return 0;
        const int column = Is2048Wide1080(g) ? 1 : g == 16 ? 2 : g == 17 ? 3 : 0;
        return kByRate[r][column];
    }
    case kJUX2Standard2K:
        switch (r) {
        case 5: return 68;
        case 6: return 67;
        case 7: return 66;
        case 13: return 65;
        case 14: return 64;
        default: return 0;
        }
    default:
        return 0;
    }
}

}  // namespace

// The register field has four bits (3 to 6) and so holds 0 to 15. Geometries 16 and 17 are made up
// here from a stored 0 or 10 plus the separate quad flag.
bool CJUX2Card::GetFrameGeometry(int* geometry) {
    uint32_t g = 0;
    if (!geometry || !ReadRegister(kFormatRegister, &g, 0x78, 3)) return false;
    if ((g == 0 || g == 10) && CJUX2IsModelInGroup(m_deviceId, kJUX2GroupQuad)) {
        bool quad = false;
        // Without the flag, 0 and 16 cannot be told apart, so the read fails instead of guessing.
        if (!GetQuadFrameFlag(&quad)) return false;
        if (quad) g = g == 0 ? 16 : 17;
    }
    *geometry = int(g);
    return true;
}

bool CJUX2Card::SetFrameGeometry(int geometry) {
    // A card that does not answer these is not written to.
    int current = 0, format1 = 0, format2 = 0;
    if (!GetFrameGeometry(&current) || !GetFrameBufferFormat(1, &format1) || !GetFrameBufferFormat(2, &format2)) {
        return false;
    }
    // On quad models the flag is written for every accepted geometry, set or cleared. If it stayed
    // set, a plain 0 written below would read back as 16.
    const bool quadModel = CJUX2IsModelInGroup(m_deviceId, kJUX2GroupQuad);
    if (geometry == 16 || geometry == 17) {
        // Four-quadrant pictures exist only on the quad models.
        if (!quadModel) return false;
        if (!SetQuadFrameFlag(true)) return false;
        // The reverse of the mapping in GetFrameGeometry: 16 is stored as 0 and 17 as 10, beside
        // the flag.
        geometry = geometry == 16 ? 0 : 10;
    } else if (geometry < 0 || geometry > 15) {
        return false;
    } else if (quadModel && !SetQuadFrameFlag(false)) {
        return false;
    }
    return WriteRegister(kFormatRegister, uint32_t(geometry), 0x78, 3);
}

// Stops at the first read that fails, so on false some of the outputs may not have been filled.
bool CJUX2Card::ReadFormatRegisters(int* standard, int* geometry, int* rate, int* bit15) {
    return GetVideoStandard(standard) && GetFrameGeometry(geometry) && GetFrameRate(rate) && GetFormatBit15(bit15);
}

// Clears the result before reading, so callers that ignore the return value, such as the timing
// offset setters, work with format 0 after a failure.
bool CJUX2Card::GetVideoFormat(int* format) {
    if (!format) return false;
    *format = 0;
    int s = 0, g = 0, r = 0, b = 0;
    if (!ReadFormatRegisters(&s, &g, &r, &b)) return false;
    uint32_t mode = 0;
    // An unreadable mode counts as 0, which picks the plain member of a pair: format 3 and not 30,
    // or 32 and not 36.
    if (!ReadRegister(kFormatModeRegister, &mode)) mode = 0;
    const int derived = DeriveFormat(s, g, r, b, int(mode));
    if (derived == 0) {
        Report(UnsupportedRateText(s));
        return false;
    }
    *format = derived;
    return true;
}

// The order of steps matters: offsets and current state are read first, then the bitfile is
// switched, then the format registers are written, and the timing comes last.
bool CJUX2Card::SetVideoFormat(int format, bool keepTiming, bool skipIfSame) {
    const CJUX2VideoFormatInfo& info = CJUX2GetVideoFormatInfo(format);
    // A number without a format would leave the card without a signal;
    // four-quadrant pictures exist only on the quad models. Refused before
    // anything is written.
    if (info.standard == kJUX2StandardNone) return false;
    if ((info.geometry == 16 || info.geometry == 17) && !CJUX2IsModelInGroup(m_deviceId, kJUX2GroupQuad)) {
        return false;
    }

    uint32_t controlMode = 0;
    if (!GetControlMode(&controlMode)) controlMode = 0;
    const bool keep = controlMode == 1 || keepTiming;
    int horizontal = 0, vertical = 0;
    if (keep) {
        // The offsets are relative to the old format's default and are applied to the new one's.
        // In the general table, an offset of 10 in the timing group moves from 1914 (format 1,
        // default 1904) to 1273 (format 4, default 1263).
        GetHorizontalTimingOffset(&horizontal);
        GetVerticalTimingOffset(&vertical);
    }

    int standard = -1, rate = -1;
    GetVideoStandard(&standard);
    GetFrameRate(&rate);
    bool vanc = false, taller = false;
    GetEnableVANCData(&vanc, &taller);

    // Must come before the register writes. For several models GetBitfileForFormat compares the
    // requested format with the one still in the registers, and after the writes a change between
    // standard and high definition would no longer show.
    SwitchBitfileForFormat(format);

    bool written = true;
    // With skipIfSame, a matching standard and rate leave the geometry alone too, since it is not
    // part of the comparison. Bit 15 and the format mode are written in either case.
    if (!skipIfSame || standard != info.standard || rate != info.frameRate) {
        written = SetVideoStandard(info.standard) && SetFrameGeometry(info.geometry) && SetFrameRate(info.frameRate);
    }
    written = written && SetFormatBit15(info.formatBit15) &&
              WriteRegister(kFormatModeRegister, uint32_t(info.formatMode));
    if (!written) return false;

    if (keep) {
        // The offset setters look up the format through GetVideoFormat, so they have to run after
        // the new one is in the registers. Their results do not affect the return value.
        SetHorizontalTimingOffset(horizontal);
        SetVerticalTimingOffset(vertical);
        return true;
    }
    if (m_boardType == BOARDTYPE_VLK || m_boardType == BOARDTYPE_VWN || m_deviceId == CJUX2DeviceID::VeskCalder ||
        m_deviceId == CJUX2DeviceID::VeskCalderDuo || m_deviceId == CJUX2DeviceID::VeskDunlin ||
        m_deviceId == CJUX2DeviceID::VeskEgret) {
        // An offset of zero puts the output at the new format's own default, which differs between
        // formats on these models.
        SetHorizontalTimingOffset(0);
        SetVerticalTimingOffset(0);
    } else if (m_boardType != BOARDTYPE_QLA && m_boardType != BOARDTYPE_TOLVAN) {
        // Register 14 packs vertical over horizontal: 0x0800 is 2048 and 0x1000 is 4096, the
        // defaults GetOutputTimingLimits gives models without a table.
        SetOutputTiming(0x08001000);
    }
    return true;
}

bool CJUX2Card::SetFrameBufferFormat(int channel, int format, bool noBitfileSwitch) {
    if (format < 0 || format >= kJUX2FrameBufferFormatCount) return false;
    // Channel 2 cannot take the quarter-size format.
    if (channel == 2 && format == 10) return false;
    uint32_t controlMode = 0;
    int geometry = 0, current = 0;
    // A card that fails one of these reads is not written to. The geometry and the current format
    // serve no further purpose here.
    if (!GetControlMode(&controlMode) || !GetFrameGeometry(&geometry) || !GetFrameBufferFormat(channel, &current)) {
        return false;
    }
    const uint32_t reg = ChannelControlRegister(channel);
    // The format number is five bits wide and split in the register: the low four go to bits 1 to
    // 4, the fifth to bit 6. Format 17 (binary 10001) therefore sets bits 1 and 6. Both parts are
    // attempted even if the first fails.
    const bool low = WriteRegister(reg, uint32_t(format) & 0xF, 0x1E, 1);
    const bool high = WriteRegister(reg, uint32_t(format) >> 4 & 1, 0x40, 6);
    // Comes after the write because the Egret's choice of bitfile reads the frame-buffer format
    // back from channel 1. Passing 0 means that no new video format is asked for.
    if (!noBitfileSwitch && controlMode != 1) SwitchBitfileForFormat(0);
    return low && high;
}

// Mode 1 is capture, and any nonzero mode is stored as 1. An unreadable control mode counts as 0
// here, whereas SetFrameBufferFormat refuses to go on.
bool CJUX2Card::SetChannelMode(int channel, int mode, bool noBitfileSwitch) {
    uint32_t controlMode = 0;
    if (!GetControlMode(&controlMode)) controlMode = 0;
    const bool written = WriteRegister(ChannelControlRegister(channel), mode ? 1 : 0, 1, 0);
    if (controlMode != 1 && !noBitfileSwitch) SwitchBitfileForFormat(0);
    return written;
}

// VANC has no flag of its own here; it is read off the geometry, with a different set of values
// for each standard. On failure neither output is written.
bool CJUX2Card::GetEnableVANCData(bool* enabled, bool* taller) {
    if (!enabled || !taller) return false;
    int s = 0, g = 0;
    if (!GetVideoStandard(&s) || !GetFrameGeometry(&g)) return false;
    if (s > kJUX2Standard2K) {
        Report("CJUX2Card::GetEnableVANCData(): Unsupported JUX2Standard requested.");
        return false;
    }
    switch (s) {
    case kJUX2Standard720: *enabled = g == 9; break;
    case kJUX2Standard525: *enabled = g == 6 || g == 14; break;
    case kJUX2Standard625: *enabled = g == 7 || g == 15; break;
    case kJUX2Standard2K: *enabled = g == 12; break;
    // Serves both 1080 standards: 4 and 8 are the VANC forms of geometry 0, while 5 and 13 are
    // those of the 2048-wide geometry 10.
    default: *enabled = g == 4 || g == 5 || g == 8 || g == 13; break;
    }
    *taller = g == 14 || g == 15 || g == 4 || g == 5;
    return true;
}

// Replaces the geometry by its sibling with or without VANC, using the same numbers
// GetEnableVANCData recognises. The two lists must stay in step.
bool CJUX2Card::SetEnableVANCData(bool enable, bool taller) {
    int s = 0, g = 0;
    if (!GetVideoStandard(&s) || !GetFrameGeometry(&g)) return false;
    if (s > kJUX2Standard2K) {
        Report("CJUX2Card::SetEnableVANCData(): Unsupported JUX2Standard requested.");
        return false;
    }
    // The VANC forms of each raster: without, with, with the taller area.
    auto choose = [&](int off, int on, int tall) { return !enable ? off : taller ? tall : on; };
    switch (s) {
    // This standard and 2K have a single VANC form, so taller makes no difference for them.
    case kJUX2Standard720: g = enable ? 9 : 1; break;
    case kJUX2Standard525: g = choose(2, 6, 14); break;
    case kJUX2Standard625: g = choose(3, 7, 15); break;
    case kJUX2Standard2K: g = enable ? 12 : 11; break;
    default:
        // The current geometry decides the family, so the raster keeps its width: 10 becomes 13
        // with VANC, never 8. A geometry in neither family, such as 16, is written back as it is.
        if (g == 0 || g == 4 || g == 8) {
            g = choose(0, 8, 4);
        } else if (Is2048Wide1080(g)) {
            g = choose(10, 13, 5);
        }
        break;
    }
    if (!SetFrameGeometry(g)) return false;
    if (!InTimingGroup()) SetVancMode(enable ? 1 : 0);
    return true;
}

// Names the format from the rate and raster codes of an input, or gives 0 for a pair it does not
// know. The progressive flag matters for codes 4 and 8 alone.
int CJUX2Card::DetectInputFormat(uint32_t rate, uint32_t code, bool progressive) {
    enum Kind { kNone, k525, k625, k720, k1080i, k1080p, k2K };
    Kind kind = kNone;
    switch (code) {
    case 1: kind = k525; break;
    case 2: kind = k625; break;
    case 3: kind = k720; break;
    case 4:
    case 8: kind = progressive ? k1080p : k1080i; break;
    case 9: kind = k2K; break;
    default: return 0;
    }
    // Code 8 is the 2048-wide counterpart of code 4. For interlaced input the width makes a
    // difference at rates 5 to 7; rates 3 and 4 give the same format either way.
    const bool wide = code == 8;
    switch (kind) {
    case k1080i:
        switch (rate) {
        case 3: return 3;
        case 4: return 2;
        case 5: return wide ? 27 : 1;
        case 6: return wide ? 16 : 7;
        case 7: return wide ? 15 : 6;
        default: return 0;
        }
    case k720:
        switch (rate) {
        case 1: return 5;
        case 2: return 4;
        case 7: return 21;
        case 8: return 17;
        default: return 0;
        }
    case k525:
        switch (rate) {
        case 4: return 32;
        case 6: return 35;
        case 7: return 34;
        default: return 0;
        }
    case k625:
        return rate == 5 ? 33 : 0;
    case k1080p: {
        static const int kNarrow[9] = {0, 25, 24, 9, 8, 10, 12, 11, 23};
        static const int kWide[9] = {0, 110, 111, 113, 112, 26, 14, 13, 114};
        // Keeps the rate inside the nine-entry tables; the four-bit code from the status word can
        // reach 15.
        if (rate < 1 || rate > 8) return 0;
        return wide ? kWide[rate] : kNarrow[rate];
    }
    case k2K:
        switch (rate) {
        case 5: return 68;
        case 6: return 67;
        case 7: return 66;
        case 13: return 65;
        case 14: return 64;
        default: return 0;
        }
    default:
        return 0;
    }
}

int CJUX2Card::GetInputVideoFormat1() {
    uint32_t status = 0;
    if (!GetInputStatus(&status)) return 0;
    // Rate and code are four-bit values whose top bit sits apart, high in the status word. For
    // 0x50000015 the rate is 5 plus 8 from bit 28, so 13, and the code is 1 plus 8 from bit 30, so
    // 9: format 65.
    const uint32_t rate = (status & 7) | (status >> 28 & 1) << 3;
    const uint32_t code = (status >> 4 & 7) | (status >> 30 & 1) << 3;
    return DetectInputFormat(rate, code, (status >> 7 & 1) != 0);
}

// Reads the second input's fields from the same status word as the first. Like there, 0 stands
// both for a failed read and for a signal that matches no format.
int CJUX2Card::GetInputVideoFormat2() {
    if (m_deviceId == CJUX2DeviceID::VeskHeron || m_deviceId == CJUX2DeviceID::VeskHeronPlus ||
        m_deviceId == CJUX2DeviceID::VeskHeronDesk) {
        // These count their second input only while the card flags it with
        // both level bits.
        uint32_t levels = 0;
        // Both bits have to be set; one alone counts as no second input.
        if (!ReadRegister(kInputLevelRegister, &levels) || (levels & 3) != 3) return 0;
    }
    uint32_t status = 0;
    if (!GetInputStatus(&status)) return 0;
    // The same layout as for the first input, eight bits higher, with the top bits at 29 and 31. A
    // status of 0xC500 gives rate 5, code 4 and progressive, which is format 10.
    const uint32_t rate = (status >> 8 & 7) | (status >> 29 & 1) << 3;
    const uint32_t code = (status >> 12 & 7) | (status >> 31 & 1) << 3;
    return DetectInputFormat(rate, code, (status >> 15 & 1) != 0);
}
