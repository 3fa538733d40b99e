// The simulated deck's own label arithmetic: tape formats, frame counts to
// timecode labels and back (drop frame included), and the four BCD bytes a
// label travels in. It shares no code with the system's timecode classes,
// so that the deck core is never judged by its own arithmetic.
#pragma once

#include <cstdint>

enum class VtrFormat {
    k23976,     // 24000/1001, 24 labels a second
    k24,
    k25,
    k2997,      // 30000/1001, non-drop
    k2997Drop,  // 30000/1001, ;00 and ;01 skipped at each minute but every tenth
    k30,
};

struct VtrRate {
    uint32_t num;   // frames a second = num / den, exactly
    uint32_t den;
    uint32_t fps;   // labels a second
    bool drop;
};

VtrRate VtrRateOf(VtrFormat format);
// Every format, for tables.
constexpr VtrFormat kVtrFormats[] = {VtrFormat::k23976, VtrFormat::k24,       VtrFormat::k25,
                                     VtrFormat::k2997,  VtrFormat::k2997Drop, VtrFormat::k30};
const char* VtrFormatName(VtrFormat format);

struct VtrLabel {
    uint32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator==(const VtrLabel& o) const {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds && frames == o.frames;
    }
};

// Labels a day holds at the format's count (2589408 at drop frame).
uint32_t VtrLabelsPerDay(VtrFormat format);
// The label of the count'th frame from 00:00:00:00; counts wrap at 24 hours.
VtrLabel VtrLabelOfCount(uint64_t count, VtrFormat format);
// The count of a label; false when the label cannot exist at the format
// (a field out of range, a skipped drop-frame label).
bool VtrCountOfLabel(const VtrLabel& label, VtrFormat format, uint32_t* count);

// Frames, seconds, minutes, hours as BCD; bit 6 of the frames byte on a drop
// frame tape, bit 7 (colour frame) clear.
void VtrLabelToBcd(const VtrLabel& label, bool dropFrame, uint8_t out[4]);
// Read with the masks 0x3F, 0x7F, 0x7F, 0x3F whatever bits 6 and 7 say;
// false for a digit above 9.
bool VtrLabelFromBcd(const uint8_t in[4], VtrLabel* label);
