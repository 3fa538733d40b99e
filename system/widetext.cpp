#include "system/widetext.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for bytes 0x80..0xFF
constexpr wchar_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes do
// not form one (bad lead byte, bad continuation, overlong form, surrogate or
// value beyond U+10FFFF, or truncated by the end of the text).
size_t DecodeOne(const unsigned char* p, size_t left, char32_t* out) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *out = value;
    return length;
}

void EncodeOne(char32_t c, std::string* out) {
    if (c >= 0xDC80 && c <= 0xDCFF) {
        out->push_back(char(c - kEscapeBase));  // an escaped byte goes back as itself
        return;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::wstring QOVWideFromUtf8(const char* text, size_t maxChars) {
    std::wstring result;
    if (!text) return result;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::strlen(text);
    // Never more characters than bytes: one allocation, not one per
    // doubling. Paths and class names are converted once a frame.
    result.reserve(left < maxChars ? left : maxChars);
    while (left > 0 && result.size() < maxChars) {
        if (*p < 0x80) {
            result.push_back(wchar_t(*p++));
            --left;
            continue;
        }
        char32_t c;
        size_t used = DecodeOne(p, left, &c);
        if (used == 0) {
            c = kEscapeBase + *p;
            used = 1;
        }
        result.push_back(wchar_t(c));
        p += used;
        left -= used;
    }
    return result;
}

std::wstring QOVWideFromUtf8(const std::string& text) { return QOVWideFromUtf8(text.c_str()); }

std::string QOVUtf8FromWide(const wchar_t* text) {
    std::string result;
    if (!text) return result;
    // Enough for text that is all ASCII, the usual case.
    result.reserve(std::wcslen(text));
    for (; *text; ++text) {
        if (*text > 0 && *text < 0x80) {
            result.push_back(char(*text));
        } else {
            EncodeOne(char32_t(*text), &result);
        }
    }
    return result;
}

std::string QOVUtf8FromWide(const std::wstring& text) { return QOVUtf8FromWide(text.c_str()); }

bool QOVCopyText(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0) return false;
    if (text.size() + 1 > size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool QOVCopyText(wchar_t* buffer, size_t size, const std::wstring& text) {
    if (!buffer || size == 0) return false;
    if (text.size() + 1 > size) {
        buffer[0] = L'\0';
        return false;
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}
