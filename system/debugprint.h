// Diagnostic text for a developer watching the process: standard error.
#pragma once

// Formats printf-style, keeps at most 4093 characters, removes trailing white
// space and appends CR LF. The line goes out in one write so that lines of
// concurrent threads do not interleave.
void QOVDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
