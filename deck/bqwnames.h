// The 8-character clip names of the 9-pin clip commands, the special clip
// names, and the byte traces of the serial layer.
#pragma once

#include <cstddef>
#include <cstdint>

// Field of 8 characters plus terminator: control characters become blanks,
// the rest is blank-filled. -1 for a null field, -2 for a null name.
int BQWPutName8(char* field, const char* name);
// 0 equal; 1 a character differs or a is longer; -11 b is longer; -1 / -2
// for a null a / b. A blank or terminator ends either text.
int BQWNameEqual8(const char* a, const char* b);
// length 0 means 8. -1 for a null text.
int BQWCleanName(char* text, int length);
void BQWTrimRight(char* text, int n);
// Cuts at limit characters (0: no limit), then drops trailing blanks and
// control characters; answers the new length.
int BQWCutName(char* text, int limit);
int BQWIsSpecialClip(const char* name);

int BQWTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// line holds the caller's label (its fifth character is overwritten) and
// room for three characters a byte and the terminator.
void BQWTraceBytes(char* line, const uint8_t* bytes, int count);
