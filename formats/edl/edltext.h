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
// minutes and seconds below 60: "01:00:02:15", "01:00:02;15".
bool EdlIsTimecode(const std::string& text);
