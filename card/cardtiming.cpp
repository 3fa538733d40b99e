// Output timing: where the card puts its output relative to the reference,
// as offsets from a per-format default position (register 14, horizontal in
// the low half, vertical in the high half).
#include "card/card.h"

#include "card/devicefeatures.h"
#include "system/qovtime.h"

#include <algorithm>

namespace {

constexpr uint32_t kOutputTimingRegister = 14;
constexpr uint32_t kTimingReadbackRegister = 18;
// Register 18 settles at the next interrupt; one that keeps changing for
// this long belongs to a card that will not settle.
constexpr int64_t kReadbackTimeoutNs = 100 * 1000000LL;

// One row of a limits table. Both first and last belong to the range, so {4, 5, ...} covers
// formats 4 and 5.
struct FormatRange {
    int first;
    int last;
    JUX2TimingLimits limits;
};

// Boards of types 2 and 4 and the Calder models.
constexpr FormatRange kGeneralLimits[] = {
    {1, 3, {1904, 0, 2192, 1123, 1, 1124}},   {6, 16, {1904, 0, 2192, 1123, 1, 1124}},
    {18, 20, {1904, 0, 2192, 1123, 1, 1124}}, {4, 5, {1263, 0, 1648, 745, 1, 746}},
    {17, 17, {1263, 0, 1648, 745, 1, 746}},   {21, 21, {1263, 0, 1648, 745, 1, 746}},
    {32, 32, {1440, 0, 1715, 525, 1, 525}},   {33, 33, {1440, 0, 1727, 623, 1, 625}},
    {64, 68, {2204, 0, 2304, 1978, 1, 2048}},
};

// The ranges here, as in the table above, do not overlap, so the order of the rows does not affect
// a lookup. Keep it so when adding one, because LookUp takes the first match.
constexpr FormatRange kEgretLimits[] = {
    {1, 1, {2392, 0, 2960, 1, 0, 1124}},    {2, 3, {1975, 0, 2192, 1, 0, 1124}},
    {6, 16, {1975, 0, 2192, 1, 0, 1124}},   {18, 20, {1975, 0, 2192, 1, 0, 1124}},
    {4, 5, {1393, 0, 1648, 6, 1, 746}},     {17, 17, {1393, 0, 1648, 6, 1, 746}},
    {32, 32, {1626, 0, 1715, 266, 1, 525}}, {33, 33, {1617, 0, 1727, 313, 1, 625}},
};

template <size_t N>
JUX2TimingLimits LookUp(const FormatRange (&table)[N], int format) {
    for (const FormatRange& row : table) {
        if (format >= row.first && format <= row.last) return row.limits;
    }
    // A format in no row gets zeros, and GetOutputTimingLimits still reports success for it.
    return JUX2TimingLimits{0, 0, 0, 0, 0, 0};
}

}  // namespace

// Picks the limits by model first and by board type second, so the Dunlin and Egret rows apply
// whatever board type those cards report. The format matters just for the models with tables and
// for the Dunlin, where anything but 33 gets the second set.
bool CJUX2Card::GetOutputTimingLimits(int format, JUX2TimingLimits* limits) {
    if (!limits) return false;
    using namespace CJUX2DeviceID;
    const uint32_t id = m_deviceId;
    if (id == VeskDunlin) {
        *limits = format == 33 ? JUX2TimingLimits{1592, 0, 1727, 313, 1, 625}
                               : JUX2TimingLimits{1600, 0, 1715, 266, 1, 525};
    } else if (id == VeskEgret) {
        *limits = LookUp(kEgretLimits, format);
    } else if (m_boardType == BOARDTYPE_VLK || m_boardType == BOARDTYPE_VWN || id == VeskCalder ||
               id == VeskCalderDuo) {
        *limits = LookUp(kGeneralLimits, format);
    } else if (id == QuillonA) {
        *limits = {4096, 0, 12288, 2048, 0, 6144};
    } else if (id == Dunmore || id == DunmorePocket || id == DunmoreShelf) {
        // This failure makes the four offset methods return false before they touch register 14.
        // SetOutputTiming still works on these models, since it does not ask for limits.
        return false;
    } else {
        *limits = {4096, 2048, 6144, 2048, 1024, 3072};
    }
    return true;
}

bool CJUX2Card::SetOutputTiming(uint32_t timing) { return WriteRegister(kOutputTimingRegister, timing); }

bool CJUX2Card::GetOutputTiming(uint32_t* timing) { return timing && ReadRegister(kOutputTimingRegister, timing); }

// Polls until two reads in a row agree and hands back that value. On failure the caller's variable
// is left as it was.
bool CJUX2Card::GetTimingReadback(uint32_t* timing) {
    if (!timing) return false;
    uint32_t previous = 0;
    if (!ReadRegister(kTimingReadbackRegister, &previous)) return false;
    const int64_t deadline = QOVTime::GetCounter() + kReadbackTimeoutNs;
    for (;;) {
        uint32_t current = 0;
        if (!ReadRegister(kTimingReadbackRegister, &current)) return false;
        if (current == previous) {
            *timing = current;
            return true;
        }
        // Checked after the comparison, so at least one pair of reads is compared however late the
        // thread is scheduled.
        if (QOVTime::GetCounter() > deadline) return false;
        previous = current;
    }
}

// Turns the offset into an absolute position around the default of the format now set. Cards in
// the timing group count upwards, the others downwards: with a default of 1904, an offset of 10
// gives 1914 in the group and 1894 outside it.
bool CJUX2Card::SetHorizontalTimingOffset(int offset) {
    int format = 0;
    GetVideoFormat(&format);
    JUX2TimingLimits limits{};
    if (!GetOutputTimingLimits(format, &limits)) return false;
    int position = InTimingGroup() ? limits.horizontalDefault + offset : limits.horizontalDefault - offset;
    // An offset beyond the range is cut, not refused. With a default of 1904 and a maximum of
    // 2192, an offset of 500 in the timing group lands on 2192 and is later read back as 288.
    position = std::clamp(position, limits.horizontalMinimum, limits.horizontalMaximum);

    uint32_t timing = 0;
    if (!GetOutputTiming(&timing)) return false;
    const int old = int(timing & 0xFFFF);
    if (old == position) return true;
    // Both directions share register 14, so the vertical half is carried along unchanged in each
    // write.
    const uint32_t vertical = timing & 0xFFFF0000u;
    // The clamp keeps the intermediate position below within 16 bits, so it cannot spill into the
    // vertical half.
    auto write = [&](int p) { return SetOutputTiming(vertical | uint32_t(std::clamp(p, 0, 0xFFFF))); };

    bool settled = true;
    // Going from 1904 to 1905, the card is first sent to 1907 and then back to 1905.
    if (m_deviceId != CJUX2DeviceID::TarnAlba && (position == old + 1 || position == old - 1)) {
        // A step of one is not taken by the card: go two past the target,
        // let the read-back settle, then come back.
        if (!write(position == old + 1 ? position + 2 : position - 2)) return false;
        uint32_t readback = 0;
        settled = GetTimingReadback(&readback);
    }
    // Even when the read-back did not settle, the card is not left at the
    // intermediate position.
    return write(position) && settled;
}

// The inverse of SetHorizontalTimingOffset, with the same sign rule. The two must change together,
// because SetVideoFormat reads an offset here and writes it back there.
bool CJUX2Card::GetHorizontalTimingOffset(int* offset) {
    if (!offset) return false;
    int format = 0;
    GetVideoFormat(&format);
    JUX2TimingLimits limits{};
    uint32_t timing = 0;
    if (!GetOutputTimingLimits(format, &limits) || !GetOutputTiming(&timing)) return false;
    const int position = int(timing & 0xFFFF);
    *offset = InTimingGroup() ? position - limits.horizontalDefault : limits.horizontalDefault - position;
    return true;
}

// Works like the horizontal setter, but on the high half and with a single write, even for a step
// of one.
bool CJUX2Card::SetVerticalTimingOffset(int offset) {
    int format = 0;
    GetVideoFormat(&format);
    JUX2TimingLimits limits{};
    if (!GetOutputTimingLimits(format, &limits)) return false;
    int position = InTimingGroup() ? limits.verticalDefault + offset : limits.verticalDefault - offset;
    position = std::clamp(position, limits.verticalMinimum, limits.verticalMaximum);
    uint32_t timing = 0;
    if (!GetOutputTiming(&timing)) return false;
    if (int(timing >> 16) == position) return true;
    // The shift binds tighter than the bitwise or, so the position moves to the high half before
    // the horizontal half is merged in.
    return SetOutputTiming((timing & 0xFFFF) | uint32_t(std::clamp(position, 0, 0xFFFF)) << 16);
}

bool CJUX2Card::GetVerticalTimingOffset(int* offset) {
    if (!offset) return false;
    int format = 0;
    GetVideoFormat(&format);
    JUX2TimingLimits limits{};
    uint32_t timing = 0;
    if (!GetOutputTimingLimits(format, &limits) || !GetOutputTiming(&timing)) return false;
    const int position = int(timing >> 16);
    *offset = InTimingGroup() ? position - limits.verticalDefault : limits.verticalDefault - position;
    return true;
}
