/*
 * Converts running frame counts to timecode labels and back, and labels to and from BCD bytes.
 * VtrRateOf supplies the label base and drop flag that the count conversions work from, and within
 * one day these undo each other. Reading BCD checks the digits alone, so VtrCountOfLabel has to
 * judge whether the label exists at the format.
 */
#include "driver/vtr/vtrtimecode.h"

namespace {

// Frames a ten-minute block holds at drop frame: one minute of 1800 labels,
// nine of 1798.
constexpr uint32_t kDropTenMinutes = 17982;
constexpr uint32_t kDropMinute = 1798;

// Holds for values up to 99: 59 gives 0x59.
uint8_t ToBcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

bool FromBcd(uint8_t b, uint32_t* v) {
    const uint32_t tens = b >> 4, units = b & 0x0F;
    if (tens > 9 || units > 9) return false;
    *v = tens * 10 + units;
    return true;
}

}  // namespace

VtrRate VtrRateOf(VtrFormat format) {
    switch (format) {
    case VtrFormat::k23976: return {24000, 1001, 24, false};
    case VtrFormat::k24: return {24, 1, 24, false};
    case VtrFormat::k25: return {25, 1, 25, false};
    case VtrFormat::k2997: return {30000, 1001, 30, false};
    case VtrFormat::k2997Drop: return {30000, 1001, 30, true};
    case VtrFormat::k30: return {30, 1, 30, false};
    }
    return {30, 1, 30, false};
}

const char* VtrFormatName(VtrFormat format) {
    switch (format) {
    case VtrFormat::k23976: return "23.976";
    case VtrFormat::k24: return "24";
    case VtrFormat::k25: return "25";
    case VtrFormat::k2997: return "29.97";
    case VtrFormat::k2997Drop: return "29.97 drop frame";
    case VtrFormat::k30: return "30";
    }
    return "?";
}

uint32_t VtrLabelsPerDay(VtrFormat format) {
    const VtrRate rate = VtrRateOf(format);
    return rate.drop ? 144 * kDropTenMinutes : rate.fps * 86400;
}

VtrLabel VtrLabelOfCount(uint64_t count, VtrFormat format) {
    const VtrRate rate = VtrRateOf(format);
    uint64_t n = count % VtrLabelsPerDay(format);
    if (rate.drop) {
        // Put back the labels skipped so far, then count at 30.
        const uint64_t blocks = n / kDropTenMinutes, rest = n % kDropTenMinutes;
        // Count 1799 adds nothing and stays 00:00:59;29; count 1800 adds 2 x (1798 / 1798) = 2 and
        // becomes 00:01:00;02. The test for 2 keeps the unsigned subtraction from wrapping.
        n += 18 * blocks + (rest >= 2 ? 2 * ((rest - 2) / kDropMinute) : 0);
    }
    VtrLabel label;
    label.frames = uint32_t(n % rate.fps);
    n /= rate.fps;
    label.seconds = uint32_t(n % 60);
    n /= 60;
    label.minutes = uint32_t(n % 60);
    label.hours = uint32_t(n / 60);
    return label;
}

bool VtrCountOfLabel(const VtrLabel& label, VtrFormat format, uint32_t* count) {
    const VtrRate rate = VtrRateOf(format);
    if (label.hours >= 24 || label.minutes >= 60 || label.seconds >= 60 || label.frames >= rate.fps) return false;
    const uint32_t minutes = label.hours * 60 + label.minutes;
    if (rate.drop && label.seconds == 0 && label.frames < 2 && label.minutes % 10 != 0) return false;
    uint32_t n = ((minutes * 60) + label.seconds) * rate.fps + label.frames;
    // Takes out two labels for each minute begun except the tenth ones: 00:10:00;00 is 18000 - 2 x
    // (10 - 1) = 17982.
    if (rate.drop) n -= 2 * (minutes - minutes / 10);
    *count = n;
    return true;
}

void VtrLabelToBcd(const VtrLabel& label, bool dropFrame, uint8_t out[4]) {
    out[0] = uint8_t(ToBcd(label.frames) | (dropFrame ? 0x40 : 0));
    out[1] = ToBcd(label.seconds);
    out[2] = ToBcd(label.minutes);
    out[3] = ToBcd(label.hours);
}

bool VtrLabelFromBcd(const uint8_t in[4], VtrLabel* label) {
    // Stops at the first bad digit, so on failure the fields before it are already overwritten.
    return FromBcd(in[0] & 0x3F, &label->frames) && FromBcd(in[1] & 0x7F, &label->seconds) &&
           FromBcd(in[2] & 0x7F, &label->minutes) && FromBcd(in[3] & 0x3F, &label->hours);
}
