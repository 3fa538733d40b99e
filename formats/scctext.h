// Scenarist SCC caption text: the header "Scenarist_SCC V1.0", then caption
// lines, each after an empty line: a timecode "hh:mm:ss:ff" (";" before the
// frames for drop frame), a tab, and words of four hex digits separated by
// spaces, one word a frame from the timecode's frame on. A word is the two
// line-21 bytes of field 1 as the hex spells them, first byte first.
#pragma once

#include "system/qovtime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SccLine {
    int64_t first = 0;            // frame of the first word
    std::vector<uint16_t> words;  // first byte in the high half, as written
    int64_t End() const { return first + int64_t(words.size()); }
};

constexpr char kSccHeader[] = "Scenarist_SCC V1.0";
constexpr size_t kSccHeaderBytes = sizeof kSccHeader - 1;
// The filler word: no caption byte in either position.
constexpr uint16_t kSccFiller = 0x8080;

// Parses a whole file's text into its caption lines, in file order, their
// timecodes read at rate. Takes what writers really produce: any number of
// blank lines between captions, CR LF, CR or LF line ends, blanks where the
// tab belongs, a missing final line break. STREAMS_OK, or
// STREAMS_BAD_CAPTIONS with why ("line N: ...") for a missing header, a bad
// timecode (beyond 23:59:59 or a frame beyond the rate), a word of other
// than four hex digits, three blanks between words, or a line cut short.
int SccParse(const char* text, size_t length, const QOVTimeBase& rate, std::vector<SccLine>* lines,
             std::string* why);

// One caption line and the empty line after it, the timecode of frame at
// rate in drop-frame form when the rate is not a whole number of frames.
std::string SccFormatLine(int64_t frame, const std::vector<uint16_t>& words, const QOVTimeBase& rate);

// Between a word and an ancillary record's caption value: the first byte in
// bits 0-7, the second in bits 8-15, field 2's filler above them.
uint32_t SccCaptionsOfWord(uint16_t word);
uint16_t SccWordOfCaptions(uint32_t captions);
