/*
 * Builds one diagnostic line in a stack buffer, ends it with CR LF and sends it to standard error
 * with plain write calls, bypassing stdio buffering.
 */
#include "system/debugprint.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kLineBytes = 4096;
constexpr int kMaxText = kLineBytes - 3;  // room for CR, LF and the terminator

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void QOVDebugPrint(const char* format, ...) {
    char line[kLineBytes];
    int length = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(line, kMaxText + 1, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had: 5000 is cut to 4093 here, and
        // a negative result leaves an empty line.
        if (n > 0) length = n < kMaxText ? n : kMaxText;
    }
    while (length > 0 && IsWhiteSpace(line[length - 1])) --length;
    line[length++] = '\r';
    line[length++] = '\n';
    line[length] = '\0';

    const char* p = line;
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, p, size_t(length));
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        // write may accept only part of the line; the loop sends the rest.
        p += written;
        length -= int(written);
    }
}
