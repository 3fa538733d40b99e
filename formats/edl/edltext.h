// Text handling shared by the edit-list readers. Lists come from other
// people's systems, so everything here is forgiving about line ends, blanks
// and letter case, and strict about timecodes: a wrong timecode would make
// batch capture take a wrong range from tape.
#pragma once

#include "streams/values/path.h"

#include <cstddef>
#include <string>
#include <vector>

// One line of a list without its line break; number counts from 1, a CR LF
// pair ending one line.
struct EdlLine {
    int number = 0;
    std::string text;
};

// The lines of a text broken at LF, CR LF and lone CR. Lines that hold
// nothing but blanks are left out; their numbers still count.
std::vector<EdlLine> EdlSplitLines(const char* text, size_t length);

// Every delimiter ends one field: n delimiters give n + 1 fields, side by
// side delimiters an empty field between them; an empty text no field.
std::vector<std::string> EdlSplitFields(const std::string& text, const char* delimiters);

// Blanks (spaces and tabs) at both ends removed.
std::string EdlTrim(const std::string& text);
// ASCII upper case.
std::string EdlUpper(const std::string& text);
// Whether text starts with / contains word, ignoring ASCII case.
bool EdlEqualsNoCase(const std::string& text, const char* word);
// The index of word in text ignoring ASCII case, or npos.
size_t EdlFindNoCase(const std::string& text, const char* word);

// A list's bytes as the framework's text: UTF-8 where the bytes are UTF-8,
// otherwise each byte read as Windows-1252, the code page that lists from
// Windows systems were written in.
StreamsPath EdlText(const std::string& bytes);

// True for four groups of two digits separated by ":", ";" or "." with
// minutes and seconds below 60: "01:00:02:15", "01:00:02;15". The frames
// are judged by EdlLabelFault.
bool EdlIsTimecode(const std::string& text);

// The fields of a timecode text EdlIsTimecode accepts.
struct EdlLabel {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
};
EdlLabel EdlLabelOf(const std::string& timecode);
// Whether a timecode text is written in drop-frame form (";" before the
// frames or anywhere else).
bool EdlIsDropFrameText(const std::string& text);

// How a list counts the labels of an event: labels a second when the list
// names its rate (0 when it does not), and drop frame when the list says so
// for labels written with ":" too.
struct EdlCounting {
    int labelsPerSecond = 0;
    bool dropFrame = false;
};

// Labels of one second at a list's frame-rate code: the rate rounded (30 for
// 29.97, 60 for 59.94); 0 for no code.
int EdlLabelsPerSecond(int rateCode);
// Why a label cannot name a frame, or "" when it can: a frame field of 60
// or more exists at no rate, one at or above labelsPerSecond (when known)
// not at the list's rate, and in drop-frame counting the first labels of
// each minute but every tenth (two at 30, four at 60) do not exist.
std::string EdlLabelFault(const EdlLabel& label, int labelsPerSecond, bool dropFrame);
// The frame count of a label from midnight at labelsPerSecond, drop frame
// counted; labels that do not exist count as the next that does.
int64_t EdlLabelFrames(const EdlLabel& label, int labelsPerSecond, bool dropFrame);
