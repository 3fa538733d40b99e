/*
 * Converts between a frame count and hours, minutes, seconds and frames, given as numbers, text,
 * BCD bytes or RP 188 words. The count carries no rate or drop-frame flag: both are passed in or
 * read from the input, so a value must be queried with the rate and flag it was set with. Setters
 * decode their input and reach CountFromHmsf through SetHmsf; queries come back through
 * HmsfFromCount. QOVTimeCode2 can also count in frame pairs at fast rates, where a label covers
 * two frames and the count is halved or doubled on the way.
 */
#include "system/timecode.h"

#include "system/bcd.h"
#include "system/widetext.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Narrow texts are parsed from at most this many wide characters.
constexpr size_t kMaxParsedChars = 255;

// The counting constants of one rate: R frames a nominal second and D
// labels dropped at the start of each minute not divisible by ten.
struct Cadence {
    // While this is false R and D stay 0 and must not be used as divisors; both conversions test
    // it first and answer zero.
    bool valid = false;
    int64_t R = 0;
    int64_t D = 0;
};

Cadence CadenceOf(int64_t scale, int64_t duration) {
    Cadence c;
    // Slower than one frame per second, or a degenerate rate: no timecode.
    if (scale <= 0 || duration <= 0 || scale < duration) return c;
    const double fps = double(scale) / double(duration);
    // Keeps R within int, so the products for a whole day fit in 64 bits.
    if (!(fps < double(INT_MAX))) return c;
    c.valid = true;
    // 30000/1001 gives R = 30 and D = 2, 60000/1001 gives 60 and 4. D comes out as 2 at 25 frames
    // too, so it is the caller's drop flag that decides whether labels are skipped.
    c.R = int64_t(fps + 0.5);
    c.D = QOVTimeCode::Round(fps * 0.066666);
    return c;
}

Cadence CadenceOf(const QOVTimeBase& tb) { return CadenceOf(tb.GetFrameTimeScale(), tb.GetFrameDuration()); }

struct Hmsf {
    int h = 0, m = 0, s = 0, f = 0;
};

Hmsf HmsfFromCount(uint64_t count, const Cadence& cd, bool drop) {
    Hmsf t;
    if (!cd.valid) return t;
    const uint64_t R = uint64_t(cd.R);
    const uint64_t D = uint64_t(cd.D);
    const uint64_t M = 60 * R;
    if (!drop) {
        const uint64_t H = 3600 * R;
        // The label starts again after 24 hours: at 25 frames, count 2160000 reads 00:00:00:00.
        uint64_t c = count % (24 * H);
        t.h = int(c / H);
        c %= H;
        t.m = int(c / M);
        c %= M;
        t.s = int(c / R);
        t.f = int(c % R);
        return t;
    }
    // At 29.97 a block has 18000 - 18 = 17982 frames, and 144 blocks make the day. Blocks are of
    // equal length, which lets plain division find the hour and the tens of minutes.
    const uint64_t T = 600 * R - 9 * D;  // frames of a ten-minute block
    uint64_t c = count % (144 * T);
    t.h = int(c / (6 * T));
    c %= 6 * T;
    uint64_t minutes = 10 * (c / T);
    c %= T;
    if (c < M) {
        // The first minute of a block keeps all its labels.
        t.m = int(minutes);
        t.s = int(c / R);
        t.f = int(c % R);
        return t;
    }
    // What remains is minutes of M - D frames each. At 29.97, count 1800 leaves 0 here and becomes
    // minute 1.
    c -= M;
    minutes += c / (M - D) + 1;
    c %= M - D;
    t.m = int(minutes);
    // Second 0 of such a minute is short and its labels start at D: count 1800 reads 00:01:00;02,
    // and count 1828, 28 frames on, reads 00:01:01;00.
    if (c < R - D) {
        t.s = 0;
        t.f = int(c + D);
    } else {
        c -= R - D;
        t.s = int(c / R + 1);
        t.f = int(c % R);
    }
    return t;
}

// The inverse of HmsfFromCount for labels within a day. Fields are not checked against their
// ranges, so 90 seconds count as a minute and a half; a rate without timecode gives 0.
uint32_t CountFromHmsf(Hmsf t, const Cadence& cd, bool drop) {
    if (!cd.valid) return 0;
    // Unsigned arithmetic wraps, so unchecked fields only wrap the count.
    const uint64_t R = uint64_t(cd.R);
    if (!drop) {
        const uint64_t seconds = 3600 * uint64_t(int64_t(t.h)) + 60 * uint64_t(int64_t(t.m)) +
                                 uint64_t(int64_t(t.s));
        return uint32_t(seconds * R + uint64_t(int64_t(t.f)));
    }
    // Labels 0 .. D-1 of second 0 do not exist outside the tenth minutes: a
    // text naming one means the first frame of that minute.
    if (t.s == 0 && t.m % 10 != 0 && t.f < cd.D) t.f = int(cd.D);
    const int64_t totalMinutes = 60 * int64_t(t.h) + int64_t(t.m);
    // Tenth minutes drop nothing and are taken out of the total. 00:10:00;00 at 29.97 has 10 - 1 =
    // 9 dropping minutes, so 18000 - 18 = 17982.
    const uint64_t dropped = uint64_t(cd.D) * uint64_t(totalMinutes - totalMinutes / 10);
    const uint64_t count = 3600 * R * uint64_t(int64_t(t.h)) + 60 * R * uint64_t(int64_t(t.m)) +
                           R * uint64_t(int64_t(t.s)) + uint64_t(int64_t(t.f)) - dropped;
    return uint32_t(count);
}

std::string FormatHmsf(const Hmsf& t, bool drop) {
    char text[64];
    // Two digits are a minimum, so frame numbers of 100 and more print in full; the buffer has
    // room for four int values of greatest length.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", t.h, t.m, t.s, drop ? ';' : ':', t.f);
    return text;
}

bool CopyNarrow(char* buffer, size_t size, const std::string& text) { return QOVCopyText(buffer, size, text); }

bool CopyWide(wchar_t* buffer, size_t size, const std::string& ascii) {
    // Widening character by character is enough because FormatHmsf yields plain ASCII.
    return QOVCopyText(buffer, size, std::wstring(ascii.begin(), ascii.end()));
}

// Reads from the right, so a short text fills the small fields first: "1:02:03" is 1 minute, 2
// seconds, 3 frames, and "12" is 12 frames. A character that is not a digit ends a group, and two
// in a row leave an empty group of 0. A null text gives zeros.
Hmsf ParseGroups(const wchar_t* text) {
    int64_t groups[4] = {0, 0, 0, 0};
    if (text) {
        int group = 0;
        int64_t place = 1;
        for (size_t i = std::wcslen(text); i-- > 0;) {
            const wchar_t ch = text[i];
            if (ch >= L'0' && ch <= L'9') {
                // Digits past the ninth of a group are ignored, keeping the
                // field within int.
                if (place <= 100000000) {
                    groups[group] += (ch - L'0') * place;
                    place *= 10;
                }
            } else {
                // The hours group is complete; whatever stands before it is ignored.
                if (group == 3) break;
                ++group;
                place = 1;
            }
        }
    }
    Hmsf t;
    t.f = int(groups[0]);
    t.s = int(groups[1]);
    t.m = int(groups[2]);
    t.h = int(groups[3]);
    return t;
}

bool HasDropSeparator(const wchar_t* text) {
    return text && (std::wcschr(text, L';') != nullptr || std::wcschr(text, L'.') != nullptr);
}

void Store(int* out, int value) {
    if (out) *out = value;
}

bool IsAbove30(const QOVTimeBase& tb) {
    // Cross-multiplied to stay exact: 30 and 30000/1001 are not above 30, while 50 is.
    return tb.GetFrameDuration() > 0 && tb.GetFrameTimeScale() > 30 * tb.GetFrameDuration();
}

bool IsFieldRate50(const QOVTimeBase& tb) { return tb.IsCloseTo(50, 1); }

bool IsFieldRate60(const QOVTimeBase& tb) { return tb.IsCloseTo(60, 1) || tb.IsCloseTo(60000, 1001); }

struct Rp188Fields {
    Hmsf t;  // t.f is the frames field as carried (a frame pair at high rates)
    bool drop = false;
    int field = 0;
};

// Units sit in the low four bits of each half word and tens eight bits higher; the narrow masks
// strip the flag bits beside the tens. A low word of 0x02030104 gives 23 seconds and 14 frames,
// without drop.
Rp188Fields DecodeRp188(uint32_t low, uint32_t high, const QOVTimeBase& tb) {
    Rp188Fields r;
    r.t.f = int((low & 0xF) + 10 * ((low >> 8) & 0x3));
    r.drop = ((low >> 10) & 1) != 0;
    r.t.s = int(((low >> 16) & 0xF) + 10 * ((low >> 24) & 0x7));
    r.t.m = int((high & 0xF) + 10 * ((high >> 8) & 0x7));
    r.t.h = int(((high >> 16) & 0xF) + 10 * ((high >> 24) & 0x3));
    // The flag telling the two frames of a pair apart is in the high word at 50 and in the low
    // word at 60 and 59.94.
    if (IsFieldRate50(tb)) {
        r.field = int((high >> 27) & 1);
    } else if (IsFieldRate60(tb)) {
        r.field = int((low >> 27) & 1);
    } else {
        r.field = -1;  // no field bit at this rate
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- QOVTimeCode

QOVTimeCode::QOVTimeCode(const char* text, const QOVTimeBase& timeBase) { SetString(text, timeBase); }

int QOVTimeCode::Round(double x) {
    const double r = std::trunc(x + 0.5);
    // Not-a-number fails both comparisons below, and casting it or an out-of-range value to int is
    // undefined, so these tests must come before the cast.
    if (std::isnan(r)) return 0;
    if (r >= double(INT_MAX)) return INT_MAX;
    if (r <= double(INT_MIN)) return INT_MIN;
    return int(r);
}

void QOVTimeCode::QueryHmsf(int* hours, int* minutes, int* seconds, int* frames,
                            const QOVTimeBase& timeBase, bool dropFrame) const {
    const Hmsf t = HmsfFromCount(m_count, CadenceOf(timeBase), dropFrame);
    Store(hours, t.h);
    Store(minutes, t.m);
    Store(seconds, t.s);
    Store(frames, t.f);
}

bool QOVTimeCode::QueryString(wchar_t* text, size_t size, const QOVTimeBase& timeBase,
                              bool dropFrame) const {
    Hmsf t;
    QueryHmsf(&t.h, &t.m, &t.s, &t.f, timeBase, dropFrame);
    return CopyWide(text, size, FormatHmsf(t, dropFrame));
}

bool QOVTimeCode::QueryString(char* text, size_t size, const QOVTimeBase& timeBase,
                              bool dropFrame) const {
    Hmsf t;
    QueryHmsf(&t.h, &t.m, &t.s, &t.f, timeBase, dropFrame);
    return CopyNarrow(text, size, FormatHmsf(t, dropFrame));
}

// A rate without timecode sets the count to 0 rather than leaving the old one.
void QOVTimeCode::SetHmsf(int hours, int minutes, int seconds, int frames,
                          const QOVTimeBase& timeBase, bool dropFrame) {
    Hmsf t;
    t.h = hours;
    t.m = minutes;
    t.s = seconds;
    t.f = frames;
    m_count = CountFromHmsf(t, CadenceOf(timeBase), dropFrame);
}

void QOVTimeCode::SetString(const wchar_t* text, const QOVTimeBase& timeBase, bool dropFrame) {
    const Hmsf t = ParseGroups(text);
    SetHmsf(t.h, t.m, t.s, t.f, timeBase, dropFrame);
}

void QOVTimeCode::SetString(const wchar_t* text, const QOVTimeBase& timeBase) {
    // Without an explicit flag the separators decide: a semicolon or full stop anywhere in the
    // text means drop-frame.
    SetString(text, timeBase, HasDropSeparator(text));
}

void QOVTimeCode::SetString(const char* text, const QOVTimeBase& timeBase, bool dropFrame) {
    // The temporary wide string lives until the full call has returned, so the pointer stays valid
    // while it is parsed.
    SetString(QOVWideFromUtf8(text, kMaxParsedChars).c_str(), timeBase, dropFrame);
}

void QOVTimeCode::SetString(const char* text, const QOVTimeBase& timeBase) {
    SetString(QOVWideFromUtf8(text, kMaxParsedChars).c_str(), timeBase);
}

void QOVTimeCode::QueryBcdBytes(uint8_t bytes[4], const QOVTimeBase& timeBase, bool dropFrame) const {
    if (!bytes) return;
    Hmsf t;
    QueryHmsf(&t.h, &t.m, &t.s, &t.f, timeBase, dropFrame);
    // Two BCD digits with two bits of tens cannot hold frames 40 and up:
    // fast rates carry the frame pair and the odd frame in a flag bit.
    int odd = 0;
    // At 50 frames, frame 49 becomes pair 24 with odd set.
    if (IsAbove30(timeBase)) {
        odd = t.f & 1;
        t.f /= 2;
    }
    bytes[0] = uint8_t(BcdFromInt(t.f) | (dropFrame ? 0x40 : 0));
    bytes[1] = BcdFromInt(t.s);
    bytes[2] = BcdFromInt(t.m);
    bytes[3] = BcdFromInt(t.h);
    if (odd) {
        // The top bit is free in both bytes, as hours end at 23 and seconds at 59. SetBcdBytes
        // must look for the flag in the same byte for the same rate.
        if (IsFieldRate50(timeBase)) {
            bytes[3] |= 0x80;
        } else {
            bytes[1] |= 0x80;
        }
    }
}

void QOVTimeCode::SetBcdBytes(const uint8_t bytes[4], const QOVTimeBase& timeBase) {
    if (!bytes) return;
    const bool drop = (bytes[0] & 0x40) != 0;
    Hmsf t;
    // The tens masks remove the flags: 0x64 has the drop bit set and reads as frame 24. With the
    // odd flag at a fast rate that becomes 2 * 24 + 1 = 49.
    t.f = (bytes[0] & 0xF) + 10 * ((bytes[0] >> 4) & 0x3);
    t.s = (bytes[1] & 0xF) + 10 * ((bytes[1] >> 4) & 0x7);
    t.m = (bytes[2] & 0xF) + 10 * ((bytes[2] >> 4) & 0x7);
    t.h = (bytes[3] & 0xF) + 10 * ((bytes[3] >> 4) & 0x3);
    if (IsAbove30(timeBase)) {
        const int odd = IsFieldRate50(timeBase) ? (bytes[3] >> 7) & 1 : (bytes[1] >> 7) & 1;
        t.f = 2 * t.f + odd;
    }
    SetHmsf(t.h, t.m, t.s, t.f, timeBase, drop);
}

void QOVTimeCode::SetRP188(uint32_t /*status*/, uint32_t low, uint32_t high, const QOVTimeBase& timeBase) {
    Rp188Fields r = DecodeRp188(low, high, timeBase);
    // Rates with a field bit carry the pair number, so it is doubled first; for the others field
    // is -1 and the frames are taken as they stand.
    if (r.field >= 0) r.t.f = 2 * r.t.f + r.field;
    SetHmsf(r.t.h, r.t.m, r.t.s, r.t.f, timeBase, r.drop);
}

// --------------------------------------------------------------- QOVTimeCode2

QOVTimeCode2::QOVTimeCode2(const char* text, const QOVTimeBase& timeBase) { SetString(text, timeBase); }

QOVTimeCode2::QOVTimeCode2(const char* text, const QOVTimeBase& timeBase, bool dropFrame, uint8_t highRate)
    : m_highRate(highRate) {
    SetString(text, timeBase, dropFrame);
}

bool QOVTimeCode2::UsesFramePairs(const QOVTimeBase& timeBase) const {
    // A high-rate setting of 1 is not enough by itself; rates with a code below 12 still count
    // single frames.
    return m_highRate == 1 && timeBase.GetFrameRateCode() >= 12;
}

namespace {

// The fields of a pair-counting timecode are those of half the rate; the
// duration is doubled rather than the scale halved so odd scales stay exact.
Cadence FieldCadence(const QOVTimeBase& tb, bool pairs) {
    // 60000/1001 becomes 60000/2002, so a pair-counting timecode gets R = 30 and D = 2.
    return pairs ? CadenceOf(tb.GetFrameTimeScale(), 2 * tb.GetFrameDuration()) : CadenceOf(tb);
}

}  // namespace

void QOVTimeCode2::QueryHmsf(int* hours, int* minutes, int* seconds, int* frames,
                             const QOVTimeBase& timeBase, bool dropFrame) const {
    const bool pairs = UsesFramePairs(timeBase);
    // Halving loses the odd frame: counts 100 and 101 at 60 frames both read 00:00:01:20.
    const Hmsf t = HmsfFromCount(pairs ? m_count / 2 : m_count, FieldCadence(timeBase, pairs), dropFrame);
    Store(hours, t.h);
    Store(minutes, t.m);
    Store(seconds, t.s);
    Store(frames, t.f);
}

bool QOVTimeCode2::QueryString(wchar_t* text, size_t size, const QOVTimeBase& timeBase,
                               bool dropFrame) const {
    Hmsf t;
    QueryHmsf(&t.h, &t.m, &t.s, &t.f, timeBase, dropFrame);
    return CopyWide(text, size, FormatHmsf(t, dropFrame));
}

bool QOVTimeCode2::QueryString(char* text, size_t size, const QOVTimeBase& timeBase,
                               bool dropFrame) const {
    Hmsf t;
    QueryHmsf(&t.h, &t.m, &t.s, &t.f, timeBase, dropFrame);
    return CopyNarrow(text, size, FormatHmsf(t, dropFrame));
}

void QOVTimeCode2::SetHmsf(int hours, int minutes, int seconds, int frames,
                           const QOVTimeBase& timeBase, bool dropFrame) {
    const bool pairs = UsesFramePairs(timeBase);
    Hmsf t;
    t.h = hours;
    t.m = minutes;
    t.s = seconds;
    t.f = frames;
    const uint32_t count = CountFromHmsf(t, FieldCadence(timeBase, pairs), dropFrame);
    // Yields the first frame of the pair, so 00:00:01:20 at 60 frames sets 100. Setting from a
    // queried label therefore turns an odd count into the even one below it.
    m_count = pairs ? uint32_t(2u * count) : count;
}

void QOVTimeCode2::SetString(const wchar_t* text, const QOVTimeBase& timeBase, bool dropFrame) {
    const Hmsf t = ParseGroups(text);
    SetHmsf(t.h, t.m, t.s, t.f, timeBase, dropFrame);
}

void QOVTimeCode2::SetString(const wchar_t* text, const QOVTimeBase& timeBase) {
    SetString(text, timeBase, HasDropSeparator(text));
}

void QOVTimeCode2::SetString(const char* text, const QOVTimeBase& timeBase, bool dropFrame) {
    SetString(QOVWideFromUtf8(text, kMaxParsedChars).c_str(), timeBase, dropFrame);
}

void QOVTimeCode2::SetString(const char* text, const QOVTimeBase& timeBase) {
    SetString(QOVWideFromUtf8(text, kMaxParsedChars).c_str(), timeBase);
}

void QOVTimeCode2::SetRP188(uint32_t status, uint32_t low, uint32_t high, const QOVTimeBase& timeBase) {
    // When single frames are counted, the plain class does the decoding, including the doubling by
    // the field bit.
    if (!UsesFramePairs(timeBase)) {
        QOVTimeCode full;
        full.SetRP188(status, low, high, timeBase);
        m_count = full.GetCount();
        return;
    }
    const Rp188Fields r = DecodeRp188(low, high, timeBase);
    SetHmsf(r.t.h, r.t.m, r.t.s, r.t.f, timeBase, r.drop);
    // SetHmsf has already doubled the pair number, so the field just adds the second frame. The
    // test also keeps out the -1 of rates without a field bit.
    if (r.field > 0) m_count += uint32_t(r.field);
}

bool QOVTimeCode2::IsRP188DropFrame(uint32_t /*status*/, uint32_t low, uint32_t /*high*/) {
    return ((low >> 10) & 1) != 0;
}

// Looks for the semicolon, which FormatHmsf writes for drop-frame; a full stop does not count
// here, unlike in HasDropSeparator.
bool QOVTimeCode2::IsDropFrameText(const char* text) {
    if (!text) return false;
    for (; *text; ++text) {
        if (*text == ';') return true;
    }
    return false;
}

QOVTimeCode2& QOVTimeCode2::operator=(const QOVTimeCode2& other) {
    // The high-rate setting of the left side is kept, so the same count may read as a different
    // label afterwards.
    m_count = other.m_count;
    return *this;
}

QOVTimeCode2& QOVTimeCode2::operator+=(int frames) {
    // Negative steps work through unsigned wrap-around: 5 plus -3 gives 2. Stepping below 0 wraps
    // to the top of the 32-bit range.
    m_count += uint32_t(frames);
    return *this;
}

QOVTimeCode2 QOVTimeCode2::operator+(int frames) const { return QOVTimeCode2(m_count + uint32_t(frames), m_highRate); }

QOVTimeCode2 QOVTimeCode2::operator+(const QOVTimeCode2& other) const {
    // The sum takes its high-rate setting from the left operand.
    return QOVTimeCode2(m_count + other.m_count, m_highRate);
}

QOVTimeCode2 QOVTimeCode2::operator-(const QOVTimeCode2& other) const { return *this - other.m_count; }

QOVTimeCode2 QOVTimeCode2::operator-(uint32_t frames) const {
    // Stops at 0 instead of wrapping, so 3 - 5 gives 0; the subtraction of two timecodes comes
    // through here as well.
    return QOVTimeCode2(frames > m_count ? 0 : m_count - frames, m_highRate);
}
