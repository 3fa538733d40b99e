/*
 * Breaks the bytes of an edit list into numbered lines and fields, converts them to the
 * framework's text and does the arithmetic on timecode labels. The functions stand alone and share
 * nothing but constants. For timecodes the order of calls matters: EdlIsTimecode vets the shape,
 * EdlLabelOf then reads the digits unchecked, and EdlLabelFault and EdlLabelFrames work on the
 * resulting numbers.
 */
#include "formats/edl/edltext.h"

#include "system/qovtime.h"
#include "system/widetext.h"

#include <cctype>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The cast keeps bytes from 0x80 up out of the negative range, where std::toupper is undefined.
char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// Windows-1252 at 0x80 to 0x9F; the five bytes it leaves unassigned keep
// their C1 code points, as Windows itself converts them.
constexpr wchar_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The base library's UTF-8 decoder carries a byte b that is not UTF-8 as
// U+DC00 + b (b from 0x80 up).
constexpr wchar_t kRawByteFirst = 0xDC80;
constexpr wchar_t kRawByteLast = 0xDCFF;

// A frame field no rate reaches: the fastest rates label 60 frames a second.
constexpr int kMostLabelsPerSecond = 60;

// Labels dropped at the start of each minute but every tenth: two at 30
// labels a second, four at 60.
int DroppedLabels(int labelsPerSecond) { return labelsPerSecond > 30 ? 4 : 2; }

// Reads two characters without checking them, so the caller must already know that both are
// digits.
int Group(const std::string& text, size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

}  // namespace

std::vector<EdlLine> EdlSplitLines(const char* text, size_t length) {
    std::vector<EdlLine> lines;
    int number = 1;
    size_t start = 0;
    // The turn at i == length ends a last line that has no break. "a\r\n\nb" gives "a" with number
    // 1 and "b" with number 3.
    for (size_t i = 0; i <= length; ++i) {
        const bool end = i == length;
        if (!end && text[i] != '\n' && text[i] != '\r') continue;
        EdlLine line{number, std::string(text + start, i - start)};
        if (!EdlTrim(line.text).empty()) lines.push_back(std::move(line));
        if (!end && text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        start = i + 1;
        ++number;
    }
    return lines;
}

std::vector<std::string> EdlSplitFields(const std::string& text, const char* delimiters) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // strchr also finds the terminator of delimiters, so a NUL in the text ends a field too.
        if (i < text.size() && !std::strchr(delimiters, text[i])) continue;
        fields.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return fields;
}

std::string EdlTrim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string EdlUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = Upper(c);
    return upper;
}

// Compares the whole strings: "BLK" does not equal "BL".
bool EdlEqualsNoCase(const std::string& text, const char* word) { return EdlUpper(text) == EdlUpper(word); }

// Upper-casing goes byte for byte and keeps the length, so the index also fits the original text.
size_t EdlFindNoCase(const std::string& text, const char* word) { return EdlUpper(text).find(EdlUpper(word)); }

StreamsPath EdlText(const std::string& bytes) {
    std::wstring wide = QOVWideFromUtf8(bytes);
    for (wchar_t& c : wide) {
        if (c < kRawByteFirst || c > kRawByteLast) continue;
        // Byte 0x92 arrives as 0xDC92 and becomes U+2019 through table entry 18. Byte 0xE9 becomes
        // U+00E9 directly, since Windows-1252 has its code points equal to the byte values from
        // 0xA0 up.
        const unsigned byte = unsigned(c - kRawByteFirst) + 0x80;
        c = byte < 0xA0 ? kWindows1252[byte - 0x80] : wchar_t(byte);
    }
    StreamsPath path;
    path.SetWide(wide.c_str());
    return path;
}

bool EdlIsTimecode(const std::string& text) {
    if (text.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != ':' && c != ';' && c != '.') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return Group(text, 3) < 60 && Group(text, 6) < 60;
}

EdlLabel EdlLabelOf(const std::string& timecode) {
    return EdlLabel{Group(timecode, 0), Group(timecode, 3), Group(timecode, 6), Group(timecode, 9)};
}

bool EdlIsDropFrameText(const std::string& text) { return text.find(';') != std::string::npos; }

int EdlLabelsPerSecond(int rateCode) {
    for (const QOVTimeBase::RateRow& row : QOVTimeBase::kRateTable) {
        // Adding half the divisor makes the integer division round to nearest: (30000 + 500) /
        // 1001 is 30.
        if (row.code == rateCode) return int((row.scale + row.duration / 2) / row.duration);
    }
    return 0;
}

std::string EdlLabelFault(const EdlLabel& label, int labelsPerSecond, bool dropFrame) {
    if (label.frames >= kMostLabelsPerSecond) {
        return "has frame " + std::to_string(label.frames) + ", beyond the 60 frames of a second at any rate";
    }
    if (labelsPerSecond > 0 && label.frames >= labelsPerSecond) {
        return "has frame " + std::to_string(label.frames) + ", beyond the " + std::to_string(labelsPerSecond) +
               " frames of a second at the list's rate";
    }
    // At an unknown rate labelsPerSecond is 0 and DroppedLabels answers 2, so "00:01:00;01" is
    // refused and "00:01:00;02" passes.
    if (dropFrame && label.seconds == 0 && label.minutes % 10 != 0 && label.frames < DroppedLabels(labelsPerSecond)) {
        return "does not exist in drop-frame counting";
    }
    return std::string();
}

int64_t EdlLabelFrames(const EdlLabel& label, int labelsPerSecond, bool dropFrame) {
    const int64_t minutes = int64_t(label.hours) * 60 + label.minutes;
    int64_t frames = (minutes * 60 + label.seconds) * labelsPerSecond + label.frames;
    if (!dropFrame) return frames;
    const int dropped = DroppedLabels(labelsPerSecond);
    // At 30 labels a second 00:01:00;02 gives 1802 - 2 = 1800, right after 1799 for 00:00:59;29.
    // The skipped label 00:01:00;00 is first raised from 1800 to 1802, so it counts as 1800 too.
    if (label.seconds == 0 && label.minutes % 10 != 0 && label.frames < dropped) frames += dropped - label.frames;
    return frames - dropped * (minutes - minutes / 10);
}
