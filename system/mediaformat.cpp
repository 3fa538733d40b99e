/*
 * Answers questions about video formats and stored rasters from two constant tables. The only data
 * of a QOVVideoFormat is a row number of kVideoFormats: the constructors settle it, from a given
 * number or by a search on raster and rate, and the getters read that row. The raster functions
 * start from kRasters, which maps a stored raster to its display size and pixel aspect;
 * GetRasterScanMode carries the display size on into the format table. Both tables are searched in
 * order, so the position of a row can decide a result.
 */
#include "system/mediaformat.h"

namespace {

// One video format. The frame rate is scale / duration, kept as a pair so that 30000/1001 stays
// exact, and scan holds a QOVScanMode value. Segmented rows carry scan 0, so only the segmented
// flag tells row 19 from row 24, which have the same raster and rate.
struct VideoFormatRow {
    int width;
    int height;
    int64_t scale;
    int64_t duration;
    int scan;
    const char* name;
    bool sd;
    bool segmented;
};

// Indexed by format number. Within one raster the interlaced rows come
// first; the scan-mode search relies on it.
const VideoFormatRow kVideoFormats[QOVVideoFormat::kCount] = {
    /*  0 */ {1, 1, 30000, 1001, 0, "????@????", false, false},
    /*  1 */ {720, 486, 24000, 1001, 1, "525i23.98", true, false},
    /*  2 */ {720, 486, 30000, 1001, 1, "525i29.97", true, false},
    /*  3 */ {720, 486, 60000, 1001, 0, "525p59.94", true, false},
    /*  4 */ {720, 486, 24000, 1000, 1, "525i24", true, false},
    /*  5 */ {720, 486, 30000, 1001, 0, "525sf29.97", true, true},
    /*  6 */ {720, 576, 25000, 1000, 0, "625sf25", true, true},
    /*  7 */ {720, 576, 25000, 1000, 2, "625i25", true, false},
    /*  8 */ {1280, 720, 24000, 1001, 0, "720p23.98", false, false},
    /*  9 */ {1280, 720, 24000, 1000, 0, "720p24", false, false},
    /* 10 */ {1280, 720, 25000, 1000, 0, "720p25", false, false},
    /* 11 */ {1280, 720, 30000, 1001, 0, "720p29.97", false, false},
    /* 12 */ {1280, 720, 30000, 1000, 0, "720p30", false, false},
    /* 13 */ {1280, 720, 50000, 1000, 0, "720p50", false, false},
    /* 14 */ {1280, 720, 60000, 1001, 0, "720p59.94", false, false},
    /* 15 */ {1280, 720, 60000, 1000, 0, "720p60", false, false},
    /* 16 */ {1920, 1080, 25000, 1000, 2, "1080i25", false, false},
    /* 17 */ {1920, 1080, 30000, 1001, 2, "1080i29.97", false, false},
    /* 18 */ {1920, 1080, 30000, 1000, 2, "1080i30", false, false},
    /* 19 */ {1920, 1080, 24000, 1001, 0, "1080sf23.98", false, true},
    /* 20 */ {1920, 1080, 24000, 1000, 0, "1080sf24", false, true},
    /* 21 */ {1920, 1080, 25000, 1000, 0, "1080sf25", false, true},
    /* 22 */ {1920, 1080, 30000, 1001, 0, "1080sf29.97", false, true},
    /* 23 */ {1920, 1080, 30000, 1000, 0, "1080sf30", false, true},
    /* 24 */ {1920, 1080, 24000, 1001, 0, "1080p23.98", false, false},
    /* 25 */ {1920, 1080, 24000, 1000, 0, "1080p24", false, false},
    /* 26 */ {1920, 1080, 25000, 1000, 0, "1080p25", false, false},
    /* 27 */ {1920, 1080, 30000, 1001, 0, "1080p29.97", false, false},
    /* 28 */ {1920, 1080, 30000, 1000, 0, "1080p30", false, false},
    /* 29 */ {1920, 1080, 50000, 1000, 0, "1080p50", false, false},
    /* 30 */ {1920, 1080, 60000, 1001, 0, "1080p59.94", false, false},
    /* 31 */ {1920, 1080, 60000, 1000, 0, "1080p60", false, false},
    /* 32 */ {2048, 1080, 24000, 1001, 0, "2Ksf23.98", false, true},
    /* 33 */ {2048, 1080, 24000, 1000, 0, "2Ksf24", false, true},
    /* 34 */ {2048, 1080, 25000, 1000, 0, "2Ksf25", false, true},
    /* 35 */ {2048, 1080, 30000, 1001, 0, "2Ksf29.97", false, true},
    /* 36 */ {2048, 1080, 30000, 1000, 0, "2Ksf30", false, true},
    /* 37 */ {2048, 1080, 24000, 1001, 0, "2Kp23.98", false, false},
    /* 38 */ {2048, 1080, 24000, 1000, 0, "2Kp24", false, false},
    /* 39 */ {2048, 1080, 25000, 1000, 0, "2Kp25", false, false},
    /* 40 */ {2048, 1080, 30000, 1001, 0, "2Kp29.97", false, false},
    /* 41 */ {2048, 1080, 30000, 1000, 0, "2Kp30", false, false},
    /* 42 */ {2048, 1080, 50000, 1000, 0, "2Kp50", false, false},
    /* 43 */ {2048, 1080, 60000, 1001, 0, "2Kp59.94", false, false},
    /* 44 */ {2048, 1080, 60000, 1000, 0, "2Kp60", false, false},
    /* 45 */ {2048, 1556, 15000, 1001, 0, "2K1556sf14.98", false, true},
    /* 46 */ {2048, 1556, 15000, 1000, 0, "2K1556sf15", false, true},
    /* 47 */ {2048, 1556, 24000, 1001, 0, "2K1556sf23.98", false, true},
    /* 48 */ {2048, 1556, 24000, 1000, 0, "2K1556sf24", false, true},
    /* 49 */ {2048, 1556, 25000, 1000, 0, "2K1556sf25", false, true},
    /* 50 */ {2048, 1556, 30000, 1001, 0, "2K1556sf29.97", false, true},
    /* 51 */ {2048, 1556, 30000, 1000, 0, "2K1556sf30", false, true},
    /* 52 */ {3840, 2160, 24000, 1001, 0, "UHDsf23.98", false, true},
    /* 53 */ {3840, 2160, 24000, 1000, 0, "UHDsf24", false, true},
    /* 54 */ {3840, 2160, 25000, 1000, 0, "UHDsf25", false, true},
    /* 55 */ {3840, 2160, 30000, 1001, 0, "UHDsf29.97", false, true},
    /* 56 */ {3840, 2160, 30000, 1000, 0, "UHDsf30", false, true},
    /* 57 */ {3840, 2160, 24000, 1001, 0, "UHDp23.98", false, false},
    /* 58 */ {3840, 2160, 24000, 1000, 0, "UHDp24", false, false},
    /* 59 */ {3840, 2160, 25000, 1000, 0, "UHDp25", false, false},
    /* 60 */ {3840, 2160, 30000, 1001, 0, "UHDp2997", false, false},
    /* 61 */ {3840, 2160, 30000, 1000, 0, "UHDp30", false, false},
    /* 62 */ {3840, 2160, 50000, 1000, 0, "UHDp50", false, false},
    /* 63 */ {3840, 2160, 60000, 1001, 0, "UHDp59.94", false, false},
    /* 64 */ {3840, 2160, 60000, 1000, 0, "UHDp60", false, false},
    /* 65 */ {4096, 2160, 24000, 1001, 0, "4K2sf23.98", false, true},
    /* 66 */ {4096, 2160, 24000, 1000, 0, "4Ksf24", false, true},
    /* 67 */ {4096, 2160, 25000, 1000, 0, "4Ksf25", false, true},
    /* 68 */ {4096, 2160, 30000, 1001, 0, "4Ksf29.97", false, true},
    /* 69 */ {4096, 2160, 30000, 1000, 0, "4Ksf30", false, true},
    /* 70 */ {4096, 2160, 24000, 1001, 0, "4Kp23.98", false, false},
    /* 71 */ {4096, 2160, 24000, 1000, 0, "4Kp24", false, false},
    /* 72 */ {4096, 2160, 25000, 1000, 0, "4Kp25", false, false},
    /* 73 */ {4096, 2160, 30000, 1001, 0, "4Kp29.97", false, false},
    /* 74 */ {4096, 2160, 30000, 1000, 0, "4Kp30", false, false},
    /* 75 */ {4096, 2160, 50000, 1000, 0, "4Kp50", false, false},
    /* 76 */ {4096, 2160, 60000, 1001, 0, "4Kp59.94", false, false},
    /* 77 */ {4096, 2160, 60000, 1000, 0, "4Kp60", false, false},
};

// A raster as stored, with the size it is displayed at and the shape of its pixels. For the
// squeezed rasters the aspect accounts for the difference in width: 1440 x 4/3 = 1920 and 960 x
// 4/3 = 1280.
struct RasterRow {
    int width, height;
    int displayWidth, displayHeight;
    int aspectNum, aspectDen;
    int wide;
};

// The key is width, height and wide together, and no such triple occurs twice. The 720-wide
// rasters have one row for each wide value, with different aspects but the same display size, so a
// search by size alone gets the same answer from either row.
const RasterRow kRasters[] = {
    {720, 486, 720, 486, 10, 11, 0},     {720, 480, 720, 486, 10, 11, 0},
    {720, 576, 720, 576, 16, 15, 0},     {1920, 1080, 1920, 1080, 1, 1, 0},
    {2048, 1080, 2048, 1080, 1, 1, 0},   {1440, 1080, 1920, 1080, 4, 3, 0},
    {1280, 1080, 1920, 1080, 3, 2, 0},   {1280, 720, 1280, 720, 1, 1, 0},
    {960, 720, 1280, 720, 4, 3, 0},      {720, 486, 720, 486, 40, 33, 1},
    {720, 480, 720, 486, 40, 33, 1},     {720, 576, 720, 576, 1024, 702, 1},
    {3840, 2160, 3840, 2160, 1, 1, 0},   {4096, 2160, 4096, 2160, 1, 1, 0},
};

// Does no range check: it relies on the constructors keeping m_number within 0..77 and on the
// loops stopping at kCount.
const VideoFormatRow& Row(int number) { return kVideoFormats[number]; }

// The caller's rate from 32-bit values; a zero duration means 30000/1001.
double AskedRate(int32_t scale, int32_t duration) {
    if (duration == 0) return 30000.0 / 1001.0;
    // Only the quotient counts, so 25/1 asks for the same rate as 25000/1000.
    return double(scale) / double(duration);
}

bool Matches(const VideoFormatRow& row, int32_t width, int32_t height, double rate) {
    if (row.width != width || row.height != height) return false;
    const double diff = double(row.scale) / double(row.duration) - rate;
    return diff < 0.0001 && diff > -0.0001;
}

// The first character sits in the highest byte; a code held in the opposite byte order matches
// neither constant.
constexpr uint32_t kFourccDvcp = 0x64766370;  // "dvcp"
constexpr uint32_t kFourccDvsd = 0x64767364;  // "dvsd"

}  // namespace

// An out-of-range number is replaced here because the getters index the table without checking.
QOVVideoFormat::QOVVideoFormat(int number) : m_number(number >= 0 && number < kCount ? number : 0) {}

// The first hit wins whatever its scan: 1920x1080 at 25/1 gives row 16, which is interlaced,
// although rows 21 and 26 have the same raster and rate. With no hit, m_number keeps its initial
// 0.
QOVVideoFormat::QOVVideoFormat(int32_t width, int32_t height, int32_t scale, int32_t duration) {
    const double rate = AskedRate(scale, duration);
    for (int n = 0; n < kCount; ++n) {
        if (Matches(Row(n), width, height, rate)) {
            m_number = n;
            return;
        }
    }
}

// Walks the rows of the asked raster and rate until the scan fits too. For 1920x1080 at 25/1 with
// interlaced 0 and segmented 0, row 16 fails on scan, row 21 on the segmented flag, and row 26 is
// taken. An interlaced value other than 0 or 1 fits neither test, so the last matching row is
// used.
QOVVideoFormat::QOVVideoFormat(int32_t width, int32_t height, int32_t scale, int32_t duration,
                               int interlaced, int segmented) {
    const double rate = AskedRate(scale, duration);
    int remembered = 0;
    for (int n = 0; n < kCount; ++n) {
        const VideoFormatRow& row = Row(n);
        if (!Matches(row, width, height, rate)) continue;
        if (interlaced == 1 && row.scan != kScanProgressive) {
            m_number = n;
            return;
        }
        // segmented is compared as a number, so a caller has to pass exactly 0 or 1; a value such
        // as 2 matches no row.
        if (interlaced == 0 && row.scan == kScanProgressive && int(row.segmented) == segmented) {
            m_number = n;
            return;
        }
        // Kept as a fallback for when no row has the asked scan: 1920x1080 at 50/1 with interlaced
        // 1 meets only the progressive row 29 and ends there.
        remembered = n;
    }
    m_number = remembered;
}

const char* QOVVideoFormat::GetName() const { return Row(m_number).name; }
int QOVVideoFormat::GetWidth() const { return Row(m_number).width; }
int QOVVideoFormat::GetHeight() const { return Row(m_number).height; }
QOVTimeBase QOVVideoFormat::GetTimeBase() const { return QOVTimeBase(Row(m_number).scale, Row(m_number).duration); }
double QOVVideoFormat::GetFrameRate() const { return double(Row(m_number).scale) / double(Row(m_number).duration); }
int QOVVideoFormat::GetScanMode() const { return Row(m_number).scan; }
bool QOVVideoFormat::IsStandardDefinition() const { return Row(m_number).sd; }
bool QOVVideoFormat::IsSegmentedFrame() const { return Row(m_number).segmented; }

// The outputs are written even when the answer is false, and each pointer may be null. wide must
// be exactly 0 or 1 and has to exist for the raster: 1280x720 with wide 1 is not in the table and
// yields 1/1 and false.
bool GetRasterPixelAspect(int width, int height, int* numerator, int* denominator, int wide) {
    int num = 1, den = 1;
    bool found = false;
    for (const RasterRow& row : kRasters) {
        if (row.width == width && row.height == height && row.wide == wide) {
            num = row.aspectNum;
            den = row.aspectDen;
            found = true;
        }
    }
    if (numerator) *numerator = num;
    if (denominator) *denominator = den;
    return found;
}

// Compares size only and ignores wide. 720x480 is reported as 720x486 and 1280x1080 as 1920x1080;
// an unlisted raster gets its own size back, which GetRasterScanMode relies on.
bool GetRasterDisplaySize(int width, int height, int* displayWidth, int* displayHeight) {
    int w = width, h = height;
    bool found = false;
    for (const RasterRow& row : kRasters) {
        if (row.width == width && row.height == height) {
            w = row.displayWidth;
            h = row.displayHeight;
            found = true;
        }
    }
    if (displayWidth) *displayWidth = w;
    if (displayHeight) *displayHeight = h;
    return found;
}

bool GetDisplayPixelAspect(int width, int height, int* numerator, int* denominator) {
    int w, h;
    if (!GetRasterDisplaySize(width, height, &w, &h)) return false;
    // Looks up the display size, not the stored one, so 1440x1080 answers 1/1 here although its
    // stored pixels are 4/3. This second lookup succeeds because each display size in kRasters is
    // also listed as a raster with wide 0.
    return GetRasterPixelAspect(w, h, numerator, denominator, 0);
}

bool GetRasterScanMode(uint32_t fourcc, int width, int height, int* scanMode) {
    int mode = kScanProgressive;
    int w, h;
    // The result can be ignored because w and h are filled in either case.
    GetRasterDisplaySize(width, height, &w, &h);
    bool found = false;
    // Starts at 1 so that the 1x1 placeholder row cannot match. 1440x1080 is searched as 1920x1080
    // and stops at row 16, upper field first; 2048x1080 passes the segmented rows 32 to 36 and
    // stops at row 37, progressive. 2048x1556 has only segmented rows and is not found.
    for (int n = 1; n < QOVVideoFormat::kCount; ++n) {
        const VideoFormatRow& row = Row(n);
        if (row.width == w && row.height == h && !row.segmented) {
            mode = row.scan;
            found = true;
            break;
        }
    }
    // DV stores 625-line pictures lower field first.
    if (width == 720 && height == 576 && (fourcc == kFourccDvcp || fourcc == kFourccDvsd)) {
        // Replaces the upper-field-first answer that the search found in row 7. The test above
        // uses the stored width and height, not the display size.
        mode = kScanLowerFieldFirst;
        found = true;
    }
    if (scanMode) *scanMode = mode;
    return found;
}
