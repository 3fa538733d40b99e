/*
 * Pads, compares, cleans and cuts clip names held in caller-owned buffers, and passes trace text
 * on to the status report. The name functions work in place and share one idea of a control
 * character, 1 to 31. A terminator goes right after the eight-character field or the given length,
 * so such a buffer needs one byte more than its length.
 */
#include "deck/bqwnames.h"

#include "deck/bklog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kNameLength = 8;

// Zero is not counted, so callers test for the terminator themselves; the unsigned type keeps
// bytes above 127 from comparing as negative.
bool IsControl(unsigned char c) { return c >= 1 && c <= 31; }
bool EndsName(char c) { return c == ' ' || c == '\0'; }

}  // namespace

int BQWPutName8(char* field, const char* name) {
    if (field == nullptr) {
        return -1;
    }
    if (name == nullptr) {
        return -2;
    }
    int i = 0;
    for (; i < kNameLength && name[i] != '\0'; ++i) {
        field[i] = IsControl(static_cast<unsigned char>(name[i])) ? ' ' : name[i];
    }
    for (; i < kNameLength; ++i) {
        field[i] = ' ';
    }
    field[kNameLength] = '\0';
    return 0;
}

int BQWNameEqual8(const char* a, const char* b) {
    if (a == nullptr) {
        return -1;
    }
    if (b == nullptr) {
        return -2;
    }
    for (int i = 0; i < kNameLength; ++i) {
        const bool aEnds = EndsName(a[i]);
        const bool bEnds = EndsName(b[i]);
        // Testing the ends before the characters makes "AB" equal to "AB" followed by blanks, and
        // stops before anything past a terminator is read.
        if (aEnds && bEnds) {
            return 0;
        }
        if (bEnds) {
            return 1;
        }
        if (aEnds) {
            return -11;
        }
        if (a[i] != b[i]) {
            return 1;
        }
    }
    return 0;
}

int BQWCleanName(char* text, int length) {
    if (text == nullptr) {
        return -1;
    }
    if (length == 0) {
        length = kNameLength;
    }
    // A terminator in first place is no control character and stays, so an empty text still reads
    // as empty although blanks follow it.
    if (IsControl(static_cast<unsigned char>(text[0]))) {
        text[0] = '?';
    }
    bool ended = false;
    for (int i = 1; i < length; ++i) {
        if (!ended && (text[i] == '\0' || IsControl(static_cast<unsigned char>(text[i])))) {
            ended = true;
        }
        if (ended) {
            text[i] = ' ';
        }
    }
    text[length] = '\0';
    return 0;
}

void BQWTrimRight(char* text, int n) {
    if (text == nullptr) {
        return;
    }
    // n is the index of the last character to look at, not a length, so text[n] itself must be
    // readable.
    for (int i = n; i >= 0; --i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != ' ' && c != '\0' && !IsControl(c)) {
            break;
        }
        text[i] = '\0';
    }
}

int BQWCutName(char* text, int limit) {
    if (text == nullptr) {
        return 0;
    }
    int length = int(std::strlen(text));
    if (limit > 0 && length > limit) {
        length = limit;
        text[length] = '\0';
    }
    // Bytes above 127 are letters of the code page, not control characters.
    while (length > 0) {
        const unsigned char c = static_cast<unsigned char>(text[length - 1]);
        if (c != ' ' && !IsControl(c)) {
            break;
        }
        text[--length] = '\0';
    }
    return length;
}

int BQWIsSpecialClip(const char* name) {
    static const char* const kSpecial[] = {"::Test", "::VTR_TC", "::Black", "::Bars", "::Film", "::Edit", "::Specia"};
    if (name == nullptr) {
        return 0;
    }
    for (const char* prefix : kSpecial) {
        // Only the prefix has to match, in either case: "::BLACK 2" is special too.
        if (strncasecmp(name, prefix, std::strlen(prefix)) == 0) {
            return 1;
        }
    }
    return 0;
}

int BQWTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = bkReportV(kBkStatus, format, args);
    va_end(args);
    return result;
}

void BQWTraceBytes(char* line, const uint8_t* bytes, int count) {
    static const char kHex[] = "0123456789ABCDEF";
    char* at = line + 4;
    for (int i = 0; i < count; ++i) {
        *at++ = kHex[bytes[i] >> 4];
        *at++ = kHex[bytes[i] & 15];
        *at++ = ' ';
        if ((i + 1) % 20 == 0) {
            bkTrace("\n");
        }
    }
    *at = '\0';
    bkReport(kBkStatus, line);
}
